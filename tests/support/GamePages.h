#pragma once

// Game-shaped body HTML for tests: the count lines and link lines as the bridge
// serialises the game's pages.

#include "Text.h"

#include <initializer_list>
#include <string>

namespace tarmaq::test {

inline const std::u16string ServiceLabel = u"<SPAN>Сервис</SPAN>";
inline const std::u16string DispatcherLabel = u"<SPAN>Диспетчерская</SPAN>";

// The label with its count, then exactly 73 characters of markup before "</A>".
inline std::u16string CountLine(const std::u16string& label, int count) {
    std::u16string markup = u"<IMG class=\"badge\" src=\"./img/dot.png\"><SPAN class=\"hint\"></SPAN>";
    markup.resize(73, u' ');
    return u"<LI><A href=\"./section\">" + label + u" (<SPAN>" + bot::IntToText(count) +
           u"</SPAN>)" + markup + u"</A></LI>";
}

// The label with nothing waiting.
inline std::u16string NoCountLine(const std::u16string& label) {
    return u"<LI><A href=\"./section\">" + label + u" </A></LI>";
}

// A link with an id and a target written "./…".
inline std::u16string LinkLine(const std::u16string& id, const std::u16string& target) {
    return u"<A id=\"" + id + u"\" href=\"." + target + u"\">Go</A>";
}

inline std::u16string Body(std::initializer_list<std::u16string> lines) {
    std::u16string body;
    for (const auto& line : lines)
        body += line + u"\n";
    return body;
}

} // namespace tarmaq::test
