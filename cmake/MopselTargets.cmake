# SPDX-License-Identifier: GPL-3.0-or-later
# Settings shared by every first-party target: language level, warnings, Qt's strict-string
# defines and sanitizers. Third-party headers come in as SYSTEM includes so their warnings stay out.

set(MOPSEL_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Woverloaded-virtual -Wsuggest-override
    -Wzero-as-null-pointer-constant -Wimplicit-fallthrough -Wformat=2 -Wcast-qual)

set(MOPSEL_QT_DEFINITIONS
    QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_KEYWORDS QT_NO_FOREACH QT_USE_QSTRINGBUILDER
    QT_DISABLE_DEPRECATED_BEFORE=0x060400)

function(mopsel_apply_settings target)
    set_target_properties(${target} PROPERTIES
        CXX_STANDARD 20
        CXX_STANDARD_REQUIRED ON
        CXX_EXTENSIONS OFF
        AUTOMOC ON)
    target_compile_options(${target} PRIVATE ${MOPSEL_WARNING_FLAGS})
    if(MOPSEL_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE ${MOPSEL_QT_DEFINITIONS})
    if(MOPSEL_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=${MOPSEL_SANITIZE} -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=${MOPSEL_SANITIZE})
        target_compile_definitions(${target} PRIVATE MOPSEL_SANITIZED)
    endif()
endfunction()

# mopsel_apply_library_build_settings(target) is how CI compiles the program's own libraries
# (test.sh turns both options on under CI=true); a developer's build keeps the build type's flags
# and compiles file by file, so a change to one file recompiles only that file.
# MOPSEL_LEAN_LIBRARY_DEBUG_INFO keeps line tables only (-g1): a failure's backtrace still names
# function, file and line, and the build id stays, at a fraction of the debug information.
# MOPSEL_UNITY_LIBRARY_BUILD compiles a library's files in batches of eight, so the Qt headers are
# parsed once per batch. A file's helpers carry names specific to it, since in a batch they
# share one translation unit with the other files; a file that cannot share one is left out
# with SKIP_UNITY_BUILD_INCLUSION and a comment saying why.
function(mopsel_apply_library_build_settings target)
    if(MOPSEL_LEAN_LIBRARY_DEBUG_INFO)
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
    endif()
    if(MOPSEL_UNITY_LIBRARY_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# mopsel_add_library(name STATIC|INTERFACE) creates a layer library; sources are added by the
# folders of the layer with target_sources(), one CMakeLists.txt per folder.
function(mopsel_add_library name kind)
    add_library(${name} ${kind})
    if(NOT kind STREQUAL "INTERFACE")
        mopsel_apply_hardening(${name})
        mopsel_apply_settings(${name})
        mopsel_apply_library_build_settings(${name})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    else()
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    endif()
endfunction()

# mopsel_add_module(part SOURCES <entry> LIBRARIES <code>) builds the module "mopsel-<part>.so"
# (target mopsel_<part>_module) that the program loads at run time with RuntimeModule: its entry
# and the library that holds its code, nothing of it seen from outside but the entry, put beside
# the program (where the loader looks first) and installed into the library folder it looks in
# next; it is installed in the install component (and Debian package) of its own, "<part>".
# The feature that loads the module builds it in its own folder.
function(mopsel_add_module part)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    set(target mopsel_${part}_module)
    add_library(${target} MODULE ${arg_SOURCES})
    mopsel_apply_hardening(${target})
    mopsel_apply_settings(${target})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
    # Every symbol resolved at link time, not at the load of a module that then fails; and libc
    # named among the module's libraries even when its own code calls none of libc's functions
    # (the compiler links with --as-needed), as a shared object of Debian's must. By its file
    # name: lld keeps "-lc", a linker script, as needed only.
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES}
        -Wl,--push-state,--no-as-needed -l:libc.so.6 -Wl,--pop-state)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME mopsel-${part}
        LIBRARY_OUTPUT_DIRECTORY "$<TARGET_FILE_DIR:mopsel>"
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    install(TARGETS ${target} LIBRARY DESTINATION ${MOPSEL_MODULE_INSTALL_DIR} COMPONENT ${part})
endfunction()

# mopsel_apply_test_settings(target) is what test code gets on top of mopsel_apply_settings.
# With MOPSEL_LEAN_TEST_BUILD (test.sh turns it on) test code is compiled without optimisation
# and with line tables only (-O0 -g1): well under half the compile time of -O2 -g (a third less
# than -O1), while a failure's backtrace still names file and line. The tests spend their time
# waiting for the program or in its libraries, which keep the flags of the build type.
function(mopsel_apply_test_settings target)
    if(MOPSEL_LEAN_TEST_BUILD)
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0 -g1>)
    endif()
    # A unity build compiles a test target's files in batches of eight, so the Qt and GoogleTest
    # headers are parsed once per batch instead of once per file. Helpers of one file stay in
    # its anonymous namespace; in a batch such a file is an included one, which GCC would
    # otherwise flag for every fixture declared there.
    if(MOPSEL_UNITY_TEST_BUILD)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# mopsel_add_test(name LABEL unit|ui|x11 SOURCES ... LIBRARIES ...) builds one test executable
# with its matching main and registers its cases at test time, so discovery runs in the test
# environment (offscreen or the X server of test.sh) rather than at build time.
function(mopsel_add_test name)
    cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    mopsel_apply_settings(${name})
    if(ARG_LABEL STREQUAL "ui")
        set(main_lib mopsel_test_main_widgets)
        set(env "QT_QPA_PLATFORM=offscreen")
    elseif(ARG_LABEL STREQUAL "x11")
        set(main_lib mopsel_test_main_x11)
        set(env "QT_QPA_PLATFORM=xcb")
    else()
        set(main_lib mopsel_test_main_core)
        set(env "QT_QPA_PLATFORM=offscreen")
    endif()
    target_link_libraries(${name} PRIVATE ${main_lib} ${ARG_LIBRARIES} GTest::gtest GTest::gmock)
    mopsel_apply_test_settings(${name})
    # Tests on the real X server share one clipboard, one keyboard and one window manager, so
    # they run one at a time.
    set(extra "")
    if(ARG_LABEL STREQUAL "x11")
        set(extra RESOURCE_LOCK x11display)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${env}" TIMEOUT 300 ${extra})
endfunction()
