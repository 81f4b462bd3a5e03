// Output layer: every character the caller sees goes through `disp`, which
// sends it to the line, the debug and printer echoes and the local screen,
// and looks once at the local keyboard so sysop keys act during long output.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/pacing.h"
#include "io/serial.h"
#include "support/short_str.h"

namespace io {

using ColorText = ShortStr<8>;
using ColorCode = ShortStr<20>;

// SGR parameter texts; entry 0 becomes the host's default colour when
// PCBOARD.DAT is read, entry 8 stays "0".
extern ColorText color_table[9];
// Last colour code handed out ("none" at start, matching no code).
extern ColorText last_color;
// The caller takes ANSI codes (PCBOARD.SYS graphics 'Y', or a LOCAL start
// with local graphics).
extern const bool& graphics_mode;
// What start-up learns of the caller's terminal and the host's colour, and
// the caller's answer to the graphics question.
void set_graphics_mode(bool on);
void set_default_color(const ColorText& code);
// Echoes of all caller output: to the printer, and to the debug file while
// it is open (the host keeps the file and says when it is).
extern const bool& printer_echo;
extern const bool& debug_echo;
void set_printer_echo(bool on);
void set_debug_echo(bool on);
// The sysop's switch of an echo: counted, so that a prompt holding the
// echoes off while it waits (`EchoesHeld`) keeps what the sysop set meanwhile.
void switch_printer_echo();
void count_debug_echo_switch();
// The printer's echo off from here to the end of the scope, the debug
// file's from `hold_debug` on; then each as it was, unless switched meanwhile.
class EchoesHeld {
public:
    EchoesHeld();
    void hold_debug();
    ~EchoesHeld();
    EchoesHeld(const EchoesHeld&) = delete;
    EchoesHeld& operator=(const EchoesHeld&) = delete;

private:
    bool printer_, debug_;
    unsigned printer_switched_, debug_switched_;
};

// Colours, the line count, type-ahead and the echo flags as at start (part
// of reset_io).
void reset_output();

void disp(std::string_view text);
// disp for a text no sysop key can reach while it goes out (the caller's
// own local, at most 255 characters): sent where it lies, not copied.
void disp_unshared(std::string_view text);
void disp_char(char c);
void displn(std::string_view text);
// CR LF, counts the line, checks the carrier.
void newline();
void bell();
void spaces(std::uint8_t n);
void space();
// Clears the caller's current line and resets the colour.
void erase_line(std::uint8_t n);
// ESC[row;colf
void position(std::uint8_t x, std::uint8_t y);
void clear_screen();
void clear_eol();

// The colour code for an index 0..8, or the empty text without graphics or
// when it repeats the last code handed out. A prefix asked for must be sent.
ColorCode color_code(int index);
ColorCode red();
ColorCode green();
ColorCode yellow();
ColorCode magenta();
ColorCode cyan();
ColorCode white();
ColorCode default_color();

void disp_red(std::string_view text);
void disp_green(std::string_view text);
void disp_yellow(std::string_view text);
void disp_magenta(std::string_view text);
void disp_cyan(std::string_view text);
void disp_white(std::string_view text);
// The host's default colour.
void disp_reset_color();

// The line count starts over at `lines`: 0 at a screen clear, 1 after the
// shell's, -10000 for the farewell (which never asks More).
void restart_line_count(std::int16_t lines);
// What Ctrl-K does to the prompt that waits, with what went out kept:
// listings stop at their next More check and the prompt gets an Enter.
void end_waiting_prompt();
// The caller's colour is unknown (a file sent codes of its own): the next
// colour asked for is sent.
void forget_color();
// The caller's colour taken to be `code` (text rendered for later showing
// starts from the colour it will be shown after).
void assume_color(const ColorText& code);

// A line for the caller log through the host, shown to the caller too when
// `show`; without a host, only shown.
void log_message(std::string_view text, bool show);
// Carrier-loss check with a 2-second grace; ends the visit.
void check_carrier();

}  // namespace io
