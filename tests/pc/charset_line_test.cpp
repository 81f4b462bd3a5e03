// The caller's character set: CP437 to UTF-8 out, UTF-8 to CP437 in, and
// finding out which one a terminal speaks.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "harness/harness.h"
#include "pc/cp437.h"
#include "pc/transport.h"
#include "serial_fake_line.h"

namespace {

using harness::Screen;

// A caller's terminal on the far end of a line: what the door sends is drawn
// on `screen`; with `answers`, what the terminal replies (position reports)
// comes back as the caller's input.
struct TerminalLine : FakeLine {
    Screen* screen = nullptr;
    std::size_t fed = 0;

    std::size_t send(const std::uint8_t* d, std::size_t n) override
    {
        std::size_t k = FakeLine::send(d, n);
        if (screen) {
            screen->feed(sent.substr(fed));
            fed = sent.size();
        }
        return k;
    }
};

struct Wrapped {
    TerminalLine* term;
    std::unique_ptr<pc::Line> line;
};

Wrapped wrap(pc::Charset c, Screen* screen = nullptr, bool answers = false,
             pc::Terminal t = pc::Terminal::by_charset)
{
    auto tl = std::make_unique<TerminalLine>();
    TerminalLine* raw = tl.get();
    raw->screen = screen;
    if (screen && answers) screen->set_output([raw](const std::string& s) { raw->type(s); });
    return {raw, pc::make_charset_line(std::move(tl), c, false, t)};
}

std::string send_through(pc::Line& l, std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();)
        i += l.send(reinterpret_cast<const std::uint8_t*>(bytes.data()) + i, bytes.size() - i);
    l.flush();
    return {};
}

std::string keys(pc::Line& l)
{
    l.pump();
    std::string s;
    while (l.waiting()) s += static_cast<char>(l.take());
    return s;
}

std::string sample(const std::string& name)
{
    return harness::read_file(harness::source_dir() + "/sample/door/" + name);
}

// Every cell's glyph and colours, row by row.
void expect_same_screen(const Screen& want, const Screen& got)
{
    for (int r = 1; r <= want.rows(); ++r)
        for (int c = 1; c <= want.cols(); ++c) {
            harness::Cell a = want.cell(c, r), b = got.cell(c, r);
            ASSERT_EQ(a.glyph, b.glyph) << "col " << c << " row " << r << "\n" << want.dump() << got.dump();
            ASSERT_EQ(a.pc_fg(), b.pc_fg()) << "col " << c << " row " << r;
            ASSERT_EQ(a.pc_bg(), b.pc_bg()) << "col " << c << " row " << r;
        }
    EXPECT_EQ(want.cursor(), got.cursor());
}

TEST(CharsetLineOut, GlyphBytesBecomeUtf8AndTheRestPasses)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string want;
    for (int b = 0; b < 127; ++b) want += static_cast<char>(b);
    for (int b = 127; b < 256; ++b) want += pc::cp437_glyph_utf8(static_cast<std::uint8_t>(b));
    // As they are for a terminal said to behave as a PC ...
    auto pc_term = wrap(pc::Charset::utf8, nullptr, false, pc::Terminal::pc);
    send_through(*pc_term.line, all);
    EXPECT_EQ(pc_term.term->sent, want);
    // ... and on a UTF-8 line by default, but for the CAN, the PC's up arrow.
    auto w = wrap(pc::Charset::utf8);
    send_through(*w.line, all);
    want.replace(24, 1, "\u2191");
    EXPECT_EQ(w.term->sent, want);
}

