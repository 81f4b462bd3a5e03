/*
 * Sets the clock to fixed times, moves it on by milliseconds and checks the date, time, seconds of
 * the day and monotonic count read back through separate calls. The closing test compares the real
 * clock with the host's instead. Which clock is in use is state of the whole process, so the
 * fixture goes back to the real one after each test.
 */
#include "pc/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

struct TestClock : ::testing::Test {
    void TearDown() override { pc::use_real_clock(); }
};

TEST_F(TestClock, ReadsWhatWasSet)
{
    pc::set_test_clock(2024, 7, 4, 9, 5, 30, 42);
    auto d = pc::get_date();
    auto t = pc::get_time();
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 7);
    EXPECT_EQ(d.day, 4);
    EXPECT_EQ(d.day_of_week, 4);  // a Thursday
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 5);
    EXPECT_EQ(t.second, 30);
    EXPECT_EQ(t.hundredths, 42);
    EXPECT_EQ(pc::time_of_day_seconds(), 9 * 3600 + 5 * 60 + 30);
    pc::set_test_clock(2024, 7, 4, 23, 59, 59, 99);
    EXPECT_EQ(pc::time_of_day_seconds(), 86399);
    // 10 ms is one hundredth, so 23:59:59.99 carries through every field and the count drops from
    // 86399 to 0.
    pc::advance_test_clock(10);
    EXPECT_EQ(pc::time_of_day_seconds(), 0);
}

TEST_F(TestClock, AdvancesAcrossMidnightMonthAndLeapDay)
{
    // advance_ms is in milliseconds but hs in hundredths: the last row's extra 7 ms is less than
    // one hundredth, so ehs stays 0. The first two rows differ by the leap year alone in where 28
    // February leads. edow counts from Sunday as 0.
    struct Case {
        int y, mo, d, h, mi, s, hs;
        long long advance_ms;
        int ey, emo, ed, eh, emi, es, ehs, edow;
    } cases[] = {
        {2024, 2, 28, 23, 59, 59, 99, 10, 2024, 2, 29, 0, 0, 0, 0, 4},
        {2023, 2, 28, 23, 59, 59, 0, 1000, 2023, 3, 1, 0, 0, 0, 0, 3},
        {1999, 12, 31, 23, 59, 59, 50, 500, 2000, 1, 1, 0, 0, 0, 0, 6},
        {2024, 7, 4, 9, 5, 0, 0, 3 * 3600000LL + 7, 2024, 7, 4, 12, 5, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y * 10000 + c.mo * 100 + c.d);
        pc::set_test_clock(c.y, c.mo, c.d, c.h, c.mi, c.s, c.hs);
        pc::advance_test_clock(c.advance_ms);
        auto d = pc::get_date();
        auto t = pc::get_time();
        EXPECT_EQ(d.year, c.ey);
        EXPECT_EQ(d.month, c.emo);
        EXPECT_EQ(d.day, c.ed);
        EXPECT_EQ(d.day_of_week, c.edow);
        EXPECT_EQ(t.hour, c.eh);
        EXPECT_EQ(t.minute, c.emi);
        EXPECT_EQ(t.second, c.es);
        EXPECT_EQ(t.hundredths, c.ehs);
    }
}

TEST_F(TestClock, MonotonicFollowsTheTestClockAndNeverGoesBack)
{
    // The starting count is not fixed, so the checks compare against m0 rather than a number.
    pc::set_test_clock(2024, 1, 1, 0, 0, 0);
    auto m0 = pc::monotonic_ms();
    pc::advance_test_clock(250);
    EXPECT_EQ(pc::monotonic_ms(), m0 + 250);
    // Setting the wall clock back (a test of midnight) does not move it back.
    pc::set_test_clock(2023, 12, 31, 23, 59, 59);
    EXPECT_EQ(pc::monotonic_ms(), m0 + 250);
}

TEST_F(TestClock, RealClockIsLocalTime)
{
    pc::use_real_clock();
    // Read the host's clock around ours; retry if a second boundary fell in between.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // time() reads a coarser clock than the door does; read the same one.
        timespec b{}, a{};
        clock_gettime(CLOCK_REALTIME, &b);
        auto d = pc::get_date();
        auto t = pc::get_time();
        const std::int32_t seconds = pc::time_of_day_seconds();
        clock_gettime(CLOCK_REALTIME, &a);
        std::time_t before = b.tv_sec, after = a.tv_sec;
        // With equal seconds on both sides, all three reads in between belong to that second.
        if (before != after) continue;
        std::tm tm{};
        localtime_r(&before, &tm);
        EXPECT_EQ(d.year, tm.tm_year + 1900);
        EXPECT_EQ(d.month, tm.tm_mon + 1);
        EXPECT_EQ(d.day, tm.tm_mday);
        EXPECT_EQ(d.day_of_week, tm.tm_wday);
        EXPECT_EQ(t.hour, tm.tm_hour);
        EXPECT_EQ(t.minute, tm.tm_min);
        // tm_sec may be 60 in a leap second, while DOS time ends at 59.
        EXPECT_EQ(t.second, std::min(tm.tm_sec, 59));
        EXPECT_LT(t.hundredths, 100);
        EXPECT_EQ(seconds, t.hour * 3600 + t.minute * 60 + t.second);
        return;
    }
    FAIL() << "clock kept crossing second boundaries";
}

}  // namespace
