// The DOS standard output device with an ANSI console driver: bytes written
// to handle 1 are interpreted like ANSI.SYS and land in the video buffer.
//
// Understood: ESC[r;cH and ESC[r;cf, ESC[nA/B/C/D, ESC[2J (clear, home),
// ESC[K, ESC[...m (0 reset, 1 bold, 5 blink, 7 reverse, 8 hidden, 30-37,
// 40-47), ESC[s / ESC[u, ESC[6n (answered into the reply queue), ESC[=nh /
// ESC[=nl (mode, ignored); CR, LF, BS, BEL, TAB as the DOS console does; line
// wrap at column 80 and scrolling of the whole screen. Anything else that
// starts with ESC is swallowed up to its final byte, never shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Int 21h function 40h on handle 1 (and 2): the whole of the caller's local copy goes here.
void stdout_write(std::string_view bytes);
// Int 21h function 02h.
void stdout_char(std::uint8_t ch);

// The driver's state (tests and the local screen may look).
std::uint8_t ansi_attr();  // attribute for the next character
void ansi_reset();         // attribute 7, no sequence in progress, nothing saved
// Answers the driver owes (cursor position reports); taken, not sent anywhere.
std::string ansi_take_replies();
// Number of BEL characters seen (the sysop terminal sounds them).
unsigned ansi_bell_count();

}  // namespace pc
