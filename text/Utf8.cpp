/*
 * Converts text between UTF-16 and UTF-8 one code point at a time, putting U+FFFD in place of what
 * is malformed instead of failing. The two conversions keep no state and each returns a new
 * string. The validity check runs them one after the other and compares the result with its input,
 * so it relies on both agreeing on every well-formed sequence.
 */
#include "Utf8.h"

#include <cstdint>

namespace tarmaq::text {

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DEEB gives 0x10000 + (0x3D << 10) + 0x2EB = 0x1F6EB; the extra ++i keeps the
            // low half from being read again as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b < 0xF5) {
            len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (i + len <= text.size()) {
                // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
                // 4. So D0 9F gives 0x10 << 6 | 0x1F = 0x41F.
                std::uint32_t v = b & (0x7F >> len);
                bool ok = true;
                for (std::size_t k = 1; k < len; ++k) {
                    const auto cont = static_cast<unsigned char>(text[i + k]);
                    ok = ok && (cont & 0xC0) == 0x80;
                    v = v << 6 | (cont & 0x3F);
                }
                // A value below the minimum is an overlong form: E0 80 AF decodes to 0x2F, under
                // 0x800, and is refused.
                const std::uint32_t minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
                if (ok && v >= minimum && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                    c = v;
                else
                    len = 1;
            } else {
                len = 1;
            }
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += len;
    }
    return out;
}

// Text that already holds U+FFFD still passes, as EF BF BD comes back unchanged.
bool IsValidUtf8(std::string_view text) {
    // A byte that is no UTF-8 comes back as U+FFFD, which is other bytes.
    return Utf16ToUtf8(Utf8ToUtf16(text)) == text;
}

} // namespace tarmaq::text
