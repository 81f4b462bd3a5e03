// The sysop's terminal: paints the video buffer with ncurses and turns the
// terminal's keys into BIOS key events.
//
// ncurses runs on /dev/tty through newterm, never on stdin/stdout, which may
// be the caller's line. Without a terminal (TAV_CONSOLE=none, or none there)
// the door is headless: the buffer still exists, and what goes to the sysop
// window is copied as text to stderr.
#pragma once

#include <string_view>

namespace pc {

// Whether stdin/stdout are the caller's line: TAV_COM1 and TAV_COM2 unset or
// "stdio" for the port in use, and the program not started with LOCAL as its
// last argument. `com` 1 or 2; 0 means "whichever port the door will use"
// (here: COM1's setting decides unless only COM2 names stdio).
bool stdio_is_caller_line(int com = 0);
// The start found that the visit has no caller line at all (a drop file
// naming a local visit): standard input is not the caller's, so a terminal
// there is the sysop's console, started now if it was left headless for that.
void terminal_no_caller_line();

enum class ConsoleMode { tty, none };
// TAV_CONSOLE: "tty" or "none"; unset: tty when there is a controlling
// terminal that is not the caller's line.
ConsoleMode console_mode();

// Opens the terminal when the mode is tty (idempotent); registers its restore
// with pc::at_shutdown. False when headless.
bool terminal_start();
// Leaves the terminal as it was found (also run on every way out).
void terminal_stop();
bool terminal_active();

// Paints the cells that changed and places the cursor. Cheap when nothing did.
void terminal_repaint();

// Hands the terminal over (shell): ncurses suspended, the terminal's own
// modes back; resume takes it again and repaints everything.
void terminal_suspend();
void terminal_resume();

// A line for the sysop (what window_console writes). Headless: its bytes go
// to stderr as UTF-8 glyphs; LF, TAB and BEL kept, CR, BS and NUL dropped.
void sysop_text_out(std::string_view bytes);
// A line of its own for the sysop's headless log: it starts on a fresh line
// even when a message before it was left open.
void sysop_line_out(std::string_view line);
// Writes the headless log's pending text (it is held between waits so a
// display costs few writes; the door's waits and its end flush it).
void flush_sysop_log();
// The console's bell (BEL through the standard output device): the
// terminal beeps at its next repaint; headless, a BEL goes to stderr with
// the sysop's lines.
void sysop_bell();
// Whether the copy to stderr is made (headless, or forced on for logs).
bool sysop_text_to_stderr();

// A line of the terminal's own, apart from the door's screen (a monitor's
// messages): on the row below the 25 when the terminal has one, else over
// row 25 until the next full repaint. UTF-8; empty clears it.
// With `cover` false the line is only shown where it covers nothing.
void terminal_note(std::string_view utf8, bool cover = true);

// Reads what the terminal has typed into the key buffer without waiting.
void terminal_read_keys();
// The terminal's input descriptor, or -1.
int terminal_fd();

}  // namespace pc
