#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmaq::bot {

// Where the bot may go by itself: http or https on one of the game's and the portal's
// configured hosts (scheme, host and port). Every address the bot navigates to passes
// here first, so a page cannot send it to the player's files, the local network or
// another site.
class AddressFence {
public:
    explicit AddressFence(const std::vector<std::u16string>& origins);

    bool Allows(std::u16string_view url) const;

    // "scheme://host:port" in small letters with the port written out; none when the
    // address is not plain http or https (another scheme, a user name, odd characters).
    static std::optional<std::u16string> OriginOf(std::u16string_view url);

private:
    std::vector<std::u16string> origins_;
};

} // namespace tarmaq::bot
