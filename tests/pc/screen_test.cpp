// The video buffer and the ANSI console driver that writes into it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "pc/ansi_console.h"
#include "pc/video.h"

namespace {

struct Screen : ::testing::Test {
    void SetUp() override
    {
        pc::video_reset();
        pc::ansi_reset();
        pc::ansi_take_replies();
    }
    static std::string row(int r, int from = 0, int n = pc::screen_cols)
    {
        return pc::video_row_text(r).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(n));
    }
    static void cursor_is(int r, int c)
    {
        EXPECT_EQ(pc::video_cursor_row(), r);
        EXPECT_EQ(pc::video_cursor_col(), c);
    }
};

TEST_F(Screen, WriteCharRepeatsWithoutMovingTheCursor)
{
    pc::video_set_cursor(3, 78);
    pc::video_write_char('x', 0x1F, 4);
    cursor_is(3, 78);
    EXPECT_EQ(row(3, 78, 2), "xx");
    EXPECT_EQ(row(4, 0, 3), "xx ");
    EXPECT_EQ(pc::video_read_cell(4, 1).attr, 0x1F);
    // At the last cell the copies stop; nothing is written past the screen.
    pc::video_set_cursor(24, 79);
    pc::video_write_char('z', 7, 10);
    EXPECT_EQ(pc::video_read_cell(24, 79).ch, 'z');
    // Off the screen nothing happens.
    pc::video_set_cursor(30, 5);
    pc::video_write_char('q', 7, 1);
    EXPECT_EQ(pc::video_read_cell(30, 5).ch, ' ');
}

TEST_F(Screen, ScrollMovesOnlyTheRectangle)
{
    for (int r = 0; r < pc::screen_rows; ++r) {
        pc::video_set_cursor(r, 0);
        pc::video_write_char(static_cast<std::uint8_t>('A' + r), 7, pc::screen_cols);
    }
    // Rows 1..23 (0-based 0..22) up by one, as the local screen's window does.
    pc::video_scroll_up(1, 0, 0, 22, 79, 0x0F);
    EXPECT_EQ(row(0, 0, 1), "B");
    EXPECT_EQ(row(21, 0, 1), "W");
    EXPECT_EQ(row(22), std::string(80, ' '));
    EXPECT_EQ(pc::video_read_cell(22, 10).attr, 0x0F);
    EXPECT_EQ(row(23, 0, 1), "X");  // rows below the window untouched
    EXPECT_EQ(row(24, 0, 1), "Y");
    // Lines 0 blanks the rectangle; a partial width leaves the rest of the row.
    pc::video_scroll_up(0, 23, 10, 24, 19, 0x70);
    EXPECT_EQ(row(23, 8, 14), "XX          XX");
    EXPECT_EQ(pc::video_read_cell(24, 15).attr, 0x70);
    // More lines than the rectangle holds blanks it too.
    pc::video_scroll_up(40, 0, 0, 1, 79, 7);
    EXPECT_EQ(row(0), std::string(80, ' '));
    pc::video_scroll_down(1, 2, 0, 4, 79, 7);
    EXPECT_EQ(row(2), std::string(80, ' '));
    EXPECT_EQ(row(3, 0, 1), "D");
}

TEST_F(Screen, DamageRecordsChangedCellsOnly)
{
    pc::video_clear_damage();
    EXPECT_FALSE(pc::video_damaged());
    pc::video_set_cursor(5, 10);
    EXPECT_TRUE(pc::video_cursor_moved());
    pc::video_write_char('a', 7, 3);
    auto d = pc::video_row_damage(5);
    EXPECT_EQ(d.first, 10);
    EXPECT_EQ(d.last, 12);
    EXPECT_GT(pc::video_row_damage(4).first, pc::video_row_damage(4).last);
    pc::video_clear_damage();
    // Writing what is already there changes nothing.
    pc::video_write_char('a', 7, 3);
    EXPECT_FALSE(pc::video_damaged());
}

struct AnsiCase {
    const char* name;
    std::string input;
    int row, col;           // expected cursor
    std::string text_at_0;  // expected start of row 0
    std::uint8_t attr;      // expected driver attribute afterwards
};