// What a PC's ANSI driver shows, rendered for a VT-style terminal.
TEST(CharsetLineOut, ScreenCodesRenderedForAVtTerminal)
{
    struct Case {
        const char* name;
        pc::Charset charset;
        pc::Terminal terminal;
        std::string door, caller;
    };
    const auto utf8 = pc::Charset::utf8, cp437 = pc::Charset::cp437;
    const auto vt = pc::Terminal::vt, pc = pc::Terminal::pc, by = pc::Terminal::by_charset;
    const std::string refused("\x18\x18\x18\b\b\b   \b\b\b", 12);
    const Case cases[] = {
        {"refused key", utf8, by, "ok" + refused, "ok\u2191\u2191\u2191\b\b\b   \b\b\b"},
        {"full field", utf8, by, "12\a\x18\b \b", "12\a\u2191\b \b"},
        {"CAN inside a sequence cancels it", utf8, by, "\x1b[1\x18x", "\x1b[1\x18x"},
        {"clear homes", utf8, by, "\x1b[2J", "\x1b[2J\x1b[H"},
        {"other erases as they are", utf8, by, "\x1b[J\x1b[0J\x1b[K\x1b[12J", "\x1b[J\x1b[0J\x1b[K\x1b[12J"},
        {"reset", utf8, by, "\x1b[0m", "\x1b[0;37;40m"},
        {"reset without a number", utf8, by, "\x1b[m", "\x1b[0;37;40m"},
        {"reset written 00", utf8, by, "\x1b[00m", "\x1b[0;37;40m"},
        {"reset inside", utf8, by, "\x1b[1;0;33m", "\x1b[1;0;40;33m"},
        {"empty parameter resets", utf8, by, "\x1b[;1m", "\x1b[0;37;40;1m"},
        {"reset with its own colours", utf8, by, "\x1b[0;40;37m", "\x1b[0;40;37m"},
        {"reset with a background", utf8, by, "\x1b[0;1;44m", "\x1b[0;37;1;44m"},
        {"two resets", utf8, by, "\x1b[0;31;0m", "\x1b[0;40;31;0;37;40m"},
        {"no reset", utf8, by, "\x1b[1;33m\x1b[5m", "\x1b[1;33m\x1b[5m"},
        {"indexed colour 0 is no reset", utf8, by, "\x1b[38;5;0;48;2;0;0;0m", "\x1b[38;5;0;48;2;0;0;0m"},
        {"private sequence as it is", utf8, by, "\x1b[?0m\x1b[>0m", "\x1b[?0m\x1b[>0m"},
        {"other escapes as they are", utf8, by, "\x1b[10;1f\x1b" "7\x1b\x1b[s", "\x1b[10;1f\x1b" "7\x1b\x1b[s"},
        {"glyphs inside still converted", utf8, by, "\x1b\xDB\x1b[1\xDB", "\x1b\u2588\x1b[1\u2588"},
        {"endless sequence goes as it is", utf8, by, "\x1b[" + std::string(100, '0') + "m",
         "\x1b[" + std::string(100, '0') + "m"},
        {"a PC's terminal on UTF-8", utf8, pc, "\x18\x1b[2J\x1b[0m\xDB", "\x18\x1b[2J\x1b[0m\u2588"},
        {"CP437 as it is", cp437, by, "\x18\x1b[2J\x1b[0m\xDB", "\x18\x1b[2J\x1b[0m\xDB"},
        {"a VT terminal on CP437", cp437, vt, "\x18\x1b[2J\x1b[0m\xDB", "^\x1b[2J\x1b[H\x1b[0;37;40m\xDB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = wrap(c.charset, nullptr, false, c.terminal);
        send_through(*w.line, c.door);
        EXPECT_EQ(w.term->sent, c.caller);
        // A sequence split across sends comes out the same.
        auto b = wrap(c.charset, nullptr, false, c.terminal);
        for (char ch : c.door) send_through(*b.line, std::string(1, ch));
        EXPECT_EQ(b.term->sent, c.caller);
    }
}

// On a VT-style terminal the refused-key and full-field answers leave the
// caller's text as it was, and the screen after a clear starts at the top in
// the PC's colours, whatever the terminal's own are.
TEST(CharsetLineOut, VtTerminalShowsWhatThePcShows)
{
    Screen vt_term(false);
    auto w = wrap(pc::Charset::utf8, &vt_term);
    send_through(*w.line, std::string("\x1b[5;20HPress (Enter) to continue:") + "\x18\x18\x18\b\b\b   \b\b\b" +
                              "\r\n12\a\x18\b \b" + "\x1b[1;33mX\x1b[0m");
    EXPECT_EQ(vt_term.row_text(5), std::string(19, ' ') + "Press (Enter) to continue:") << vt_term.dump();
    EXPECT_EQ(vt_term.row_text(6), "12X");
    EXPECT_EQ(vt_term.cursor(), std::make_pair(4, 6));
    // Text after a reset is light grey on black, not the terminal's colours.
    send_through(*w.line, "y");
    harness::Cell y = vt_term.cell(4, 6);
    EXPECT_EQ(y.fg, harness::kWhite);
    EXPECT_EQ(y.bg, harness::kBlack);
    // A cleared screen starts at row 1.
    send_through(*w.line, "\x1b[0;40;37m\x1b[2J\x1b[0mTop");
    EXPECT_EQ(vt_term.row_text(1), "Top") << vt_term.dump();
    EXPECT_EQ(vt_term.row_text(6), "");
    EXPECT_EQ(vt_term.cell(1, 1).fg, harness::kWhite);
    EXPECT_EQ(vt_term.cell(1, 1).bg, harness::kBlack);
}

TEST(CharsetLineOut, AFullLineNeverCutsAGlyph)
{
    auto w = wrap(pc::Charset::utf8);
    w.term->room = 4;                         // room for one three-byte glyph and one byte of the next
    const std::uint8_t two[] = {0xB0, 0xB1};  // light and medium shade, three bytes each
    EXPECT_EQ(w.line->send(two, 2), 2u);
    EXPECT_TRUE(w.line->output_pending());
    EXPECT_FALSE(w.line->can_send());
    w.term->room = 100;
    w.line->flush();
    EXPECT_FALSE(w.line->output_pending());
    EXPECT_EQ(w.term->sent, "\u2591\u2592");
}

// The door's own screens, shown on a UTF-8 terminal, look as they do on a
// PC-character-set terminal, cell for cell.
TEST(CharsetLineOut, ScreensLookAsOnACp437Terminal)
{
    for (const char* file : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp", "TAVCHATG"}) {
        SCOPED_TRACE(file);
        std::string bytes = sample(file);
        ASSERT_FALSE(bytes.empty());
        // Shading and dice as the board draws them, after the file.
        bytes += "\x1b[12;30H\x1b[1;37m\xDB\xDB\xDB\xDB\xDB\x1b[13;30H\xB0\xB1\xB2\xFE\x07";
        Screen pc_term(true), utf8_term(false);
        pc_term.feed(bytes);
        auto w = wrap(pc::Charset::utf8, &utf8_term);
        send_through(*w.line, bytes);
        expect_same_screen(pc_term, utf8_term);
    }
}

TEST(CharsetLineIn, TypedUtf8BecomesCp437)
{
    struct Case {
        const char* name;
        std::string typed;
        std::string want;
    } cases[] = {
        {"ascii", "abc\r\x1b[A", "abc\r\x1b[A"},
        {"e acute", "\xC3\xA9", "\x82"},
        {"accented word",
         "Caf\xC3\xA9 M\xC3\xBC"
         "de",
         "Caf\x82 M\x81"
         "de"},
        {"box and shade", "\xE2\x95\x90\xE2\x96\x91", "\xCD\xB0"},
        {"no-break space", "\xC2\xA0", "\xFF"},
        {"euro has no byte",
         "a\xE2\x82\xAC"
         "b",
         "ab"},
        {"emoji has no byte", "\xF0\x9F\x98\x80!", "!"},
        {"control pictures stay pictures", "\xE2\x99\x82\xE2\x98\xBA", ""},
        {"overlong NUL", "\xC0\x80x", "x"},
        {"overlong slash", "\xE0\x80\xAFx", "x"},
        {"surrogate", "\xED\xA0\x80x", "x"},
        {"beyond Unicode", "\xF4\x90\x80\x80x", "x"},
        {"stray continuation", "\x80\xBFx", "x"},
        {"cut short by ASCII",
         "\xC3"
         "A\xE2\x95Z",
         "AZ"},
        {"lone bytes above 127", "\xFF\xFE\xF8", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = wrap(pc::Charset::utf8);
        w.term->type(c.typed);
        EXPECT_EQ(keys(*w.line), c.want);
    }
}

TEST(CharsetLineIn, SequencesSplitAcrossReadsAreJoined)
{
    const std::string typed = "\xC3\xA9\xE2\x95\x90\xC3\xBC";
    for (std::size_t cut = 1; cut < typed.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto w = wrap(pc::Charset::utf8);
        w.term->type(typed.substr(0, cut));
        std::string got = keys(*w.line);
        w.term->type(typed.substr(cut));
        got += keys(*w.line);
        EXPECT_EQ(got, "\x82\xCD\x81");
    }
}

// Random bytes in random reads: nothing breaks, no typed ASCII byte is lost
// or moved, and every byte above 127 that comes out is the CP437 form of a
// whole sequence that was typed.
TEST(CharsetLineIn, RandomBytesAreSafe)
{
    std::mt19937 rng(13);
    auto w = wrap(pc::Charset::utf8);
    std::string typed, got;
    for (int i = 0; i < 10000; ++i) {
        std::string s(rng() % 24, '\0');
        for (char& c : s) c = static_cast<char>(rng() % 4 == 0 ? rng() % 128 : 0x80 + rng() % 128);
        w.term->type(s);
        typed += s;
        got += keys(*w.line);
    }
    std::string typed_ascii, got_ascii;
    for (char c : typed)
        if (static_cast<std::uint8_t>(c) < 128) typed_ascii += c;
    for (char c : got) {
        auto b = static_cast<std::uint8_t>(c);
        if (b < 128) got_ascii += c;
        else ASSERT_NE(typed.find(pc::cp437_glyph_utf8(b)), std::string::npos) << int(b);
    }
    EXPECT_EQ(got_ascii, typed_ascii);
    // And it still reads a plain character afterwards.
    w.term->type("\n\xC3\xA9");
    EXPECT_EQ(keys(*w.line), "\n\x82");
}

// --- finding out ------------------------------------------------------------

struct ProbeCase {
    const char* name;
    bool utf8_terminal;
    bool answers;
    pc::Charset want;
    bool last_column = false;  // the cursor in the last column: the probe wraps or waits to
    bool ansi = true;          // the host says the caller takes ANSI codes
};
// Shown as its name in the test's listing, not as its bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class CharsetProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(CharsetProbe, DecidesQuicklyAndLeavesTheScreenAsItWas)
{
    const ProbeCase& pc_ = GetParam();
    Screen term(!pc_.utf8_terminal);
    // What the BBS left on the screen, the cursor after it.
    std::string before = "Welcome, JOHN.\r\nOpening the door ...";
    if (pc_.last_column) before += "\x1b[2;80H";
    term.feed(before);
    std::string text_before = term.text();
    auto cursor_before = term.cursor();

    pc::set_caller_ansi(pc_.ansi);
    auto w = wrap(pc::Charset::automatic, &term, pc_.answers);
    w.term->type("y");  // typed ahead while the door finds out
    auto t0 = std::chrono::steady_clock::now();
    w.line->settle();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    pc::set_caller_ansi(true);
    EXPECT_LT(secs, 1.0);
    // A terminal without ANSI is never asked where its cursor is.
    EXPECT_EQ(w.term->sent.find("\x1b[6n") != std::string::npos, pc_.ansi);

    EXPECT_EQ(term.text(), text_before) << term.dump();
    EXPECT_EQ(term.cursor(), cursor_before);
    EXPECT_EQ(keys(*w.line), "y");

    // The set decided is the one the line speaks.
    send_through(*w.line, "\xC9\xCD\xBB\x18");
    // A UTF-8 terminal is a VT-style one: the PC's up arrow for the CAN.
    std::string want = pc_.want == pc::Charset::utf8 ? "\u2554\u2550\u2557\u2191" : "\xC9\xCD\xBB\x18";
    EXPECT_EQ(w.term->sent.substr(w.term->sent.size() - want.size()), want);
    std::string report = w.line->settle_report();
    EXPECT_NE(report.find(pc_.want == pc::Charset::utf8 ? "UTF-8" : "CP437"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Terminals, CharsetProbe,
                         ::testing::Values(ProbeCase{"utf8", true, true, pc::Charset::utf8},
                                           ProbeCase{"cp437", false, true, pc::Charset::cp437},
                                           ProbeCase{"silent", true, false, pc::Charset::cp437},
                                           ProbeCase{"utf8_last_column", true, true, pc::Charset::utf8, true},
                                           ProbeCase{"cp437_last_column", false, true, pc::Charset::cp437,
                                                     true},
                                           ProbeCase{"utf8_without_ansi", true, true, pc::Charset::cp437,
                                                     false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharsetProbeLate, AReportAfterTheDecisionNeverReachesTheDoor)
{
    auto w = wrap(pc::Charset::automatic);  // nobody answers in time
    w.line->settle();
    w.term->type("\x1b[5;1Rn\x1b[B");
    EXPECT_EQ(keys(*w.line), "n\x1b[B");
}

TEST(CharsetSetting, ReadsThePortThenTheCommonSetting)
{
    unsetenv("TAV_CHARSET");
    unsetenv("TAV_CHARSET1");
    unsetenv("TAV_CHARSET2");
    pc::set_default_charset(pc::Charset::cp437);
    EXPECT_FALSE(pc::charset_setting(0).given);
    EXPECT_EQ(pc::charset_setting(0).charset, pc::Charset::cp437);
    pc::set_default_charset(pc::Charset::automatic);
    EXPECT_EQ(pc::charset_setting(1).charset, pc::Charset::automatic);
    setenv("TAV_CHARSET", "UTF8", 1);
    EXPECT_EQ(pc::charset_setting(0).charset, pc::Charset::utf8);
    EXPECT_TRUE(pc::charset_setting(0).given);
    setenv("TAV_CHARSET2", "cp437", 1);
    EXPECT_EQ(pc::charset_setting(1).charset, pc::Charset::cp437);
    EXPECT_EQ(pc::charset_setting(0).charset, pc::Charset::utf8);
    setenv("TAV_CHARSET", "latin1", 1);
    EXPECT_THROW(pc::charset_setting(0), std::runtime_error);
    unsetenv("TAV_CHARSET");
    unsetenv("TAV_CHARSET2");
    pc::set_default_charset(pc::Charset::cp437);
}

TEST(TerminalSetting, ReadsThePortThenTheCommonSetting)
{
    unsetenv("TAV_TERMINAL");
    unsetenv("TAV_TERMINAL1");
    unsetenv("TAV_TERMINAL2");
    EXPECT_EQ(pc::terminal_setting(0), pc::Terminal::by_charset);
    setenv("TAV_TERMINAL", "VT", 1);
    EXPECT_EQ(pc::terminal_setting(0), pc::Terminal::vt);
    setenv("TAV_TERMINAL2", "pc", 1);
    EXPECT_EQ(pc::terminal_setting(1), pc::Terminal::pc);
    EXPECT_EQ(pc::terminal_setting(0), pc::Terminal::vt);
    setenv("TAV_TERMINAL", "ansi", 1);
    EXPECT_THROW(pc::terminal_setting(0), std::runtime_error);
    unsetenv("TAV_TERMINAL");
    unsetenv("TAV_TERMINAL2");
}

}  // namespace
