#include <gtest/gtest.h>

#include "commands/chrono.h"
#include "project_fixtures.h"

namespace tovali::commands {
namespace {

TEST(Chrono, TimestampsFromSeconds) {
    struct Row {
        std::int64_t seconds;
        const char* text;
    };
    const std::vector<Row> rows = {
        {0, "1970-01-01T00:00:00Z"},
        // A clock before 1970 gives the epoch, not a negative date or a crash.
        {-1, "1970-01-01T00:00:00Z"},
        {INT64_MIN, "1970-01-01T00:00:00Z"},
        // 2000 is a leap year (divisible by 400): 28 February is followed by the 29th.
        {951696000 + 86400, "2000-02-29T00:00:00Z"},
        // 2100 is not (divisible by 100): 28 February is followed by 1 March.
        {4107456000 + 86400, "2100-03-01T00:00:00Z"},
        // The last second of a year stays in that year.
        {946598400 + 86399, "1999-12-31T23:59:59Z"},
        // An ordinary leap day, with hour, minute and second each padded to two digits.
        {1709164800 + 3600 * 9 + 60 * 5 + 7, "2024-02-29T09:05:07Z"},
        // Far times: the 400-year step lands on the same calendar, and a fifth year digit
        // is written rather than cut.
        {253402300799, "9999-12-31T23:59:59Z"},
        {253402300800, "10000-01-01T00:00:00Z"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(timestamp_from_seconds(row.seconds), row.text) << row.seconds;
    }
}

TEST(Chrono, NowIsWholeSecondsUtc) {
    EXPECT_TRUE(testing_support::is_whole_second_timestamp(chrono_now())) << chrono_now();
}

TEST(Chrono, MillisecondTimestampSortsBeforeWholeSecondOfTheSameSecond) {
    // Ordering by time compares the texts; the page writes milliseconds, the back end not.
    EXPECT_LT(std::string("2024-02-29T09:05:07.999Z"), timestamp_from_seconds(1709197507));
    EXPECT_LT(timestamp_from_seconds(1709197507), std::string("2024-02-29T09:05:08.000Z"));
}

}  // namespace
}  // namespace tovali::commands
