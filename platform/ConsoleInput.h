#pragma once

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

// One line of `input` without its line end, as ReadSecretLine takes it.
std::optional<std::string> ReadLineWithoutEnd(std::istream& input);

} // namespace tarmaq::platform