TEST_F(Screen, AnsiSequences)
{
    const AnsiCase cases[] = {
        {"plain text", "abc", 0, 3, "abc", 7},
        {"position H", "\x1b[5;10Hx", 4, 10, "", 7},
        {"position f", "\x1b[2;3fx", 1, 3, "", 7},
        {"position default home", "ab\x1b[Hc", 0, 1, "cb", 7},
        {"position clipped", "\x1b[99;99H", 24, 79, "", 7},
        {"up stops at top", "\x1b[3;1H\x1b[9A", 0, 0, "", 7},
        {"down", "\x1b[2B", 2, 0, "", 7},
        {"right default 1", "\x1b[C\x1b[5C", 0, 6, "", 7},
        {"left stops at 0", "abc\x1b[9D", 0, 0, "abc", 7},
        {"CR LF BS", "ab\rc\nd\x08\x08", 1, 0, "cb", 7},
        {"BS at column 0 stays", "\x08", 0, 0, "", 7},
        {"TAB to next stop", "a\tb", 0, 9, "a       b", 7},
        {"BEL is not shown", "a\ab", 0, 2, "ab", 7},
        {"colours", "\x1b[1;31;44m", 0, 0, "", 0x1C},
        {"blink and reset", "\x1b[5;32m\x1b[0m", 0, 0, "", 7},
        {"blink", "\x1b[5;33;40m", 0, 0, "", 0x86},
        {"reverse", "\x1b[7m", 0, 0, "", 0x70},
        {"bold reverse keeps bright on the new foreground", "\x1b[1;7m", 0, 0, "", 0x78},
        {"empty m resets", "\x1b[36m\x1b[m", 0, 0, "", 7},
        {"save restore", "\x1b[3;4H\x1b[s\x1b[10;10H\x1b[u", 2, 3, "", 7},
        {"unknown final swallowed", "a\x1b[5zb", 0, 2, "ab", 7},
        {"ESC and a stray letter swallowed", "a\x1bQb", 0, 2, "ab", 7},
        {"private mode swallowed", "a\x1b[?25lb\x1b[=3h", 0, 2, "ab", 7},
        {"garbage byte ends a sequence unseen",
         "a\x1b[12\xC9"
         "b",
         0, 2, "ab", 7},
        {"ESC restarts a broken sequence", "\x1b[12\x1b[2Cx", 0, 3, "  x", 7},
        {"huge parameters do not overflow", "\x1b[99999999999999;99999999999H", 24, 79, "", 7},
        {"too many parameters dropped", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31m", 0, 0, "", 7},
        {"glyphs of control codes", "\x01\x0c\x7f", 0, 3, "\x01\x0c\x7f", 7},
    };
    for (const AnsiCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        pc::stdout_write(c.input);
        cursor_is(c.row, c.col);
        EXPECT_EQ(row(0, 0, static_cast<int>(c.text_at_0.size())), c.text_at_0);
        EXPECT_EQ(pc::ansi_attr(), c.attr);
    }
}

TEST_F(Screen, TextTakesTheCurrentAttribute)
{
    pc::stdout_write("\x1b[1;33;41mA\x1b[0mB");
    EXPECT_EQ(pc::video_read_cell(0, 0).attr, 0x4E);
    EXPECT_EQ(pc::video_read_cell(0, 1).attr, 0x07);
}

TEST_F(Screen, ClearScreenAndClearLine)
{
    pc::stdout_write("\x1b[44mfirst line\x1b[3;5Hsecond");
    pc::stdout_write("\x1b[3;7H\x1b[K");
    EXPECT_EQ(row(2, 0, 10), "    se    ");
    EXPECT_EQ(pc::video_read_cell(2, 70).attr, 0x17);
    pc::stdout_write("\x1b[2J");
    cursor_is(0, 0);
    EXPECT_EQ(row(0), std::string(80, ' '));
    EXPECT_EQ(pc::video_read_cell(24, 79).attr, 0x17);  // cleared in the current colours
}

TEST_F(Screen, WrapAtColumn80AndScrollTheWholeScreen)
{
    pc::stdout_write("top");
    pc::stdout_write("\x1b[25;79Hxy");  // the last cell wraps: the screen scrolls
    cursor_is(24, 0);
    EXPECT_EQ(row(23, 78, 2), "xy");
    EXPECT_EQ(row(0, 0, 3), "   ");  // "top" scrolled off
    pc::stdout_write("\x1b[1;1Htop\x1b[25;1H\n");
    cursor_is(24, 0);
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(row(23, 78, 2), "  ");
    // Wrap off (mode 7 reset): the last column is overwritten instead.
    pc::stdout_write("\x1b[=7l\x1b[5;79Habc");
    cursor_is(4, 79);
    EXPECT_EQ(row(4, 78, 2), "ac");
}

TEST_F(Screen, CursorReportGoesToTheReplyQueue)
{
    pc::stdout_write("\x1b[7;12H\x1b[6n");
    EXPECT_EQ(pc::ansi_take_replies(), "\x1b[7;12R");
    EXPECT_EQ(pc::ansi_take_replies(), "");
    EXPECT_EQ(row(6, 11, 5), "     ");
}

TEST_F(Screen, SequencesSplitAcrossWrites)
{
    pc::stdout_write("\x1b");
    pc::stdout_write("[3");
    pc::stdout_write(";4H*");
    EXPECT_EQ(pc::video_read_cell(2, 3).ch, '*');
}

}  // namespace

