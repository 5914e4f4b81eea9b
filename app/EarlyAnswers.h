#pragma once

#include "CommandLine.h"
#include "SingleInstance.h"

#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tarmaq::platform {
class PasswordProtector;
}

namespace tarmaq::app {

// What the command line has answered before there is a window: help, the version, a wrong
// command line, the autostart entry, the journal as CSV, a request to the program already
// running, a missing display. Each answer ends the program with its exit code; nullopt
// where the start goes on.

// The arguments as the program received them.
QStringList ArgumentsOf(int argc, char** argv);

// The settings file the command line names, or the usual one.
std::filesystem::path SettingsPathOf(const CommandLine& commandLine);

// The settings files the command line names, one account each: every --settings given, or
// every settings file in the --accounts folder, or the usual one. Empty where the folder is
// not there or holds none, `refused` saying so.
std::vector<std::filesystem::path> AccountFilesOf(const CommandLine& commandLine, QString& refused);
// Whether the command line names several accounts (several --settings, or --accounts):
// their bots run side by side in one program, and --status answers for each.
bool SeveralAccounts(const CommandLine& commandLine);

// Says the command line's answer (standard output for help and the version, standard error
// for a fault; a box on Windows, where a windowed program has no console) and returns its
// exit code.
int Answer(const CommandLine& commandLine);

// A --settings whose folder is not there or that names a folder: said before anything else
// is done, so that no file is made anywhere for it (exit code 1).
std::optional<int> RefuseUnusableSettingsPath(int argc, char** argv);

// --help, --version, --autostart and --journal-csv: answered with no display and no lock.
std::optional<int> AnswerWithoutAWindow(int argc, char** argv);

// --stop, --show and --status (and --start where no window can be opened): only asked of
// the program already running on the settings file.
std::optional<int> AskTheRunningProgram(int argc, char** argv);
// What the running program answered, said: its status (plain or --json), that it has no
// window to show, or why it did not start the bot (exit 2: the game's site needs a window).
int AnswerFromTheRunningProgram(const CommandLine& commandLine, SingleInstance::Request request,
                                const QByteArray& reply, const std::filesystem::path& settingsPath);

// With no display to show a window on: a wrong command line is answered as such, and
// otherwise the missing display is said in one line.
std::optional<int> AnswerWithoutADisplay(int argc, char** argv);

// Run by root with the browser's sandbox on, the browser would end the program with its
// own (English) line: said in Russian with what to do instead, exit 3, before any lock is
// taken.
inline constexpr int BrowserCannotRunExitCode = 3;
std::optional<int> AnswerBrowserCannotRun();

// Qt's own (English) warnings stay off the terminal and the service's journal on an
// ordinary run; with TARMAQ_DEBUG=1 in the environment they are printed as Qt prints them.
void KeepToolkitMessagesOff();

// One program per settings file: claims it for this one, or passes the command line's
// request (--start, --stop, or to show the window) on to the program that holds it.
// nullopt: this program is the first and goes on; otherwise the exit code, with the
// answer said (notReached: what to do when the other one holds the file but does not
// answer).
std::optional<int> ClaimTheSettingsFile(SingleInstance& instance, const CommandLine& commandLine,
                                        const std::function<int()>& notReached);

// No program is running on the settings file, to take --stop or --show.
int AnswerNothingRuns(const std::filesystem::path& settings);

// Starting with the session for this program and settings file: the user's Run key on
// Windows, the autostart entry elsewhere.
bool SessionAutostartOn(const std::filesystem::path& settings);
void SetSessionAutostart(bool on, const std::filesystem::path& settings);

} // namespace tarmaq::app
