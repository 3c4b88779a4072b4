# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The program icon for the desktop, `cmake --install` and the Debian package.
#
# `cmake --install build --prefix ~/.local` makes a portable program folder where the user can
# write:
#   <prefix>/lib/kiv/         the program folder: kiv, kivdb, kivplay, modules/libkivrecur.so, kiv.mdb, bell.txt,
#                             "Bell 1.wav".."Bell 4.wav"
#   <prefix>/bin/kiv, <prefix>/bin/kivdb    links to the programs
#   <prefix>/share/applications/kiv.desktop
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/kiv.png
#   <prefix>/share/man/man1/kiv.1.gz, kivdb.1.gz
# An existing kiv.mdb or bell.txt is never replaced; the programs and the sounds are.
#
# The package (component "system", `make package`) installs system-wide, with no database:
#   /usr/bin/kiv, /usr/bin/kivdb, /usr/lib/kiv/kivplay (the sound player),
#   /usr/lib/kiv/modules/libkivrecur.so (the expander of repeating alarms),
#   /usr/share/applications/kiv.desktop,
#   the icons,
#   /usr/share/metainfo/org.zarvik.kiv.metainfo.xml, the manual pages and
#   /usr/share/doc/kiv/copyright, changelog.gz
# Each user's program folder is then made by the program at its first start. kivdb is shipped
# in both, so that the program's advice for a missing kiv.mdb ("kivdb init ...") can be
# followed wherever it runs.

set(KIV_ICON_SIZES 16 22 24 32 48 64 128 256)
set(KIV_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(KIV_ICON_FILES "")
foreach(size ${KIV_ICON_SIZES})
    list(APPEND KIV_ICON_FILES ${KIV_ICON_DIR}/${size}x${size}/apps/kiv.png)
endforeach()
add_custom_command(OUTPUT ${KIV_ICON_FILES}
    COMMAND kivart ${KIV_ICON_DIR} ${KIV_ICON_SIZES}
    DEPENDS kivart
    COMMENT "Rendering the program icon"
    VERBATIM)
add_custom_target(kivicons ALL DEPENDS ${KIV_ICON_FILES})

# The manual pages and the package's changelog, compressed as Debian wants them: at the best
# ratio and without a time stamp, so that a rebuild makes the same files.
set(KIV_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(KIV_DOC_FILES "")
foreach(doc packaging/kiv.1 packaging/kivdb.1 packaging/changelog)
    get_filename_component(name ${doc} NAME)
    add_custom_command(OUTPUT ${KIV_DOC_DIR}/${name}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_DOC_DIR}
        COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${CMAKE_SOURCE_DIR}/${doc}
                ${KIV_DOC_DIR}/${name}.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/${doc}
        VERBATIM)
    list(APPEND KIV_DOC_FILES ${KIV_DOC_DIR}/${name}.gz)
endforeach()
add_custom_target(kivdocs ALL DEPENDS ${KIV_DOC_FILES})
set(KIV_MAN_PAGES ${KIV_DOC_DIR}/kiv.1.gz ${KIV_DOC_DIR}/kivdb.1.gz)

# The version is written in the changelog, the metainfo and the manual pages too: a new
# version needs its changelog entry and its release there.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog KIV_CHANGELOG_HEAD LIMIT_COUNT 1)
file(READ ${CMAKE_SOURCE_DIR}/packaging/org.zarvik.kiv.metainfo.xml KIV_METAINFO)
string(FIND "${KIV_METAINFO}" "<release version=\"${PROJECT_VERSION}\"" KIV_RELEASE_AT)
if(NOT KIV_CHANGELOG_HEAD MATCHES "^kiv \\(${PROJECT_VERSION}\\) " OR KIV_RELEASE_AT EQUAL -1)
    message(FATAL_ERROR "packaging/changelog and packaging/org.zarvik.kiv.metainfo.xml must "
                        "begin with version ${PROJECT_VERSION}")
endif()
foreach(page kiv.1 kivdb.1)
    file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/${page} KIV_PAGE_HEAD REGEX "^\\.TH ")
    if(NOT KIV_PAGE_HEAD MATCHES "\"kiv ${PROJECT_VERSION}\"")
        message(FATAL_ERROR "packaging/${page} must name kiv ${PROJECT_VERSION}")
    endif()
endforeach()

# ---- the portable program folder (a plain `cmake --install`) ------------------------------

set(KIV_INSTALL_FOLDER lib/kiv)

install(TARGETS kiv kivdb kivplay RUNTIME DESTINATION ${KIV_INSTALL_FOLDER} COMPONENT portable)
install(TARGETS kivrecur LIBRARY DESTINATION ${KIV_INSTALL_FOLDER}/modules COMPONENT portable)
install(DIRECTORY ${KIV_ICON_DIR}/ DESTINATION share/icons/hicolor COMPONENT portable)
install(FILES ${KIV_MAN_PAGES} DESTINATION share/man/man1 COMPONENT portable)

