# The program icon for the desktop, and `cmake --install`.
#
# The program keeps its database beside itself, so install where the user can write, e.g.
#   cmake --install build --prefix ~/.local
# which gives
#   <prefix>/lib/kiv/         the program folder: kiv, kiv.mdb, bell.txt, "Bell 1.wav".."Bell 4.wav"
#   <prefix>/bin/kiv          a link to the program
#   <prefix>/share/applications/kiv.desktop
#   <prefix>/share/icons/hicolor/<N>x<N>/apps/kiv.png
# An existing kiv.mdb or bell.txt is never replaced; the program and its sounds are.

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

set(KIV_INSTALL_FOLDER lib/kiv)

install(TARGETS kiv RUNTIME DESTINATION ${KIV_INSTALL_FOLDER})
install(DIRECTORY ${KIV_ICON_DIR}/ DESTINATION share/icons/hicolor)

# The rest depends on what is already in the program folder, so it is decided at install time.
if(TARGET kivbells)
    set(KIV_BELLS_TOOL "$<TARGET_FILE:kivbells>")
else()
    set(KIV_BELLS_TOOL "")
endif()
install(CODE "
set(KIV_FOLDER_RELATIVE \"${KIV_INSTALL_FOLDER}\")
set(KIV_DB_TOOL \"$<TARGET_FILE:kivdb>\")
set(KIV_BELLS_TOOL \"${KIV_BELLS_TOOL}\")
set(KIV_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/assets/kiv.desktop\")
")
install(CODE [[
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(folder "${root}/${KIV_FOLDER_RELATIVE}")

if(KIV_BELLS_TOOL)
    message(STATUS "Installing: ${folder}/Bell 1.wav .. Bell 4.wav")
    execute_process(COMMAND "${KIV_BELLS_TOOL}" "${folder}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "kivbells could not write the bell sounds into ${folder}")
    endif()
    foreach(bell 1 2 3 4)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${folder}/Bell ${bell}.wav")
    endforeach()
endif()

if(EXISTS "${folder}/kiv.mdb")
    message(STATUS "Keeping: ${folder}/kiv.mdb")
else()
    message(STATUS "Creating: ${folder}/kiv.mdb")
    execute_process(COMMAND "${KIV_DB_TOOL}" init "${folder}/kiv.mdb" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "kivdb could not create ${folder}/kiv.mdb")
    endif()
endif()

if(EXISTS "${folder}/bell.txt")
    message(STATUS "Keeping: ${folder}/bell.txt")
else()
    message(STATUS "Creating: ${folder}/bell.txt")
    file(WRITE "${folder}/bell.txt" "Bell 1\r\n")
endif()

message(STATUS "Installing: ${root}/bin/kiv")
file(MAKE_DIRECTORY "${root}/bin")
file(CREATE_LINK "../${KIV_FOLDER_RELATIVE}/kiv" "${root}/bin/kiv" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/bin/kiv")

# The menu entry starts the program by its full path: bin/ need not be on the session's PATH.
message(STATUS "Installing: ${root}/share/applications/kiv.desktop")
set(KIV_EXEC "\"${CMAKE_INSTALL_PREFIX}/${KIV_FOLDER_RELATIVE}/kiv\"")
configure_file("${KIV_DESKTOP_TEMPLATE}" "${root}/share/applications/kiv.desktop" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/share/applications/kiv.desktop")
]])
