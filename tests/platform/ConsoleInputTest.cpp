#include "ConsoleInput.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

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
        const std::string rest((std::istreambuf_iterator<char>(input)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(rest, c.rest);
    }
}

#ifndef _WIN32
// A secret from a pipe: its first line and what already waits after it, never waiting for
// the pipe to close (`{ echo pw; sleep 60; } | tarmaq-bot --set-password`).
TEST(ConsoleInput, ASecretFromAPipeThatStaysOpen) {
    constexpr std::size_t most = 8;
    struct Case {
        const char* name;
        std::string sent;
        bool keptOpen;
        std::optional<std::string> read;
    } cases[] = {
        {"one line, the pipe kept open", "pw\n", true, "pw\n"},
        {"a line with CR LF, kept open", "pw\r\n", true, "pw\r\n"},
        {"a second line already sent", "pw\nsecond\n", true, "pw\nsecond"},
        {"no line end, closed", "pw", false, "pw"},
        {"one line, closed", "pw\n", false, "pw\n"},
        {"nothing, closed", "", false, std::nullopt},
        {"longer than the bound", "aaaaaaaaaaaaaaaaaaaa\n", true, std::string(most + 1, 'a')},
    };
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], c.sent.data(), c.sent.size()), ssize_t(c.sent.size()));
        if (!c.keptOpen)
            ::close(fds[1]);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        auto reading =
            std::async(std::launch::async, [] { return tarmaq::platform::ReadSecretInput(most); });
        const bool done = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (c.keptOpen)
            ::close(fds[1]); // lets a reading that waits for the end go
        EXPECT_TRUE(done) << "still reading with the line sent";
        EXPECT_EQ(reading.get(), c.read);
        ::dup2(savedInput, STDIN_FILENO);
    }
    ::close(savedInput);
}
#endif
