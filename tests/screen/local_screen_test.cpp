/*
 * Drives the local screen without a terminal and reads the outcome back from the video cells, the
 * cursor, the key queue and the text captured from stderr. The fixture puts the video, console,
 * key and driver state back before each test, because all of it is global. Text goes in through
 * window_console, which draws escape codes as glyphs, or through stdout_console, which obeys them;
 * both move the same cursor. Log text is held back, so a test flushes it before it fetches the
 * capture. The last tests hold the direct line feed and rub-out to the result of the same text
 * sent through window_console.
 */
#include "screen/local_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pc/ansi_console.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "pc/sysop_terminal.h"

namespace {

using namespace screen;

// Set by the initializer of a namespace-scope constant, so the variable is in place before main
// runs a test; the comma expression merely gives the constant a value.
const bool headless = (::setenv("TAV_CONSOLE", "none", 1), true);

class LocalScreenTest : public ::testing::Test {
protected:
    // status_shown is not among the things assigned here, so a test that sets it has to clear it
    // again itself.
    void SetUp() override
    {
        (void)headless;
        pc::video_reset();
        pc::ansi_reset();
        pc::clear_keys();
        local_screen = LocalScreen{};
        local_screen_start();
    }

    // 1-based, as the driver counts.
    static std::string row_text(int row) { return pc::video_row_text(row - 1); }
    // Takes column before row, both from 1, while the video layer takes row before column, both
    // from 0.
    static pc::Cell cell(int col, int row) { return pc::video_read_cell(row - 1, col - 1); }
    // Writes straight to the video layer with attribute 7, so even a full row 25 scrolls nothing
    // and the log gets no copy. It moves the cursor to the row it fills, so a test places the
    // cursor afterwards.
    static void fill_row(int row, char c)
    {
        local_goto(1, static_cast<std::uint8_t>(row));
        pc::video_write_char(static_cast<std::uint8_t>(c), 7, 80);
    }
    static void expect_cursor(int col, int row)
    {
        EXPECT_EQ(local_col(), col);
        EXPECT_EQ(local_row(), row);
    }
};

TEST_F(LocalScreenTest, StartValues)
{
    EXPECT_EQ(local_screen.window_bottom, 25);
    EXPECT_EQ(local_screen.text_attr, 7);
    EXPECT_EQ(local_screen.pending_scan, 0);
    attr_normal();
    EXPECT_EQ(local_screen.text_attr, 15);
    attr_reverse();
    EXPECT_EQ(local_screen.text_attr, 112);
    attr_blink();
    // 240 is 0xF0: the reverse attribute 0x70 (112) with the blink bit 0x80 added.
    EXPECT_EQ(local_screen.text_attr, 240);
}

TEST_F(LocalScreenTest, GlyphsTakeTheAttributeAndAdvance)
{
    attr_normal();
    local_goto(10, 5);
    window_console.write("Hi\x1b[2J");
    // ESC counts as a glyph here, so six cells are filled and the cursor goes from column 10 to
    // 16.
    EXPECT_EQ(row_text(5).substr(9, 6), "Hi\x1b[2J");
    EXPECT_EQ(cell(10, 5).attr, 15);
    EXPECT_EQ(cell(11, 5).attr, 15);
    expect_cursor(16, 5);
}

// TAB goes to the next column that is a multiple of 8, always moving on: 7 gives 8, but 8 gives
// 16. The rows are filled with # first, so a control character that blanked or drew a cell would
// show.
TEST_F(LocalScreenTest, ControlCharacters)
{
    struct Case {
        const char* name;
        int col, row;
        std::string bytes;
        int want_col, want_row;
    } cases[] = {
        {"BS at column 1 stays", 1, 3, "\b", 1, 3}, {"BS moves back", 10, 3, "\b\b", 8, 3},
        {"TAB from 1", 1, 3, "\t", 8, 3},           {"TAB from 7", 7, 3, "\t", 8, 3},
        {"TAB from 8", 8, 3, "\t", 16, 3},          {"TAB from 15", 15, 3, "\t", 16, 3},
        {"TAB from 72", 72, 3, "\t", 80, 3},        {"CR only resets the column", 40, 7, "\r", 1, 7},
        {"LF only moves down", 40, 7, "\n", 40, 8}, {"CR LF", 40, 7, "\r\n", 1, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::video_reset();
        fill_row(c.row, '#');
        local_goto(static_cast<std::uint8_t>(c.col), static_cast<std::uint8_t>(c.row));
        window_console.write(c.bytes);
        expect_cursor(c.want_col, c.want_row);
        // Nothing is erased or written by a control character.
        EXPECT_EQ(row_text(c.row), std::string(80, '#'));
    }
}

TEST_F(LocalScreenTest, BackspaceDoesNotErase)
{
    local_goto(1, 2);
    // After "ab" the cursor is in column 3; the backspace takes it to 2 and X replaces the b
    // there.
    window_console.write("ab\bX");
    EXPECT_EQ(row_text(2).substr(0, 3), "aX ");
}

TEST_F(LocalScreenTest, ColumnEightyWrapsToNextRow)
{
    local_goto(79, 4);
    window_console.write("xyz");
    EXPECT_EQ(row_text(4).substr(78), "xy");
    EXPECT_EQ(row_text(5)[0], 'z');
    expect_cursor(2, 5);
}

// Filling column 80 wraps at once, without waiting for another glyph, so on the window's bottom
// row a single character already scrolls.
TEST_F(LocalScreenTest, GlyphInColumn80OfWindowBottomScrollsOnlyTheWindow)
{
    for (int r = 1; r <= 25; ++r) fill_row(r, static_cast<char>('A' + r - 1));
    set_window_bottom(23);
    attr_normal();
    local_goto(80, 23);
    window_console.write("!");
    // Rows 2..23 moved up, the glyph with them; row 23 blank; 24 and 25 kept.
    EXPECT_EQ(row_text(1), std::string(80, 'B'));
    EXPECT_EQ(row_text(21), std::string(80, 'V'));
    EXPECT_EQ(row_text(22), std::string(79, 'W') + "!");
    EXPECT_EQ(row_text(23), std::string(80, ' '));
    // The row scrolled in takes the current attribute, 15, not the 7 its neighbours were filled
    // with.
    EXPECT_EQ(cell(1, 23).attr, 15);
    EXPECT_EQ(row_text(24), std::string(80, 'X'));
    EXPECT_EQ(row_text(25), std::string(80, 'Y'));
    expect_cursor(1, 23);
}

TEST_F(LocalScreenTest, LineFeedOnWindowBottomScrolls)
{
    for (int r = 1; r <= 25; ++r) fill_row(r, static_cast<char>('a' + r - 1));
    set_window_bottom(23);
    local_goto(5, 23);
    window_console.writeln("end");
    // Row 23 held w's; "end" covered columns 5 to 7, then the line feed moved the row up to 22.
    EXPECT_EQ(row_text(22).substr(0, 7), "wwwwend");
    EXPECT_EQ(row_text(23), std::string(80, ' '));
    EXPECT_EQ(row_text(24), std::string(80, 'x'));
    expect_cursor(1, 23);

    set_window_full();
    local_goto(1, 25);
    window_console.write("\n");
    EXPECT_EQ(row_text(25), std::string(80, ' '));
    EXPECT_EQ(row_text(24), std::string(80, 'y'));
}

TEST_F(LocalScreenTest, WriteReadsTheCursorMovedByStdout)
{
    local_goto(1, 1);
    stdout_console.write("\x1b[10;20H");
    window_console.write("W");
    EXPECT_EQ(cell(20, 10).ch, 'W');
    // Escape codes on stdout are the console driver's: not shown as glyphs.
    stdout_console.write("\x1b[2J");
    EXPECT_EQ(row_text(10), std::string(80, ' '));
}

TEST_F(LocalScreenTest, BellGoesToStdoutWithoutMovingTheCursor)
{
    local_goto(30, 6);
    unsigned bells = pc::ansi_bell_count();
    window_console.write("\a");
    EXPECT_EQ(pc::ansi_bell_count(), bells + 1);
    expect_cursor(30, 6);
    EXPECT_EQ(cell(30, 6).ch, ' ');
}

TEST_F(LocalScreenTest, ClearScreenAndClearToEndOfLine)
{
    for (int r = 1; r <= 25; ++r) fill_row(r, '*');
    set_window_bottom(23);
    attr_reverse();
    local_clear_screen();
    // The clear covers all 25 rows although the window ends at 23, and uses the current attribute.
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row_text(r), std::string(80, ' ')) << r;
    EXPECT_EQ(cell(80, 25).attr, 112);
    expect_cursor(1, 1);

    fill_row(12, '*');
    local_goto(71, 12);
    attr_normal();
    local_clear_eol();
    EXPECT_EQ(row_text(12), std::string(70, '*') + std::string(10, ' '));
    EXPECT_EQ(cell(80, 12).attr, 15);
    EXPECT_EQ(row_text(13), std::string(80, ' '));
    expect_cursor(71, 12);
}

// One extended key takes two reads: the first returns 0 and parks the scan code in pending_scan,
// the second hands it over and clears it. A caller that stopped after the 0 would next read 0x3B
// as a semicolon.
TEST_F(LocalScreenTest, ExtendedKeyReadsAsZeroThenScanCode)
{
    pc::push_scan(0x3B);  // F1
    pc::push_char('a');
    EXPECT_TRUE(local_key_waiting());
    EXPECT_EQ(local_read_key(), 0);
    EXPECT_TRUE(local_key_waiting());
    EXPECT_EQ(local_screen.pending_scan, 0x3B);
    EXPECT_EQ(local_read_key(), 0x3B);
    EXPECT_EQ(local_screen.pending_scan, 0);
    EXPECT_TRUE(local_key_waiting());
    EXPECT_EQ(local_read_key(), 'a');
    EXPECT_FALSE(local_key_waiting());
}

TEST_F(LocalScreenTest, HeadlessLinesReachStderrAsPlainText)
{
    ::testing::internal::CaptureStderr();
    window_console.writeln(" DOS error [6] on file [X] ");
    window_console.write("no end");
    pc::flush_sysop_log();  // the log is written when the door next waits
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, " DOS error [6] on file [X] \nno end");
}

