#pragma once

#include "AddressFence.h"
#include "BotListener.h"
#include "BotState.h"
#include "Bridge.h"
#include "EventGate.h"

#include <optional>
#include <string>
#include <string_view>

namespace tarmaq::bot {

// The bot's navigation step: every address it loads by itself passes the fence of the
// configured ways in first, and a navigation stores its address in TargetUrl before the
// load starts.
class Navigator {
public:
    Navigator(BotState& state, browser::Bridge& bridge, BotListener& news, const EventGate& gate,
              AddressFence fence);

    // TargetUrl becomes the address, then it is loaded.
    void Navigate(std::u16string url);
    // Starts the load unless the address is outside the fence or the run is stopped;
    // errors are dropped. An empty address shows a blank page.
    void Load(const std::u16string& url);
    // How many loads have been started so far.
    unsigned Loads() const { return loads_; }

    // A link cut out of the page, its character references decoded; none when it leads
    // outside the fence (then the log names it), as if the page had no such link.
    std::optional<std::u16string> LinkToFollow(std::u16string_view cut) const;
    // Whether the page now shown is on the way in's own host, where its form may be
    // filled; the log says so when it is not.
    bool OnOwnHost(const std::u16string& location, const std::u16string& origin) const;

    const AddressFence& Fence() const { return fence_; }

private:
    BotState& state_;
    browser::Bridge& bridge_;
    BotListener& news_;
    const EventGate& gate_;
    AddressFence fence_;
    unsigned loads_ = 0;
};

} // namespace tarmaq::bot
