// Sysop chat (F10): both sides type, both screens show it, in two colours by
// who typed, with a simple word wrap. Only the sysop's ESC ends it (or the
// end of the visit).
#pragma once

namespace console {

// Runs chat to its end. The caller afterwards does redo_prompt.
void sysop_chat();

}  // namespace console
