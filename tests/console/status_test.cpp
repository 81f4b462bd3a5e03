// The sysop's status rows: the four views, their columns and attributes, and
// how a redraw leaves the cursor and the window.
#include <cstring>
#include <string>

#include "console/status.h"
#include "console/console_fixture.h"

namespace {

using consoletest::ConsoleTest;

// Gives every value the status rows print a known content, so that tests can compare whole column
// ranges. A test changes only the fields it is about and then draws a view.
class StatusTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        run::program_name = "Tavrin";
        host::connect_text = "2400";
        host::caller_name = "JOHN DOE";
        // Also clears the page length the base fixture filled in; figures a test does not set are
        // therefore zero.
        host::user_rec = host::UserRec{};
        host::set_fixed_text(host::user_rec.city, "SPRINGFIELD");
        host::set_fixed_text(host::pcb_sys.logon_time, "11:05");
        iotest::set_flag(host::pcb_sys.error_corrected, true);
        iotest::set_flag(host::pcb_sys.page_bell, false);
        host::pcb_sys.sysop_flag = ' ';
        host::security_level = 0;
        host::pcb_config.multi_node = false;
        console::activity_code = '0';
        screen::set_window_full();
        screen::attr_normal();
        // A place away from the corners and the status rows, so a redraw that fails to put the
        // cursor back is noticed.
        screen::local_goto(5, 10);
    }
    // Takes column and row from 1, while the video cells count from 0 and take the row first.
    static std::uint8_t attr(int col, int row) { return pc::video_read_cell(row - 1, col - 1).attr; }
    // Both ends are included and count from 1: cols(24, 61, 79) is the 19 characters from index
    // 60.
    static std::string cols(int r, int from, int to) { return row(r).substr(from - 1, to - from + 1); }
};

TEST_F(StatusTest, NormalViewColumns)
{
    console::show_status(console::view_normal);
    std::string r24 = row(24);
    EXPECT_EQ(cols(24, 1, 44), " (2400G) JOHN DOE - SPRINGFIELD             ");
    EXPECT_EQ(cols(24, 45, 60), std::string(16, ' '));
    EXPECT_EQ(cols(24, 61, 79), "Tavrin 11:05 12:00 ");
    // Column 73 is the gap between the two times: the name and "11:05" fill 61 to 72, and the
    // clock starts at 74. The flag is a blank here, so only its attribute can be checked.
    EXPECT_EQ(attr(73, 24), screen::attr_value_blink);  // the sysop flag
    EXPECT_EQ(attr(61, 24), screen::attr_value_reverse);
    EXPECT_EQ(attr(74, 24), screen::attr_value_reverse);

    // Security 0: no caller figures, the flags start row 25.
    EXPECT_EQ(cols(25, 1, 5), "  (A)");
    EXPECT_EQ(cols(25, 6, 65), std::string(60, ' '));
    EXPECT_EQ(cols(25, 66, 79), "0 (Home)=Help ");
    EXPECT_TRUE(screen::status_shown);

    // Cursor, window and attribute come back.
    EXPECT_EQ(screen::local_col(), 5);
    EXPECT_EQ(screen::local_row(), 10);
    // The window ends above the status rows, so ordinary output scrolls without touching them.
    EXPECT_EQ(screen::local_screen.window_bottom, 23);
    EXPECT_EQ(screen::local_screen.text_attr, screen::attr_value_normal);
}

TEST_F(StatusTest, CallerFiguresAndSwitches)
{
    // A level other than 0 brings the caller's figures into row 25. The values differ from each
    // other so that a swapped field shows up.
    host::security_level = 10;
    host::user_rec.times_on = 5;
    host::user_rec.last_conference = 3;
    host::user_rec.uploads = 2;
    host::user_rec.downloads = 7;
    // Stored as year, month, day without separators or a closing zero; the row shows it as
    // 03-01-26.
    std::memcpy(host::user_rec.last_date_on, "260301", 6);
    host::user_rec.bytes_up[7] = 140;  // 2048 in the host's real format
    iotest::set_flag(host::pcb_sys.printer, true);
    iotest::set_flag(host::pcb_sys.page_bell, true);
    io::set_printer_echo(true);
    console::activity_code = '7';
    console::show_status(console::view_normal);
    // 2048 bytes are shown as 2k, and the download bytes, left at zero, as 0k. Switches that are
    // off leave no gap between the brackets: with the alarm alone the row has "(A)", here "(PBA)".
    EXPECT_EQ(row(25).substr(0, 65),
              std::string(" (03-01-26)  #On=5  Sec3=10  Up=2/2k  Dn=7/0k  (PBA)P") + std::string(12, ' '));
    EXPECT_EQ(cols(25, 66, 66), "7");
}

