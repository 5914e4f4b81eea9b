#pragma once

#include "BotSession.h"
#include "BotSettings.h"
#include "LateBridge.h"

namespace tarmaq::app {

// A session that a window shows, made before the window by the application, which ends it
// after the window. Its page is made when first needed, by whoever shows it (the window's
// view, through the bridge's MakeBy); its settings are the values last pushed into them
// (the window pushes its controls' values as they change).
class ShownSession {
public:
    explicit ShownSession(SessionEnvironment environment);

    BotSession& Session() { return session_; }
    browser::LateBridge& Bridge() { return bridge_; }
    bot::HeldSettings& Settings() { return settings_; }

private:
    bot::HeldSettings settings_;
    browser::LateBridge bridge_;
    BotSession session_; // last: it ends first
};

} // namespace tarmaq::app
