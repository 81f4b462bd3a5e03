// The sysop's function keys, Alt keys, arrows and Shift-F macros, and the
// sysop's shell. Reached from the output layer and the key wait whenever the
// local keyboard delivers an extended key.
#pragma once

#include <cstdint>

namespace console {

// Called right after local_read_key returned 0: reads the scan code and
// hands it to sysop_key.
void read_sysop_key();
// Performs the key's action, then redraws the status rows (Home, PgUp and
// PgDn choose the view; everything else the normal view).
void sysop_key(std::uint8_t scan);
// F5: the command interpreter on the sysop's terminal, then back to the
// door's home directory. The caller's keys meanwhile stay queued.
void sysop_shell();
// Alt-I: switches input from a file off, or asks for a file name (typed at
// the local keyboard only) and switches it on.
void input_file_key();

}  // namespace console
