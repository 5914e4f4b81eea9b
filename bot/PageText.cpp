#include "PageText.h"

#include "TextSearch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace tarmaq::bot {

namespace {

constexpr std::size_t None = std::u16string_view::npos;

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
    return None;
}

} // namespace

void PageText::Assign(std::u16string text) {
    static std::atomic<std::uint64_t> revisions{0};
    revision_ = ++revisions;
    text_ = std::move(text);
    lines_.clear();
    split_ = false;
}

const std::vector<PageText::Line>& PageText::Lines() const {
    if (split_)
        return lines_;
    std::vector<Line> lines;
    const std::u16string_view all = text_;
    const std::size_t size = all.size();
    std::size_t nextCr = NextAscii(all, 0, u'\r');
    std::size_t nextLf = NextAscii(all, 0, u'\n');
    std::size_t start = 0;
    while (start < size) {
        const std::size_t brk = std::min(nextCr, nextLf);
        if (brk == None) {
            lines.push_back({start, size - start});
            break;
        }
        lines.push_back({start, brk - start});
        start = brk + 1;
        if (all[brk] == u'\r' && start < size && all[start] == u'\n')
            ++start;
        if (nextCr != None && nextCr < start)
            nextCr = NextAscii(all, start, u'\r');
        if (nextLf != None && nextLf < start)
            nextLf = NextAscii(all, start, u'\n');
    }
    // Kept only once whole: a split cut short by a failed allocation is tried again.
    lines_ = std::move(lines);
    split_ = true;
    return lines_;
}

std::u16string_view PageText::LineAround(std::size_t pos) const {
    // A line runs between the breaks around it (a CR LF pair has no line inside).
    const std::u16string_view all = text_;
    const std::size_t before = all.find_last_of(u"\r\n", pos);
    const std::size_t start = before == None ? 0 : before + 1;
    const std::size_t after = all.find_first_of(u"\r\n", pos);
    return all.substr(start, (after == None ? all.size() : after) - start);
}

std::size_t PageText::LineAt(std::size_t pos) const {
    // The last line that starts at or before pos.
    const auto& lines = Lines();
    const auto after =
        std::upper_bound(lines.begin(), lines.end(), pos,
                         [](std::size_t p, const Line& line) { return p < line.start; });
    return std::size_t(after - lines.begin()) - 1;
}

std::size_t PageText::FirstLineWith(std::u16string_view pattern, std::size_t from) const {
    const auto& lines = Lines();
    if (from >= lines.size())
        return lines.size();
    if (!OnOneLine(pattern))
        return pattern.empty() ? from : lines.size(); // on every line, or on none
    const std::size_t hit = TextFinder(pattern).In(text_, lines[from].start);
    return hit == None ? lines.size() : LineAt(hit);
}

bool PageText::Contains(std::u16string_view marker) const {
    if (marker.empty())
        return false;
    if (OnOneLine(marker))
        return TextFinder(marker).In(text_) != None;
    std::u16string joined;
    std::size_t size = 0;
    for (const auto& line : Lines())
        size += line.length + 2;
    joined.reserve(size);
    for (const auto line : *this) {
        joined += line;
        joined += u"\r\n";
    }
    return Pos(marker, joined) > 0;
}

} // namespace tarmaq::bot
