#include "pc/line_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "pc/handed_fd.h"
#include "pc/slice.h"

namespace pc {

namespace {

using line_signal_flags::got_hup;
using line_signal_flags::got_term;
bool seen_gone = false;
bool signals_installed = false;

// The signal also writes a byte here, and the slice's poll watches it: a
// wait that would be restarted after the signal (as some clock wrappers do
// with poll) still ends at once.
int wake_pipe[2] = {-1, -1};

void on_line_signal(int sig)
{
    if (sig == SIGTERM) got_term = 1;
    got_hup = 1;
    line_signal_flags::count_event();
    if (wake_pipe[1] >= 0) {
        int saved = errno;
        char b = 1;
        ssize_t r = ::write(wake_pipe[1], &b, 1);
        (void)r;
        errno = saved;
    }
}

void drain_wake_pipe()
{
    // Read only when the wait saw a byte: a signal is rare, a slice is not.
    // One that comes after the wait is drained at the next, which it wakes.
    short ev = 0;
    if (wait_saw(wake_pipe[0], POLLIN, &ev) && !(ev & POLLIN)) return;
    char buf[64];
    while (wake_pipe[0] >= 0 && ::read(wake_pipe[0], buf, sizeof buf) > 0) {}
}

}  // namespace

void install_line_signals()
{
    if (signals_installed) return;
    signals_installed = true;
    if (::pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) == 0) {
        wake_pipe[0] = keep_high(wake_pipe[0]);
        wake_pipe[1] = keep_high(wake_pipe[1]);
        add_wait_fd(wake_pipe[0], POLLIN);
        add_slice_hook(drain_wake_pipe);
    } else {
        wake_pipe[0] = wake_pipe[1] = -1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_line_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked wait ends at once
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A caller gone mid-write shows as EPIPE, handled as a hang-up.
    std::signal(SIGPIPE, SIG_IGN);
}

bool line_gone() { return seen_gone || hangup_signalled(); }
bool finish_now() { return got_term; }
void note_line_gone()
{
    seen_gone = true;
    line_signal_flags::count_event();
}

void reset_line_signals()
{
    got_hup = 0;
    got_term = 0;
    seen_gone = false;
    line_signal_flags::count_event();
}

}  // namespace pc
