// The Vorlane board: numbers 1 to 9, two dice, the rules of a turn and how
// they are drawn on the caller's ANSI screen.
#pragma once

#include <array>
#include <cstdint>

namespace game {

// struck[n] for the numbers 1..9 (index 0 unused).
extern std::array<bool, 10> struck;
extern std::uint16_t board_total;  // sum of the numbers not yet struck
extern std::uint16_t die1, die2;   // 1 to 6
extern std::uint16_t roll_left;    // part of the roll not yet struck
extern std::uint32_t random_seed;

enum class Die { first, second };

// Board picture (vorlane2.scr) and both die frames; nothing when the visit is ending.
void draw_board();
// Blanks the inside of both dice; nothing when the visit is ending.
void clear_dice();
// Seeds the generator from the clock and rolls both dice.
void roll_dice();
// Draws the pips of `value` on the given die.
void draw_die(Die which, std::uint16_t value);
// Strikes number n (1..9) and shades it on the board.
void mark_struck(int n);
// One turn: until the roll is used up, the game is won or quit, or the visit ends.
void play_turn();
// Redraws the whole board and reads a new `answer` (never "R" unless ending).
void redisplay_board();
// One step of the generator: 0 to n-1 (0 when n is 0).
std::uint16_t random_below(std::uint16_t n);

}  // namespace game
