// The board, the dice and the rules of a turn.
#include "game/board.h"

#include <string>

#include "game/visit.h"
#include "io/display_files.h"
#include "io/input.h"
#include "io/output.h"
#include "pc/clock.h"
#include "support/utils.h"

namespace game {

// These globals hold one game's state for the drawing and rule functions below. play_one_game
// clears struck and resets board_total for each game, then roll_dice and play_turn alternate until
// the game is won, quit or cut off by the end of the visit.
std::array<bool, 10> struck{};
std::uint16_t board_total = 45;
std::uint16_t die1 = 0, die2 = 0;
std::uint16_t roll_left = 0;
std::uint32_t random_seed = 0;

namespace {

constexpr char block = static_cast<char>(219);
constexpr char shade = static_cast<char>(176);

// Columns of the shading over the numbers 1 to 9 (index 0 unused).
constexpr std::array<int, 10> shade_column{0, 7, 16, 24, 32, 40, 48, 56, 64, 72};

constexpr const char* hint_text = "You lose if you can't make a move or clear all the numbers";

void put(int col, int row, std::string_view text)
{
    io::position(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row));
    io::disp(text);
}

// Clearing to the end of the line removes the old value, so "Left 7" leaves no digit of "Left 12"
// behind. The second die frame ends at column 57, so it is not touched.
void show_left()
{
    io::position(68, 13);
    io::clear_eol();
    io::disp(io::yellow() + "Left " + std::to_string(roll_left));
}

void show_hint()
{
    io::position(1, 22);
    io::disp(io::white() + hint_text);
}

void show_prompt(std::string_view text)
{
    io::position(1, 21);
    io::clear_eol();
    io::disp(io::green() + text);
}

bool is_redisplay(const Text& a) { return a == "R" || a == "r"; }

// Each frame is 13 columns wide and 7 rows high. draw_die and clear_dice depend on these
// positions: the insides are rows 11 to 15, columns 26 to 36 and 46 to 56.
void draw_frames()
{
    std::string top(1, static_cast<char>(218));
    top.append(11, static_cast<char>(196));
    top += static_cast<char>(191);
    std::string middle(1, static_cast<char>(179));
    middle.append(11, ' ');
    middle += static_cast<char>(179);
    std::string bottom(1, static_cast<char>(192));
    bottom.append(11, static_cast<char>(196));
    bottom += static_cast<char>(217);
    for (int row = 10; row <= 16; ++row) {
        const std::string& line = row == 10 ? top : row == 16 ? bottom : middle;
        put(25, row, line);
        io::position(45, static_cast<std::uint8_t>(row));
        io::displn(line);
    }
}

}  // namespace

// The state advances even when n is 0. The result comes from the upper 16 bits of the state,
// reduced modulo n.
std::uint16_t random_below(std::uint16_t n)
{
    random_seed = random_seed * 134775813u + 1u;
    if (n == 0) return 0;
    return static_cast<std::uint16_t>((random_seed >> 16) % n);
}

void draw_board()
{
    if (io::visit_ending) return;
    io::clear_screen();
    io::display_file("vorlane2.scr");
    draw_frames();
}

void clear_dice()
{
    if (io::visit_ending) return;
    for (int row = 11; row <= 15; ++row) put(28, row, "        ");
    for (int row = 11; row <= 15; ++row) put(48, row, "        ");
}

void roll_dice()
{
    const pc::DosTime t = pc::get_time();
    // Hour and minute fill the low half of the seed, second and hundredths the high half; 14:05
    // gives a low half of 14 * 256 + 5 = 3589.
    random_seed = static_cast<std::uint32_t>(t.hour * 256 + t.minute) |
                  (static_cast<std::uint32_t>(t.second * 256 + t.hundredths) << 16);
    // random_below(7) gives 0 to 6; drawing again on 0 leaves 1 to 6 without favouring a face.
    do die1 = random_below(7);
    while (die1 == 0);
    do die2 = random_below(7);
    while (die2 == 0);
    roll_left = static_cast<std::uint16_t>(die1 + die2);
}

