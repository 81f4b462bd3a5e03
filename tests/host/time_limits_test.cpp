/*
 * Checks the minutes a caller has left, how a scheduled event shortens them, and how the visit
 * ends when they run out. Each test sets the figures with logon() and event(), moves the clock
 * with at(), and calls one of the host functions. The state is shared through globals: pcb_sys
 * holds the time figures, pcb_config the event, and accounting_time the moment of the last
 * accounting step. Text shown to the caller is read back through the debug echo between
 * start_capture and end_capture.
 */
#include "host_fixture.h"

#include <optional>

namespace hosttest {
namespace {

class TimeLimits : public HostTest {
protected:
    // The date stays the same, so a time after midnight is told from one before it only by being
    // smaller than the logon time.
    void at(int hour, int minute, int second = 0) { pc::set_test_clock(2026, 12, 22, hour, minute, second); }
    // Clears the three figures that are added to the time allowed, so that minutes_left starts as
    // the allowed minutes less those used.
    void logon(int hour, int minute, int allowed)
    {
        host::pcb_sys.logon_minute = hour * 60 + minute;
        host::pcb_sys.time_allowed = allowed;
        host::pcb_sys.time_adjust = 0;
        host::pcb_sys.conference_time = 0;
        host::pcb_sys.credit_minutes = 0;
    }
    void event(const char* time, int margin, bool no_cut = false, bool active = true)
    {
        host::pcb_config.event_active = active;
        host::pcb_config.event_time = time;
        host::pcb_config.event_margin = static_cast<std::int16_t>(margin);
        host::pcb_config.event_no_cut = no_cut;
    }
};

TEST_F(TimeLimits, MinutesUsedAcrossMidnight)
{
    // Logon is minute 1430 of the day and 00:05 is minute 5. The difference, -1425, gets a day's
    // 1440 minutes added and becomes 15.
    logon(23, 50, 60);
    at(0, 5);
    EXPECT_EQ(host::minutes_used(), 15);
    at(23, 59);
    EXPECT_EQ(host::minutes_used(), 9);
}

TEST_F(TimeLimits, MinutesLeftSumsTheHostFiguresAndChangesNothing)
{
    logon(12, 0, 60);
    host::pcb_sys.time_adjust = 2;
    host::pcb_sys.conference_time = 3;
    host::pcb_sys.credit_minutes = -4;
    host::pcb_sys.minutes_remaining = 60;
    event("12:20", 0);  // would cut, were the figure to run the accounting step
    at(12, 10);
    // An hour old, so the accounting step would be due. Asking for the minutes left must not run
    // it: the whole record is compared byte by byte, and the stamp must stay as it was.
    host::accounting_time = support::seconds_of_day() - 3600;
    const host::PcbSys before = host::pcb_sys;
    const std::int32_t stamp = host::accounting_time;
    EXPECT_EQ(host::minutes_left(), 60 - 10 + 3 - 4 + 2);
    EXPECT_EQ(std::memcmp(&before, &host::pcb_sys, sizeof before), 0);
    EXPECT_EQ(host::accounting_time, stamp);
    // The exit stamps the field from the clock of that moment.
    at(12, 30);
    host::stamp_minutes_remaining();
    // 31 minutes. The old value of the field, 60, takes no part in the sum.
    EXPECT_EQ(host::pcb_sys.minutes_remaining, 60 - 30 + 3 - 4 + 2);
}

TEST_F(TimeLimits, NoEventNeverCuts)
{
    logon(20, 0, 120);
    event("20:30", 0, false, false);
    at(20, 10);
    // 9999 stands for no event. An active one would be 20 minutes away here and would cut the 110
    // minutes left.
    EXPECT_EQ(host::event_minutes_away(), 9999);
    EXPECT_FALSE(host::check_event(true));
    EXPECT_FALSE(host::check_event(false));
    EXPECT_EQ(host::pcb_sys.time_allowed, 120);
}

TEST_F(TimeLimits, EventCutsTheTimeAndTellsOnce)
{
    logon(20, 0, 130);  // 120 left at 20:10
    event("21:00", 5);
    at(20, 10);
    host::accounting_time = support::seconds_of_day();
    // The margin is taken off the set time: 21:00 less 5 minutes is 20:55, which is 45 minutes
    // from 20:10.
    EXPECT_EQ(host::event_minutes_away(), 45);
    start_capture();
    EXPECT_TRUE(host::check_event(true));
    // The second call finds 45 minutes left and 45 to go, so it has nothing to cut and shows no
    // second notice, yet it still answers true.
    EXPECT_TRUE(host::check_event(true));
    std::string shown = end_capture();
    // 120 minutes were left and 45 may stay, so 75 come off the time allowed.
    EXPECT_EQ(host::pcb_sys.time_allowed, 130 - 75);
    EXPECT_EQ(host::minutes_left(), 45);
    const std::string notice = "Time limit reduced because an event is scheduled in 45 minutes.";
    std::size_t first = shown.find(notice);
    EXPECT_NE(first, std::string::npos) << shown;
    EXPECT_EQ(shown.find(notice, first + 1), std::string::npos);
    EXPECT_FALSE(host::check_event(false));  // 50 minutes before the set time
}

TEST_F(TimeLimits, EventAfterMidnightCountsOnTheNextDay)
{
    logon(23, 0, 300);
    // 01:00 is minute 60, earlier than the logon at 1380, so it counts as 60 + 1440 = 1500.
    event("01:00", 0);
    at(23, 30);
    EXPECT_EQ(host::event_minutes_away(), 1500 - 1410);
    at(0, 30);  // the clock passed midnight too
    EXPECT_EQ(host::event_minutes_away(), 30);
}

// With false as its argument, check_event goes by the set time itself and leaves out the margin:
// at 20:59 the five-minute margin has begun, but the answer is still no.
TEST_F(TimeLimits, EventDueWhenItsSetTimeHasCome)
{
    logon(20, 0, 600);
    event("21:00", 5, true);
    at(21, 0);
    EXPECT_TRUE(host::check_event(false));
    at(20, 59);
    EXPECT_FALSE(host::check_event(false));
}

TEST_F(TimeLimits, NoCutAnswersButNeverChangesTheTime)
{
    logon(20, 0, 130);
    event("21:00", 5, true);
    at(20, 10);
    // 120 minutes are left and the event is 45 away, so the answer is yes even though the time
    // allowed is left alone.
    EXPECT_TRUE(host::check_event(true));
    EXPECT_EQ(host::pcb_sys.time_allowed, 130);
}

TEST_F(TimeLimits, MalformedEventTimeReadsAsZero)
{
    // With the logon at minute 0, an event time read as 0 is not earlier than the logon and so is
    // not moved to the next day. At 00:10 it lies ten minutes back, hence -10. In "xx:30" only the
    // hour reads as 0.
    logon(0, 0, 60);
    event("xx:30", 0);
    at(0, 10);
    EXPECT_EQ(host::event_minutes_away(), 20);
    event("", 0);
    EXPECT_EQ(host::event_minutes_away(), -10);
}

TEST_F(TimeLimits, AdjustTimeTruncatesToWholeMinutesAndRechecksTheEvent)
{
    struct Case {
        int seconds;
        int credit;
    } cases[] = {
        {300, 5}, {-300, -5}, {59, 0}, {-30, 0}, {-59, 0}, {119, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Needed in every pass, because the event check of the pass before has lowered the time
        // allowed. With 300 seconds the credit makes 65 minutes, so 35 are cut from the 60
        // allowed.
        logon(12, 0, 60);
        event("12:30", 0);
        at(12, 0);
        host::adjust_time(c.seconds);
        EXPECT_EQ(host::pcb_sys.credit_minutes, c.credit);
        // The event check ran: the 60 minutes end where the event begins.
        EXPECT_EQ(host::minutes_left(), 30);
    }
}

TEST_F(TimeLimits, AccountingStepRunsAfterAMinute)
{
    logon(20, 0, 200);
    event("21:00", 0);
    event("21:00", 0, false, false);
    at(20, 0);
    host::accounting_time = support::seconds_of_day();
    host::time_tick();
    // The event appears later (as after the sysop added time): the next
    // tick of a wait more than a minute on cuts the time.
    host::pcb_config.event_active = true;
    at(20, 0, 50);
    // Only 50 seconds since the last step, so the event is not looked at yet.
    host::time_tick();
    EXPECT_EQ(host::minutes_left(), 200);
    at(20, 1, 10);
    EXPECT_EQ(host::minutes_left(), 199);  // the figure alone cuts nothing
    // Now 70 seconds have passed. The step cuts the 199 minutes to the 59 between 20:01 and 21:00,
    // and stamps accounting_time with the current second.
    host::time_tick();
    EXPECT_EQ(host::minutes_left(), 59);
    EXPECT_EQ(host::accounting_time, support::seconds_of_day());
}

TEST_F(TimeLimits, TickEndsTheVisitAtTheMinuteTheTimeRunsOut)
{
    struct Case {
        const char* name;
        int logon_h, logon_m, allowed;
        int h, m, s;
        bool accounting_due;
        bool ends;
    } cases[] = {
        {"a second before", 12, 0, 10, 12, 9, 59, false, false},
        {"at the minute", 12, 0, 10, 12, 10, 0, false, true},
        {"at the minute, with the accounting step", 12, 0, 10, 12, 10, 0, true, true},
        {"before it, with the accounting step", 12, 0, 10, 12, 9, 30, true, false},
        {"over midnight, a second before", 23, 55, 10, 0, 4, 59, false, false},
        {"over midnight, at the minute", 23, 55, 10, 0, 5, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "CALLER");
        // Ending the visit writes to the caller log, so the path is pointed into the temporary
        // directory.
        host::pcb_config.caller_log_path.set((dir / "CALLER").string());
        logon(c.logon_h, c.logon_m, c.allowed);
        at(c.h, c.m, c.s);
        // 61 seconds back makes the accounting step due, 30 does not. The end of the time must be
        // noticed in both cases, since a tick checks it without waiting for the step.
        host::accounting_time = support::seconds_of_day() - (c.accounting_due ? 61 : 30);
        run::run_mode = '-';
        // Clears visit_ending, which an earlier pass may have set.
        io::reset_visit();
        start_capture();
        host::time_tick();
        std::string shown = end_capture();
        EXPECT_EQ(io::visit_ending, c.ends);
        EXPECT_EQ(shown.find("Time Limit Exceeded!") != std::string::npos, c.ends);
        if (c.accounting_due) {
            EXPECT_EQ(host::accounting_time, support::seconds_of_day());
        }
    }
}

TEST_F(TimeLimits, TimeLimitEndsTheVisitOnlyWhereEnforced)
{
    struct Case {
        char mode;
        bool chat;
        bool ends;
    } cases[] = {
        {'-', false, true}, {'N', false, true}, {'K', false, false}, {'G', false, false}, {'-', true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.mode) + (c.chat ? " chat" : ""));
        fs::remove(dir / "CALLER");
        logon(12, 0, 10);
        at(12, 10);
        host::accounting_time = support::seconds_of_day();
        host::pcb_config.caller_log_path.set((dir / "CALLER").string());
        run::run_mode = c.mode;
        io::reset_visit();
        std::optional<io::Reentry> chatting;
        // The optional keeps the chat marker alive until the end of this pass and leaves it out
        // where the case has no chat.
        if (c.chat) chatting.emplace(io::Nested::chat);
        start_capture();
        host::check_time_limit();
        // The second call must add nothing: the log is compared whole and holds the line once.
        host::check_time_limit();
        std::string shown = end_capture();
        EXPECT_EQ(io::visit_ending, c.ends);
        std::string log = fs::exists(dir / "CALLER") ? file("CALLER") : "";
        if (c.ends) {
            // Six blanks, the 20 characters of the text and 36 blanks make a line of 62 characters
            // before the line end.
            EXPECT_EQ(log, "      Time Limit Exceeded!" + std::string(36, ' ') + "\r\n");
            EXPECT_NE(shown.find("Time Limit Exceeded!"), std::string::npos);
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

TEST_F(TimeLimits, Indicators)
{
    logon(12, 0, 12);
    at(12, 0);
    start_capture();
    host::show_time_left();
    EXPECT_EQ(end_capture(), "(12 left) ");

    // Only a count of 1 takes the singular; 0 takes the plural.
    struct Case {
        int n;
        const char* tail;
    } cases[] = {
        {1, ") minute!\r\n"},
        {3, ") minutes!\r\n"},
        {4, ") minutes!\r\n"},
        {0, ") minutes!\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        start_capture();
        host::warn_disconnect(static_cast<std::int16_t>(c.n));
        EXPECT_EQ(end_capture(), "Warning: Automatic disconnect in (" + std::to_string(c.n) + c.tail);
    }
}

TEST_F(TimeLimits, IndicatorColours)
{
    logon(12, 0, 12);
    at(12, 0);
    io::set_graphics_mode(true);
    // A value that equals no colour code, so the first bracket cannot pass for being in the
    // current colour already.
    io::last_color = "none";
    start_capture();
    host::show_time_left();
    std::string s = end_capture();
    io::set_graphics_mode(false);
    // Yellow bracket, red count, yellow bracket.
    EXPECT_EQ(s, "\x1B[1;33m(\x1B[1;31m12 left\x1B[1;33m) ") << s;
}

}  // namespace
}  // namespace hosttest
