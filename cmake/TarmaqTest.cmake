# One place that registers a test executable with CTest. Every GoogleTest case in it is a
# CTest test of its own, named as GoogleTest names it (Suite.Test), so that a failure names
# the test and `ctest -j` runs tests side by side. Each test is labelled with the
# executable's name: `ctest -L e2e_tests` runs one suite.
#
#   tarmaq_add_test(<name> SOURCES <files...> [LIBS <targets...>] [QT] [TRAY]
#                   [TIMEOUT <s>] [SERIAL] [LOCKS <resources...>] [SLOTS <resource>]
#                   [COSTS <test> <s> ...])
#
# QT      links the shared test main that creates a QApplication; the tests run offscreen.
# TRAY    runs each test under xvfb-run with a small tray host, for notification-area tests.
# TIMEOUT the time one test may take, 60 s unless told.
# SERIAL  each test runs with no other test beside it.
# LOCKS   no two tests holding the same resource run at the same time.
# SLOTS   each test takes one slot of the resource; tests/resources.json says how many
#         there are, so that many such tests at most run at a time.
# COSTS   how long the named tests take, about: CTest starts the longest first until it
#         has times of its own from a run.
#
# The tests are listed (--gtest_list_tests) when CTest reads the build's test files, not when
# the build ends: a cross build lists them under its emulator (Wine) in the prefix the test
# run has made, and a TRAY suite lists them under its wrapper as it runs them.
include(GoogleTest)

