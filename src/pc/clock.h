// The DOS clock: date and time of day to the hundredth, read from the host's
// local time, or from a settable clock that tests drive by hand.
#pragma once

#include <cstdint>

namespace pc {

struct DosDate {
    std::uint16_t year;        // 1980..2099 on DOS; here whatever the host says
    std::uint8_t month;        // 1..12
    std::uint8_t day;          // 1..31
    std::uint8_t day_of_week;  // 0 = Sunday
};

struct DosTime {
    std::uint8_t hour;        // 0..23
    std::uint8_t minute;      // 0..59
    std::uint8_t second;      // 0..59
    std::uint8_t hundredths;  // 0..99
};

// Int 21h functions 2Ah and 2Ch.
DosDate get_date();
DosTime get_time();
// The time get_time gives, to the second, as seconds since midnight (the
// display asks once a line).
std::int32_t time_of_day_seconds();

// Milliseconds from an arbitrary start that never go backwards (for timeouts
// and pacing inside the machine layer). Follows the test clock while it is set.
std::int64_t monotonic_ms();

// Milliseconds until the time of day reaches its next whole second (1 to
// 1000), from the clock get_time reads.
int ms_to_next_second();

// The settable clock. While it is set, get_date/get_time/monotonic_ms read it,
// and giving up a time slice advances it by the time asked for instead of
// blocking, so waits in tests end without wall-clock luck.
void set_test_clock(int year, int month, int day, int hour, int minute, int second, int hundredths = 0);
void advance_test_clock(std::int64_t ms);
void use_real_clock();
bool test_clock_set();

// "MM-DD-YY HH:MM" of the host's local time, by arithmetic alone and with the
// time zone's offset as of the last reading of the real clock (or of the
// refresh): safe in a signal handler, where localtime is not.
void crash_stamp(char (&out)[14]);
void refresh_utc_offset();

}  // namespace pc
