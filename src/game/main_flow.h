// The Vorlane visit from start to end, and the program's entry.
#pragma once

#include <cstdint>

#include "support/short_str.h"

namespace game {

extern std::int16_t games_left;    // games still allowed in this visit
extern std::int16_t games_played;  // games finished in this visit, won or quit
extern std::int16_t games_won;     // games won in this visit
extern Text answer;                // the caller's last answer
extern bool quit_game;             // the current game was quit, or play was declined
extern bool game_won;              // every number of the current game is struck
extern ShortStr<8> today;          // MM-DD-YY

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
