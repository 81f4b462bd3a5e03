// The caller's line: where the driver's bytes really go.
//
// A `Line` (line.h) takes the bytes sent (batched, so one byte is not one
// system call), holds received bytes until the driver takes them, and
// reports DCD and CTS. `make_line` builds one from a
// setting string (TAV_COM1 / TAV_COM2):
//   stdio               the caller on stdin/stdout (pty, pipe or socket)
//   fd:N                an inherited descriptor
//   telnet:fd:N         telnet on an inherited socket
//   serial:fd:N         an inherited serial port (a tty: modem lines read)
//   listen:PORT         wait for one caller on a TCP port, raw
//   telnet:listen:PORT  the same, speaking telnet
//   /dev/...            a real serial device
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "pc/line.h"
#include "pc/line_signals.h"

namespace pc {

// The caller's character set on a line. `cp437` passes the door's bytes as
// they are; `utf8` turns the glyph bytes (127-255) into UTF-8 on the way out
// and typed UTF-8 into CP437 on the way in; `automatic` finds out which of
// the two the caller's terminal speaks before the first screen.
enum class Charset { cp437, utf8, automatic };

// What a port's charset setting asks for: TAV_CHARSET1 / TAV_CHARSET2 for the
// port, else TAV_CHARSET, else the start's default. `given` is false when
// neither variable is set. An unknown value throws std::runtime_error.
struct CharsetSetting {
    Charset charset = Charset::cp437;
    bool given = false;
};
CharsetSetting charset_setting(int com_index);
// The start's default alone (what a bad setting falls back to).
CharsetSetting charset_setting_default();
// The default when no setting is given: cp437 on a PCBoard start, automatic
// on a drop-file start (start-up sets it before the port is opened).
void set_default_charset(Charset c);
// Whether the host says the caller's terminal takes ANSI codes (unset: yes).
// Without, `automatic` is CP437 at once: no position probe is sent.
void set_caller_ansi(bool ansi);
const char* charset_name(Charset c);

// How the caller's terminal takes the screen codes. The door writes for a
// PC's ANSI driver; a VT-style terminal (xterm, PuTTY, a browser's) differs
// where it matters to a caller: CAN shows nothing instead of an up arrow,
// ESC[2J leaves the cursor where it was, and an attribute reset gives the
// terminal's own colours instead of light grey on black. `vt` renders the
// PC's meaning on such a terminal; `pc` sends the door's codes as they are;
// `by_charset` is `vt` where the line speaks UTF-8 (only VT-style terminals
// do) and `pc` on CP437 (the ANSI-BBS terminals, which behave as a PC).
enum class Terminal { by_charset, pc, vt };
// TAV_TERMINAL1 / TAV_TERMINAL2 for the port, else TAV_TERMINAL; unset:
// by_charset. An unknown value throws std::runtime_error.
Terminal terminal_setting(int com_index);

// Wraps a line with the character set; `telnet` says the inner line speaks
// telnet (then the terminal type is asked as well). With `cp437`, no
// setting given and no `vt` terminal, make_line does not wrap at all.
std::unique_ptr<Line> make_charset_line(std::unique_ptr<Line> inner, Charset c, bool telnet,
                                        Terminal t = Terminal::by_charset);

// Builds the line for a setting; `com_index` 0 is COM1, 1 COM2 (used in
// messages). Failures (bad setting, bind or open errors) throw
// std::runtime_error with a message for the sysop.
std::unique_ptr<Line> make_line(std::string_view setting, int com_index);

// The setting for COM1 (0) or COM2 (1): the override when one is set, else
// TAV_COM1 / TAV_COM2, "stdio" when unset.
std::string line_setting(int com_index);
// Where that setting came from, for the sysop's messages ("TAV_COM1=fd:3").
std::string line_source(int com_index);
// A start-up that names the caller's line itself (a drop file) sets it here,
// before the port is first used; `source` says where it came from.
void set_line_override(int com_index, std::string setting, std::string source);
// Sets TCP_NODELAY when the descriptor is a TCP socket: a door's screens are
// answers to keys, and Nagle's wait for the caller's delayed ACK adds about
// 40 ms to each.
void set_no_delay(int fd);
// True when `number` is the decimal number of an open descriptor that is a terminal.
bool descriptor_is_terminal(std::string_view number);
// True when that setting puts the caller on stdin/stdout.
bool line_is_stdio(int com_index);

// Back to the start state: the line signals and any setting given by the
// start (tests).
void reset_line_state();

}  // namespace pc