TEST_F(LocalScreenTest, StatusRowsAreNotCopiedToStderr)
{
    status_shown = true;
    ::testing::internal::CaptureStderr();
    // With the full window, the CR LF written in row 24 steps down to row 25 instead of scrolling.
    set_window_full();
    local_goto(1, 24);
    attr_reverse();
    window_console.write(" Node 1  JOHN DOE\r\n (Local) 19200");
    set_window_bottom(23);
    attr_normal();
    local_goto(1, 10);
    window_console.writeln("sysop message");
    pc::flush_sysop_log();  // the log is written when the door next waits
    std::string err = ::testing::internal::GetCapturedStderr();
    status_shown = false;
    EXPECT_EQ(err, "sysop message\n");
    EXPECT_EQ(row_text(24).substr(0, 17), " Node 1  JOHN DOE");
}

TEST_F(LocalScreenTest, CallerCopyLineFeedsMoveTheCursorButStayOutOfTheLog)
{
    ::testing::internal::CaptureStderr();
    set_window_bottom(23);
    local_goto(5, 22);
    local_line_feed();
    expect_cursor(5, 23);
    // Marks the top row, so that its change at the end proves the second line feed scrolled.
    fill_row(1, 'T');
    local_goto(5, 23);
    local_line_feed();  // at the window's bottom: scrolls
    expect_cursor(5, 23);
    window_console.writeln("sysop message");
    pc::flush_sysop_log();  // the log is written when the door next waits
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "sysop message\n");
    EXPECT_NE(row_text(1), std::string(80, 'T'));
}

