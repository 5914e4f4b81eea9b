#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarmaq::bot {

// The hours of the day the bot may start cycles in, local time, in minutes since
// midnight. A "to" earlier than "from" runs past midnight; equal times mean all day.
struct WorkHours {
    bool limited = false;
    int from = 8 * 60;
    int to = 23 * 60;

    bool Allows(int minuteOfDay) const;
};

// "HH:MM" (24-hour) as minutes since midnight; none for anything else.
std::optional<int> ParseClockTime(std::u16string_view text);
// Minutes since midnight as "HH:MM".
std::u16string ClockText(int minuteOfDay);

} // namespace tarmaq::bot
