// The sysop's terminal sits above the keyboard buffer, the time slice and
// the ANSI console: it pushes keys into the one and paints what the others
// leave. Their calls up to it go through these entries, so that none of them
// includes the terminal; sysop_terminal.cpp defines the table.
#pragma once

namespace pc {

struct TerminalLink {
    void (*read_keys)();  // keys typed at the terminal into the key buffer
    void (*repaint)();    // paint what changed, before the door waits
    int (*fd)();          // the terminal's input descriptor, or -1
    void (*bell)();       // a BEL through the console (headless: to stderr)
    void (*flush_log)();  // the headless log's pending text to stderr
};
extern TerminalLink terminal_link;

}  // namespace pc
