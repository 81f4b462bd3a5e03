// The local console at the lowest level: the PC's text screen and keyboard.
//
// Two channels reach the screen:
//  - window_console writes glyphs through the video service with the current
//    attribute, inside the scrolling window (rows 1..window_bottom); it is
//    for the sysop only and never reaches the caller;
//  - stdout_console writes through DOS standard output, so ANSI codes in the
//    local copy of the caller's output are rendered by the console driver.
// Both move the one hardware cursor; window_console reads it back at the
// start of every write, so the two can be mixed.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/video.h"
#include "support/dos_file.h"

namespace screen {

struct LocalScreen {
    std::uint8_t window_bottom = 25;  // last row of the scrolling window
    std::uint8_t text_attr = 7;       // attribute for glyphs and blanks
    std::uint8_t pending_scan = 0;    // scan code of an extended key not yet read
};
extern LocalScreen local_screen;

// True while the status rows occupy rows 24 and 25 (the output layer keeps the
// caller's local copy out of them; the status display sets it).
extern bool status_shown;

// Text attributes.
inline constexpr std::uint8_t attr_value_start = 7;      // light grey on black
inline constexpr std::uint8_t attr_value_normal = 15;    // bright white on black
inline constexpr std::uint8_t attr_value_reverse = 112;  // black on light grey
inline constexpr std::uint8_t attr_value_blink = 240;    // reverse with blink

// The program's standard text output (sysop-only). write/writeln; a writeln
// adds CR LF. In headless mode every line also goes to stderr as plain text.
extern support::TextFile window_console;
// The local copy of the caller's output, through the standard output device.
extern support::TextFile stdout_console;

// An LF through window_console for the local copy of the caller's output:
// it moves or scrolls like any LF there, but is not copied to the headless
// sysop log (one blank log line per caller line would bury the messages).
void local_line_feed();
// `count` rub-outs ("\b \b") through window_console: without the local copy
// an escape sequence sent to the caller is wiped off the sysop's screen.
// The headless sysop log gets a blank for each, as it always has.
void local_rub_out(int count);

// Cursor of page 0, 1-based; no range is enforced. Inline: every piece of
// output asks where the cursor is.
void local_goto(std::uint8_t col, std::uint8_t row);
inline std::uint8_t local_col() { return static_cast<std::uint8_t>(pc::video_cursor_col() + 1); }
inline std::uint8_t local_row() { return static_cast<std::uint8_t>(pc::video_cursor_row() + 1); }

// All 25 rows blanked with text_attr (whatever the window), cursor to 1,1.
void local_clear_screen();
// Blanks from the cursor to column 80; the cursor stays.
void local_clear_eol();
// Rows 2..window_bottom up one; row window_bottom blanked; rows below untouched.
void local_scroll_up();

void set_window_full();
void set_window_bottom(std::uint8_t row);

void attr_normal();
void attr_reverse();
void attr_blink();

// True when a scan code is pending or the keyboard has a keystroke waiting.
bool local_key_waiting();
// Next byte of local keyboard input; an extended key reads as 0 and then its
// scan code. Waits for a keystroke.
std::uint8_t local_read_key();

// The driver's state back to what start-up leaves: full window, attribute 7,
// no scan code pending, no status rows. The channels and the terminal stay.
void reset_screen();

// Start-up of the driver; runs before any other part of the program.
// Safe to call again (tests do).
void local_screen_start();

}  // namespace screen
