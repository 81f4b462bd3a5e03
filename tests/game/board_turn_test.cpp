// play_turn in the process, the caller's keys given as type-ahead on a
// console (LOCAL) visit, where no time limit applies.
#include <gtest/gtest.h>

#include <string>

#include "game/board.h"
#include "door/startup.h"
#include "game/main_flow.h"
#include "host/pcboard_sys.h"
#include "io/input.h"
#include "io/output.h"

namespace {

using namespace game;

// Each case is one whole turn: the globals are set to a position, the keys are queued, play_turn
// runs until it returns, and the flags, the rest of the roll and the open numbers are compared.
// The globals outlive a case, so the loop sets them again each time.
struct TurnCase {
    const char* name;
    std::string free;  // numbers not struck yet
    std::uint16_t roll;
    std::string keys;  // the answers, each ended by CR
    bool won, quit;
    std::uint16_t left;  // roll_left afterwards
    std::string free_after;
};

// Gives the open numbers in rising order, the form used by free and free_after, so that positions
// compare as plain strings.
std::string free_numbers()
{
    std::string s;
    for (int n = 1; n <= 9; ++n)
        if (!struck[n]) s += static_cast<char>('0' + n);
    return s;
}

TEST(PlayTurn, Rules)
{
    // A win may leave part of the roll: 7 - 2 - 3 = 2. A refused answer costs nothing: after 8,
    // 12, 99 and 9 the roll is still 7, and the 7 then uses it up.
    const TurnCase cases[] = {
        {"3 then 4 uses a 7", "347", 7, "3\r4\r", false, false, 0, "7"},
        {"7 alone uses a 7", "347", 7, "7\r", false, false, 0, "34"},
        {"last numbers win with roll left over", "23", 7, "2\r3\r", true, false, 2, ""},
        {"too big, above 9, 99 and struck are refused", "1237", 7, "8\r12\r99\r9\r7\r", false, false, 0,
         "123"},
        {"empty answer does not quit", "17", 7, "\r7\r", false, false, 0, "1"},
        {"Q quits", "58", 7, "Q\r", false, true, 7, "58"},
        {"q quits", "58", 7, "q\r", false, true, 7, "58"},
        {"x quits", "58", 7, "x\r", false, true, 7, "58"},
        {"0 quits", "58", 7, "0\r", false, true, 7, "58"},
        {"digits among letters count", "358", 3, "3a\r", false, false, 0, "58"},
    };
    run::local_mode = true;
    io::set_graphics_mode(true);
    run::run_mode = 'K';
    for (const TurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        struck.fill(true);
        board_total = 0;
        for (char ch : c.free) {
            struck[ch - '0'] = false;
            board_total = static_cast<std::uint16_t>(board_total + (ch - '0'));
        }
        roll_left = c.roll;
        die1 = 1;
        // The dice must add up to the roll: 7 becomes 1 and 6. A roll of 0 would wrap around in
        // the unsigned type.
        die2 = static_cast<std::uint16_t>(c.roll - 1);
        quit_game = game_won = false;
        io::reset_visit();
        io::line_count = 0;
        io::type_ahead = c.keys;
        play_turn();
        EXPECT_EQ(game_won, c.won);
        EXPECT_EQ(quit_game, c.quit);
        EXPECT_EQ(roll_left, c.left);
        EXPECT_EQ(free_numbers(), c.free_after);
        // Keys left over would mean that the turn ended before it had taken each answer.
        EXPECT_TRUE(io::type_ahead.empty()) << "keys left: " << io::type_ahead.size();
    }
}

TEST(PlayTurn, RedisplayAnswersArePlayedAndManyInARowEndInAPrompt)
{
    run::local_mode = true;
    run::run_mode = 'K';
    struck.fill(false);
    // The sum of 1 to 9, to match a board with nothing struck.
    board_total = 45;
    roll_left = 9;
    die1 = 4;
    die2 = 5;
    quit_game = game_won = false;
    io::reset_visit();
    io::line_count = 0;
    std::string keys;
    for (int i = 0; i < 20; ++i) keys += "R\r";
    keys += "9\r";
    io::type_ahead = keys;
    play_turn();
    // The 9 comes after twenty redisplay answers, so it is struck only if the turn got through all
    // of them and still asked again. It uses up the 4 and 5.
    EXPECT_TRUE(struck[9]) << "answer [" << answer.str() << "] left [" << io::type_ahead.str() << "] ending "
                           << io::visit_ending;
    EXPECT_EQ(roll_left, 0);
    EXPECT_FALSE(quit_game);
}

}  // namespace