// Pips are added without erasing, so clear_dice has to run before a new roll is drawn. The first
// die uses columns 28, 31 and 34, which centres the pips in its frame.
void draw_die(Die which, std::uint16_t value)
{
    const int left = which == Die::first ? 28 : 48;
    const int middle = left + 3;
    std::string pair(1, block);
    pair.append(5, ' ');
    pair += block;

    // Each pip text carries the red prefix; after the first it is empty.
    auto pip = [&](int col, int row) { put(col, row, io::red() + std::string(1, block)); };
    auto pips = [&](int row) { put(left, row, io::red() + pair); };

    switch (value) {
    case 1: pip(middle, 13); break;
    case 2: pips(13); break;
    case 3:
        pip(left, 11);
        pip(middle, 13);
        pip(left + 6, 15);
        break;
    case 4:
        pips(11);
        pips(15);
        break;
    case 5:
        pips(11);
        pips(15);
        pip(middle, 13);
        break;
    case 6:
        pips(11);
        pips(13);
        pips(15);
        break;
    default: break;
    }
}

// The range test keeps the index inside struck. Repeating the call for a struck number only
// repaints it, which redisplay_board relies on to restore the shading.
void mark_struck(int n)
{
    if (n < 1 || n > 9) return;
    struck[n] = true;
    const std::string cells(n == 1 ? 5 : 4, shade);
    for (int row = 2; row <= 4; ++row) put(shade_column[n], row, io::white() + cells);
}

// Everything is rebuilt from the globals, so the game itself does not change. The new answer stays
// in the shared `answer` for play_turn to evaluate.
void redisplay_board()
{
    if (io::visit_ending) return;
    do {
        io::clear_screen();
        draw_board();
        for (int n = 1; n <= 9; ++n)
            if (struck[n]) mark_struck(n);
        draw_die(Die::first, die1);
        draw_die(Die::second, die2);
        show_left();
        show_hint();
        show_prompt("Enter one number to Strike out, [R]edisplay screen or [Q]uit  ");
        io::input_line(answer, 2);
        if (answer.empty()) answer = "99";
        if (io::visit_ending) return;
    } while (is_redisplay(answer));
}

// A roll may be split over several numbers: with 7, striking 5 leaves 2, and striking 2 then ends
// the turn. Nothing here tests whether a legal move remains; the caller gives up by quitting.
void play_turn()
{
    for (;;) {
        show_left();
        if (roll_left < board_total) show_hint();
        show_prompt("Enter the number to Strike out, [R]edisplay screen or [Q]uit  ");
        io::input_line(answer, 2);
        if (io::visit_ending) return;
        if (answer.empty()) answer = "99";
        if (is_redisplay(answer)) redisplay_board();

        int n = support::text_to_number(answer);
        // Unusable choices become 99, which exceeds the highest roll of 12, so the single
        // comparison with roll_left rejects them and prompts again.
        if (n > 9) n = 99;
        if (n >= 1 && n <= 9 && struck[n]) n = 99;
        if (n != 0 && n > roll_left) continue;
        // redisplay_board can return because the visit is ending; testing that before 0 is acted
        // on keeps it from counting as a quit.
        if (io::visit_ending) return;
        if (n == 0) {
            quit_game = true;
            return;
        }
        roll_left = static_cast<std::uint16_t>(roll_left - n);
        board_total = static_cast<std::uint16_t>(board_total - n);
        mark_struck(n);

        // The win is tested before the rest of the roll: with only 3 open and 8 rolled, striking 3
        // wins although 5 is left.
        bool all = true;
        for (int i = 1; i <= 9; ++i) all = all && struck[i];
        if (all) {
            game_won = true;
            return;
        }
        if (roll_left != 0) continue;
        return;
    }
}

}  // namespace game
