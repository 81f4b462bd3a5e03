// The visit's end, and work that must not run inside itself.
//
// The visit ends through `end_visit` alone, which records why; every layer
// reads `visit_ending` and `end_reason` and none writes them. The sysop keys
// run inside every output and key wait, and what they start (chat, prompts,
// the time check's messages) writes output and waits for keys again, so the
// few pieces of work that must not nest ask `Reentry`, the one guard.
#pragma once

#include <cstdint>

namespace io {

enum class EndReason : std::uint8_t {
    none = 0,          // still running
    normal,            // the ordinary close
    carrier_lost,      // the caller hung up (or the local terminal went)
    time_limit,        // no minutes left
    inactivity,        // the keyboard time limit ran out
    sysop_disconnect,  // the sysop's disconnect key
    fatal,             // the fatal path; overrides what came before
};

// The visit must end: polled by every wait and prompt, never cleared.
extern const bool& visit_ending;
// The visit must end now, for `why`. The first reason given stands.
void end_visit(EndReason why);
// How the program leaves when the visit itself was not ended: `normal` from
// the ordinary close (kept only when nothing came before), `fatal` from the
// fatal path (always kept). Neither makes the waits return.
void note_exit(EndReason why);
EndReason end_reason();

// Work that is never run again from inside itself.
enum class Nested : std::uint8_t {
    carrier_check,  // its message writes output, which checks the carrier
    chat,           // F10 inside chat
    time_check,     // its message writes output, which runs the time check
    fatal_report,   // a failure while the fatal path reports one
    count_,
};

// While alive and `entered()`, the work is running; when it was running
// already, `entered()` is false and the caller does nothing.
class Reentry {
public:
    explicit Reentry(Nested what);
    ~Reentry();
    Reentry(const Reentry&) = delete;
    Reentry& operator=(const Reentry&) = delete;
    bool entered() const { return entered_; }

private:
    Nested what_;
    bool entered_;
};
// The work is running now.
bool running(Nested what);
// Chat is running: it suspends the time limit and keeps the key wait from
// timing the caller out.
extern const bool& in_chat;

// Not ending, no reason, nothing running (part of reset_io).
void reset_visit();

}  // namespace io
