#pragma once

// What the window's library gives the program's start-up. The program loads the library
// only when it opens a window: a copy without one (--headless, an answer given before any
// window) never maps the widget libraries. Nothing here needs them. The library holds its
// own copy of the session's code: the program reaches what the library made through these
// interfaces only.

#include "BotSession.h"

#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarmaq::app {

// One account's window as the start-up steers it: from a later start's requests and from the
// program's end.
class ProgramWindow {
public:
    virtual ~ProgramWindow() = default;
    // Brings the window back from the notification area, on this account.
    virtual void RestoreFromTray() = 0;
    virtual bool BotRunning() const = 0;
    virtual bool StartWaiting() const = 0;
    virtual void StartWithSavedSettings() = 0;
    // `who`: what the stopped notice names.
    virtual void StopBot(notify::StopBy who) = 0;
    virtual std::optional<QString> TakeSettingsFromFile(const std::vector<std::string>& keys) = 0;
    // How the bot stands, for a later start's --status (StatusReport's object).
    virtual QJsonObject Status() = 0;
    // A line for this account's log.
    virtual void Note(const std::string& text) = 0;
};

// The program's accounts in the window: one settings file each, one shown at a time.
class ProgramWindows {
public:
    virtual ~ProgramWindows() = default;
    // The window, on the account shown first.
    virtual void Show() = 0;
    virtual std::size_t Count() const = 0;
    virtual ProgramWindow& Account(std::size_t account) = 0;
    // The account of this settings file; nullptr where it is none of them (any more).
    virtual ProgramWindow* Account(const std::filesystem::path& settings) = 0;
};

// What the window is made on: the accounts' settings files and what their sessions and
// autostart boxes need.
struct WindowAccounts {
    std::vector<std::filesystem::path> files;
    std::size_t shownFirst = 0;
    // The session of an account's settings file.
    std::function<SessionEnvironment(const std::filesystem::path& settings)> sessionOf;
    // The autostart check box, as for TForm1, of an account's window.
    std::function<bool(const std::filesystem::path& settings)> autostartEnabled;
    std::function<void(bool on, const std::filesystem::path& settings)> setAutostart;
    // An account the player added (its file is there), and one the player removed.
    std::function<void(const std::filesystem::path& settings)> added;
    std::function<void(const std::filesystem::path& settings)> removed;
};

// The widget side of the program: its application object (made by the library), its boxes
// and its window.
class WindowToolkit {
public:
    virtual ~WindowToolkit() = default;
    // The program's look: its icon, its style (a box says when it cannot be applied) and
    // its font; the program ends only by "Закрыть".
    virtual void Prepare() = 0;
    // The error box over no window, and the one for what escapes the start-up.
    virtual void Error(const QString& text) = 0;
    virtual void ShowError(const QString& text) = 0;
    // Whether there is a notification area to hide the window to.
    virtual bool TrayAvailable() const = 0;
    // The window on these accounts.
    virtual std::unique_ptr<ProgramWindows> MakeWindow(WindowAccounts accounts) = 0;
};

// The library's one entry: makes the application object (a QApplication) on the program's
// arguments, and the toolkit around it. Owned by the caller.
using MakeWindowToolkitFunction = WindowToolkit* (*)(int& argc, char** argv);
inline constexpr const char* MakeWindowToolkitName = "TarmaqMakeWindowToolkit";
// The library's file name, without the system's prefix and suffix.
inline constexpr const char* WindowLibraryName = "tarmaq-window";

} // namespace tarmaq::app