# The target that compiles the headers the suites of one kind share (see below):
# the test framework for every suite, Qt's widgets and test library with the browser's
# libraries for the suites that start a QApplication, and the HTTP library with the
# simulator's for those that play against it.
function(tarmaq_test_headers kind headers)
    if(TARGET tarmaq_test_headers_${kind})
        return()
    endif()
    set(source "${CMAKE_BINARY_DIR}/tarmaq_test_headers.cpp")
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// Compiles nothing but the precompiled header of its target.\n")
    endif()
    add_library(tarmaq_test_headers_${kind} OBJECT "${source}")
    target_link_libraries(tarmaq_test_headers_${kind} PRIVATE GTest::gtest GTest::gmock tarmaq_test_support)
    if(kind MATCHES "^qt")
        target_link_libraries(tarmaq_test_headers_${kind} PRIVATE tarmaq_qt_test_main tarmaq_webengine)
        target_compile_options(tarmaq_test_headers_${kind} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
    endif()
    if(kind MATCHES "_sim$")
        target_link_libraries(tarmaq_test_headers_${kind} PRIVATE tarmaq_sim)
    endif()
    target_compile_options(tarmaq_test_headers_${kind} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>" "$<$<CONFIG:Release>:-O1>")
    # Compiled as the suites' own code is: an executable's position-independent code (-fPIE),
    # not a library's (-fPIC), which the header would otherwise take from the build's setting.
    if(CMAKE_POSITION_INDEPENDENT_CODE AND NOT WIN32)
        set_property(TARGET tarmaq_test_headers_${kind} PROPERTY POSITION_INDEPENDENT_CODE OFF)
        target_compile_options(tarmaq_test_headers_${kind} PRIVATE -fPIE)
    endif()
    target_precompile_headers(tarmaq_test_headers_${kind} PRIVATE ${headers})
endfunction()

function(tarmaq_add_test name)
    cmake_parse_arguments(T "QT;TRAY;SERIAL" "TIMEOUT;SLOTS" "SOURCES;LIBS;LOCKS;COSTS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_property(GLOBAL APPEND PROPERTY TARMAQ_TEST_PROGRAMS ${name})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock tarmaq_test_support)
    if(T_QT OR T_TRAY)
        # With the browser's libraries, as the suites' shared compiled header has them.
        target_link_libraries(${name} PRIVATE tarmaq_qt_test_main tarmaq_webengine)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    # The tests' own code is built lighter than what it tests: optimised less (-O1 where the
    # build optimises, as the Windows cross build's Release does), with line tables only
    # for debugging (a backtrace still names the lines), and with the test framework's and
    # Qt's headers compiled ahead, once per build. That halves the time their build takes;
    # the libraries under test keep the build's own flags.
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${name} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>" "$<$<CONFIG:Release>:-O1>")
    endif()
    set(headers <gtest/gtest.h> <gmock/gmock.h>)
    set(kind plain)
    if(T_QT OR T_TRAY)
        list(APPEND headers <QtWidgets> <QtTest>)
        set(kind qt)
    endif()
    # The suites that talk to the simulator read its HTTP library's large header too.
    if("tarmaq_sim" IN_LIST T_LIBS)
        list(APPEND headers <httplib.h>)
        string(APPEND kind "_sim")
    endif()
    # Texts print as text when an expectation fails (before anything that prints one).
    list(APPEND headers "${PROJECT_SOURCE_DIR}/tests/support/Printers.h")
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        # GCC and Clang take a header compiled for another target with the same flags, as
        # long as each macro it was compiled with is defined the same way (GCC says so with
        # -Winvalid-pch when one is not, Clang refuses). So the suites of one kind share one
        # compiled header, made by a target of its own with only the macros every such suite
        # has: the framework's headers, and Qt's, are compiled once per build, not once per
        # suite.
        if(T_QT OR T_TRAY)
            # Qt's test library names each suite's own folders in two macros that its header
            # reads (for QFINDTESTDATA, which no suite uses): without them the suites' Qt
            # headers are the same.
            target_compile_options(${name} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)
        endif()
        tarmaq_test_headers(${kind} "${headers}")
        target_precompile_headers(${name} REUSE_FROM tarmaq_test_headers_${kind})
    else()
        target_precompile_headers(${name} PRIVATE ${headers})
    endif()
    # No GPU here, and the simulator on loopback; the engine's own switches come from
    # its set-up, as in the program.
    set(env "QTWEBENGINE_DISABLE_SANDBOX=1"
            "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-proxy-server"
            "LC_ALL=C.UTF-8")
    if(T_TRAY)
        # The wrapper goes in front of the listing and of every test's command (in front of
        # the cross build's emulator, when there is one).
        get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
        if(NOT emulator)
            set(emulator "")
        endif()
        list(PREPEND emulator "${CMAKE_SOURCE_DIR}/tests/run-with-tray.sh")
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
        list(APPEND env "QT_QPA_PLATFORM=xcb")
    else()
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 60)
    endif()

    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        # Under Wine, or with an X server started for a TRAY suite, on a busy machine.
        DISCOVERY_TIMEOUT 60
        TEST_LIST ${name}_TESTS)

    # The discovered tests' properties. The environment is a list, which the discovery's
    # own PROPERTIES option cannot carry through its two scripts, so a script of ours that
    # CTest reads after the discovery's sets them on the tests it found.
    set(properties "ENVIRONMENT [==[${env}]==] TIMEOUT ${T_TIMEOUT} LABELS ${name}")
    if(T_SERIAL)
        string(APPEND properties " RUN_SERIAL TRUE")
    endif()
    if(T_LOCKS)
        string(APPEND properties " RESOURCE_LOCK [==[${T_LOCKS}]==]")
    endif()
    if(T_SLOTS)
        string(APPEND properties " RESOURCE_GROUPS ${T_SLOTS}:1")
    endif()
    set(costs "")
    while(T_COSTS)
        list(POP_FRONT T_COSTS test cost)
        # A test that is gone (renamed) is passed over.
        string(APPEND costs "  foreach(test IN LISTS ${name}_TESTS)\n"
                            "    if(test STREQUAL \"${test}\")\n"
                            "      set_tests_properties(\"${test}\" PROPERTIES COST ${cost})\n"
                            "    endif()\n"
                            "  endforeach()\n")
    endwhile()
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${script}"
         "if(${name}_TESTS)\n"
         "  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\n"
         "${costs}"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()