# The rest depends on what is already in the program folder, so it is decided at install time.
install(CODE "
set(KIV_FOLDER_RELATIVE \"${KIV_INSTALL_FOLDER}\")
set(KIV_DB_TOOL \"$<TARGET_FILE:kivdb>\")
set(KIV_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/assets/kiv.desktop\")
" COMPONENT portable)
install(CODE [[
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(folder "${root}/${KIV_FOLDER_RELATIVE}")

# The program's own code for a new folder: keeps kiv.mdb and bell.txt, writes the sounds.
message(STATUS "Preparing: ${folder} (kiv.mdb and bell.txt kept when there)")
execute_process(COMMAND "${KIV_DB_TOOL}" prepare "${folder}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "kivdb could not prepare the program folder ${folder}")
endif()
foreach(bell 1 2 3 4)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${folder}/Bell ${bell}.wav")
endforeach()

file(MAKE_DIRECTORY "${root}/bin")
foreach(program kiv kivdb)
    message(STATUS "Installing: ${root}/bin/${program}")
    file(CREATE_LINK "../${KIV_FOLDER_RELATIVE}/${program}" "${root}/bin/${program}" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/bin/${program}")
endforeach()

# The menu entry starts the program by its full path: bin/ need not be on the session's PATH.
message(STATUS "Installing: ${root}/share/applications/kiv.desktop")
set(KIV_EXEC "\"${CMAKE_INSTALL_PREFIX}/${KIV_FOLDER_RELATIVE}/kiv\"")
configure_file("${KIV_DESKTOP_TEMPLATE}" "${root}/share/applications/kiv.desktop" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/share/applications/kiv.desktop")
]] COMPONENT portable)

# ---- the system-wide package (only installed as its own component) ------------------------

set(KIV_EXEC kiv)
configure_file(${CMAKE_SOURCE_DIR}/assets/kiv.desktop ${CMAKE_BINARY_DIR}/system/kiv.desktop @ONLY)
install(TARGETS kiv kivdb RUNTIME DESTINATION bin COMPONENT system EXCLUDE_FROM_ALL)
# The sound player, found by the program from bin/ as ../lib/kiv/kivplay: a program only kiv
# starts, so not on PATH.
install(TARGETS kivplay RUNTIME DESTINATION lib/kiv COMPONENT system EXCLUDE_FROM_ALL)
# The expander of repeating alarms, loaded by the program from there the same way.
install(TARGETS kivrecur LIBRARY DESTINATION lib/kiv/modules COMPONENT system EXCLUDE_FROM_ALL)
# Stripped as Debian's own packages are: the compilers' notes go too.
install(CODE "set(KIV_STRIP \"${CMAKE_STRIP}\")" COMPONENT system EXCLUDE_FROM_ALL)
install(CODE [[
foreach(program bin/kiv bin/kivdb lib/kiv/kivplay lib/kiv/modules/libkivrecur.so)
    execute_process(COMMAND "${KIV_STRIP}" --remove-section=.comment --remove-section=.note
                            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${program}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "strip failed on ${program}")
    endif()
endforeach()
]] COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY ${KIV_ICON_DIR}/ DESTINATION share/icons/hicolor COMPONENT system
        EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/system/kiv.desktop DESTINATION share/applications
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.zarvik.kiv.metainfo.xml DESTINATION share/metainfo
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${KIV_MAN_PAGES} DESTINATION share/man/man1 COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${KIV_DOC_DIR}/changelog.gz
        DESTINATION share/doc/kiv COMPONENT system EXCLUDE_FROM_ALL)

# `make package` (or cpack in the build folder): packages/kiv_<version>_<arch>.deb.
# `make package` builds first; cpack itself (the package test) packs what is built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kiv)
set(CPACK_PACKAGE_VENDOR "kiv")
# The address the project's commits carry; the changelog and the copyright file name it too.
set(CPACK_PACKAGE_CONTACT "kiv maintainers <maintainers@users.noreply.c-seed-a2e34dc9.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "task reminder whose alarms really ring")
# Lines of at most 72 characters: the package tools show them as they are.
set(CPACK_PACKAGE_DESCRIPTION
    "kiv keeps short tasks with a grade and an optional alarm in a sortable
list. When an alarm's minute comes, the chosen bell rings, a desktop
notification is sent and an alarm window shows the task until it is
snoozed. It lives in the notification area (XEmbed or StatusNotifierItem).
Each user's tasks are kept in ~/.local/share/kiv; kivdb makes a new, empty
task database.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};kiv;system;/")
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the SQLite driver, and the fonts the
# windows name (metric-compatible stand-ins for the ones they were drawn with).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, fonts-liberation, fonts-comic-neue")
# Only needed on a Wayland session without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
