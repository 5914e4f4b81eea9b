#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::shell {

// What a later start asks of the program that holds the settings file, as one line on the
// local socket: to show its window, start or stop the bot, tell how it stands, or take
// from the file the values of the keys that --set and --set-password have just written
// there ("settings Login MainPause"). The values themselves never travel: the password
// among them stays in the file, protected.
struct InstanceRequest {
    enum class Kind { Show, Start, Stop, Status, Settings };
    Kind kind = Kind::Show;
    std::vector<std::string>
        keys; // Settings only: known keys of the settings file, once each (none: all)

    bool operator==(const InstanceRequest&) const = default;
};

// The longest line a request may be: every key of the settings file named once fits.
inline constexpr std::size_t LongestInstanceRequest = 512;

// The line that asks it, with its line break.
std::string InstanceRequestLine(const InstanceRequest& request);
// The request a line asks (its line break taken off), or nullopt for anything else: an
// unknown word, a key the settings file does not have, a key named twice, a line too long.
std::optional<InstanceRequest> ParseInstanceRequest(std::string_view line);

} // namespace tarmaq::shell
