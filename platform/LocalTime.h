#pragma once

#include <cstdint>
#include <string>

namespace tarmaq::platform {

// A moment (seconds since 1970, UTC) as the system's local time shows it.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int offsetSeconds = 0; // local time minus UTC at that moment
};

LocalTime ToLocalTime(std::int64_t unixSeconds);

// ISO 8601 with the offset: "2026-12-16T21:46:36+03:00".
std::string IsoLocalTime(std::int64_t unixSeconds);

// The start of the local day that holds the moment, in seconds since 1970; days back
// count whole calendar days (a day of a clock change is 23 or 25 hours long).
std::int64_t LocalDayStart(std::int64_t unixSeconds, int daysBack = 0);

// The start of an hour (0 to 24, 24 being the next day's start) of the local day that holds
// the moment. On a day the clock goes forward, the hour it skips starts where the next one
// does; on a day it goes back, the hours still cover the day without a gap.
std::int64_t LocalHourStart(std::int64_t unixSeconds, int hour);

} // namespace tarmaq::platform
