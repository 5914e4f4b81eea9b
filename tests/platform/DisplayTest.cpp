/*
 * Checks whether a window could be opened, given a set of display settings, without depending on
 * the machine that runs the tests. Outside Windows, a table describes each situation; the loop
 * builds it in a fresh directory, with real socket files and a written socket list, and passes it
 * to DisplayReachable through a DisplaySurroundings whose variable lookup reads the row instead of
 * the process environment. The placeholders in a row can be replaced only after its directories
 * have been made. A second test calls the overload that takes just the two arguments, and on
 * Windows the answer is expected to be yes for the inputs tried.
 */
#include "Display.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <map>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace tarmaq::platform;
using tarmaq::test::TempDir;
using tarmaq::test::WriteFile;

namespace {

#ifndef _WIN32
// A bound Unix socket at the path, as a server leaves it; nobody needs to listen on it.
void MakeSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The strict comparison leaves one byte for the terminating zero: copy() adds none, but the
    // address was zeroed above. A path that is too long fails here instead of being bound under a
    // shortened name.
    ASSERT_LT(path.string().size(), sizeof(address.sun_path));
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    // Binding creates the socket file, and closing the descriptor does not remove it, so the path
    // is still a socket when the check runs.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
    ::close(fd);
}

// Replaces each occurrence of a non-empty text; an empty one would be found at every position and
// the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // is not expanded again. In "@$X11/X0" with a ten-character directory, the match is at 1 and
    // the next search starts at 11.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
#endif

} // namespace

