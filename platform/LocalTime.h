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

} // namespace tarmaq::platform
