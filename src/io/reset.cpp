/*
 * Chains the layers' own resets, then clears two serial settings directly; `com` is not assigned
 * here.
 */
#include "io/reset.h"

#include "io/display_files.h"
#include "io/hooks.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"

namespace io {

void reset_io()
{
    reset_output();
    reset_input();
    reset_display_files();
    strip_high_bit = false;
    host_config = HostConfig{};
}

}  // namespace io
