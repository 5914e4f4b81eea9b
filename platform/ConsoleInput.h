#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>

namespace tarmaq::platform {

// Whether standard input is a terminal (a person typing) rather than a pipe or a file.
bool StandardInputIsTerminal();

// One line of standard input without its line end ("\n" or "\r\n"); none when the input
// ends before any character. Where standard input is a terminal, what is typed is not shown
// while it is read (for a password), and the terminal is left as it was.
std::optional<std::string> ReadSecretLine();

// A secret as standard input gives it: where it is a terminal, one line as ReadSecretLine
// reads it; otherwise the first line with its end, and whatever is already waiting after
// it (never waiting for more: the sender may keep the input open), up to `maxBytes` and
// one byte more (so that a longer input is seen as such). None when the input ends before
// any byte.
std::optional<std::string> ReadSecretInput(std::size_t maxBytes);

// At most `maxBytes` of `input`, all of them as they come.
std::string ReadUpTo(std::istream& input, std::size_t maxBytes);

// One line of `input` without its line end, as ReadSecretLine takes it.
std::optional<std::string> ReadLineWithoutEnd(std::istream& input);

} // namespace tarmaq::platform
