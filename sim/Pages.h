#pragma once

#include "GamePages.h"

#include <string>
#include <string_view>

namespace tarmaq::sim {

// The game's pages, written the way the bot's browser serialises a body: tags in
// capitals, attributes in double quotes, one menu item or action link per line. Their
// labels, link ids, paths and count lines are the ones the bot reads (GamePages.h).
namespace game = bot::game;

// A text of GamePages.h as the simulator writes it.
std::string U8(std::u16string_view text);

// A menu line with its count, shaped as GamePages.h describes it (one character of
// markup short when `malformed`); with nothing waiting, the no-count form.
std::string MenuLine(const std::string& href, const std::string& label, int count,
                     bool malformed = false);
std::string Menu(int firmsReady, int waiting, bool malformed = false);
// An action link on its own line: id first, then the target written "./…".
std::string ActionLink(const std::string& id, const std::string& target, const std::string& text);
// The same with the href written as it stands.
std::string ActionLinkTo(const std::string& id, const std::string& href, const std::string& text);
std::string Document(const std::string& title, const std::string& body);
std::string Message(const std::string& text);
std::string HtmlEscape(const std::string& text);

// How many characters a UTF-8 text holds as the browser counts them (UTF-16 units).
std::size_t Utf16Length(const std::string& utf8);

} // namespace tarmaq::sim
