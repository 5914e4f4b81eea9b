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

// The text rules that page scanning rests on. Positions count UTF-16 characters from 1.

// Finds one pattern in many texts: with the C library's byte search where it has one
// (a hit that starts inside a character is passed over), elsewhere by skips:
// Boyer-Moore-Horspool on the low byte of each character (characters that share a low
// byte share the smallest skip, which keeps every skip safe). The pattern must outlive it.
class TextFinder {
public:
    explicit TextFinder(std::u16string_view pattern);
    // Where the first occurrence begins at or after `from` (0-based); npos when none.
    std::size_t In(std::u16string_view text, std::size_t from = 0) const;
    // The search by skips alone, which In is where there is no byte search; open so that
    // it is checked on every system.
    std::size_t BySkips(std::u16string_view text, std::size_t from = 0) const;

private:
    std::u16string_view pattern_;
    std::size_t skip_[256];
};

inline std::size_t FindText(std::u16string_view text, std::u16string_view pattern,
                            std::size_t from = 0) {
    return TextFinder(pattern).In(text, from);
}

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

// Whether the text has the form StrToInt reads, whatever its size: a value beyond 32 bits
// is still a number (one too big to hold), a letter or a trailing space is none.
bool HasIntegerForm(std::u16string_view text);

std::u16string IntToText(std::int64_t value);

// The character references of an attribute value as the page's serialiser writes them
// ("&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&#NN;", "&#xHH;") turned back into their
// characters; anything else stays as it stands.
std::u16string DecodeCharacterReferences(std::u16string_view text);

} // namespace tarmaq::bot
