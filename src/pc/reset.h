// The machine back to its power-on state in one call (tests, and a second
// visit run in the same process): both serial ports without their lines,
// the line signals, the key buffer, the video buffer and the ANSI
// console. The clock is left alone: tests set the one they need.
#pragma once

namespace pc {

void reset_pc();

}  // namespace pc
