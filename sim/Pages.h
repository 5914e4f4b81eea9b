#pragma once

#include <string>

namespace tarmaq::sim {

// The game's pages, written the way the bot's browser serialises a body: tags in
// capitals, attributes in double quotes, one menu item or action link per line.

inline const std::string ServiceLabel = "<SPAN>Сервис</SPAN>";
inline const std::string DispatcherLabel = "<SPAN>Диспетчерская</SPAN>";

// A menu line with its count: the label, " (<SPAN>n</SPAN>)", exactly 73 characters of
// markup, then the "</A>" that closes the item (one fewer when `malformed`). With
// nothing waiting: the label, a space and "</A>".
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
