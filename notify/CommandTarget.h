#pragma once

#include <string>

namespace tarmaq::notify {

// What the player's commands from their chat act on: the running bot, as the window's
// button or a copy without a window steers it. Each answer is the text sent back, in
// the player's words.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // How the bot stands, as --status prints it.
    virtual std::string StatusText() = 0;
    // What "Стоп" does, and how it went.
    virtual std::string StopBot() = 0;
    // What "Старт" does with the saved settings, and how it went.
    virtual std::string StartBot() = 0;
    // Today's and yesterday's totals, as the journal has them.
    virtual std::string JournalText() = 0;
    // A box is open and waits for the person at the computer: no command runs meanwhile.
    virtual bool BoxWaits() = 0;
};

} // namespace tarmaq::notify
