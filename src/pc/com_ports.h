// The machine's two serial ports, COM1 (index 0) and COM2 (index 1), as the
// lines they are connected to. On first use a port builds its line from
// TAV_COM1/TAV_COM2 (or what the start-up set); a port whose line cannot be
// built stays without one and keeps the reason in `line_error`. The time
// slice reads what the lines have and writes out what they batched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pc/line.h"

namespace pc {

namespace port_detail {
extern Line* line_of[2];
extern bool built[2];
extern std::uint64_t asked;
Line* build_line(int index);
}  // namespace port_detail

// The port's line, built on first use; null when it could not be built.
// Inline: the driver asks for it at every text.
inline Line* com_line(int index)
{
    const int i = index == 1 ? 1 : 0;
    if (!port_detail::built[i]) [[unlikely]]
        return port_detail::build_line(i);
    return port_detail::line_of[i];
}
// Connects a line explicitly (tests and tools); skips the setting.
void attach_line(int index, std::unique_ptr<Line> line);
// Why the line of a port could not be built ("" when it could).
const std::string& line_error(int index);

// What the port's line found out before the first screen (Line::settle).
struct LineFacts {
    std::string report;      // one line for the debug echo; empty when nothing to say
    int rows = 0, cols = 0;  // the caller's window; 0 while unknown
    bool utf8 = false;       // the caller's terminal takes UTF-8
};
LineFacts settle_line(int index);
// Lets the caller read a notice: `ms` of real time, the line kept serviced;
// ends early when the carrier goes.
void pause_line(int index, int ms);

// How many times the lines have been asked for input by the time slice
// (or a pause): a driver counting what it sent since it last asked starts
// again after each.
inline std::uint64_t lines_asked() { return port_detail::asked; }

// After bytes were sent: keeps the slice's poll on what the lines wait for
// (their output, their input), so a waiting door sleeps.
void watch_output();
// Writes out what the lines have batched, without waiting.
void flush_lines();
// Writes out batched output, waiting up to `max_ms` for a slow far end
// (before a hang-up and at shutdown, so the last words reach the caller).
void drain_lines(int max_ms);

// Both ports without a line, and not built from the settings again (tests;
// part of reset_pc).
void reset_ports();

}  // namespace pc
