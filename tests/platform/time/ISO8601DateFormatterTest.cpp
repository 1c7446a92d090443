/*
 * Checks that times are written in UTC with three decimals, before and after 1970.
 */
#include "platform/time/ISO8601DateFormatter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orbelan::platform {
namespace {

using namespace std::chrono;

TEST(ISO8601DateFormatter, WritesUTCWithMillisecondsTruncated) {
    struct Case {
        const char* expected;
        Clock::WallTimePoint time;
    };
    const auto day = [](int y, unsigned m, unsigned d) { return sys_days(year(y) / month(m) / d); };
    // Truncation goes towards the past: 123,999 microseconds give .123, not .124, and one
    // nanosecond before 1970 gives .999 of the previous second, where cutting towards zero would
    // give 1970 itself.
    const Case cases[] = {
        {"1970-01-01T00:00:00.000Z", Clock::WallTimePoint{}},
        {"2026-12-14T05:00:00.123Z", day(2026, 12, 14) + hours(5) + microseconds(123999)},
        {"1969-12-31T23:59:59.999Z", Clock::WallTimePoint{} - nanoseconds(1)},
        {"2024-02-29T23:59:59.999Z", day(2024, 2, 29) + hours(24) - microseconds(1)},
        {"1900-01-01T00:00:00.000Z", day(1900, 1, 1)},
        {"2200-12-31T23:59:59.000Z", day(2200, 12, 31) + seconds(86399)},
    };
    const ISO8601DateFormatter formatter;
    for (const auto& c : cases) EXPECT_EQ(formatter.string(c.time), c.expected);
}

}  // namespace
}  // namespace orbelan::platform