// The caller's copy takes its LF without the channel's buffer; the screen
// must end as an LF written through window_console leaves it.
TEST_F(LocalScreenTest, CallerCopyLineFeedLandsAsAWindowLineFeed)
{
    // The cases include a cursor below the window, one off the screen altogether (81,31) and a
    // window of a single row.
    const struct {
        int col, row, window_bottom;
    } cases[] = {
        {5, 10, 25}, {5, 25, 25}, {80, 23, 23}, {5, 24, 23}, {5, 25, 23}, {81, 31, 25}, {1, 1, 1}, {3, 2, 2},
    };
    auto screen_after = [](auto line_feed, const auto& k) {
        for (int r = 1; r <= 25; ++r) fill_row(r, static_cast<char>('a' + r - 1));
        set_window_bottom(static_cast<std::uint8_t>(k.window_bottom));
        // Differs from the fill's attribute 7, so the colour given to a scrolled-in row becomes
        // part of the comparison.
        attr_reverse();
        pc::video_set_cursor(k.row - 1, k.col - 1);
        // Clears the marks left by the setup, so the damage ranges compared are those of the line
        // feed alone.
        pc::video_clear_damage();
        line_feed();
        std::string s;
        for (int r = 0; r < pc::screen_rows; ++r) {
            for (int c = 0; c < pc::screen_cols; ++c) {
                s += static_cast<char>(pc::video_read_cell(r, c).ch);
                s += static_cast<char>(pc::video_read_cell(r, c).attr);
            }
            auto d = pc::video_row_damage(r);
            s += std::to_string(d.first) + "-" + std::to_string(d.last) + ";";
        }
        return s + "@" + std::to_string(pc::video_cursor_row()) + "," +
               std::to_string(pc::video_cursor_col());
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.col) + "," + std::to_string(k.row) + " window " +
                     std::to_string(k.window_bottom));
        ::testing::internal::CaptureStderr();
        const std::string through_window = screen_after([] { window_console.write("\n"); }, k);
        // Empties the log into the first capture; text still held would otherwise turn up in the
        // second one, which must be empty.
        pc::flush_sysop_log();
        ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        const std::string caller_copy = screen_after(local_line_feed, k);
        pc::flush_sysop_log();  // the log is written when the door next waits
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(caller_copy, through_window);
    }
}

