// The io layer's state back to what start-up expects: colours, texts and
// flags, the key wait and the visit's end, the answers, the input file
// closed, the host's configuration cleared. The serial port and the hook
// tables are wiring and stay.
#pragma once

namespace io {

void reset_io();

}  // namespace io
