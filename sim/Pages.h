#pragma once

#include "GamePages.h"

#include <string>
#include <string_view>

namespace tarmaq::sim {

// Every page of the simulator's sites (the game's, the portal's, the errors), written the
// way the bot's browser serialises a body: tags in capitals, attributes in double quotes,
// one menu item or action link per line. Their labels, link ids, paths, actions and count
// lines are the ones the bot reads (GamePages.h).
namespace game = bot::game;

// A text of GamePages.h as the simulator writes it.
std::string U8(std::u16string_view text);

// A menu line with its count, shaped as GamePages.h describes it (one character of
// markup short when `malformed`); with nothing waiting, the no-count form.
std::string MenuLine(const std::string& href, const std::string& label, int count,
                     bool malformed = false);
// renamed: the sections' labels as a game that changed its pages writes them.
std::string Menu(int firmsReady, int waiting, bool malformed = false, bool renamed = false);
// An action link on its own line: id first, then the target written "./…".
std::string ActionLink(const std::string& id, const std::string& target, const std::string& text);
// The same with the href written as it stands.
std::string ActionLinkTo(const std::string& id, const std::string& href, const std::string& text);
std::string Document(const std::string& title, const std::string& body);
std::string Message(const std::string& text);
std::string HtmlEscape(const std::string& text);

// How many characters a UTF-8 text holds as the browser counts them (UTF-16 units).
std::size_t Utf16Length(const std::string& utf8);

// --- Whole pages -------------------------------------------------------------------------

std::string NotFoundPage();
// A random "500 Internal Server Error".
std::string ServerErrorPage();
// A fault's HTTP status ("503"): a page without the game's menu.
std::string StatusPage(const std::string& status);

// The game site's login form; `refused` after a wrong login or password.
std::string GameLoginPage(bool refused);
// refused: shown again after a wrong login or password, with the portal's word on it.
std::string PortalLoginPage(bool refused = false);
// The portal's answer to a profile request with a wrong login or password: its login page
// again.
std::string ProfileRefusedPage();
// `extras`: a picture and a script that writes to the console, as a richer profile has.
std::string ProfilePage(const std::string& login, bool extras);

// What every game page shows around its own section.
struct GamePageFrame {
    // The menu's counts.
    int firmsReady = 0;
    int waiting = 0;
    std::string message;      // what the action just taken did; empty: none
    bool malformed = false;   // the count lines one character short
    bool withDialogs = false; // the page opens dialogs
    // Not empty: every action link leads out of the game, towards this address
    // ("scheme://host:port"), each in another way.
    std::string hostileUrl;
    // A game that changed its pages: the sections' labels, or the action links' ids, are
    // written otherwise than the bot knows them.
    bool renamedLabels = false;
    bool renamedLinks = false;
};

// The aircraft on the runways at each step.
struct RunwaysFigures {
    int landing = 0;
    int landed = 0;
    int rewarded = 0;
    int fueled = 0;
    int boarded = 0;
    bool rewardOffered = false;
};

// The service page offers to collect while firms are ready, the dispatcher's to accept
// while aircraft wait, the runways page the next step of every aircraft standing there.
std::string ServicePage(const GamePageFrame& frame);
std::string DispatcherPage(const GamePageFrame& frame);
std::string RunwaysPage(const GamePageFrame& frame, const RunwaysFigures& runways);

} // namespace tarmaq::sim
