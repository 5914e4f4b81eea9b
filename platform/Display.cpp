#include "Display.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace tarmaq::platform {
namespace {

bool IsSocket(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_socket(path, ec);
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The toolkit takes a list of platforms, "name[:options]" each, separated by ';', and uses
// the first that starts (names in any case). A list of xcb and wayland ones alone (or none:
// the default is one of them here) needs a display; any other may start without one.
bool NeedsDisplay(std::string_view platforms) {
    while (!platforms.empty()) {
        const auto end = platforms.find(';');
        const auto entry = platforms.substr(0, end);
        platforms = end == std::string_view::npos ? std::string_view{} : platforms.substr(end + 1);
        const auto name = Lower(entry.substr(0, entry.find(':')));
        if (!name.empty() && name != "xcb" && name.rfind("wayland", 0) != 0)
            return false;
    }
    return true;
}

bool SocketListed(const std::filesystem::path& list, const std::string& name) {
    std::ifstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        // The name is the last field of its line.
        if (line.size() > name.size() &&
            line.compare(line.size() - name.size(), name.size(), name) == 0 &&
            line[line.size() - name.size() - 1] == ' ')
            return true;
    }
    return false;
}

bool X11Reachable(const DisplaySurroundings& s) {
    const auto display = s.displayArgument ? s.displayArgument : s.variable("DISPLAY");
    if (!display || display->empty())
        return false;
    const auto colon = display->rfind(':');
    if (colon == std::string::npos)
        return false; // no display number: the X library cannot use it
    const std::string_view host = std::string_view(*display).substr(0, colon);
    if (!host.empty() && host != "unix")
        return true; // over the network (or an ssh tunnel): only trying it tells
    std::string_view number = std::string_view(*display).substr(colon + 1);
    if (const auto dot = number.find('.'); dot != std::string_view::npos) {
        if (!AllDigits(number.substr(dot + 1)))
            return false;
        number = number.substr(0, dot);
    }
    if (!AllDigits(number))
        return false;
    const auto socket = s.x11SocketDir / ("X" + std::string(number));
    return IsSocket(socket) || SocketListed(s.socketList, "@" + socket.generic_string());
}

bool WaylandReachable(const DisplaySurroundings& s) {
    const auto name = s.variable("WAYLAND_DISPLAY");
    if (!name || name->empty())
        return false;
    const std::filesystem::path socket(*name);
    if (socket.is_absolute())
        return IsSocket(socket);
    const auto runtime = s.variable("XDG_RUNTIME_DIR");
    return runtime && !runtime->empty() && IsSocket(std::filesystem::path(*runtime) / socket);
}

} // namespace

bool DisplayReachable(const DisplaySurroundings& surroundings) {
    const auto platform = surroundings.platformArgument ? surroundings.platformArgument
                                                        : surroundings.variable("QT_QPA_PLATFORM");
    if (!NeedsDisplay(platform.value_or("")))
        return true;
    return X11Reachable(surroundings) || WaylandReachable(surroundings);
}

bool DisplayReachable(std::optional<std::string> platformArgument,
                      std::optional<std::string> displayArgument) {
#ifdef _WIN32
    (void)platformArgument;
    (void)displayArgument;
    return true;
#else
    DisplaySurroundings surroundings;
    surroundings.platformArgument = std::move(platformArgument);
    surroundings.displayArgument = std::move(displayArgument);
    surroundings.variable = [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    };
    return DisplayReachable(surroundings);
#endif
}

} // namespace tarmaq::platform
