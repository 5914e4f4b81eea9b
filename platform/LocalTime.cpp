/*
 * Converts between Unix seconds and local calendar fields by the C library's time zone rules. The
 * UTC offset is not asked of the platform but computed, by reading the local fields as if they
 * were UTC. The day and hour starts change fields of a std::tm and let mktime normalise them.
 */
#include "LocalTime.h"

#include <cstdio>
#include <ctime>

namespace tarmaq::platform {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

std::tm LocalTm(std::int64_t unixSeconds) {
    const std::time_t t = std::time_t(unixSeconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    return local;
}

// The local clock's reading as if it were UTC, in seconds since 1970.
std::int64_t AsIfUtc(const std::tm& local) {
    return DaysFromCivil(local.tm_year + 1900, unsigned(local.tm_mon + 1),
                         unsigned(local.tm_mday)) *
               86400 +
           local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

} // namespace

LocalTime ToLocalTime(std::int64_t unixSeconds) {
    const std::tm local = LocalTm(unixSeconds);
    LocalTime time;
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    // At 0 a clock showing 03:00 on 1 January reads as 10800, which is the offset.
    time.offsetSeconds = int(AsIfUtc(local) - unixSeconds);
    return time;
}

std::string IsoLocalTime(std::int64_t unixSeconds) {
    const LocalTime t = ToLocalTime(unixSeconds);
    // The sign is printed apart, so the division works on the magnitude: -12600 gives "-03:30".
    const int offset = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.offsetSeconds < 0 ? '-' : '+', offset / 3600,
                  offset / 60 % 60);
    return text;
}

std::int64_t LocalDayStart(std::int64_t unixSeconds, int daysBack) {
    std::tm local = LocalTm(unixSeconds);
    // May reach zero or below; mktime turns day 0 of March into the last of February.
    local.tm_mday -= daysBack;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1; // whatever holds at that midnight
    return std::int64_t(std::mktime(&local));
}

std::int64_t LocalHourStart(std::int64_t unixSeconds, int hour) {
    std::tm local = LocalTm(unixSeconds);
    // Hour 24 is carried by mktime into the next day.
    local.tm_hour = hour;
    local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return std::int64_t(std::mktime(&local));
}

} // namespace tarmaq::platform
