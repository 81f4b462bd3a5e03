#include "pc/clock.h"

#include <atomic>
#include <ctime>

namespace pc {

namespace {

bool g_test = false;
// The test clock counts local milliseconds from 1970-01-01 00:00, so no time
// zone or daylight-saving rule enters a test.
std::int64_t g_test_ms = 0;
// Apart from g_test_ms because a test may set the date back, while elapsed time must not fall.
std::int64_t g_test_mono = 0;

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    // Years run from March here, so the leap day comes last and the month lengths follow one
    // formula. 2000-03-01 gives era 5 and doe 0, hence 5 * 146097 - 719468 = 11017.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365; without that the era's last day, 146096,
    // would give year 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

struct Now {
    DosDate date;
    DosTime time;
};

Now test_now()
{
    Now n{};
    std::int64_t ms = g_test_ms;
    // Rounds down, not towards zero: -1 ms is day -1 with 86399999 ms gone, the last moment of
    // 1969.
    std::int64_t days = ms >= 0 ? ms / 86400000 : (ms - 86399999) / 86400000;
    std::int64_t in_day = ms - days * 86400000;
    int y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    n.date.year = static_cast<std::uint16_t>(y);
    n.date.month = static_cast<std::uint8_t>(m);
    n.date.day = static_cast<std::uint8_t>(d);
    // 1970-01-01 was a Thursday.
    n.date.day_of_week = static_cast<std::uint8_t>(((days % 7) + 7 + 4) % 7);
    n.time.hour = static_cast<std::uint8_t>(in_day / 3600000);
    n.time.minute = static_cast<std::uint8_t>(in_day / 60000 % 60);
    n.time.second = static_cast<std::uint8_t>(in_day / 1000 % 60);
    n.time.hundredths = static_cast<std::uint8_t>(in_day / 10 % 100);
    return n;
}

// The host's local time to the second (the broken-down time changes once a
// second; the door asks far more often).
struct RealNow {
    std::time_t sec = -1;
    Now now{};
    std::int32_t seconds_of_day = 0;
};
RealNow real_cache;
// Seconds east of UTC as of the last reading (a signal handler may read it).
std::atomic<long> utc_offset{0};

// The cache brought to the reading ts.
const RealNow& real_at(const timespec& ts)
{
    if (ts.tv_sec != real_cache.sec) {
        std::tm tm{};
        localtime_r(&ts.tv_sec, &tm);
        utc_offset.store(tm.tm_gmtoff, std::memory_order_relaxed);
        real_cache.sec = ts.tv_sec;
        Now& c = real_cache.now;
        c.date.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
        c.date.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
        c.date.day = static_cast<std::uint8_t>(tm.tm_mday);
        c.date.day_of_week = static_cast<std::uint8_t>(tm.tm_wday);
        c.time.hour = static_cast<std::uint8_t>(tm.tm_hour);
        c.time.minute = static_cast<std::uint8_t>(tm.tm_min);
        // A leap second reads as 59, as DOS never shows 60.
        c.time.second = static_cast<std::uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
        real_cache.seconds_of_day = c.time.hour * 3600 + c.time.minute * 60 + c.time.second;
    }
    return real_cache;
}

const RealNow& real_now(timespec& ts)
{
    clock_gettime(CLOCK_REALTIME, &ts);
    return real_at(ts);
}

}  // namespace

DosDate get_date()
{
    if (g_test) return test_now().date;
    timespec ts{};
    return real_now(ts).now.date;
}

DosTime get_time()
{
    if (g_test) return test_now().time;
    timespec ts{};
    DosTime t = real_now(ts).now.time;
    t.hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10000000);
    return t;
}

std::int32_t time_of_day_seconds()
{
    if (g_test) {
        const DosTime t = test_now().time;
        return t.hour * 3600 + t.minute * 60 + t.second;
    }
    // Asked on every line of a display, for whole seconds only: the coarse
    // clock (a few milliseconds behind at most) costs a fraction of the fine
    // one. Just after a fine reading it may still show the second before:
    // the cache, taken later, stands, so the time never steps back.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    if (ts.tv_sec == real_cache.sec - 1) return real_cache.seconds_of_day;
    return real_at(ts).seconds_of_day;
}

int ms_to_next_second()
{
    if (g_test) {
        std::int64_t in_second = ((g_test_ms % 1000) + 1000) % 1000;
        return static_cast<int>(1000 - in_second);
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Never 0: on an exact second the answer is 1000, and at 999 ms it is 1.
    return static_cast<int>(1000 - ts.tv_nsec / 1000000);
}

std::int64_t monotonic_ms()
{
    if (g_test) return g_test_mono;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void set_test_clock(int year, int month, int day, int hour, int minute, int second, int hundredths)
{
    g_test = true;
    g_test_ms = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400000 +
                static_cast<std::int64_t>(hour) * 3600000 + minute * 60000 + second * 1000 + hundredths * 10;
}

void advance_test_clock(std::int64_t ms)
{
    if (!g_test) return;
    g_test_ms += ms;
    // A step back moves the date and time only.
    if (ms > 0) g_test_mono += ms;
}

void use_real_clock() { g_test = false; }
bool test_clock_set() { return g_test; }

void crash_stamp(char (&out)[14])
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::int64_t t = static_cast<std::int64_t>(ts.tv_sec) + utc_offset.load(std::memory_order_relaxed);
    const std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    const std::int64_t secs = t - days * 86400;
    int y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    const unsigned parts[5] = {m, d, static_cast<unsigned>(y % 100), static_cast<unsigned>(secs / 3600),
                               static_cast<unsigned>(secs / 60 % 60)};
    const char seps[5] = {'-', '-', ' ', ':', 0};
    char* p = out;
    for (int i = 0; i < 5; ++i) {
        *p++ = static_cast<char>('0' + parts[i] / 10 % 10);
        *p++ = static_cast<char>('0' + parts[i] % 10);
        if (seps[i]) *p++ = seps[i];
    }
}

void refresh_utc_offset()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    if (localtime_r(&ts.tv_sec, &tm)) utc_offset.store(tm.tm_gmtoff, std::memory_order_relaxed);
}

}  // namespace pc
