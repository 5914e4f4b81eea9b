// The main of every Qt test: the engine set up as the program sets it up, one
// QApplication for the whole run, then GoogleTest.
#include "WebEngineSetup.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Only the tests' names (CTest asks for them before it runs the tests): no display is
    // needed, so no application and no engine are made.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    tarmaq::browser::SetUpEngine(argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
