// The Vorlane visit from start to end, and the program's entry.
#pragma once

#include <cstdint>

#include "game/visit.h"
#include "support/short_str.h"

namespace game {

// The game's entry, run after the module start-ups; never returns (every
// way out goes through close_door).
[[noreturn]] void vorlane_main();

// Pads `text` on the left so it stands centred in `width` columns (cut to
// `width` first when longer). Nothing is added on the right.
void center_text(Text& text, std::int16_t width);

void show_title_screen();
// Offers the help file; sets `quit_game` when the caller declines to play.
void ask_for_help();
void show_results();
void show_closing_screen();

}  // namespace game
