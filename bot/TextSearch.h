#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarmaq::bot {

// The searches that page scanning rests on. Positions count UTF-16 characters.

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

} // namespace tarmaq::bot
