/*
 * Wraps a password for text storage and unwraps it again. ProtectPassword passes the plain text
 * through the protector's Seal, then Base64Encode, then puts the marker in front;
 * UnprotectPassword undoes these steps in reverse order. The functions share nothing but the
 * constant alphabet, and whatever the protector throws passes straight through to the caller.
 */
#include "Protect.h"

#include <array>
#include <cstdint>

namespace tarmaq::platform {
namespace {
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    // After this loop i stands at the first byte that does not fill a group of three, so 0, 1 or 2
    // bytes are left over.
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 |
                                std::uint8_t(bytes[i + 2]);
        out += Alphabet[v >> 18 & 63];
        out += Alphabet[v >> 12 & 63];
        out += Alphabet[v >> 6 & 63];
        out += Alphabet[v & 63];
    }
    // One byte left gives two characters and "==", two give three and "=". For "M" (0x4D), v is
    // 0x4D0000, the six-bit groups are 19 and 16, and the result is "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += Alphabet[v >> 18 & 63];
        out += Alphabet[v >> 12 & 63];
        out += rest == 2 ? Alphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Unpadded text is refused, while empty text passes and decodes to an empty string.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::array<int, 256> value{};
    value.fill(-1);
    for (int k = 0; k < 64; ++k)
        value[std::uint8_t(Alphabet[k])] = k;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the last group. "TQ==" shifts v back
            // to 0x4D0000 with pad 2 and yields one byte; "T===" and "TQ=A" are refused.
            if (c == '=' && last && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            const int d = value[std::uint8_t(c)];
            if (d < 0 || pad > 0)
                return std::nullopt;
            v = v << 6 | std::uint32_t(d);
        }
        out += char(v >> 16 & 0xFF);
        if (pad < 2)
            out += char(v >> 8 & 0xFF);
        if (pad < 1)
            out += char(v & 0xFF);
    }
    return out;
}

std::string ProtectPassword(PasswordProtector& protector, std::string_view plain) {
    return std::string(ProtectedMarker) + Base64Encode(protector.Seal(plain));
}

std::string UnprotectPassword(PasswordProtector& protector, std::string_view stored) {
    if (stored.substr(0, ProtectedMarker.size()) != ProtectedMarker)
        return std::string(stored);
    const auto sealed = Base64Decode(stored.substr(ProtectedMarker.size()));
    if (!sealed)
        return {};
    return protector.Open(*sealed).value_or(std::string());
}

} // namespace tarmaq::platform
