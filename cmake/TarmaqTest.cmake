# One place that registers a test executable with CTest.
#
#   tarmaq_add_test(<name> SOURCES <files...> [LIBS <targets...>] [QT] [TRAY] [TIMEOUT <s>])
#
# QT    links the shared test main that creates a QApplication; the test runs offscreen.
# TRAY  runs the test under xvfb-run with a small tray host, for notification-area tests.
function(tarmaq_add_test name)
    cmake_parse_arguments(T "QT;TRAY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    if(T_QT OR T_TRAY)
        target_link_libraries(${name} PRIVATE tarmaq_qt_test_main)
    else()
        target_link_libraries(${name} PRIVATE GTest::gtest_main)
    endif()
    # No GPU here, and the simulator on loopback; the engine's own switches come from
    # its set-up, as in the program.
    set(env "QTWEBENGINE_DISABLE_SANDBOX=1"
            "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-proxy-server"
            "LC_ALL=C.UTF-8")
    if(T_TRAY)
        add_test(NAME ${name}
                 COMMAND ${CMAKE_SOURCE_DIR}/tests/run-with-tray.sh $<TARGET_FILE:${name}>)
        list(APPEND env "QT_QPA_PLATFORM=xcb")
    else()
        add_test(NAME ${name} COMMAND ${name})
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()
