#include "host/time_limits.h"

#include "support/run_flags.h"
#include "host/caller_log.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "io/input.h"
#include "io/output.h"
#include "pc/clock.h"
#include "support/utils.h"

namespace host {

std::int32_t accounting_time = 0;
bool event_notice_due = true;

namespace {

constexpr int minutes_per_day = 1440;
constexpr std::int32_t seconds_per_day = 86400;

// "HH:MM" part: leading blanks allowed, anything else reads as 0.
int event_part(std::string_view t, std::size_t pos)
{
    return t.size() > pos ? number_value(t.substr(pos, 2)) : 0;
}

// The event cut: when the event falls inside the caller's time, time_allowed
// loses what lies beyond it, and the caller is told once per run.
void cut_for_event()
{
    if (!pcb_config.event_active || pcb_config.event_no_cut) return;
    if (event_minutes_away() >= minutes_left()) return;
    if (event_notice_due) {
        // Off before the output: a sysop key taken during it may cut again.
        event_notice_due = false;
        io::newline();
        io::displn(Text("Time limit reduced because an event is scheduled in ") +
                   support::int_text(event_minutes_away()).view() + " minutes.");
    }
    // Each figure is read afresh: the notice may have taken a while.
    pcb_sys.time_allowed = pcb_sys.time_allowed + event_minutes_away() - minutes_left();
}

}  // namespace

namespace {

std::int16_t minutes_used_at(int now)
{
    if (now < pcb_sys.logon_minute) now += minutes_per_day;
    return static_cast<std::int16_t>(now - pcb_sys.logon_minute);
}

std::int16_t minutes_left_at(int now)
{
    int left = pcb_sys.time_allowed - minutes_used_at(now) + pcb_sys.conference_time +
               pcb_sys.credit_minutes + pcb_sys.time_adjust;
    return static_cast<std::int16_t>(left);
}

bool accounting_due_at(std::int32_t now)
{
    std::int32_t d = now - accounting_time;
    if (d < 0) d += seconds_per_day;  // midnight passed since the last step
    return d > 60;
}

void check_time_limit_at(int now)
{
    // What the message writes may come back here.
    io::Reentry guard(io::Nested::time_check);
    if (!guard.entered()) return;
    if ((run::run_mode == '-' || run::run_mode == 'N') && !io::in_chat && minutes_left_at(now) <= 0 &&
        !io::visit_ending) {
        io::end_visit(io::EndReason::time_limit);
        io::newline();
        log_message("Time Limit Exceeded!", true);
    }
}

}  // namespace

std::int16_t minutes_used() { return minutes_used_at(support::minutes_of_day()); }

std::int16_t minutes_left() { return minutes_left_at(support::minutes_of_day()); }

std::int16_t event_minutes_away()
{
    if (!pcb_config.event_active) return 9999;
    int now = support::minutes_of_day();
    std::string_view t = pcb_config.event_time.view();
    int ev = event_part(t, 0) * 60 + event_part(t, 3);
    if (ev < pcb_sys.logon_minute) ev += minutes_per_day;
    if (now < pcb_sys.logon_minute) now += minutes_per_day;
    return static_cast<std::int16_t>(ev - (now + pcb_config.event_margin));
}

bool check_event(bool within)
{
    if (!pcb_config.event_active) return false;
    cut_for_event();
    if (within) return minutes_left() >= event_minutes_away();
    return event_minutes_away() + pcb_config.event_margin < 1;
}

void adjust_time(std::int32_t seconds)
{
    pcb_sys.credit_minutes += static_cast<int>(seconds / 60);
    cut_for_event();
}

void accounting_step()
{
    adjust_time(0);
    accounting_time = support::seconds_of_day();
}

bool accounting_due() { return accounting_due_at(support::seconds_of_day()); }

void check_time_limit() { check_time_limit_at(support::minutes_of_day()); }

void time_tick()
{
    // Every line of a display comes here: one reading of the clock serves
    // both checks, unless the accounting step ran between them (it may
    // write to the caller, and the time moves on meanwhile).
    const std::int32_t now = pc::time_of_day_seconds();
    if (accounting_due_at(now)) {
        accounting_step();
        check_time_limit();
        return;
    }
    check_time_limit_at(now / 60);
}

void stamp_minutes_remaining() { pcb_sys.minutes_remaining = minutes_left(); }

void show_time_left()
{
    io::disp_yellow("(");
    io::disp_red(Text(support::int_text(minutes_left()).view()) + " left");
    io::disp_yellow(") ");
}

void warn_disconnect(std::int16_t minutes)
{
    io::disp_red("Warning: Automatic disconnect in (");
    io::disp_green(support::int_text(minutes).view());
    io::disp_red(") minute");
    io::displn(minutes == 1 ? "!" : "s!");
}

}  // namespace host
