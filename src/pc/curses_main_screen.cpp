// ncurses switches to the terminal's alternate screen where the terminal has
// one (xterm's smcup), and leaving it brings back what was there before: the
// door's last screen would vanish when it ends, and the closing screen would
// never be seen. On the PC it stays, so the switch is undone at once and the
// capabilities are blanked, so that neither endwin nor a return from the
// shell makes it again.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>

#include "pc/curses_main_screen.h"

namespace pc {

namespace {

int leave_fd = -1;

int put_leave(SCREEN*, int c)
{
    char b = static_cast<char>(c);
    return ::write(leave_fd, &b, 1) == 1 ? c : EOF;
}

}  // namespace

void curses_stay_on_main_screen(SCREEN* screen, int fd)
{
    // The capability strings are blanked where the library reads them
    // (tigetstr's view; the term.h macros may name a copy it does not use).
    char* enter = tigetstr(const_cast<char*>("smcup"));
    char* leave = tigetstr(const_cast<char*>("rmcup"));
    bool has_enter = enter && enter != reinterpret_cast<char*>(-1) && *enter;
    bool has_leave = leave && leave != reinterpret_cast<char*>(-1) && *leave;
    // Straight to the terminal (putp would go to stdout, which may be the
    // caller's line), once curses has written out the switch it queued; the
    // next refresh then clears the main screen.
    if (has_enter && has_leave) {
        refresh();
        leave_fd = fd;
        tputs_sp(screen, leave, 1, put_leave);
        // Leaving puts back the cursor of the main screen, but curses still
        // holds it at the top, where its clear left it; on a terminal that
        // cannot clear in colour it then paints the first row wherever the
        // cursor really is, so the cursor is sent where curses thinks it is.
        char* home = tigetstr(const_cast<char*>("home"));
        if (!home || home == reinterpret_cast<char*>(-1) || !*home)
            home = tiparm(tigetstr(const_cast<char*>("cup")), 0, 0);
        if (home) tputs_sp(screen, home, 1, put_leave);
        clearok(curscr, TRUE);
    }
    if (has_enter) *enter = '\0';
    if (has_leave) *leave = '\0';
}

}  // namespace pc
