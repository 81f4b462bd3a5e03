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
}  // namespace line_signal_flags
inline bool hangup_signalled() { return line_signal_flags::got_hup || line_signal_flags::got_term; }
// Marks the line gone (transports call it on EOF/EIO/POLLHUP; tests).
void note_line_gone();
// Back to the start state (tests; part of reset_line_state).
void reset_line_signals();

}  // namespace pc
