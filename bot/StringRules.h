#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarmaq::bot {

// How the bot cuts and rewrites its texts. Positions count UTF-16 characters from 1.

// The characters from start on, at most count of them. Empty when start lies beyond the
// text or count is below 1; a start below 1 is taken as 1 without reducing the count.
std::u16string Cut(std::u16string_view text, std::int64_t start, std::int64_t count);

// Every occurrence of from, left to right without overlap, replaced by to; the inserted
// text is not searched again. An empty from replaces nothing.
std::u16string ReplaceEvery(std::u16string_view text, std::u16string_view from,
                            std::u16string_view to);

} // namespace tarmaq::bot
