#include "ConsoleInput.h"

#include <gtest/gtest.h>

#include <sstream>

using tarmaq::platform::ReadLineWithoutEnd;

// One line without its end, as a password comes from a pipe or a terminal: the line end of
// either system goes, everything else stays (spaces included); nothing at all is none.
TEST(ConsoleInput, OneLineWithoutItsEnd) {
    struct Case {
        const char* input;
        std::optional<std::string> line;
        const char* rest; // what is left for a later read
    } cases[] = {
        {"p&ss word\n", "p&ss word", ""},
        {"p&ss word\r\n", "p&ss word", ""},
        {"p&ss word", "p&ss word", ""},
        {" both ends \nnext\n", " both ends ", "next\n"},
        {"in\rside\n", "in\rside", ""},
        {"\n", "", ""},
        {"\r\n", "", ""},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::istringstream input(c.input);
        EXPECT_EQ(ReadLineWithoutEnd(input), c.line);
        const std::string rest((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, c.rest);
    }
}
