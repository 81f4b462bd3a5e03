// The one ordinary way out of the door: hands the call back to the host and
// ends with exit code 0. After a visit that must end now (time, inactivity,
// carrier, sysop disconnect) the door logs the caller off itself first.
#pragma once

namespace door {

// Set when the farewell has moved EVENT.SYS to EVENT.BAT; close_door then
// takes the modem off-hook.
extern bool event_ran;

// Writes the USERS record and (remote) PCBOARD.SYS back, releases the line
// and ends the program with exit code 0. Never returns.
[[noreturn]] void close_door();

// The farewell of a visit that must end: time bookkeeping in the USERS record,
// farewell file, "Minutes Used: ", caller-log lines, the scheduled event's
// batch file, exit_state := -77.
void log_off();
// Drains the output, waits 5 s when the caller's speed differs from the
// port's, drops DTR. The waits are skipped when the line is already gone.
void hang_up();
// Sends the host's off-hook command to the modem (nothing for a local caller).
void go_off_hook();

}  // namespace door
