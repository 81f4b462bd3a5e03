#include "pc/line_signals.h"

#include <csignal>

namespace pc {

namespace {

volatile std::sig_atomic_t got_hup = 0;
volatile std::sig_atomic_t got_term = 0;
bool seen_gone = false;
bool signals_installed = false;

void on_line_signal(int sig)
{
    if (sig == SIGTERM) got_term = 1;
    got_hup = 1;
}

}  // namespace

void install_line_signals()
{
    if (signals_installed) return;
    signals_installed = true;
    struct sigaction sa{};
    sa.sa_handler = on_line_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked wait ends at once
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A caller gone mid-write shows as EPIPE, handled as a hang-up.
    std::signal(SIGPIPE, SIG_IGN);
}

bool hangup_signalled() { return got_hup || got_term; }
bool line_gone() { return seen_gone || hangup_signalled(); }
bool finish_now() { return got_term; }
void note_line_gone() { seen_gone = true; }

void reset_line_signals()
{
    got_hup = 0;
    got_term = 0;
    seen_gone = false;
}

}  // namespace pc
