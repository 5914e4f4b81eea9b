#include "ConsoleInput.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <poll.h>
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

namespace {

#ifdef _WIN32
using Input = HANDLE;

// One byte; false at the input's end or on an error.
bool ReadByte(Input input, char& c) {
    DWORD read = 0;
    return ::ReadFile(input, &c, 1, &read, nullptr) && read == 1;
}

// Whether more can be read at once: bytes waiting in a pipe, or a file not yet at its end.
bool MoreWaiting(Input input) {
    if (::GetFileType(input) != FILE_TYPE_PIPE)
        return true; // a file: its reading ends by itself
    DWORD waiting = 0;
    return ::PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0;
}
#else
using Input = int;

bool ReadByte(Input input, char& c) {
    for (;;) {
        const ssize_t n = ::read(input, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1;
    }
}

bool MoreWaiting(Input input) {
    pollfd waiting{input, POLLIN, 0};
    int n;
    do
        n = ::poll(&waiting, 1, 0);
    while (n < 0 && errno == EINTR);
    return n > 0 && (waiting.revents & (POLLIN | POLLHUP)) != 0;
}
#endif

} // namespace

std::optional<std::string> ReadSecretInput(std::size_t maxBytes) {
    if (StandardInputIsTerminal())
        return ReadSecretLine();
#ifdef _WIN32
    const Input input = ::GetStdHandle(STD_INPUT_HANDLE);
#else
    const Input input = STDIN_FILENO;
#endif
    // Byte by byte, straight from the system: nothing is read ahead of the line. Whoever
    // sends the line may keep the input open; what has come after it by then is read on
    // (a second line, which the caller refuses), but nothing more is waited for.
    std::string text;
    bool lineEnded = false;
    for (char c; text.size() <= maxBytes;) {
        if (lineEnded && !MoreWaiting(input))
            break;
        if (!ReadByte(input, c))
            break;
        text += c;
        lineEnded = lineEnded || c == '\n';
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace tarmaq::platform
