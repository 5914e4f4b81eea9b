#pragma once

// What the window's library gives the program's start-up. The program loads the library
// only when it opens a window: a copy without one (--headless, an answer given before any
// window) never maps the widget libraries. Nothing here needs them. The library holds its
// own copy of the session's code: the program reaches what the library made through these
// interfaces only.

#include "BotSession.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarmaq::app {

// The main window as the start-up steers it: from a later start's requests and from the
// program's end.
class ProgramWindow {
public:
    virtual ~ProgramWindow() = default;
    virtual void Show() = 0;
    virtual void RestoreFromTray() = 0;
    virtual bool BotRunning() const = 0;
    virtual bool StartWaiting() const = 0;
    virtual void StartWithSavedSettings() = 0;
    // `who`: what the stopped notice names.
    virtual void StopBot(notify::StopBy who) = 0;
    virtual std::optional<QString> TakeSettingsFromFile(const std::vector<std::string>& keys) = 0;
    // How the bot stands, for a later start's --status (StatusReport's object).
    virtual QJsonObject Status() = 0;
    // A line for bot.log.
    virtual void Note(const std::string& text) = 0;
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
    // The window on these settings; the autostart check box as for TForm1.
    virtual std::unique_ptr<ProgramWindow> MakeWindow(SessionEnvironment session,
                                                      std::function<bool()> autostartEnabled,
                                                      std::function<void(bool)> setAutostart) = 0;
};

// The library's one entry: makes the application object (a QApplication) on the program's
// arguments, and the toolkit around it. Owned by the caller.
using MakeWindowToolkitFunction = WindowToolkit* (*)(int& argc, char** argv);
inline constexpr const char* MakeWindowToolkitName = "TarmaqMakeWindowToolkit";
// The library's file name, without the system's prefix and suffix.
inline constexpr const char* WindowLibraryName = "tarmaq-window";

} // namespace tarmaq::app
