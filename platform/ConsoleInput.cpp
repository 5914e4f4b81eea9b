#include "ConsoleInput.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace tarmaq::platform {

namespace {

// Typing is not shown while it lives; the terminal's own mode comes back at its end, also
// when the reading ends by an exception.
class EchoOff {
public:
    EchoOff() {
#ifdef _WIN32
        input_ = ::GetStdHandle(STD_INPUT_HANDLE);
        if (input_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(input_, &mode_))
            active_ = ::SetConsoleMode(input_, mode_ & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
#else
        if (::tcgetattr(STDIN_FILENO, &mode_) == 0) {
            termios quiet = mode_;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            quiet.c_lflag |= ECHONL; // the Enter still moves to the next line
            active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~EchoOff() {
        if (!active_)
            return;
#ifdef _WIN32
        ::SetConsoleMode(input_, mode_);
        std::cerr << '\n'; // the console did not echo the Enter either
#else
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode_);
#endif
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool active_ = false;
#ifdef _WIN32
    HANDLE input_ = INVALID_HANDLE_VALUE;
    DWORD mode_ = 0;
#else
    termios mode_{};
#endif
};

} // namespace

bool StandardInputIsTerminal() {
#ifdef _WIN32
    return ::_isatty(::_fileno(stdin)) != 0;
#else
    return ::isatty(STDIN_FILENO) != 0;
#endif
}

std::optional<std::string> ReadLineWithoutEnd(std::istream& input) {
    std::string line;
    if (!std::getline(input, line) && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> ReadSecretLine() {
    if (!StandardInputIsTerminal())
        return ReadLineWithoutEnd(std::cin);
    const EchoOff quiet;
    return ReadLineWithoutEnd(std::cin);
}

} // namespace tarmaq::platform
