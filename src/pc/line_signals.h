// The signals that end the caller's line, as every line side and the exit
// path see them.
#pragma once

#include <csignal>

namespace pc {

// Hang-up and termination. SIGHUP drops the carrier of every line; SIGTERM
// does too and also asks the exit path to skip any wait that only serves the
// line (draining, the pause before DTR drops).
void install_line_signals();
// The caller's line is gone: hang-up seen on the descriptor, SIGHUP or SIGTERM.
bool line_gone();
// SIGTERM: finish now.
bool finish_now();
// SIGHUP or SIGTERM has come (what a line's DCD follows); asked at every
// MSR read, so kept inline.
namespace line_signal_flags {
inline volatile std::sig_atomic_t got_hup = 0;
inline volatile std::sig_atomic_t got_term = 0;
// Counts what can drop a line's carrier: these signals, lines found gone or hung up.
inline volatile std::sig_atomic_t events = 0;
inline void count_event() { events = (events + 1) & 0x3FFFFFFF; }
}  // namespace line_signal_flags
inline bool hangup_signalled() { return line_signal_flags::got_hup || line_signal_flags::got_term; }
// What line_signal_flags::events last said, for a cache keyed on it.
inline int line_events() { return line_signal_flags::events; }
// Marks the line gone (transports call it on EOF/EIO/POLLHUP; tests).
void note_line_gone();
// Back to the start state (tests; part of reset_line_state).
void reset_line_signals();

}  // namespace pc
