#include "Text.h"

#include "Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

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

std::u16string Cut(std::u16string_view text, std::int64_t start, std::int64_t count) {
    if (start < 1)
        start = 1;
    if (count < 1 || start > std::int64_t(text.size()))
        return {};
    return std::u16string(text.substr(std::size_t(start - 1), std::size_t(count)));
}

std::u16string ReplaceEvery(std::u16string_view text, std::u16string_view from,
                            std::u16string_view to) {
    if (from.empty())
        return std::u16string(text);
    std::u16string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const auto at = FindText(text, from, pos);
        if (at == std::u16string_view::npos)
            break;
        out.append(text.substr(pos, at - pos));
        out.append(to);
        pos = at + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

namespace {

enum class IntegerRead { Value, TooBig, NotANumber };

// StrToInt's reading: the value, or whether the text has the form of a number at all.
IntegerRead ReadInteger(std::u16string_view text, std::int32_t& result) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return IntegerRead::NotANumber;
    // Hexadecimal reaches the full 32 bits (two's complement), decimal the signed range.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull
                                           : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t value = 0;
    bool tooBig = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return IntegerRead::NotANumber;
        // Past the limit the digits are still read: the text may yet turn out no number.
        if (!tooBig)
            value = value * std::uint64_t(base) + std::uint64_t(digit);
        tooBig = tooBig || value > limit;
    }
    if (tooBig)
        return IntegerRead::TooBig;
    const auto bits = static_cast<std::uint32_t>(value);
    const auto magnitude = static_cast<std::int64_t>(static_cast<std::int32_t>(bits));
    if (base == 16)
        result = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    else
        result = static_cast<std::int32_t>(negative ? -std::int64_t(value) : std::int64_t(value));
    return IntegerRead::Value;
}

} // namespace

std::int32_t StrToInt(std::u16string_view text) {
    std::int32_t value = 0;
    if (ReadInteger(text, value) == IntegerRead::Value)
        return value;
    // Page text quoted here is kept short: the box and the log need only its start.
    constexpr std::size_t Quoted = 200;
    const auto shown =
        text.size() > Quoted ? text::Utf16ToUtf8(text.substr(0, Quoted)) + "…" : text::Utf16ToUtf8(text);
    throw ConversionError("'" + shown + "' не является допустимым целым числом");
}

bool HasIntegerForm(std::u16string_view text) {
    std::int32_t value = 0;
    return ReadInteger(text, value) != IntegerRead::NotANumber;
}

std::u16string IntToText(std::int64_t value) { return text::Utf8ToUtf16(std::to_string(value)); }

std::u16string DecodeCharacterReferences(std::u16string_view text) {
    static constexpr std::pair<std::u16string_view, char16_t> Named[] = {
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != u'&') {
            out += text[i++];
            continue;
        }
        const auto rest = text.substr(i);
        bool done = false;
        for (const auto& [name, c] : Named) {
            if (rest.substr(0, name.size()) == name) {
                out += c;
                i += name.size();
                done = true;
                break;
            }
        }
        if (!done && rest.size() > 2 && rest[1] == u'#') {
            const bool hex = rest[2] == u'x' || rest[2] == u'X';
            std::size_t j = hex ? 3 : 2;
            std::uint32_t code = 0;
            const std::size_t digitsFrom = j;
            for (; j < rest.size() && j < digitsFrom + 7; ++j) {
                const char16_t c = rest[j];
                int digit = -1;
                if (c >= u'0' && c <= u'9')
                    digit = c - u'0';
                else if (hex && c >= u'a' && c <= u'f')
                    digit = c - u'a' + 10;
                else if (hex && c >= u'A' && c <= u'F')
                    digit = c - u'A' + 10;
                if (digit < 0)
                    break;
                code = code * (hex ? 16 : 10) + std::uint32_t(digit);
            }
            if (j > digitsFrom && j < rest.size() && rest[j] == u';' && code > 0 && code <= 0x10FFFF &&
                (code < 0xD800 || code > 0xDFFF)) {
                if (code < 0x10000) {
                    out += char16_t(code);
                } else {
                    code -= 0x10000;
                    out += char16_t(0xD800 + (code >> 10));
                    out += char16_t(0xDC00 + (code & 0x3FF));
                }
                i += j + 1;
                done = true;
            }
        }
        if (!done)
            out += text[i++];
    }
    return out;
}

} // namespace tarmaq::bot
