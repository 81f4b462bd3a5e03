// What the board routines leave on the screen, read back from the local
// copy of a console visit (the PC's text screen).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "door/startup.h"
#include "game/board.h"
#include "host/pcboard_sys.h"
#include "host/reset.h"
#include "io/input.h"
#include "io/output.h"
#include "io/reset.h"
#include "pc/video.h"
#include "screen/local_screen.h"

namespace {

using namespace game;
using Place = std::pair<int, int>;  // column, row, from 1

// Each test starts from a cleared local screen in graphics mode, calls a board routine directly
// and reads the characters back out of the PC's text cells, so what is checked is the drawing as
// it stands on the screen. The game's own globals (struck, board_total, roll_left) are shared with
// the routines under test. SetUp assigns none of them, so a test that depends on their values sets
// them itself before it calls the routine.
class BoardScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen::local_screen_start();
        screen::reset_screen();
        run::reset_run_flags();  // a local caller, the local copy on
        io::reset_io();
        host::reset_host();  // display on
        run::run_mode = 'K';
        io::set_graphics_mode(true);
        io::clear_screen();
    }
    // Takes places counted from 1, as the tests write them. The video cells count from 0 and take
    // the row first, so at(26, 11) reads cell (10, 25).
    static std::uint8_t at(int col, int row) { return pc::video_read_cell(row - 1, col - 1).ch; }
    // Every place in the die's square (columns 26..36 or 46..56, rows 11..15) holding a block.
    static std::set<Place> blocks_in(int left)
    {
        // The whole square is searched, so comparing the set also catches a stray block between
        // the pips. 219 is the full block of CP437.
        std::set<Place> s;
        for (int row = 11; row <= 15; ++row)
            for (int col = left; col < left + 11; ++col)
                if (at(col, row) == 219) s.insert({col, row});
        return s;
    }
};

TEST_F(BoardScreen, DieFacesLightTheirPips)
{
    // Pip columns 28, 31, 34 (first die) and 48, 51, 54 (second); rows 11, 13, 15.
    struct Case {
        // 0 and 7 are no faces of a die: their square must stay without a block.
        std::uint16_t value;
        std::set<Place> first;
    } cases[] = {
        {1, {{31, 13}}},
        {2, {{28, 13}, {34, 13}}},
        {3, {{28, 11}, {31, 13}, {34, 15}}},
        {4, {{28, 11}, {34, 11}, {28, 15}, {34, 15}}},
        {5, {{28, 11}, {34, 11}, {31, 13}, {28, 15}, {34, 15}}},
        {6, {{28, 11}, {34, 11}, {28, 13}, {34, 13}, {28, 15}, {34, 15}}},
        {0, {}},
        {7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        io::clear_screen();
        draw_die(Die::first, c.value);
        draw_die(Die::second, c.value);
        EXPECT_EQ(blocks_in(26), c.first);
        std::set<Place> second;
        // The second die stands 20 columns to the right, so a pip at (28, 11) is expected at (48,
        // 11).
        for (auto [col, row] : c.first) second.insert({col + 20, row});
        EXPECT_EQ(blocks_in(46), second);
        clear_dice();
        EXPECT_TRUE(blocks_in(26).empty());
        EXPECT_TRUE(blocks_in(46).empty());
    }
}

TEST_F(BoardScreen, StruckNumbersAreShadedOverTheirPlaces)
{
    struck.fill(false);
    // Entry 0 is filler, so that column[n] is the first shaded column of number n.
    const int column[] = {0, 7, 16, 24, 32, 40, 48, 56, 64, 72};
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(n);
        mark_struck(n);
        EXPECT_TRUE(struck[n]);
        // The 1 covers columns 7 to 11, the 2 only 16 to 19. The cells on either side must not
        // hold the shade (176).
        const int width = n == 1 ? 5 : 4;
        for (int row = 2; row <= 4; ++row) {
            EXPECT_NE(at(column[n] - 1, row), 176);
            for (int col = column[n]; col < column[n] + width; ++col) EXPECT_EQ(at(col, row), 176);
            EXPECT_NE(at(column[n] + width, row), 176);
        }
    }
}

TEST_F(BoardScreen, FramesOfBothDice)
{
    draw_board();  // no vorlane2.scr here: frames on a blank screen
    for (int left : {25, 45}) {
        SCOPED_TRACE(left);
        EXPECT_EQ(at(left, 10), 218);
        EXPECT_EQ(at(left + 12, 10), 191);
        EXPECT_EQ(at(left, 16), 192);
        EXPECT_EQ(at(left + 12, 16), 217);
        for (int col = left + 1; col <= left + 11; ++col) {
            EXPECT_EQ(at(col, 10), 196);
            EXPECT_EQ(at(col, 16), 196);
            EXPECT_EQ(at(col, 13), ' ');
        }
        for (int row = 11; row <= 15; ++row) {
            EXPECT_EQ(at(left, row), 179);
            EXPECT_EQ(at(left + 12, row), 179);
        }
    }
}

TEST_F(BoardScreen, HintOnlyWhileTheRollIsBelowWhatIsLeft)
{
    const std::string hint = "You lose if you can't make a move or clear all the numbers";
    struct Case {
        const char* name;
        std::string free;
        std::uint16_t roll;
        std::string keys;
        bool shown;
        // In the second case striking the 2 leaves 7 - 2 = 5, shown at the prompt that takes the
        // 3.
        const char* last_left;  // at the last prompt
    } cases[] = {
        {"roll 7 of 45 left", "123456789", 7, "7\r", true, "Left 7"},
        {"roll 7 with only 2 and 3 left", "23", 7, "2\r3\r", false, "Left 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        io::clear_screen();
        struck.fill(true);
        board_total = 0;
        for (char ch : c.free) {
            struck[ch - '0'] = false;
            // The total is rebuilt along with the open numbers: "23" gives 5, which is below the
            // roll of 7, so no hint is due.
            board_total = static_cast<std::uint16_t>(board_total + (ch - '0'));
        }
        roll_left = c.roll;
        io::line_count = 0;
        io::type_ahead = c.keys;
        play_turn();
        // A hint that is absent gives npos, which is not 0 and so counts as not shown.
        EXPECT_EQ(pc::video_row_text(21).find(hint) == 0, c.shown) << pc::video_row_text(21);
        EXPECT_EQ(pc::video_row_text(20).find("Enter the number to Strike out"), 0u);
        EXPECT_EQ(pc::video_row_text(12).substr(67, 6), c.last_left);
    }
}

}  // namespace