#ifndef _WIN32
// In the values "$X11" is the X socket directory, "$RUN" the runtime directory; only the
// socket X0 (or a plain file in its place) and $RUN/wayland-0 are ever there.
TEST(Display, ReachableOnlyWhereTheToolkitCanOpenAWindow) {
    enum class X0 { None, Socket, File };
    struct Case {
        const char* name;
        // A name left out is unset, while one mapped to "" is set but empty; the first two rows
        // expect the same answer for both.
        std::map<std::string, std::string> env;
        bool reachable;
        X0 x0 = X0::None;
        bool waylandSocket = false; // $RUN/wayland-0
        // A leading @ in the path column marks an abstract socket, which has no file. The row with
        // X10 and display :1 makes sure the whole name is compared, not just its beginning.
        std::string listed = {};    // the system's socket list
        // No value means the argument was not given. A given one wins over QT_QPA_PLATFORM, in
        // both directions: offscreen over xcb is reachable, xcb over offscreen is not.
        std::optional<std::string> platformArgument = {};
        std::optional<std::string> displayArgument = {};
    } cases[] = {
        {"nothing set", {}, false},
        {"both empty", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
        {"local X with its socket", {{"DISPLAY", ":0"}}, true, X0::Socket},
        {"local X without its socket", {{"DISPLAY", ":0"}}, false},
        {"a screen of a local X", {{"DISPLAY", ":0.1"}}, true, X0::Socket},
        {"unix: form", {{"DISPLAY", "unix:0"}}, true, X0::Socket},
        {"another server's socket", {{"DISPLAY", ":1"}}, false, X0::Socket},
        {"a regular file, no socket", {{"DISPLAY", ":0"}}, false, X0::File},
        {"only the abstract socket",
         {{"DISPLAY", ":0"}},
         true,
         X0::None,
         false,
         "Num RefCount Protocol Flags Type St Inode Path\n"
         "0000000000000000: 00000002 00000000 00010000 0001 01 4711 @$X11/X0\n"},
        {"an abstract socket of another number",
         {{"DISPLAY", ":1"}},
         false,
         X0::None,
         false,
         "0000000000000000: 00000002 00000000 00010000 0001 01 4711 @$X11/X10\n"},
        {"no display number", {{"DISPLAY", ":x"}}, false, X0::Socket},
        {"no colon", {{"DISPLAY", "0"}}, false, X0::Socket},
        {"remote X", {{"DISPLAY", "otherhost:0"}}, true},
        {"an ssh tunnel", {{"DISPLAY", "localhost:10.0"}}, true},
        {"Wayland in the runtime directory",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "$RUN"}},
         true,
         X0::None,
         true},
        {"Wayland without a runtime directory",
         {{"WAYLAND_DISPLAY", "wayland-0"}},
         false,
         X0::None,
         true},
        {"Wayland of another name",
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", "$RUN"}},
         false,
         X0::None,
         true},
        {"Wayland by its absolute path",
         {{"WAYLAND_DISPLAY", "$RUN/wayland-0"}},
         true,
         X0::None,
         true},
        {"Wayland by an absolute path that is not there",
         {{"WAYLAND_DISPLAY", "$RUN/wayland-9"}},
         false,
         X0::None,
         true},
        {"a dead X beside a live Wayland",
         {{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", "$RUN"}},
         true,
         X0::None,
         true},
        {"offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, true},
        {"vnc", {{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true},
        {"xcb named", {{"QT_QPA_PLATFORM", "xcb"}}, false},
        {"xcb named in capitals", {{"QT_QPA_PLATFORM", "XCB"}}, false},
        {"wayland-egl", {{"QT_QPA_PLATFORM", "wayland-egl"}}, false},
        {"an empty platform is the default", {{"QT_QPA_PLATFORM", ""}}, false},
        {"a list of display platforms", {{"QT_QPA_PLATFORM", "xcb:nograb;wayland"}}, false},
        {"a list that falls back to offscreen", {{"QT_QPA_PLATFORM", "wayland;offscreen"}}, true},
        {"xcb named, with its display",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":0"}},
         true,
         X0::Socket},
        {"-platform before the variable",
         {{"QT_QPA_PLATFORM", "xcb"}},
         true,
         X0::None,
         false,
         {},
         "offscreen"},
        {"-platform xcb over offscreen",
         {{"QT_QPA_PLATFORM", "offscreen"}},
         false,
         X0::None,
         false,
         {},
         "xcb"},
        {"-display with its socket", {}, true, X0::Socket, false, {}, {}, ":0"},
        {"-display before DISPLAY", {{"DISPLAY", ":0"}}, false, X0::Socket, false, {}, {}, ":1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row keeps a socket of an earlier row from making a later one
        // reachable, and bind would fail on a path that already exists.
        TempDir dir;
        const auto x11 = dir / "x11";
        const auto run = dir / "run";
        std::filesystem::create_directories(x11);
        std::filesystem::create_directories(run);
        const auto placed = [&](const std::string& text) {
            return Replaced(Replaced(text, "$X11", x11.string()), "$RUN", run.string());
        };
        if (c.x0 == X0::Socket)
            MakeSocket(x11 / "X0");
        else if (c.x0 == X0::File)
            WriteFile(x11 / "X0", "");
        if (c.waylandSocket)
            MakeSocket(run / "wayland-0");
        // Written for every row, empty when the row lists nothing, so the check reads this list
        // and not the system's own.
        WriteFile(dir / "unix", placed(c.listed));

        DisplaySurroundings surroundings;
        surroundings.platformArgument = c.platformArgument;
        surroundings.displayArgument = c.displayArgument;
        // Captures the row and the directories by reference, which is enough because the check
        // runs within the same iteration.
        surroundings.variable = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.env.find(name);
            if (found == c.env.end())
                return std::nullopt;
            return placed(found->second);
        };
        surroundings.x11SocketDir = x11;
        surroundings.socketList = dir / "unix";
        EXPECT_EQ(DisplayReachable(surroundings), c.reachable);
    }
}

// This process's own check: a platform that needs no display is never refused, whatever
// the environment holds.
TEST(Display, AnOffscreenPlatformArgumentIsAlwaysReachable) {
    // This overload gets no surroundings, so only answers that hold in any environment can be
    // expected from it.
    EXPECT_TRUE(DisplayReachable(std::string("offscreen"), std::nullopt));
    EXPECT_TRUE(DisplayReachable(std::string("minimal"), std::string(":12345")));
}
#else
TEST(Display, WindowsAlwaysHasADisplay) {
    EXPECT_TRUE(DisplayReachable(std::nullopt, std::nullopt));
    // Even arguments naming an X platform and a display number leave the answer unchanged here.
    EXPECT_TRUE(DisplayReachable(std::string("xcb"), std::string(":12345")));
}
#endif
