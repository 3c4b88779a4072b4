# SPDX-FileCopyrightText: 2026 The kiv developers
# SPDX-License-Identifier: GPL-3.0-or-later
# One build configuration for every target of the project: the language standard, the
# warnings (errors in our own code; Qt's headers are system includes and stay quiet) and Qt's
# strict string defines. Every target links kiv_config.
add_library(kiv_config INTERFACE)
target_compile_features(kiv_config INTERFACE cxx_std_20)
target_compile_options(kiv_config INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                            -Woverloaded-virtual -Wcast-qual -Werror)
# Qt's calls deprecated up to the Qt the build requires (KIV_QT_VERSION) are not there: a
# newer Qt reads the first name, Qt 6.4 the second.
string(REPLACE "." ";" kiv_qt_version "${KIV_QT_VERSION}")
list(GET kiv_qt_version 0 kiv_qt_major)
list(GET kiv_qt_version 1 kiv_qt_minor)
math(EXPR kiv_qt_deprecated "(${kiv_qt_major} << 16) | (${kiv_qt_minor} << 8)" OUTPUT_FORMAT HEXADECIMAL)
target_compile_definitions(kiv_config INTERFACE
    QT_DISABLE_DEPRECATED_UP_TO=${kiv_qt_deprecated}
    QT_DISABLE_DEPRECATED_BEFORE=${kiv_qt_deprecated}
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_USE_QSTRINGBUILDER)

# Hardened as Debian builds its packages: checked buffer calls (they need the optimiser, so
# not in Debug, and the sanitizers do that work in their builds), stack protection, a
# read-only relocation table bound at start and position-independent executables.
if(NOT KIV_SANITIZE AND NOT KIV_FUZZ)
    target_compile_options(kiv_config INTERFACE
        "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
target_compile_options(kiv_config INTERFACE -fstack-protector-strong)
target_link_options(kiv_config INTERFACE "LINKER:-z,relro,-z,now")
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Include roots: each one shows a single folder of the tree under its own name, so that a
# target given some roots can include "folder/file.h" from those folders and no other. A
# target's own sources still find their folder's headers next to them.
set(KIV_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

# kiv_include_root(<root> <path in the tree>...): a root made of the given folders or files.
function(kiv_include_root root)
    set(dir ${KIV_INCLUDE_ROOTS}/${root})
    file(REMOVE_RECURSE ${dir})
    foreach(item ${ARGN})
        get_filename_component(parent ${dir}/${item} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${item} ${dir}/${item} SYMBOLIC)
    endforeach()
endfunction()

# kiv_use_roots(<target> <PUBLIC|PRIVATE|INTERFACE> <root>...)
function(kiv_use_roots target scope)
    foreach(root ${ARGN})
        target_include_directories(${target} ${scope} ${KIV_INCLUDE_ROOTS}/${root})
    endforeach()
endfunction()
