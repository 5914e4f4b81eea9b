#include "PageScanner.h"

#include "Text.h"

#include <algorithm>
#include <cstring>

namespace tarmaq::bot {

BotState& SharedBotState() {
    static BotState state;
    return state;
}

namespace {

// The next position at or after `from` that holds the ASCII character c, found with the
// C library's memchr over the bytes (a hit in a character's other byte is checked and
// passed over; this holds on either byte order).
std::size_t NextAscii(std::u16string_view text, std::size_t from, char16_t c) {
    const char* const bytes = reinterpret_cast<const char*>(text.data());
    const std::size_t end = text.size() * sizeof(char16_t);
    for (std::size_t pos = from * sizeof(char16_t); pos < end;) {
        const void* hit = std::memchr(bytes + pos, int(c), end - pos);
        if (!hit)
            break;
        const auto offset = std::size_t(static_cast<const char*>(hit) - bytes);
        if (text[offset / sizeof(char16_t)] == c)
            return offset / sizeof(char16_t);
        pos = offset + 1;
    }
    return std::u16string_view::npos;
}

} // namespace

void SplitPageLines(std::u16string_view text, std::vector<std::u16string>& lines) {
    // The old lines' storage is reused: a page is read on every step.
    std::size_t count = 0;
    const auto append = [&](std::u16string_view line) {
        if (count < lines.size())
            lines[count].assign(line);
        else
            lines.emplace_back(line);
        ++count;
    };
    const std::size_t size = text.size();
    std::size_t nextCr = NextAscii(text, 0, u'\r');
    std::size_t nextLf = NextAscii(text, 0, u'\n');
    std::size_t start = 0;
    while (start < size) {
        const std::size_t brk = std::min(nextCr, nextLf);
        if (brk == std::u16string_view::npos) {
            append(text.substr(start));
            break;
        }
        append(text.substr(start, brk - start));
        start = brk + 1;
        if (text[brk] == u'\r' && start < size && text[start] == u'\n')
            ++start;
        if (nextCr != std::u16string_view::npos && nextCr < start)
            nextCr = NextAscii(text, start, u'\r');
        if (nextLf != std::u16string_view::npos && nextLf < start)
            nextLf = NextAscii(text, start, u'\n');
    }
    lines.resize(count);
}

void PageScanner::LoadPageLines() {
    // Read first: a failed read leaves the previous page's lines in place.
    const auto html = bridge_.ReadDocumentProperty({u"document", u"body", u"innerHTML"});
    SplitPageLines(html, state_.PageLines);
}

bool PageScanner::PageTextContains(std::u16string_view marker) const {
    // The lines joined, each followed by CR LF. A marker without a line break can only
    // stand inside one line, so the lines are searched one by one.
    if (marker.find_first_of(u"\r\n") == std::u16string_view::npos) {
        if (marker.empty())
            return false;
        const TextFinder finder(marker);
        for (const auto& line : state_.PageLines)
            if (finder.In(line) != std::u16string_view::npos)
                return true;
        return false;
    }
    std::u16string joined;
    std::size_t size = 0;
    for (const auto& line : state_.PageLines)
        size += line.size() + 2;
    joined.reserve(size);
    for (const auto& line : state_.PageLines) {
        joined += line;
        joined += u"\r\n";
    }
    return Pos(marker, joined) > 0;
}

std::u16string PageScanner::ReadSectionCount(std::u16string_view line,
                                             std::u16string_view label) {
    const std::int64_t a = Pos(u"</A>", line);
    const std::int64_t p = Pos(label, line);
    const auto length = std::int64_t(label.size());
    state_.WorkText = Cut(line, p + length, a - 5);
    const std::int64_t b = Pos(u"</A>", state_.WorkText);
    state_.WorkText = Cut(state_.WorkText, 0, b - 74);
    state_.WorkText = ReplaceEvery(state_.WorkText, u"(<SPAN>", u"");
    state_.WorkText = ReplaceEvery(state_.WorkText, u"</SPAN>)", u"");
    return state_.WorkText;
}

void PageScanner::CheckSectionCount(std::u16string_view label,
                                    const std::function<std::u16string()>& thresholdText,
                                    const std::function<void()>& notEnough,
                                    const std::function<void()>& enough) {
    if (PageTextContains(std::u16string(label) + u" </A>")) {
        notEnough();
        return;
    }
    const TextFinder labelFinder(label);
    // By index: the actions may not change PageLines, but a copy of the line keeps the
    // cut safe even if one did.
    for (std::size_t i = 0; i < state_.PageLines.size(); ++i) {
        if (labelFinder.In(state_.PageLines[i]) == std::u16string_view::npos)
            continue;
        const std::u16string line = state_.PageLines[i];
        const auto countText = ReadSectionCount(line, label);
        const std::int32_t threshold = StrToInt(thresholdText());
        const std::int32_t count = StrToInt(countText);
        if (count >= threshold) {
            enough();
            return;
        }
        notEnough();
    }
}

bool PageScanner::FindActionLink(std::u16string_view linkId,
                                 const std::function<void()>& beforeLine) {
    const TextFinder idFinder(linkId);
    for (std::size_t i = 0; i < state_.PageLines.size(); ++i) {
        if (beforeLine)
            beforeLine();
        const std::u16string& line = state_.PageLines[i];
        if (idFinder.In(line) == std::u16string_view::npos)
            continue;
        const std::int64_t g = Pos(u"\">", line);
        const std::int64_t h = Pos(u"href", line);
        auto work = Cut(line, h + 4, g - 2);
        const std::int64_t c = Pos(u"\">", work);
        work = Cut(work, 0, c - 1);
        state_.WorkText = ReplaceEvery(work, u"=\".", state_.BaseUrl);
        return true;
    }
    return false;
}

} // namespace tarmaq::bot
