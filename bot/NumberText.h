#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarmaq::bot {

// Whole numbers read from texts and written as texts.

// A text that was to be read as a whole number and is not one; the message names it.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Leading spaces, an optional sign, decimal digits; after the sign "$", "x"/"X" or
// "0x"/"0X" make the digits hexadecimal. Anything else, an empty text, a trailing space
// or a value beyond 32 bits throws ConversionError naming the text.
std::int32_t StrToInt(std::u16string_view text);

// Whether the text has the form StrToInt reads, whatever its size: a value beyond 32 bits
// is still a number (one too big to hold), a letter or a trailing space is none.
bool HasIntegerForm(std::u16string_view text);

std::u16string IntToText(std::int64_t value);

} // namespace tarmaq::bot
