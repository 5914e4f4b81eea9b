#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarmaq::bot {

// A text that was to be read as a whole number and is not one; the message names it.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// The text rules that page scanning rests on. Positions count UTF-16 characters from 1.

// Where the first occurrence of the pattern begins (1-based); 0 when it does not occur.
std::int64_t Pos(std::u16string_view pattern, std::u16string_view text);

// The characters from start on, at most count of them. Empty when start lies beyond the
// text or count is below 1; a start below 1 is taken as 1 without reducing the count.
std::u16string Cut(std::u16string_view text, std::int64_t start, std::int64_t count);

// Every occurrence of from, left to right without overlap, replaced by to; the inserted
// text is not searched again. An empty from replaces nothing.
std::u16string ReplaceEvery(std::u16string_view text, std::u16string_view from,
                            std::u16string_view to);

// Leading spaces, an optional sign, decimal digits; after the sign "$", "x"/"X" or
// "0x"/"0X" make the digits hexadecimal. Anything else, an empty text, a trailing space
// or a value beyond 32 bits throws ConversionError naming the text.
std::int32_t StrToInt(std::u16string_view text);

std::u16string IntToText(std::int64_t value);

} // namespace tarmaq::bot
