#include "io_fixture.h"

namespace iotest {
namespace {

using Output = DoorTest;

TEST_F(Output, EmptyTextSendsNothingButTakesOneLocalKey)
{
    pc::push_char('a');
    pc::push_char('b');
    io::disp("");
    EXPECT_EQ(caller(), "");
    EXPECT_EQ(io::type_ahead.str(), "a");
    io::disp("");
    EXPECT_EQ(io::type_ahead.str(), "ab");
}

TEST_F(Output, LocalKeysDuringOutput)
{
    // 227 is never a key; Ctrl-K cancels; a full type-ahead drops the key.
    pc::push_char(227);
    io::disp("x");
    EXPECT_TRUE(io::type_ahead.empty());

    io::line_count = 5;
    pc::push_char(11);
    io::disp("y");
    EXPECT_EQ(io::line_count, 2000);
    EXPECT_EQ(io::type_ahead.str(), "\r");

    io::type_ahead = std::string(128, 'k');
    pc::push_char('z');
    io::disp("");
    EXPECT_EQ(io::type_ahead.size(), 128u);
    EXPECT_EQ(io::type_ahead.view().back(), 'k');
}

TEST_F(Output, CancelEmptiesTransmitRing)
{
    run::use_bios_serial = false;
    io::com_open();
    // Queue output the line has not taken yet, then cancel.
    io::com.xoff_received = true;
    io::disp(std::string(200, 'q'));
    EXPECT_GT(io::com.tx_ring.count, 0);
    io::cancel_output();
    EXPECT_EQ(io::com.tx_ring.count, 0);
    EXPECT_EQ(io::com.tx_ring.head, 1);
    EXPECT_EQ(io::com.tx_ring.tail, 1);
    io::com.xoff_received = false;
    io::com_close();
}

TEST_F(Output, SplitNearBottomKeepsStatusRowsAndCallerTextWhole)
{
    // Status rows at 24 and 25, the window above them.
    screen::set_window_bottom(23);
    screen::status_shown = true;
    for (int r = 23; r < 25; ++r) {
        pc::video_set_cursor(r, 0);
        pc::video_write_char('#', 112, 80);
    }
    std::string text;
    for (int i = 0; i < 200; ++i) text += static_cast<char>('A' + i % 26);

    screen::local_goto(1, 23);
    io::disp(text);

    EXPECT_EQ(caller(), text);
    EXPECT_EQ(row(24), std::string(80, '#'));
    EXPECT_EQ(row(25), std::string(80, '#'));
    // The last 40 characters stand on row 23, the 80 before on row 22.
    EXPECT_EQ(row(23).substr(0, 40), text.substr(160));
    EXPECT_EQ(row(22), text.substr(80, 80));
}

TEST_F(Output, EachPieceOfASplitTextLooksAtTheLocalKeyboardFirst)
{
    for (char k : std::string("abcde")) pc::push_char(k);
    screen::local_goto(1, 22);
    const std::string text(100, '=');
    io::disp(text);
    EXPECT_EQ(caller(), text);
    // The text, its first row's piece and the character that ends the row;
    // the rest of the text fits its row and goes straight on.
    EXPECT_EQ(io::type_ahead.str(), "abc");
}

TEST_F(Output, SysopKeyAtEachLookOfASplitTextActsBetweenItsPieces)
{
    // Ordinary keys taken by the first looks, then a sysop key whose mark
    // shows where its look fell; the mark moves the cursor, and the rows
    // after it split where the mark leaves them.
    io::wait_hooks.sysop_key = [] {
        screen::local_read_key();
        io::disp("<S>");
    };
    const std::string text(170, '=');
    auto eq = [](int n) { return std::string(static_cast<std::size_t>(n), '='); };
    // The looks: before the text, before its first row's piece, before the
    // character ending that row, then the same for the next row.
    const std::string shown[] = {
        "<S>" + text,              // at the text's own look
        "<S>" + text,              // at the first piece's: the rows split after the mark
        eq(79) + "<S>" + eq(91),   // before the row's last character
        eq(80) + "<S>" + eq(90),   // at the next row's piece
        eq(159) + "<S>" + eq(11),  // before the next row's last character
        text,                      // past the last look: taken by none
    };
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        caller();
        io::type_ahead.clear();
        screen::local_goto(1, 22);
        for (int i = 0; i < k; ++i) pc::push_char('a');
        pc::push_scan(pc::scan::f1);
        io::disp(text);
        EXPECT_EQ(caller(), shown[k]);
        EXPECT_EQ(io::type_ahead.size(), static_cast<std::size_t>(std::min(k, 5)));
        pc::clear_keys();
    }
    io::wait_hooks.sysop_key = nullptr;
}

TEST_F(Output, EightyCharactersAtRow21FillTheRow)
{
    screen::local_goto(1, 21);
    std::string text(79, '-');
    text += '|';
    io::disp(text);
    EXPECT_EQ(caller(), text);
    EXPECT_EQ(row(21), text);
}

TEST_F(Output, BellWithCallerAlarmOff)
{
    caller_rec.caller_alarm = false;
    unsigned before = pc::ansi_bell_count();
    io::bell();
    EXPECT_EQ(caller(), "\a");
    EXPECT_EQ(pc::ansi_bell_count(), before);

    caller_rec.caller_alarm = true;
    io::bell();
    EXPECT_EQ(caller(), "\a");
    EXPECT_EQ(pc::ansi_bell_count(), before + 1);
}

TEST_F(Output, TextBeginningWithLineFeedIsABareLineFeedLocally)
{
    screen::local_goto(5, 3);
    io::disp("\nHELLO");
    EXPECT_EQ(caller(), "\nHELLO");
    EXPECT_EQ(screen::local_row(), 4);
    EXPECT_EQ(row(4), std::string(80, ' '));
}

TEST_F(Output, LocalModeSendsNothingToTheLine)
{
    run::local_mode = true;
    screen::local_goto(1, 1);
    io::disp("local only");
    EXPECT_EQ(caller(), "");
    EXPECT_EQ(row(1).substr(0, 10), "local only");
}

TEST_F(Output, DisplayOffKeepsTheLocalScreenBlank)
{
    caller_rec.local_copy = false;
    screen::local_goto(1, 1);
    io::disp("secret");
    EXPECT_EQ(caller(), "secret");
    EXPECT_EQ(row(1), std::string(80, ' '));
}

TEST_F(Output, ColourCodes)
{
    struct Case {
        const char* name;
        bool graphics;
        void (*run)();
        const char* expected;
    };
    const Case cases[] = {
        {"yellow once per change", true,
         [] {
             io::disp_yellow("a");
             io::disp_yellow("b");
             io::disp_red("c");
         },
         "\x1b[1;33ma"
         "b"
         "\x1b[1;31mc"},
        {"no graphics: text alone", false,
         [] {
             io::disp_yellow("a");
             io::disp_reset_color();
         },
         "a"},
        {"reset and default share a code", true,
         [] {
             io::disp_reset_color();
             io::disp(io::default_color());
         },
         "\x1b[0m"},
        {"host colour in entry 0", true,
         [] {
             io::color_table[0] = "0;1;44";
             io::disp_reset_color();
             io::disp(io::default_color());
         },
         "\x1b[0;1;44m\x1b[0m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        io::last_color = "none";
        io::color_table[0] = "0";
        io::set_graphics_mode(c.graphics);
        c.run();
        EXPECT_EQ(caller(), c.expected);
    }
    io::color_table[0] = "0";
}

TEST_F(Output, ScreenCodesAndLines)
{
    io::position(31, 13);
    EXPECT_EQ(caller(), "\x1b[13;31f");
    io::clear_screen();
    io::clear_eol();
    EXPECT_EQ(caller(), "\x1b[2J\x1b[K");
    io::spaces(3);
    io::space();
    EXPECT_EQ(caller(), "    ");

    io::line_count = 4;
    io::displn("ok");
    EXPECT_EQ(caller(), "ok\r\n");
    EXPECT_EQ(io::line_count, 5);
}

TEST_F(Output, EraseLine)
{
    io::set_graphics_mode(false);
    io::erase_line(40);
    EXPECT_EQ(caller(), "\r" + std::string(40, ' ') + "\r");

    io::set_graphics_mode(true);
    io::erase_line(40);
    EXPECT_EQ(caller(), "\r\x1b[K\x1b[0m");
    // The reset code is not repeated while it is the last one sent.
    io::erase_line(40);
    EXPECT_EQ(caller(), "\r\x1b[K");
}

TEST_F(Output, ColouredTextIsCutTo255)
{
    io::disp_green(std::string(255, 'g'));
    std::string out = caller();
    EXPECT_EQ(out.size(), 255u);
    EXPECT_EQ(out.substr(0, 7), "\x1b[1;32m");
}

}  // namespace
}  // namespace iotest
