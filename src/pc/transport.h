// The line side of a UART: where the chip's bytes really go.
//
// A `Line` is what hangs off the chip's pins: it takes transmitted bytes
// (batched, so one byte is not one system call), holds received bytes until
// the chip takes them, and reports DCD and CTS. `make_line` builds one from a
// setting string (TAV_COM1 / TAV_COM2):
//   stdio               the caller on stdin/stdout (pty, pipe or socket)
//   fd:N                an inherited descriptor
//   telnet:fd:N         telnet on an inherited socket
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

// Builds the line for a setting; `com_index` 0 is COM1, 1 COM2 (used in
// messages). Failures (bad setting, bind or open errors) throw
// std::runtime_error with a message for the sysop.
std::unique_ptr<Line> make_line(std::string_view setting, int com_index);

// The setting for COM1 (0) or COM2 (1): TAV_COM1 / TAV_COM2, "stdio" when unset.
std::string line_setting(int com_index);
// True when that setting puts the caller on stdin/stdout.
bool line_is_stdio(int com_index);

}  // namespace pc
