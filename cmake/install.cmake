# The program icon for the desktop, `cmake --install` and the Debian package.
#
# `cmake --install build --prefix ~/.local` makes a portable program folder where the user can
# write:
#   <prefix>/lib/kiv/         the program folder: kiv, kiv.mdb, bell.txt, "Bell 1.wav".."Bell 4.wav"
#   <prefix>/bin/kiv          a link to the program
#   <prefix>/share/applications/kiv.desktop
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/kiv.png
# An existing kiv.mdb or bell.txt is never replaced; the program and its sounds are.
#
# The package (component "system", `make package`) installs system-wide, with no database:
#   /usr/bin/kiv, /usr/share/applications/kiv.desktop, the icons and
#   /usr/share/metainfo/org.zarvik.kiv.metainfo.xml
# Each user's program folder is then made by the program at its first start.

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

# ---- the portable program folder (a plain `cmake --install`) ------------------------------

set(KIV_INSTALL_FOLDER lib/kiv)

install(TARGETS kiv RUNTIME DESTINATION ${KIV_INSTALL_FOLDER} COMPONENT portable)
install(DIRECTORY ${KIV_ICON_DIR}/ DESTINATION share/icons/hicolor COMPONENT portable)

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

message(STATUS "Installing: ${root}/bin/kiv")
file(MAKE_DIRECTORY "${root}/bin")
file(CREATE_LINK "../${KIV_FOLDER_RELATIVE}/kiv" "${root}/bin/kiv" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/bin/kiv")

# The menu entry starts the program by its full path: bin/ need not be on the session's PATH.
message(STATUS "Installing: ${root}/share/applications/kiv.desktop")
set(KIV_EXEC "\"${CMAKE_INSTALL_PREFIX}/${KIV_FOLDER_RELATIVE}/kiv\"")
configure_file("${KIV_DESKTOP_TEMPLATE}" "${root}/share/applications/kiv.desktop" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/share/applications/kiv.desktop")
]] COMPONENT portable)

# ---- the system-wide package (only installed as its own component) ------------------------

set(KIV_EXEC kiv)
configure_file(${CMAKE_SOURCE_DIR}/assets/kiv.desktop ${CMAKE_BINARY_DIR}/system/kiv.desktop @ONLY)
install(TARGETS kiv RUNTIME DESTINATION bin COMPONENT system EXCLUDE_FROM_ALL)
install(DIRECTORY ${KIV_ICON_DIR}/ DESTINATION share/icons/hicolor COMPONENT system
        EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_BINARY_DIR}/system/kiv.desktop DESTINATION share/applications
        COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.zarvik.kiv.metainfo.xml DESTINATION share/metainfo
        COMPONENT system EXCLUDE_FROM_ALL)

# `make package` (or cpack in the build folder): packages/kiv_<version>_<arch>.deb.
# `make package` builds first; cpack itself (the package test) packs what is built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kiv)
set(CPACK_PACKAGE_VENDOR "kiv")
set(CPACK_PACKAGE_CONTACT "kiv maintainers <kiv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Task reminder whose alarms really ring")
set(CPACK_PACKAGE_DESCRIPTION
    "kiv keeps short tasks with a grade and an optional alarm in a sortable list. When an
alarm's minute comes, the chosen bell rings, a desktop notification is sent and an alarm
window shows the task until it is snoozed. It lives in the notification area (XEmbed or
StatusNotifierItem). Each user's tasks are kept in ~/.local/share/kiv.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};kiv;system;/")
set(CPACK_OUTPUT_FILE_PREFIX packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the SQLite driver, and the fonts the
# windows name (metric-compatible stand-ins for the ones they were drawn with).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, fonts-liberation, fonts-comic-neue")
# Only needed on a Wayland session without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
include(CPack)
