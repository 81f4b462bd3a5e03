// The node's monitor: what the door shows a sysop's `tavmon` (the local
// screen with its status rows, exactly as the console holds it) and where
// its keys go (the local keyboard, as if typed at the console).
#pragma once

#include <string>

#include "pc/keyboard.h"

namespace console {

// Opens the node's monitor socket once the node is known (start-up). A
// socket that cannot be had is said on the sysop's console; the door runs
// on without it.
void monitor_start();

// A key from the monitor that holds the keyboard: into the local keyboard,
// except what only the console itself can do. Returns the line the monitor
// shows instead, or an empty text.
std::string monitor_key(pc::KeyEvent k);

}  // namespace console
