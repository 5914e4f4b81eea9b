#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace tarmaq::app {

// What the command line asks for. Without options the program starts as usual.
struct CommandLine {
    // Set for --help, --version and a command line that is wrong: the text to print
    // instead of starting, and the exit code.
    std::optional<QString> answer;
    int exitCode = 0;
    // --settings PATH: the settings file to use (its log and its lock go beside it).
    std::optional<std::filesystem::path> settingsFile;
    // Every --settings given, in order (the first is settingsFile): more than one only with
    // --headless or --status, one account each.
    std::vector<std::filesystem::path> settingsFiles;
    // --accounts DIR: every settings file in the folder an account of its own (with
    // --headless or --status).
    std::optional<std::filesystem::path> accountsFolder;
    // --start: the Start command at launch, with the saved settings.
    bool start = false;
    // --hidden: start in the notification area, where there is one.
    bool hidden = false;
    // --stop, --show: asked of the program already running on the same settings file.
    bool stop = false;
    bool show = false;
    // --autostart on|off: write or remove the entry that starts the program with the
    // session, then end.
    std::optional<bool> autostart;
    // --journal-csv FILE: every recorded cycle as CSV into FILE ("-" standard output),
    // then end; also while the program runs on the same settings file.
    std::optional<std::filesystem::path> journalCsv;
    // --headless: the bot with no window, no tray and no display; what the status line
    // shows goes to standard output.
    bool headless = false;
    // --status [--json]: the state of the program already running on the settings file,
    // as lines of text or as one JSON object.
    bool status = false;
    bool json = false;
    // --set KEY=VALUE (repeatable): keys of the settings file to write, in the order given,
    // then end; also while the program runs on the same settings file.
    std::vector<std::pair<QString, QString>> sets;
    // --set-password: the password read from standard input, stored protected, then end.
    bool setPassword = false;
    // --set-secret KEY: a notice's token read from standard input, stored protected, then end.
    std::optional<QString> setSecret;
    // --notify-test: a test notice to each channel that is on, what became of each said, then
    // end: 0 only when every one got it.
    bool notifyTest = false;
};

// Reads the arguments (the first is the program). What follows "--webEngineArgs" belongs
// to the embedded browser and is left to it.
CommandLine ParseCommandLine(const QStringList& arguments);

// Whether the arguments ask for help, the version, the autostart entry, the journal as
// CSV, keys of the settings file to write or the running program's state, which are
// answered without a window.
bool AsksForText(const QStringList& arguments);

// The arguments as the window toolkit splits them when the application object is made: the
// options it takes for itself (QApplication's, its platforms' and X11's, with "-" or "--")
// go, and the platform and the X display among them are told. Read before there is an
// application, so that a start that cannot make one still reads its own command line.
struct ToolkitArguments {
    std::optional<QString> platform; // -platform NAME
    std::optional<QString> display;  // -display NAME (X11)
    QStringList rest;                // for ParseCommandLine
};
ToolkitArguments SplitToolkitArguments(const QStringList& arguments);

} // namespace tarmaq::app
