#include "commands/chrono.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace tovali::commands {

namespace {

bool is_leap_year(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::int64_t kDaysPer400Years = 146097;

}  // namespace

std::string timestamp_from_seconds(std::int64_t seconds) {
    // 1. Nothing before the epoch.
    if (seconds < 0) seconds = 0;

    // 2. Days and the time of day.
    std::int64_t days = seconds / 86400;
    std::int64_t of_day = seconds % 86400;
    int hour = static_cast<int>(of_day / 3600);
    int minute = static_cast<int>(of_day % 3600 / 60);
    int second = static_cast<int>(of_day % 60);

    // 3. Whole years from 1970. Every 400 years hold the same number of days, so far
    // times skip them in one step instead of walking year by year.
    std::int64_t year = 1970 + days / kDaysPer400Years * 400;
    days %= kDaysPer400Years;
    for (;;) {
        std::int64_t length = is_leap_year(year) ? 366 : 365;
        if (days < length) break;
        days -= length;
        ++year;
    }

    // 4. Month and day of the month.
    int month = 0;
    for (; month < 12; ++month) {
        int length = kMonthDays[month] + (month == 1 && is_leap_year(year) ? 1 : 0);
        if (days < length) break;
        days -= length;
    }

    // 5. Format.
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02dZ",
                  static_cast<long long>(year), month + 1, static_cast<int>(days) + 1, hour, minute,
                  second);
    return text;
}

std::string chrono_now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return timestamp_from_seconds(static_cast<std::int64_t>(seconds));
}

}  // namespace tovali::commands