TEST_F(StatusTest, LongNameAndCityAreOverwrittenFromColumn61)
{
    host::connect_text = "14400";
    // With this name and city the left part would run to column 66: the name fills 11 to 39, " - "
    // 40 to 42, the city 43 to 66. The right-hand part must therefore be drawn over its last six
    // characters.
    host::caller_name = "BARTHOLOMEW MONTGOMERY XAVIER";
    host::set_fixed_text(host::user_rec.city, "NORTH SAINT PETERSBURGHS");
    console::show_status(console::view_normal);
    EXPECT_EQ(cols(24, 61, 79), "Tavrin 11:05 12:00 ");
    EXPECT_EQ(cols(24, 2, 38), "(14400G) BARTHOLOMEW MONTGOMERY XAVIE");
    // Nothing scrolled: row 23 is untouched.
    EXPECT_EQ(row(23), std::string(80, ' '));
}

TEST_F(StatusTest, ControlCharactersInHostFieldsStayOnTheRow)
{
    host::set_fixed_text(host::user_rec.city, "A\r\nB");
    // Text in the top row would be the first to go if the CR and LF in the city were obeyed and
    // scrolled the screen.
    screen::local_goto(1, 1);
    screen::window_console.write("KEEP");
    console::show_status(console::view_normal);
    EXPECT_EQ(row(1).substr(0, 4), "KEEP");
    EXPECT_EQ(cols(24, 61, 66), "Tavrin");
}

TEST_F(StatusTest, MultiNodePrefixInNormalAttribute)
{
    host::pcb_config.multi_node = true;
    host::pcb_config.node_id.set("3");
    console::show_status(console::view_normal);
    // The node number and a blank take columns 1 and 2, which moves the bracket from column 2 to
    // 3. The part from column 61 on does not move.
    EXPECT_EQ(cols(24, 1, 10), "3 (2400G) ");
    EXPECT_EQ(attr(1, 24), screen::attr_value_normal);
    EXPECT_EQ(attr(2, 24), screen::attr_value_normal);
    EXPECT_EQ(attr(3, 24), screen::attr_value_reverse);
    EXPECT_EQ(cols(24, 61, 66), "Tavrin");
}

TEST_F(StatusTest, KeyHelpView)
{
    console::show_status(console::view_help);
    EXPECT_EQ(
        row(24).substr(0, 79),
        std::string("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   \x18\x19=+/-5min  v3.0") +
            std::string(5, ' '));
    EXPECT_EQ(row(25).substr(0, 79),
              "  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat  ");
}

TEST_F(StatusTest, AccountViewNeverShowsThePassword)
{
    // Nine letters against twelve stars in the row: the mask does not give away the length of the
    // password.
    host::set_fixed_text(host::user_rec.password, "SWORDFISH");
    host::set_fixed_text(host::user_rec.phone1, "555-1234");
    host::set_fixed_text(host::user_rec.phone2, "555-9876");
    host::set_fixed_text(host::user_rec.expiry_date, "991231");
    host::set_fixed_text(host::user_rec.comment1, "first");
    host::set_fixed_text(host::user_rec.comment2, "second");
    console::show_status(console::view_account);
    EXPECT_EQ(row(24).substr(0, 64), "  555-1234      /  555-9876       E/D: 991231  P/W: ************");
    EXPECT_EQ(row(25).substr(0, 49), "  C1: first                            C2: second");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r).find("SWORDFISH"), std::string::npos) << r;
}

