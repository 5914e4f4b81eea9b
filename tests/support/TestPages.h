#pragma once

// Game-shaped body HTML for tests: count lines and link lines shaped as GamePages.h
// describes the game's pages.

#include "GamePages.h"
#include "NumberText.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tarmaq::test {

namespace game = bot::game;

// A count line: 20 characters of link tag, the label, the count part (a space and the
// count in its wrapping), `markup` characters of `filler` (the game's length unless
// told), then "</A>".
inline std::u16string CountLine(std::u16string_view label, std::u16string_view count,
                                std::size_t markup = game::MarkupAfterCount,
                                char16_t filler = u'-') {
    std::u16string line = u"<A href=\"./section\">";
    line += label;
    line += u" ";
    line += game::CountOpen;
    line += count;
    line += game::CountClose;
    line += std::u16string(markup, filler);
    line += game::LinkClose;
    return line;
}

inline std::u16string CountLine(std::u16string_view label, int count) {
    return CountLine(label, bot::IntToText(count));
}

// The label with nothing waiting.
inline std::u16string NoCountLine(std::u16string_view label) {
    std::u16string line = u"<A href=\"./section\">";
    line += label;
    line += game::NoCountEnd;
    return line;
}

// A link with an id and a target written "./…" (the target's path from the root).
inline std::u16string LinkLine(std::u16string_view id, std::u16string_view target) {
    std::u16string line = u"<A id=\"";
    line += id;
    line += u"\" href=\".";
    line += target;
    line += u"\">Go</A>";
    return line;
}

inline std::u16string Body(std::initializer_list<std::u16string> lines) {
    std::u16string body;
    for (const auto& line : lines)
        body += line + u"\n";
    return body;
}

} // namespace tarmaq::test
