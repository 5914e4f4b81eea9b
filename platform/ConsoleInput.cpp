#include "ConsoleInput.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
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

std::string ReadUpTo(std::istream& input, std::size_t maxBytes) {
    std::string text(maxBytes, '\0');
    input.read(text.data(), std::streamsize(maxBytes));
    text.resize(std::size_t(input.gcount()));
    return text;
}

std::optional<std::string> ReadSecretInput(std::size_t maxBytes) {
    if (StandardInputIsTerminal())
        return ReadSecretLine();
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY); // the bytes as sent, CR LF too
#endif
    auto text = ReadUpTo(std::cin, maxBytes + 1);
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace tarmaq::platform
