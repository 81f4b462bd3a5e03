// Where the visit stands, apart from the flow so that the board, the
// statistics and the settings read it without including the flow.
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

}  // namespace game
