// The main of every Qt test: the engine set up as the program sets it up, one
// QApplication for the whole run, then GoogleTest.
#include "WebEngineSetup.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    tarmaq::browser::SetUpEngine(argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
