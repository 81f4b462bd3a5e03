// The console's part of io's hook tables: sysop keys, the status redraw
// and the activity code. Start-up installs it.
#pragma once

namespace console {

void install_io_hooks();

}  // namespace console
