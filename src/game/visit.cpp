/*
 * Defines the visit's shared state, with every count starting at zero.
 */
#include "game/visit.h"

namespace game {

std::int16_t games_left = 0;
std::int16_t games_played = 0;
std::int16_t games_won = 0;
Text answer;
bool quit_game = false;
bool game_won = false;
ShortStr<8> today;

}  // namespace game
