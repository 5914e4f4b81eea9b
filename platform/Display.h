#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarmaq::platform {

// Where a window would be opened: what the check reads, given so that it can be asked of
// any surroundings. The sockets are those of the local X servers and Wayland compositors.
struct DisplaySurroundings {
    // The window toolkit's platform named on the command line (-platform), which goes before
    // QT_QPA_PLATFORM; and the X display named there (-display), before DISPLAY.
    std::optional<std::string> platformArgument;
    std::optional<std::string> displayArgument;
    // An environment variable's value; none when it is not set.
    std::function<std::optional<std::string>(const char* name)> variable;
    // Where a local X server's socket X<N> lies.
    std::filesystem::path x11SocketDir = "/tmp/.X11-unix";
    // The system's list of Unix sockets (Linux: /proc/net/unix): a local X server listens
    // also on an abstract socket of the same name, which needs no file and is reached where
    // the socket directory is not shared (a container with the host's network).
    std::filesystem::path socketList = "/proc/net/unix";
};

// Whether the window toolkit can open a window. Only where it would use X11 or Wayland (no
// platform named, or only xcb and wayland ones) is this asked of the display: DISPLAY for a
// local server (":N", ":N.S", "unix:N") only with its socket there, a remote one taken as
// reachable; WAYLAND_DISPLAY with its socket (in XDG_RUNTIME_DIR, or an absolute path).
// Any other platform (offscreen, a frame buffer...) needs no display and is never refused.
bool DisplayReachable(const DisplaySurroundings& surroundings);

// The same for this process: its environment, /tmp/.X11-unix and /proc/net/unix. On
// Windows there is always a display to show a window on.
bool DisplayReachable(std::optional<std::string> platformArgument,
                      std::optional<std::string> displayArgument);

} // namespace tarmaq::platform
