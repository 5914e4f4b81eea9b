#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tarmaq::bot {

// What the bot asks of its surroundings: the clock, its timers, the settle wait, and the
// boxes that wait for a person. None of these blocks: what ends later calls back, at once
// or from the event loop. What it says goes to its listeners (BotListener), and its
// settings come from a SettingsSource.
class BotHost {
public:
    virtual ~BotHost() = default;

    // The local time now (minutes since midnight).
    virtual int MinuteOfDay() { return 0; }

    virtual void SetTransitTimerEnabled(bool enabled) = 0;
    // One tick of RetryTimerTimer after that many milliseconds; 0 cancels a pending one.
    virtual void SetRetryTimer(int milliseconds) = 0;
    // A settle wait: done once that many milliseconds have passed. No other bot event is
    // handled meanwhile (the gate holds them).
    virtual void Wait(int milliseconds, std::function<void()> done) = 0;

    // The game-site login's information box; closed once the user has closed it. A
    // message beside the icon goes with it, for when the window is hidden.
    virtual void ShowLoginMessage(const std::u16string& text, std::function<void()> closed) = 0;
    // An error that ended the handling of an event, shown once the handler has ended;
    // closed once its box is (at once where none is shown). The listeners heard of it
    // already (ErrorShown).
    virtual void ShowError(const std::string& utf8Message, std::function<void()> closed) = 0;
    // The game will not let the player in: the bot stops as "Стоп" stops it, and the user
    // is told where they will see it (the text says what is wrong).
    virtual void StopForRefusedLogin(const std::u16string& text) = 0;
    // Keeps a copy of a page that is not as the bot expects (its body as the bot read it),
    // for whoever mends the bot; the copy's file name, empty when none was kept.
    virtual std::u16string KeepPageCopy(const std::u16string& /*path*/,
                                        std::u16string_view /*body*/) {
        return {};
    }
};

} // namespace tarmaq::bot
