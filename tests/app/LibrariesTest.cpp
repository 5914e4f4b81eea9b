// The program as a process of its own: a copy without a window never loads the widget
// libraries, which only its window needs.
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

// Takes in the file whole up to its end, as text to be searched. The process must still be
// running: once it is gone the file cannot be opened, and the result is an empty string rather
// than an error, in which no library would be found.
std::string MapsOf(qint64 pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(ProgramLibraries, OnlyTheWindowsCopyMapsTheWidgetLibraries) {
    struct Case {
        const char* name;
        QStringList arguments;
        bool window;
    } cases[] = {
        {"without a window", {"--headless"}, false},
        {"with its window", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that the journal left by the first copy cannot be taken for
        // a sign that the second one is up.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        QProcess program;
        auto env = QProcessEnvironment::systemEnvironment();
        // Both copies get the same environment with no display to reach, and the offscreen
        // platform lets the second one make its window all the same. Only the arguments differ
        // between the cases.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        program.setProcessEnvironment(env);
        program.start(TARMAQ_BOT_EXE,
                      QStringList{"--settings", home.filePath("settings.ini")} + c.arguments);
        ASSERT_TRUE(program.waitForStarted());
        // Its session is up once it keeps its journal.
        const auto journal = home.filePath("journal.db").toStdString();
        // At most 400 rounds of 50 ms, so about 20 seconds for a slow start.
        for (int i = 0;
             i < 400 && !std::filesystem::exists(journal) && program.state() == QProcess::Running;
             ++i)
            QThread::msleep(50);
        ASSERT_TRUE(std::filesystem::exists(journal))
            << program.readAllStandardError().toStdString();
        // Read before terminate(), while the process id still names a live process.
        const auto maps = MapsOf(program.processId());
        // Also guards the checks below: with empty or unreadable maps, the case without a window
        // would pass having shown nothing.
        EXPECT_NE(maps.find("libQt6WebEngineCore.so"), std::string::npos)
            << "the maps are those of a copy with its browser";
        // Comparing with c.window checks both directions: without a window a mapped library fails
        // the case, and with one a missing library does.
        EXPECT_EQ(maps.find("libQt6Widgets.so") != std::string::npos, c.window);
        EXPECT_EQ(maps.find("libQt6Charts.so") != std::string::npos, c.window);
        EXPECT_EQ(maps.find("libQt6WebEngineWidgets.so") != std::string::npos, c.window);
        // On Linux this sends SIGTERM, so exit code 0 means that the program turned the signal
        // into an ordinary end.
        program.terminate();
        EXPECT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    }
}

// The answers given before any window end before their maps can be read: the dynamic
// loader's own account of every library it loads says what they loaded.
TEST(ProgramLibraries, TheAnswersBeforeAnyWindowLoadNoWidgetLibrary) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString settings = home.filePath("settings.ini");
    const QStringList answers[] = {{"--version"},
                                   {"--help"},
                                   {"--settings", settings, "--status"},
                                   {"--settings", settings, "--set", "MainPause=9"},
                                   {"--settings", settings, "--journal-csv", "-"}};
    for (const auto& arguments : answers) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QProcess program;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        // The loader adds a dot and the process id to the output name, as in loader.1234, which is
        // why the files are later found by their prefix.
        env.insert("LD_DEBUG", "files");
        env.insert("LD_DEBUG_OUTPUT", home.filePath("loader"));
        program.setProcessEnvironment(env);
        program.start(TARMAQ_BOT_EXE, arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        std::string loaded;
        for (const auto& entry : std::filesystem::directory_iterator(home.path().toStdString())) {
            if (entry.path().filename().string().rfind("loader", 0) != 0)
                continue;
            std::ifstream in(entry.path());
            loaded.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // The home is shared by all the answers, so each round clears its accounts away;
            // otherwise a library loaded by one command would be counted against the next.
            std::filesystem::remove(entry.path());
        }
        // Without this, an account that was never written would pass the two checks below.
        EXPECT_NE(loaded.find("libQt6Core.so"), std::string::npos)
            << "the loader's account of the program's own libraries";
        EXPECT_EQ(loaded.find("libQt6Widgets.so"), std::string::npos);
        EXPECT_EQ(loaded.find("libQt6Charts.so"), std::string::npos);
    }
}
