#include "TextSearch.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tarmaq::bot {

TextFinder::TextFinder(std::u16string_view pattern) : pattern_(pattern) {
    const std::size_t m = pattern.size();
    for (auto& s : skip_)
        s = m;
    for (std::size_t i = 0; i + 1 < m; ++i)
        skip_[pattern[i] & 0xFF] = std::min(skip_[pattern[i] & 0xFF], m - 1 - i);
}

std::size_t TextFinder::In(std::u16string_view text, std::size_t from) const {
#ifdef TARMAQ_HAVE_MEMMEM
    const std::size_t m = pattern_.size();
    if (m < 2 || from > text.size() || text.size() - from < m)
        return BySkips(text, from);
    // The C library's byte search is several times quicker on long texts; a hit that
    // starts inside a character is passed over.
    const char* const bytes = reinterpret_cast<const char*>(text.data());
    const std::size_t size = text.size() * sizeof(char16_t);
    const std::size_t patternBytes = m * sizeof(char16_t);
    for (std::size_t pos = from * sizeof(char16_t); size - pos >= patternBytes;) {
        const void* hit = memmem(bytes + pos, size - pos, pattern_.data(), patternBytes);
        if (!hit)
            break;
        const auto offset = std::size_t(static_cast<const char*>(hit) - bytes);
        if (offset % sizeof(char16_t) == 0)
            return offset / sizeof(char16_t);
        pos = offset + 1;
    }
    return std::u16string_view::npos;
#else
    return BySkips(text, from);
#endif
}

std::size_t TextFinder::BySkips(std::u16string_view text, std::size_t from) const {
    const std::size_t m = pattern_.size();
    if (m == 0)
        return from <= text.size() ? from : std::u16string_view::npos;
    if (from > text.size() || text.size() - from < m)
        return std::u16string_view::npos;
    if (m == 1)
        return text.find(pattern_[0], from);
    const char16_t last = pattern_[m - 1];
    const char16_t* const base = text.data();
    const std::size_t end = text.size() - m;
    for (std::size_t pos = from; pos <= end;) {
        const char16_t c = base[pos + m - 1];
        if (c == last &&
            std::char_traits<char16_t>::compare(base + pos, pattern_.data(), m - 1) == 0)
            return pos;
        pos += skip_[c & 0xFF];
    }
    return std::u16string_view::npos;
}

std::int64_t Pos(std::u16string_view pattern, std::u16string_view text) {
    if (pattern.empty())
        return 0;
    const auto at = FindText(text, pattern);
    return at == std::u16string_view::npos ? 0 : std::int64_t(at) + 1;
}

} // namespace tarmaq::bot
