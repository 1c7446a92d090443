/*
 * Turns a wall-clock time into UTC text by splitting it into whole days and a time of day, then
 * overwriting the zeros of a fixed template; years that do not fit its four digits go through
 * snprintf instead.
 */
#include "platform/time/ISO8601DateFormatter.h"

#include <chrono>
#include <cstdio>

namespace orbelan::platform {

std::string ISO8601DateFormatter::string(Clock::WallTimePoint time) const {
    using namespace std::chrono;
    // Both floors round towards the past, so the time of day is never negative, even before 1970:
    // half a millisecond before the epoch becomes -1 ms, day -1, and prints as
    // 1969-12-31T23:59:59.999Z.
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto days = floor<std::chrono::days>(milliseconds);
    const year_month_day date{days};
    const hh_mm_ss clock{milliseconds - days};
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        char text[40];
        const int length =
            std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", year,
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                          static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                          static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
        return std::string(text, static_cast<std::size_t>(length));
    }
    // Every event is stamped with one of these: written digit by digit rather than through printf.
    std::string text = "0000-00-00T00:00:00.000Z";
    const auto put = [&text](std::size_t at, std::size_t width, unsigned value) {
        // Fills the field from its last digit backwards, so short values keep their leading zeros:
        // put(20, 3, 7) writes '7' at 22, then '0' at 21 and 20.
        for (std::size_t i = at + width; i > at; value /= 10) text[--i] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, static_cast<unsigned>(year));
    put(5, 2, static_cast<unsigned>(date.month()));
    put(8, 2, static_cast<unsigned>(date.day()));
    put(11, 2, static_cast<unsigned>(clock.hours().count()));
    put(14, 2, static_cast<unsigned>(clock.minutes().count()));
    put(17, 2, static_cast<unsigned>(clock.seconds().count()));
    put(20, 3, static_cast<unsigned>(clock.subseconds().count()));
    return text;
}

}  // namespace orbelan::platform
