#include "WorkHours.h"

namespace tarmaq::bot {

bool WorkHours::Allows(int minuteOfDay) const {
    if (!limited || from == to)
        return true;
    if (from < to)
        return minuteOfDay >= from && minuteOfDay < to;
    return minuteOfDay >= from || minuteOfDay < to; // past midnight
}

std::optional<int> ParseClockTime(std::u16string_view text) {
    const auto digit = [&](std::size_t i) { return text[i] >= u'0' && text[i] <= u'9'; };
    if (text.size() != 5 || text[2] != u':' || !digit(0) || !digit(1) || !digit(3) || !digit(4))
        return std::nullopt;
    const int hours = (text[0] - u'0') * 10 + (text[1] - u'0');
    const int minutes = (text[3] - u'0') * 10 + (text[4] - u'0');
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return hours * 60 + minutes;
}

std::u16string ClockText(int minuteOfDay) {
    const int hours = minuteOfDay / 60, minutes = minuteOfDay % 60;
    return {char16_t(u'0' + hours / 10), char16_t(u'0' + hours % 10), u':',
            char16_t(u'0' + minutes / 10), char16_t(u'0' + minutes % 10)};
}

} // namespace tarmaq::bot
