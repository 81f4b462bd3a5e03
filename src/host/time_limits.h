// The caller's time budget and the host's scheduled event. All figures live
// in pcb_sys, so what changes here goes back to the host. The figure itself
// is pure; the accounting step that may change it runs once per wait tick.
#pragma once

#include <cstdint>

namespace host {

// Second of the day of the last accounting step; start-up sets it.
extern std::int32_t accounting_time;
// The "Time limit reduced" notice is shown at most once per run.
extern bool event_notice_due;

std::int16_t minutes_used();
// The minutes the caller has left, from the records and the clock alone.
std::int16_t minutes_left();
// Minutes until the event (brought forward by event_margin); 9999 without one.
std::int16_t event_minutes_away();
// Cuts the time for a near event (and tells the caller once). within: does
// the event fall inside the time left; otherwise: has the set event time come.
bool check_event(bool within);
// The one way to give or take time (seconds, truncated to whole minutes);
// the event cut follows.
void adjust_time(std::int32_t seconds);
// The accounting step: the credit and the event cut with its notice, then
// accounting_time stamped.
void accounting_step();
// More than a minute has passed since the last accounting step.
bool accounting_due();
// Ends the visit when the time is up (run modes - and N, not in chat).
void check_time_limit();
// One tick of a wait: the accounting step when due, then the time limit.
void time_tick();
// minutes_remaining of PCBOARD.SYS from the clock now (every exit).
void stamp_minutes_remaining();
// "(12 left) " in yellow and red.
void show_time_left();
// "Warning: Automatic disconnect in (n) minute(s)!"
void warn_disconnect(std::int16_t minutes);

}  // namespace host
