#pragma once

// Setting the embedded browser up: the engine for the whole process, and the bot's
// browser over a view. The rest of the program knows the browser only as a Bridge.

#include <functional>
#include <string>

class QObject;
class QWebEngineView;

namespace tarmaq::browser {

class Bridge;
class WebEngineBridge;

// Makes the process ready for the engine; the program's start-up calls it before the
// application object exists. The window and the page are drawn in software, with no
// OpenGL at all; the engine's switches keep it from traffic of its own (updates, sync,
// first-run pages); the switches that would open the page to other programs (remote
// debugging, the engine's logs) are taken out of the environment and of the command line,
// which the engine reads too.
void SetUpEngine(int& argc, char** argv);

// The two halves of the switches' part, for a program that makes its own command line.
void DropEngineDebugSwitches(int& argc, char** argv);
void PrepareEngineEnvironment();

// Gives the window that will hold the view, before its first show, the native surface the
// view needs once it has a page: a page given after the window was shown then never makes
// the system re-create the window. Done once for a view; MakeBridge does it too.
void PrepareView(QWebEngineView& view);

// The view shows the bridge's page from now on (a bridge made on the view, as its page's
// owner), and the bridge knows when the view is shown.
void ShowPageIn(WebEngineBridge& bridge, QWebEngineView& view);

// The bot's browser over the view, owned by `owner` (a Qt parent) and kept to the fence
// from its first load on: a redirect of the bot's own navigation that the fence does not
// allow is not followed. The view's window is made ready for it before its first show,
// so that showing the view never re-creates the window.
Bridge& MakeBridge(QWebEngineView& view, QObject& owner,
                   std::function<bool(const std::u16string&)> redirectFence);
// The same browser on a page that no view shows, for a bot without a window.
Bridge& MakePageBridge(QObject& owner, std::function<bool(const std::u16string&)> redirectFence);

} // namespace tarmaq::browser
