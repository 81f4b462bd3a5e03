/*
 * Checks how text files are shown to the caller, how the More prompt pages them, and how questions
 * read their answers. Each test puts files in a temporary directory or queues keys with
 * caller_types, runs one io routine, and compares what caller() returns. A call to caller() also
 * empties what was collected, so the next one sees new output only. io::line_count ties the parts
 * together: it counts lines towards the prompt, and special values in it mean non-stop or stopped.
 */
#include <filesystem>
#include <fstream>

#include "io_fixture.h"

namespace iotest {
namespace {

namespace fs = std::filesystem;

class Display : public DoorTest {
protected:
    void SetUp() override
    {
        DoorTest::SetUp();
        char tmpl[] = "/tmp/iodispXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Starts each test at the top of a page, so that no earlier count brings a More prompt too
        // soon.
        io::line_count = 1;
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        DoorTest::TearDown();
    }
    std::string put(const std::string& name, const std::string& bytes)
    {
        // Binary mode keeps CR, LF and Ctrl-Z as given. The stream is a temporary that closes at
        // the end of the statement, so the file is complete before it is displayed.
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
        return dir + "/" + name;
    }
    std::string path(const std::string& name) { return dir + "/" + name; }
    static std::string lines(int from, int to)
    {
        std::string s;
        for (int i = from; i <= to; ++i) s += "LINE" + std::to_string(i) + "\r\n";
        return s;
    }
    std::string dir;
};

// A graphics caller's files have a G after the name, and the language extension follows that. The
// G file with the language comes first. If it is missing, the G file without a language wins over
// the plain one with it.
TEST_F(Display, ChoosesTheVariant)
{
    struct Case {
        const char* name;
        bool graphics;
        const char* lang;
        std::vector<const char*> files;
        const char* shown;
    };
    const Case cases[] = {
        {"graphics and language",
         true,
         ".FRE",
         {"HELP.SCR", "HELP.SCRG", "HELP.SCR.FRE", "HELP.SCRG.FRE"},
         "HELP.SCRG.FRE"},
        {"graphics, no language file", true, ".FRE", {"HELP.SCR", "HELP.SCRG", "HELP.SCR.FRE"}, "HELP.SCRG"},
        {"plain caller skips G", false, ".FRE", {"HELP.SCR", "HELP.SCRG", "HELP.SCR.FRE"}, "HELP.SCR.FRE"},
        {"only the name", true, "", {"HELP.SCR"}, "HELP.SCR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the directory, so that a variant from the case before cannot be chosen.
        fs::remove_all(dir);
        fs::create_directory(dir);
        // Each file holds its own name in brackets, so the output tells which one was shown.
        for (auto f : c.files) put(f, std::string("[") + f + "]\r");
        io::set_graphics_mode(c.graphics);
        io::language_ext = c.lang;
        io::line_count = 1;
        // Discards what was sent before the display.
        caller();
        io::display_file(path("HELP.SCR"));
        std::string out = caller();
        EXPECT_NE(out.find(std::string("[") + c.shown + "]"), std::string::npos) << out;
    }
}

TEST_F(Display, MissingFileShowsNothing)
{
    io::display_file(path("NOPE"));
    EXPECT_EQ(caller(), "");
}

TEST_F(Display, LinesLineFeedsCtrlZAndTheLastLine)
{
    io::set_graphics_mode(false);
    // Each CR goes out as CR LF and the LFs of the file are dropped, so no line end is doubled. A
    // last line without a CR gets no line end.
    put("A", "one\r\ntwo\r\nlast");
    io::display_file(path("A"));
    EXPECT_EQ(caller(), "one\r\ntwo\r\nlast");

    // The display stops at the Ctrl-Z and never reaches the text behind it.
    put("B", "one\r\x1a"
             "hidden\r");
    io::display_file(path("B"));
    EXPECT_EQ(caller(), "one\r\n");
}

TEST_F(Display, LineEndsWhereverTheyFallInALine)
{
    io::set_graphics_mode(false);
    // Far below the page length, so no More prompt gets into the compared output.
    io::line_count = -30000;
    struct Case {
        const char* name;
        // Ctrl-Z is written in octal in the cases because an octal escape ends after three digits;
        // a hex escape would take in the "cd" that follows. The cases around 128 show that a full
        // piece followed by its CR gives one line end, not two, and that a dropped LF does not
        // count towards the 128.
        std::string file, caller;
    } cases[] = {
        {"LF inside a line is dropped", "ab\ncd\r", "abcd\r\n"},
        {"LF before CR, both inside", "a\nb\nc\rd\r", "abc\r\nd\r\n"},
        {"Ctrl-Z before the CR", "ab\032cd\r", "ab"},
        {"Ctrl-Z after an LF", "ab\ncd\032ef\r", "abcd"},
        {"CR right after 128", std::string(128, 'y') + "\rz\r", std::string(128, 'y') + "\r\nz\r\n"},
        {"LF right before 128", std::string(127, 'y') + "\nyy\r", std::string(129, 'y') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("E", c.file);
        io::display_file(path("E"));
        EXPECT_EQ(caller(), c.caller);
    }
}

TEST_F(Display, LinesAcrossReadBlocks)
{
    // Line ends at and around the 16 KiB blocks the file is read in, and a
    // Ctrl-Z in the third block: what a byte-by-byte reading makes of it.
    io::set_graphics_mode(false);
    io::line_count = -30000;
    std::string file, want, line;
    auto send = [&] {
        want += line;
        line.clear();
    };
    for (std::size_t i = 0; file.size() < 40000; ++i) {
        char c = static_cast<char>('a' + i % 26);
        // The size before the append is the position of this byte. A CR thus falls on the last
        // byte of the first and of the second block, and an LF on the first byte of the second,
        // which splits a CR LF pair between two reads.
        if (i % 97 == 0 || file.size() == 16383 || file.size() == 32767) c = '\r';
        else if (i % 61 == 0 || file.size() == 16384) c = '\n';
        file += c;
        if (c == '\n') continue;
        if (c == '\r') {
            send();
            want += "\r\n";
            continue;
        }
        line += c;
        if (line.size() == 128) send();
    }
    send();
    std::string shown = want;
    // Added after 40000 bytes, in the third block; `want` was finished before it, so "after" must
    // not appear.
    file += "\032after";
    put("B", file);
    io::display_file(path("B"));
    EXPECT_EQ(caller(), shown);
}

TEST_F(Display, LineEndsInEveryPlaceAndRun)
{
    // Line ends alone and in runs, at every distance from each other, from
    // other control bytes and from the 128 limit, against a byte-by-byte
    // reading of the file.
    io::set_graphics_mode(false);
    io::line_count = -30000;
    // A fixed seed gives the same files on every run, so a failing round can be repeated.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // The expected output in its simplest form: stop at Ctrl-Z, drop LF, turn CR into CR LF, and
    // pass on every other byte.
    auto reading = [](const std::string& file) {
        std::string shown;
        for (char c : file) {
            if (c == '\x1a') break;
            if (c == '\n') continue;
            shown += c == '\r' ? std::string("\r\n") : std::string(1, c);
        }
        return shown;
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string file;
        // Runs from 2 in the first round to 158 in the last. Line ends come at about every second
        // byte at first and later far enough apart for lines to pass the 128 limit.
        const unsigned density = 2 + static_cast<unsigned>(round) * 4;
        while (file.size() < 2000) {
            unsigned r = next();
            // Letters, and now and then a byte the display passes on that
            // lies near the line ends: NUL, BEL, TAB, Ctrl-Y, ESC, 0xFF.
            static const char near[] = {'\0', '\a', '\t', '\x19', '\x1b', '\xff'};
            char c = r % 7 == 0 ? near[r / 7 % 6] : static_cast<char>('A' + r % 26);
            // About a quarter of the line ends are LF and the rest CR. This overrides the byte
            // chosen above it.
            if (r % density == 0) c = (r / density) % 4 == 0 ? '\n' : '\r';
            file += c;
        }
        // Every third file a Ctrl-Z ends early.
        if (round % 3 == 0) file.insert(next() % file.size(), 1, '\x1a');
        put("R", file);
        io::display_file(path("R"));
        EXPECT_EQ(caller(), reading(file));
    }
}

TEST_F(Display, LongLineGoesOutInPiecesOf128)
{
    io::set_graphics_mode(false);
    std::string long_line(300, 'x');
    // A screen clear standing at the start of the third piece is seen by itself.
    long_line.replace(256, 4, "\x1b[2J");
    put("L", long_line + "\r");
    screen::status_shown = true;
    io::line_count = 5;
    io::display_file(path("L"));
    EXPECT_EQ(caller(), long_line + "\r\n");
    // The third piece cleared the screen: a new page began (then one line end).
    EXPECT_EQ(io::line_count, 1);
}

TEST_F(Display, ScreenClearTakesTheWholeLocalScreen)
{
    put("C", "\x1b[2JTitle\r");
    screen::set_window_bottom(23);
    screen::status_shown = true;
    io::line_count = 12;
    io::display_file(path("C"));
    // The clear sets the count back to 0 and the end of the Title line makes it 1; without the
    // clear it would have gone on from 12.
    EXPECT_EQ(io::line_count, 1);
    EXPECT_NE(caller().find("\x1b[2JTitle\r\n"), std::string::npos);
}

TEST_F(Display, VerbatimStyleKeepsMacrosAndReplacesALeadingSemicolon)
{
    io::set_graphics_mode(false);
    // Only the semicolon is replaced, by one blank, so the rest of the line keeps its column.
    put("F", ";comment\rplain\r");
    io::show_text_file(path("F"), io::style_verbatim);
    EXPECT_EQ(caller(), " comment\r\nplain\r\n");
}

TEST_F(Display, MorePromptAtPageLength)
{
    struct Case {
        const char* name;
        int page_length;
        std::string answers;
        int last_line_shown;
        int prompts;
    };
    const Case cases[] = {
        {"page 23, N stops", 23, "N\r", 23, 1},
        {"page 10 never asks", 10, "", 60, 0},
        {"enter shows a page more", 23, "\rN\r", 46, 2},
        {"Y like enter", 23, "Y\rN\r", 46, 2},
        {"NS non-stop", 23, "NS\r", 60, 1},
        {"Q asks again", 23, "Q\rN\r", 23, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        io::set_graphics_mode(false);
        caller_rec.page_length = c.page_length;
        put("P", [] {
            std::string s;
            for (int i = 1; i <= 60; ++i) s += "LINE" + std::to_string(i) + "\r";
            return s;
        }());
        // Drops answers that a failed case may have left unread, so they cannot answer this case's
        // prompts.
        line_state.to_door.clear();
        caller_types(c.answers);
        io::line_count = 1;
        io::display_file(path("P"));
        std::string out = caller();
        // The line end belongs to the search text, or "LINE6" would also be found in "LINE60".
        std::string last = "LINE" + std::to_string(c.last_line_shown) + "\r\n";
        std::string next = "LINE" + std::to_string(c.last_line_shown + 1) + "\r\n";
        EXPECT_NE(out.find(last), std::string::npos);
        EXPECT_EQ(out.find(next), std::string::npos);
        int prompts = 0;
        for (auto p = out.find("More:"); p != std::string::npos; p = out.find("More:", p + 1)) ++prompts;
        EXPECT_EQ(prompts, c.prompts);
        // Every typed answer was used up, so no prompt was skipped.
        EXPECT_TRUE(line_state.to_door.empty());
    }
}

TEST_F(Display, NStopsEveryDisplayUntilTheNextPrompt)
{
    io::set_graphics_mode(false);
    put("S", "short\r");
    io::line_count = 24;
    caller_types("N\r");
    EXPECT_TRUE(io::check_more());
    // 2000 marks the output as stopped. The display below therefore sends nothing, even for a file
    // of one line.
    EXPECT_EQ(io::line_count, 2000);
    caller();
    io::display_file(path("S"));
    EXPECT_EQ(caller(), "");
}

TEST_F(Display, MorePromptKeepsAPendingAnswer)
{
    // The prompt reads its own answer while the caller's earlier line is still waiting to be used,
    // so both the line and the current word must come through unchanged.
    io::answer_line = "REST OF ANSWER";
    io::answer_word = "WORD";
    io::line_count = 24;
    caller_types("y\r");
    EXPECT_FALSE(io::check_more());
    EXPECT_EQ(io::answer_line.str(), "REST OF ANSWER");
    EXPECT_EQ(io::answer_word.str(), "WORD");
    EXPECT_EQ(io::line_count, 1);
}

TEST_F(Display, FlagAtTheMorePrompt)
{
    io::offer_flag = true;
    io::line_count = 24;
    // Both ways to flag: a name on the same line as F, and F alone, which asks for the name. Each
    // returns to the More prompt, and the Y at the end answers that.
    caller_types("F ONE.ZIP\rF\rTWO.ZIP\rY\r");
    EXPECT_FALSE(io::check_more());
    EXPECT_EQ(io::flagged_files.str(), "ONE.ZIP TWO.ZIP");
    std::string out = caller();
    EXPECT_NE(out.find("(F)lag"), std::string::npos);
    EXPECT_NE(out.find("Flagged files: ONE.ZIP"), std::string::npos);
    EXPECT_NE(out.find("Filename(s) to flag:"), std::string::npos);

    io::line_count = 24;
    // U at the file name question clears the list; the last Enter then answers the More prompt.
    // The count is set to 24 again because the answered prompt put it back to 1.
    caller_types("F\rU\r\r");
    io::check_more();
    EXPECT_TRUE(io::flagged_files.empty());
}

// Answers are turned into capitals. A final NS set off by a blank or a semicolon is cut off and
// switches to non-stop by setting the count to -30000. At the start of the answer, or as part of a
// longer word, it is ordinary text.
TEST_F(Display, AnswersAndNonStopSuffix)
{
    struct Case {
        const char* typed;
        const char* answer;
        bool non_stop;
    };
    const Case cases[] = {
        {"yes please\r", "YES PLEASE", false}, {"go ns\r", "GO", true},     {"go;ns\r", "GO", true},
        {"ns go\r", "NS GO", false},           {"x nsx\r", "X NSX", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        caller_types(c.typed);
        // Without this the -30000 from one case would still stand in the next.
        io::line_count = 1;
        io::ask("Question?", "(hint)");
        EXPECT_EQ(io::answer_line.str(), c.answer);
        EXPECT_EQ(io::line_count == -30000, c.non_stop);
    }
    // At an erasing prompt the suffix is only cut off.
    caller_types("go ns\r");
    io::prompt_answer("Q:", "");
    EXPECT_EQ(io::answer_line.str(), "GO");
    EXPECT_EQ(io::line_count, 1);
}

TEST_F(Display, AskRepeatsAfterCtrlK)
{
    // Ctrl-K throws away the "ab" typed so far and shows the question again, so the answer is only
    // what follows it.
    caller_types("ab\x0bxyz\r");
    io::ask("Name:", "");
    EXPECT_EQ(io::answer_line.str(), "XYZ");
    int asked = 0;
    std::string out = caller();
    for (auto p = out.find("Name:"); p != std::string::npos; p = out.find("Name:", p + 1)) ++asked;
    EXPECT_EQ(asked, 2);
}

// Kept outside the test so that the hook function and the lambdas, which capture nothing, can
// reach them. The test resets them before use.
bool echo_seen_while_waiting = false;
std::string debug_echoed, printed;
void answer_and_watch_echoes()
{
    // Runs while the door waits for a key, which is the moment at which both echoes must be off.
    // The answer is typed from here and not queued beforehand, so that there is a wait to observe.
    if (io::printer_echo || io::debug_echo) echo_seen_while_waiting = true;
    if (line_state.to_door.empty()) caller_types("my answer\r");
}

// The prompt reaches the debug echo, not the printer; the answer neither.
TEST_F(Display, PromptsReachTheDebugEchoAnswersNeither)
{
    io::host_hooks.debug_write = [](std::string_view t) { debug_echoed += t; };
    io::host_hooks.print_text = [](std::string_view t) { printed += t; };
    debug_echoed.clear();
    printed.clear();
    io::set_printer_echo(true);
    io::set_debug_echo(true);
    echo_seen_while_waiting = false;
    pc::add_slice_hook(answer_and_watch_echoes);
    io::prompt_answer("Q:", "(hint)");
    pc::remove_slice_hook(answer_and_watch_echoes);
    // Taken before the switches are turned off below, to show that prompt_answer turned both
    // echoes on again after reading.
    bool printer_after = io::printer_echo, debug_after = io::debug_echo;
    io::set_printer_echo(false);
    io::set_debug_echo(false);
    // The hooks are global, so they are taken out again before the next test.
    io::host_hooks.debug_write = nullptr;
    io::host_hooks.print_text = nullptr;
    EXPECT_FALSE(echo_seen_while_waiting);
    EXPECT_TRUE(printer_after);
    EXPECT_TRUE(debug_after);
    EXPECT_NE(debug_echoed.find("Q:"), std::string::npos) << debug_echoed;
    EXPECT_NE(debug_echoed.find("(hint)"), std::string::npos) << debug_echoed;
    EXPECT_EQ(debug_echoed.find("my answer"), std::string::npos) << debug_echoed;
    EXPECT_EQ(printed, "");
}

TEST_F(Display, PressEnterDiscardsTheAnswer)
{
    caller_types("junk\r");
    io::press_enter();
    EXPECT_TRUE(io::answer_line.empty());
    EXPECT_TRUE(io::answer_word.empty());
    EXPECT_NE(caller().find("Press (Enter) to continue:"), std::string::npos);
}

// Cuts the first word out of the text and leaves the remainder in it. Leading blanks are skipped,
// and a blank, comma or semicolon ends the word. One separator goes with it, so "A,,B" leaves
// ",B". Of a 140-character word 128 are returned and the other 12 are lost, not left for the next
// call.
TEST_F(Display, NextWord)
{
    struct Case {
        std::string text;
        std::string word;
        std::string rest;
    };
    const Case cases[] = {
        {"  ABC;DEF", "ABC", "DEF"},
        {"ONE TWO", "ONE", "TWO"},
        {"A,,B", "A", ",B"},
        {"WORD", "WORD", ""},
        {"   ", "", ""},
        {"", "", ""},
        {std::string(140, 'W') + " X", std::string(128, 'W'), "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Text t(c.text);
        EXPECT_EQ(io::next_word(t).str(), c.word);
        EXPECT_EQ(t.str(), c.rest);
    }
}

TEST_F(Display, SmallTextRoutines)
{
    EXPECT_EQ(io::yymmdd_to_mmddyy("240704").str(), "07-04-24");
    EXPECT_EQ(io::today_yymmdd().str(), "260302");
    // Positions count from 1 and the first match wins; 0 means not found.
    EXPECT_EQ(io::char_pos('$', "ab$c$"), 3);
    EXPECT_EQ(io::char_pos('$', "abc"), 0);
    // 2048 as a host real: exponent 128+12, mantissa 0.1 (binary).
    std::uint8_t real[8] = {0, 0, 0, 0, 0, 0, 0, 140};
    // 0.1 in binary is one half, and one half times 2 to the 12th is 2048 bytes, or 2 KB.
    EXPECT_EQ(io::kbytes_text(real).str(), "2");
}

}  // namespace
}  // namespace iotest
