// Where the caller is in the output: lines since the last prompt and keys
// read ahead of all input. The output layer counts the lines and the prompts
// reset them; the driver's Ctrl-K (cancel_output, serial.h) sets both.
#pragma once

#include <cstdint>

#include "support/short_str.h"

namespace io {

// Keys read ahead of all input (local keys taken during output, macros,
// the CR left by a cancel).
extern ShortStr<128> type_ahead;
// Lines since the last prompt: >= 2000 cancelled, -30000 non-stop,
// -10000 during the farewell.
extern std::int16_t line_count;

// Puts a key at the end of `type_ahead`; a key beyond 128 is dropped.
void add_type_ahead(char c);

}  // namespace io