TEST_F(LocalScreenTest, RubOutsWipeTheCallersEscapeGlyphsAndLogABlankEach)
{
    local_goto(10, 5);
    window_console.write("\x1b[2J");  // what the screen shows of it without the mirror
    ::testing::internal::CaptureStderr();
    local_rub_out(4);
    pc::flush_sysop_log();  // the log is written when the door next waits
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "    ");
    expect_cursor(10, 5);
    EXPECT_EQ(row_text(5).substr(9, 4), "    ");
}

// Everything a rub-out can change: cells, cursor, damage, the headless log.
struct RubOutResult {
    std::vector<pc::Cell> cells;
    int row, col;
    std::vector<std::pair<int, int>> damage;
    bool moved, damaged;
    std::string log;
    // The defaulted comparison takes in every member, so a field added here is compared without
    // further code.
    bool operator==(const RubOutResult&) const = default;
};

template <class F>
RubOutResult after_rub_out(int col, int row, bool status, F rub)
{
    pc::video_reset();
    local_screen = LocalScreen{};
    // An attribute unlike the fill's 7 shows which cells were blanked and in which colour.
    local_screen.text_attr = 0x1E;
    status_shown = status;
    for (int r = 0; r < pc::screen_rows; ++r) {
        pc::video_set_cursor(r, 0);
        pc::video_write_char('x', 7, pc::screen_cols);
    }
    pc::video_set_cursor(row - 1, col - 1);
    pc::video_clear_damage();
    ::testing::internal::CaptureStderr();
    rub();
    RubOutResult out;
    pc::flush_sysop_log();  // the log is written when the door next waits
    out.log = ::testing::internal::GetCapturedStderr();
    for (int r = 0; r < pc::screen_rows; ++r) {
        for (int c = 0; c < pc::screen_cols; ++c) out.cells.push_back(pc::video_read_cell(r, c));
        out.damage.emplace_back(pc::video_row_damage(r).first, pc::video_row_damage(r).last);
    }
    pc::video_get_cursor(out.row, out.col);
    out.moved = pc::video_cursor_moved();
    out.damaged = pc::video_damaged();
    status_shown = false;
    return out;
}

// Each step back blanks the cell it lands on: 7 from column 40 wipes 39 down to 33 and stops
// there. At column 1 the first backspace stays put, but the blank is still written, so column 1
// itself is wiped and the cursor returns to it. That is why 9 from column 3 clears columns 1 and
// 2.
TEST_F(LocalScreenTest, RubOutLeavesWhatItsBackspaceBlankBackspaceTextWould)
{
    struct Case {
        const char* name;
        int col, row, count;
        bool status;
    } cases[] = {
        {"inside a row", 40, 5, 7, false},
        {"to column 1 exactly", 8, 5, 7, false},
        {"more than the columns left", 3, 5, 9, false},
        {"at column 1", 1, 5, 4, false},
        {"from column 80", 80, 5, 2, false},
        {"one", 2, 25, 1, false},
        {"longer than a buffer", 70, 9, 60, false},
        {"in the status rows", 40, 24, 5, true},
        {"above the status rows", 40, 23, 5, true},
        {"cursor past column 80", 82, 5, 3, false},
        {"nothing", 10, 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (int i = 0; i < c.count; ++i) text += "\b \b";
        RubOutResult want = after_rub_out(c.col, c.row, c.status, [&] { window_console.write(text); });
        RubOutResult got = after_rub_out(c.col, c.row, c.status, [&] { local_rub_out(c.count); });
        EXPECT_EQ(got.log, want.log);
        EXPECT_EQ(got.row, want.row);
        EXPECT_EQ(got.col, want.col);
        // The checks above name the part that differs; this one adds the cells, the damage and the
        // two flags.
        EXPECT_TRUE(got == want);
    }
}

}  // namespace
