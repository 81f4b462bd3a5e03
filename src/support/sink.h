// Where support's messages for the sysop go, and what must be let go before
// support ends the program (out of memory). The local screen sets the line
// at its start-up and start-up sets the release, so support reaches neither.
#pragma once

#include <string_view>

namespace support {

struct Sink {
    // A line for the sysop only (DOS error lines, heap warnings); unset:
    // straight to the sysop terminal's text copy (stderr when headless).
    void (*line)(std::string_view text) = nullptr;
    // Runs before an out-of-memory exit: the serial port is released first.
    void (*release)() = nullptr;
};
extern Sink sink;

void sysop_line(std::string_view text);

}  // namespace support