TEST_F(StatusTest, AreasView)
{
    console::show_status(console::view_areas);
    // The M stands in column 8, under which the areas begin after " Areas: ", and each digit n in
    // column 8 + 10n, so 6 is in column 68.
    EXPECT_EQ(row(24).substr(0, 77),
              "       M.........1.........2.........3.........4.........5.........6.........");
    EXPECT_EQ(row(25).substr(0, 79), " Areas: " + std::string(71, ' '));

    // The most conferences a host numbers: the row stops short of column 80,
    // so nothing scrolls.
    screen::local_goto(1, 23);
    screen::window_console.write("ROW 23");
    console::highest_conference = 255;
    console::show_status(console::view_areas);
    // Put back as soon as the row is drawn; the checks below read only the screen.
    console::highest_conference = 0;
    EXPECT_EQ(row(23).substr(0, 6), "ROW 23");
    EXPECT_EQ(cols(25, 1, 8), " Areas: ");
}

TEST_F(StatusTest, DisplayOffBlanksTheWholeScreen)
{
    screen::window_console.write("something");
    iotest::set_flag(host::pcb_sys.display, false);
    console::show_status(console::view_normal);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(r), std::string(80, ' ')) << r;
    // With the display off the cursor goes to the top left corner and not back to where it was.
    EXPECT_EQ(screen::local_col(), 1);
    EXPECT_EQ(screen::local_row(), 1);
}

TEST_F(StatusTest, RedrawFromTheStatusRowsComesBackToRow23)
{
    // Row 25 lies outside the window that a redraw leaves behind, so the column is kept and the
    // row becomes 23.
    screen::local_goto(12, 25);
    console::show_status(console::view_normal);
    EXPECT_EQ(screen::local_col(), 12);
    EXPECT_EQ(screen::local_row(), 23);
}

TEST_F(StatusTest, StartScrollsEarlierTextAboveTheRows)
{
    screen::local_goto(1, 25);
    screen::window_console.write("LAST LINE");
    console::status_start();
    // The text moved up two rows, from 25 to 23, to make room for the status rows.
    EXPECT_EQ(row(23).substr(0, 9), "LAST LINE");
    EXPECT_EQ(screen::local_col(), 1);
    EXPECT_EQ(screen::local_row(), 23);
    EXPECT_EQ(cols(24, 61, 66), "Tavrin");
}

TEST_F(StatusTest, RemoveBlanksTheRows)
{
    console::status_start();
    console::status_remove();
    EXPECT_EQ(row(24), std::string(80, ' '));
    EXPECT_EQ(row(25), std::string(80, ' '));
    EXPECT_EQ(screen::local_col(), 1);
    EXPECT_EQ(screen::local_row(), 23);
    // The window takes in rows 24 and 25 again, so later output can use the whole screen.
    EXPECT_EQ(screen::local_screen.window_bottom, 25);
    EXPECT_FALSE(screen::status_shown);
}

TEST_F(StatusTest, SetActivityRedrawsOnlyOnChange)
{
    console::show_status(console::view_help);
    console::set_activity('0');  // equal: the help view stays
    EXPECT_EQ(cols(24, 3, 6), "Alt-");
    console::set_activity('7');
    EXPECT_EQ(console::activity_code, '7');
    // Column 66 holds the activity code in the normal view but a letter of "Display" in the help
    // view, so a 7 there proves that the view was changed too.
    EXPECT_EQ(cols(25, 66, 66), "7");
}

TEST_F(StatusTest, PadToColumn)
{
    screen::local_goto(1, 5);
    screen::window_console.write("ABCDEFGH");
    // Left of the column: blanks from the cursor on.
    screen::local_goto(3, 5);
    // Blanks go into columns 3, 4 and 5, over C, D and E; the target column itself keeps its F.
    console::pad_to_column(6);
    EXPECT_EQ(screen::local_col(), 6);
    EXPECT_EQ(row(5).substr(0, 8), "AB   FGH");
    // Right of it, or on it: only the cursor moves.
    screen::local_goto(20, 5);
    console::pad_to_column(4);
    EXPECT_EQ(screen::local_col(), 4);
    console::pad_to_column(4);
    EXPECT_EQ(screen::local_col(), 4);
    EXPECT_EQ(row(5).substr(0, 8), "AB   FGH");
}

}  // namespace
