#include "NumberText.h"

#include "Utf8.h"

#include <cstdint>
#include <string>

namespace tarmaq::bot {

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
    } else if (i + 1 < text.size() && text[i] == u'0' &&
               (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size())
        return IntegerRead::NotANumber;
    // Hexadecimal reaches the full 32 bits (two's complement), decimal the signed range.
    const std::uint64_t limit =
        base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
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
    const auto shown = text.size() > Quoted ? text::Utf16ToUtf8(text.substr(0, Quoted)) + "…"
                                            : text::Utf16ToUtf8(text);
    throw ConversionError("'" + shown + "' не является допустимым целым числом");
}

bool HasIntegerForm(std::u16string_view text) {
    std::int32_t value = 0;
    return ReadInteger(text, value) != IntegerRead::NotANumber;
}

std::u16string IntToText(std::int64_t value) {
    return text::Utf8ToUtf16(std::to_string(value));
}

} // namespace tarmaq::bot
