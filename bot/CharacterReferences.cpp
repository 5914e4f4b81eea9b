/*
 * Decodes the text in one pass from left to right, trying the five named references at each
 * ampersand and then the numeric form. What was decoded is not read again, so "&amp;lt;" gives
 * "&lt;" and not "<".
 */
#include "CharacterReferences.h"

#include <cstdint>
#include <utility>

namespace tarmaq::bot {

std::u16string DecodeCharacterReferences(std::u16string_view text) {
    static constexpr std::pair<std::u16string_view, char16_t> Named[] = {
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}};
    std::u16string out;
    // Enough for the whole result, as a reference is longer than what it decodes to.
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
            // Seven digits at most keep the code within 32 bits, even in hex; a longer number
            // finds no semicolon at j and stays as written.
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
            // Zero, lone surrogates and codes beyond Unicode's range are left undecoded.
            if (j > digitsFrom && j < rest.size() && rest[j] == u';' && code > 0 &&
                code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                if (code < 0x10000) {
                    out += char16_t(code);
                } else {
                    // Beyond 16 bits a surrogate pair is written: "&#x1F600;" leaves 0xF600 here,
                    // giving 0xD83D and 0xDE00.
                    code -= 0x10000;
                    out += char16_t(0xD800 + (code >> 10));
                    out += char16_t(0xDC00 + (code & 0x3FF));
                }
                i += j + 1;
                done = true;
            }
        }
        // Only the ampersand is copied; the scan goes on right behind it.
        if (!done)
            out += text[i++];
    }
    return out;
}

} // namespace tarmaq::bot