namespace {

// Everything a reader of the screen can see: cells, cursor, damage, and the
// driver's colour, bells and replies.
struct Snapshot {
    std::string cells;
    int row = 0, col = 0;
    std::string damage;
    bool damaged = false, cursor_moved = false;
    int attr = 0;
    unsigned bells = 0;
    std::string replies;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot()
{
    Snapshot s;
    for (int r = 0; r < pc::screen_rows; ++r) {
        for (int c = 0; c < pc::screen_cols; ++c) {
            pc::Cell cell = pc::video_read_cell(r, c);
            s.cells += static_cast<char>(cell.ch);
            s.cells += static_cast<char>(cell.attr);
        }
        pc::RowDamage d = pc::video_row_damage(r);
        s.damage += std::to_string(d.first) + "-" + std::to_string(d.last) + " ";
    }
    pc::video_get_cursor(s.row, s.col);
    s.damaged = pc::video_damaged();
    s.cursor_moved = pc::video_cursor_moved();
    s.attr = pc::ansi_attr();
    s.bells = pc::ansi_bell_count();
    s.replies = pc::ansi_take_replies();
    return s;
}

void expect_same(const Snapshot& got, const Snapshot& want)
{
    EXPECT_EQ(got.cells, want.cells);
    EXPECT_EQ(got.row, want.row);
    EXPECT_EQ(got.col, want.col);
    EXPECT_EQ(got.damage, want.damage);
    EXPECT_EQ(got.damaged, want.damaged);
    EXPECT_EQ(got.cursor_moved, want.cursor_moved);
    EXPECT_EQ(got.attr, want.attr);
    EXPECT_EQ(got.bells, want.bells);
    EXPECT_EQ(got.replies, want.replies);
}

// How the screen looks before the bytes arrive.
enum class Before {
    painted,  // not blank, damage taken: unchanged cells must not show as damage
    fresh,    // not blank, damage still pending from painting it
    scrolled  // damage taken, then one scroll: whole rows pending
};

void prepare(Before before, int row, int col)
{
    pc::video_reset();
    pc::ansi_reset();
    pc::ansi_take_replies();
    for (int r = 0; r < pc::screen_rows; ++r) {
        pc::video_set_cursor(r, 0);
        pc::video_write_char(static_cast<std::uint8_t>('a' + r), static_cast<std::uint8_t>(7 + r % 3),
                             pc::screen_cols);
    }
    pc::video_set_cursor(row, col);
    if (before != Before::fresh) pc::video_clear_damage();
    if (before == Before::scrolled) pc::video_scroll_up(1, 0, 0, pc::screen_rows - 1, pc::screen_cols - 1, 7);
}

}  // namespace

// Glyph runs, colour changes and CRs take fast paths; what lands must be what
// the same bytes fed one at a time give, wherever a run starts and ends,
// whatever the screen held, and wherever the bytes are cut into writes.
TEST(ScreenRuns, AWholeWriteLandsAsTheSameBytesOneAtATime)
{
    std::string long_line;
    for (int i = 0; i < 200; ++i) long_line += static_cast<char>('A' + i % 26);
    std::string page;
    for (int i = 0; i < 30; ++i)
        page += "\x1b[1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) + " of it: \x1b[0;3" +
                std::to_string((i + 3) % 8) + "mplain text, \x1b[1;37mmore.\r\n";
    std::string high;
    for (int i = 0; i < 40; ++i) high += static_cast<char>(0x80 + i * 3);
    const struct {
        const char* name;
        int row, col;  // where the cursor starts
        std::string text;
    } cases[] = {
        {"a run across the last column wraps", 3, 70, long_line},
        {"a run at the bottom scrolls the screen", 24, 0, long_line},
        {"lines with colour codes, scrolling", 20, 0, page},
        {"without line wrap the last column takes the rest", 5, 60, "\x1b[=7l" + long_line},
        {"control bytes and glyphs mixed", 10, 75,
         std::string("ab\x01\x02\tcd\bx\x7f\xb0\xdb\ay\rz\n") + long_line},
        {"glyphs below 32 inside long runs", 2, 0,
         std::string("0123456789abcde\x01ghijklmnopqrstuv\x1fxyz0123456789ABCDEFGHIJ\x0c") +
             "KLMNOPQRSTUVWXYZ"},
        {"glyphs from 128 up", 7, 10, high + "\x1b[1;36m" + high},
        {"a cursor left beyond the screen", 30, 90, long_line},
        {"a CR with the cursor beyond the screen", 30, 90, "\rabc\r"},
        {"a lone CR with the cursor beyond the screen", 30, 90, "\r"},
        {"a lone glyph with the cursor beyond the screen", 30, 90, "g"},
        {"a lone glyph piling up in the last column", 3, 79, "\x1b[=7lg"},
        {"glyphs piling up from beyond the last column", 3, 90, "\x1b[=7lgh"},
        {"a run that ends on the last column", 5, 70, "123456789"},
        {"a run that ends just past the last column", 5, 70, "1234567890"},
        {"a screen width of glyphs on the bottom row", 24, 0, long_line.substr(0, 80)},
        {"a sequence split around plain text", 0, 0,
         "\x1b[1;31"
         "mred\x1b["
         "0mplain\x1b"},
        {"colour codes of every shape", 4, 0,
         "\x1b[1;31mA\x1b[0;47mB\x1b[mC\x1b[;mD\x1b[5;44;1mE\x1b[1;3mF\x1b[22;39mG\x1b[7;8mH"
         "\x1b[27;28mI\x1b[0;99mJ\x1b[9;30mK\x1b[2;45mL\x1b[1;49mM\x1b[0;31;mN\x1b[01;031mO\x1b[1;37"},
        {"bold and a colour over reverse, hidden, blink and a background", 4, 0,
         "\x1b[7mA\x1b[1;32mB\x1b[8mC\x1b[1;33mD\x1b[28;27;5;44mE\x1b[1;34mF\x1b[0;35mG\x1b[7;41mH"
         "\x1b[0;36mI\x1b[1;30mJ\x1b[1;38mK\x1b[0;40mL\x1b[2;37mM\x1b[1;29mN"},
        {"too many parameters, and just enough", 6, 0,
         "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31mX\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;32mY"},
        {"parameters past the cap", 6, 0, "\x1b[99999;31mY\x1b[31;99999mZ\x1b[1;99999m!"},
        {"controls and breaks inside a sequence", 8, 5,
         "\x1b[1\r;31mX\x1b[1;3\x1b[32mY\x1b[1;\xc9Z\x1b[0;3\n4mW\x1b[=1;31mV\x1b[?7lU" + long_line},
        {"other sequences between runs", 9, 0,
         "ab\x1b[3;5Hcd\x1b[2Aef\x1b[Kgh\x1b[s\x1b[20;1Hij\x1b[u\x1b[6nkl\x1b[1Jmn\x1b[0Jop"},
        {"sequences around a line feed at the bottom", 24, 70,
         "\x1b[44mtail of it\n\x1b[0;1mnext\r\n\x1b[2J"},
    };
    for (Before before : {Before::painted, Before::fresh, Before::scrolled}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.name) + ", before " + std::to_string(static_cast<int>(before)));
            prepare(before, k.row, k.col);
            for (char c : k.text) pc::stdout_char(static_cast<std::uint8_t>(c));
            const Snapshot bytewise = snapshot();
            prepare(before, k.row, k.col);
            pc::stdout_write(k.text);
            expect_same(snapshot(), bytewise);
            // Cut in two at every point: a sequence or a run split across writes.
            for (std::size_t cut = 1; cut < k.text.size() && !::testing::Test::HasFailure(); ++cut) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                prepare(before, k.row, k.col);
                pc::stdout_write(std::string_view(k.text).substr(0, cut));
                pc::stdout_write(std::string_view(k.text).substr(cut));
                expect_same(snapshot(), bytewise);
            }
        }
    }
    pc::video_reset();
    pc::ansi_reset();
}

// A line feed at the bottom of the screen or window moves row indices; a
// rectangle given wider than the screen is clipped to the same rows and goes
// the general way. Both must leave the same screen, now and after more
// writes into the rotated rows.
TEST(ScreenRuns, ScrollingRowsByIndexMatchesTheGeneralScroll)
{
    for (int bottom : {1, 15, 16, 17, 22, 23, 24}) {
        SCOPED_TRACE("bottom " + std::to_string(bottom));
        auto run = [&](int right) {
            prepare(Before::painted, 0, 0);
            pc::video_scroll_up(1, 0, 0, bottom, right, 0x1E);
            Snapshot after_scroll = snapshot();
            pc::video_clear_damage();
            pc::video_set_cursor(bottom, 3);
            pc::video_write_char('x', 0x1E, 100);
            pc::video_scroll_up(1, 0, 0, bottom, right, 7);
            return std::pair(after_scroll, snapshot());
        };
        auto fast = run(pc::screen_cols - 1);
        auto general = run(200);
        expect_same(fast.first, general.first);
        expect_same(fast.second, general.second);
    }
    pc::video_reset();
}
