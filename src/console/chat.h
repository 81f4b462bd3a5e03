// Sysop chat (F10): both sides type, both screens show it, in two colours by
// who typed, with a simple word wrap. Only the sysop's ESC ends it (or the
// end of the visit).
#pragma once

#include <string>

namespace console {

// The display file shown as chat starts, and whether a missing one is
// replaced by the kit's own line (doors on the library; Vorlane ships its
// TAVCHAT and shows nothing without it).
extern std::string chat_banner_file;
extern bool chat_banner_builtin;

// Runs chat to its end. The caller afterwards does redo_prompt.
void sysop_chat();

}  // namespace console
