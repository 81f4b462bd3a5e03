#include "io_fixture.h"

namespace iotest {
namespace {

using Input = DoorTest;

// Adds the keys behind those still queued, so a test can read on where an earlier line stopped by
// passing no keys. Without a CR the line must end some other way, such as a hot key or a lost
// carrier.
Text read_line(int max, std::string_view caller_keys)
{
    for (char c : caller_keys) line_state.to_door.push_back(static_cast<std::uint8_t>(c));
    Text line;
    io::input_line(line, max);
    return line;
}

TEST_F(Input, TypeAheadComesFirstEvenWithoutCarrier)
{
    line_state.carrier = false;
    // Keys already typed ahead are handed out before the carrier is looked at, so the loss doesn't
    // end the visit yet.
    io::type_ahead = "xy";
    EXPECT_EQ(io::get_key(), 'x');
    EXPECT_EQ(io::type_ahead.str(), "y");
    EXPECT_FALSE(io::visit_ending);
}

TEST_F(Input, SourcesAndReservedValues)
{
    caller_types("r");
    EXPECT_EQ(io::get_key(), 'r');
    EXPECT_TRUE(io::last_key_remote);

    pc::push_char('l');
    EXPECT_EQ(io::get_key(), 'l');
    EXPECT_FALSE(io::last_key_remote);

    // A local 227 is no key; a function key goes to the sysop dispatcher.
    pc::push_char(227);
    EXPECT_EQ(io::get_key(), io::key_none);
    pc::push_scan(pc::scan::home);
    EXPECT_EQ(io::get_key(), io::key_none);
    EXPECT_FALSE(io::visit_ending);

    io::end_visit(io::EndReason::sysop_disconnect);
    EXPECT_EQ(io::get_key(), io::key_no_more);
}

TEST_F(Input, LocalKeysOnlyLeavesTheCallersKeysQueued)
{
    caller_types("evil\r");
    pc::push_char('o');
    pc::push_char('k');
    pc::push_char('\r');
    Text line;
    {
        io::LocalKeysOnly sysop_answers;
        io::input_line(line, 40);
    }
    EXPECT_EQ(line.str(), "ok");
    EXPECT_EQ(io::get_key(), 'e');
}

TEST_F(Input, LocalKeysOnlyKeepsTheInputFileOutAndStillEnds)
{
    char dir[] = "/tmp/iotestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string name = std::string(dir) + "/KEYS.TXT";
    FILE* f = fopen(name.c_str(), "wb");
    fputs("f", f);
    fclose(f);
    ASSERT_TRUE(io::open_input_file(name));
    {
        io::LocalKeysOnly sysop_answers;
        pc::push_char('s');
        EXPECT_EQ(io::get_key(), 's');
        io::end_visit(io::EndReason::sysop_disconnect);
        EXPECT_EQ(io::get_key(), io::key_no_more);
        io::reset_visit();
    }
    EXPECT_EQ(io::get_key(), 'f');
    io::close_input_file();
    remove(name.c_str());
    rmdir(dir);
}

TEST_F(Input, InputFileGivesItsBytesThenTheKeyboard)
{
    char dir[] = "/tmp/iotestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string name = std::string(dir) + "/KEYS.TXT";
    FILE* f = fopen(name.c_str(), "wb");
    fputs("ab\r\n", f);
    fclose(f);

    ASSERT_TRUE(io::open_input_file(name));
    // Queued before the first read, yet it has to come after the file's four bytes. The fifth
    // get_key passes from the file's end to the caller without a key_none in between.
    caller_types("z");
    std::string got;
    for (int i = 0; i < 5; ++i) got += static_cast<char>(io::get_key());
    EXPECT_EQ(got, "ab\r\nz");
    EXPECT_FALSE(io::input_from_file);
    EXPECT_FALSE(io::open_input_file(std::string(dir) + "/NONE.TXT"));
    remove(name.c_str());
    rmdir(dir);
}

// Bells and the timeout, second by second, with the settable clock.
TEST_F(Input, SilentCallerHearsBellsThenTimesOut)
{
    // In minutes: the wait ends after 2 * 60 = 120 seconds, all inside the one get_key call below.
    io::host_config.kbd_limit = 2;
    std::int32_t start = support::seconds_of_day();
    EXPECT_EQ(io::get_key(), io::key_no_more);
    EXPECT_TRUE(io::visit_ending);
    std::vector<std::int32_t> at;
    for (auto& b : line_state.bells) at.push_back(b.first - start);
    // Seconds after the start at which a bell went out. The last two warn 5 and 2 seconds before
    // the end.
    EXPECT_EQ(at, (std::vector<std::int32_t>{55, 58, 62, 90, 115, 118}));
    EXPECT_EQ(support::seconds_of_day() - start, 120);
    EXPECT_NE(caller().find("Keyboard Time Expired!"), std::string::npos);
}

// Wakes that come late, as on a loaded machine or under a fast clock: each
// listed second of silence is slept through to the given one.
std::int32_t late_start = 0;
std::vector<std::pair<std::int32_t, std::int32_t>> late_wakes;
void wake_late()
{
    std::int32_t at = support::seconds_of_day() - late_start;
    for (auto [from, to] : late_wakes)
        if (at == from) pc::advance_test_clock(1000 * (to - from));
}

TEST_F(Input, LateWakeStillRingsEveryBellOfTheSecondsItPassed)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::int32_t>> late;
        std::vector<std::int32_t> bells;  // seconds of silence at which each is heard
        std::int16_t limit = 2;
    } cases[] = {
        {"every bell's second slept through",
         {{54, 56}, {57, 59}, {61, 63}, {89, 91}, {114, 116}, {117, 119}},
         {56, 59, 63, 91, 116, 119}},
        {"one wake seven seconds late", {{53, 60}}, {60, 60, 62, 90, 115, 118}},
        // 118 is due before the limit at 120 ends the wait.
        {"late past the limit", {{117, 125}}, {55, 58, 62, 90, 115, 125}},
        // Of a long hold-up only the last minute's bells (210, 235, 238, 242).
        {"held up for minutes", {{60, 250}}, {55, 58, 250, 250, 250, 250, 270, 295, 298}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line_state.bells.clear();
        io::reset_visit();
        io::host_config.kbd_limit = c.limit;
        late_start = support::seconds_of_day();
        late_wakes = c.late;
        pc::add_slice_hook(wake_late);
        EXPECT_EQ(io::get_key(), io::key_no_more);
        pc::remove_slice_hook(wake_late);
        std::vector<std::int32_t> at;
        for (auto& b : line_state.bells) at.push_back(b.first - late_start);
        EXPECT_EQ(at, c.bells);
        EXPECT_TRUE(io::visit_ending);
    }
}

// A waiting door sleeps until the next second, when the next thing can
// happen: the two-minute wait above gives up one slice a second, not one
// every few milliseconds.
TEST_F(Input, SilentWaitWakesOnceASecond)
{
    io::host_config.kbd_limit = 2;
    std::uint64_t before = pc::slices_released();
    EXPECT_EQ(io::get_key(), io::key_no_more);
    std::uint64_t slices = pc::slices_released() - before;
    EXPECT_GE(slices, 120u);
    // Leaves room for a second wake-up per second; polling every few milliseconds would give
    // thousands.
    EXPECT_LE(slices, 2u * 120u);
}

// If the count failed to run out, this key at 00:05:00 would make get_key return k, so the test
// fails instead of hanging.
void key_long_after_midnight()
{
    // Only a safety net: the timeout must come long before this.
    if (support::seconds_of_day() == 300 && line_state.to_door.empty()) caller_types("k");
}

TEST_F(Input, MidnightRestartsTheInactivityCount)
{
    io::host_config.kbd_limit = 1;
    // The clock's seconds fall from 86399 to 0 at midnight, so a start time kept from before would
    // give a negative wait. The whole wait here is 90 seconds.
    pc::set_test_clock(2026, 3, 2, 23, 59, 30);
    pc::add_slice_hook(key_long_after_midnight);
    std::uint8_t k = io::get_key();
    pc::remove_slice_hook(key_long_after_midnight);
    // 30 s before midnight do not count: the minute runs out at 00:01:00.
    EXPECT_EQ(k, io::key_no_more);
    EXPECT_TRUE(io::visit_ending);
    EXPECT_EQ(support::seconds_of_day(), 60);
}

bool carrier_back_later = false;
std::int32_t carrier_back_at = 0;
void carrier_returns()
{
    // At or after, not equal: the hook runs once per slice and may step over the exact
    // millisecond.
    if (carrier_back_later && support::millis_of_day() >= carrier_back_at) line_state.carrier = true;
}

TEST_F(Input, CarrierGrace)
{
    // A drop of one second is survived.
    line_state.carrier = false;
    carrier_back_later = true;
    // One second lies within the two that check_carrier waits, so it must notice the return and
    // leave the visit running.
    carrier_back_at = support::millis_of_day() + 1000;
    pc::add_slice_hook(carrier_returns);
    io::check_carrier();
    pc::remove_slice_hook(carrier_returns);
    carrier_back_later = false;
    EXPECT_FALSE(io::visit_ending);

    // Gone for good: the visit ends after the 2-second grace.
    line_state.carrier = false;
    std::int32_t t0 = support::millis_of_day();
    io::check_carrier();
    EXPECT_TRUE(io::visit_ending);
    EXPECT_GE(support::millis_of_day() - t0, 2000);
    EXPECT_NE(caller().find("Carrier Lost ..."), std::string::npos);
}

TEST_F(Input, CarrierLossIsSilentAfterTheFarewellAndInOtherModes)
{
    line_state.carrier = false;
    // In this state a lost carrier is ignored altogether: no message and no end of the visit.
    run::exit_state = -77;
    io::check_carrier();
    EXPECT_FALSE(io::visit_ending);

    run::exit_state = -99;
    // Here the loss does end the visit, but the message is held back.
    run::run_mode = 'G';
    io::check_carrier();
    EXPECT_TRUE(io::visit_ending);
    EXPECT_EQ(caller().find("Carrier Lost"), std::string::npos);
}

TEST_F(Input, LineEditorKeys)
{
    struct Case {
        const char* name;
        int max;
        // Keys as typed. The literals are split where a hex escape is followed by a letter such as
        // b, d or e, which would otherwise be read as part of the number.
        std::string keys;
        // The finished line. A tab fills with blanks up to the next multiple of 8 or to max,
        // whichever comes first: at 18 of 20 it adds 2, and the z after it no longer fits.
        std::string line;
    };
    const Case cases[] = {
        {"plain", 20, "abc\r", "abc"},
        {"backspace and delete", 20,
         "abcd\b\x7f"
         "e\r",
         "abe"},
        {"backspace on empty line", 20, "\b\bx\r", "x"},
        {"escape erases all", 20,
         "abc\x1b"
         "d\r",
         "d"},
        {"tab on empty line", 20, "\t\r", std::string(8, ' ')},
        {"tab at length 8", 20, "abcdefgh\t\r", "abcdefgh" + std::string(8, ' ')},
        {"tab at 18 of max 20", 20, "abcdefghijklmnopqr\tz\r", "abcdefghijklmnopqr  "},
        {"tab on a full line adds nothing", 3, "abc\t\r", "abc"},
        {"tab stops at max", 5, "a\t\r", "a    "},
        {"beyond max", 3, "abcd\r", "abc"},
        {"LF and control keys ignored", 20,
         "a\n\x01"
         "b\r",
         "ab"},
        {"high character refused", 20,
         "a\x82"
         "b\r",
         "ab"},
        {"line drawing accepted", 20,
         "a\xc4"
         "b\r",
         "a\xc4"
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line_state.to_door.clear();
        EXPECT_EQ(read_line(c.max, c.keys).str(), c.line);
        // A finished line starts a new page count, since the caller has just been at the screen.
        EXPECT_EQ(io::line_count, 1);
    }
}

TEST_F(Input, EditorEchoes)
{
    // The colour reset goes out once, before the first echo, and is missing from the later lines.
    // A backspace is echoed as back, blank, back, and the closing CR isn't echoed.
    read_line(20, "ab\bc\r");
    EXPECT_EQ(caller(), "\x1b[0m"
                        "ab\b \bc");
    read_line(2, "abc\r");
    // The refused c rings the bell and shows a mark that is wiped at once, so the cursor ends up
    // behind ab again.
    EXPECT_EQ(caller(), "ab\a\x18\b \b");
    read_line(20, "\x01\r");
    // A control key shows three marks and wipes them: three steps back, three blanks, three steps
    // back.
    EXPECT_EQ(caller(), std::string("\x18\x18\x18\b\b\b   \b\b\b"));
    // A tab on a full line is refused like a typed character.
    read_line(2, "ab\t\r");
    EXPECT_EQ(caller(), "ab\a\x18\b \b");
}

TEST_F(Input, FilterKey)
{
    struct Case {
        std::uint8_t in;
        std::uint8_t out;
    };
    // Together with the next table this pins the edges of the accepted ranges: 127 passes and 128
    // doesn't, 168 doesn't and 169 does, 223 does and 224 doesn't, and likewise at 246/247 and
    // 250/251.
    const Case refused_unless_allowed[] = {{0, 0},   {7, 0},   {10, 0},  {12, 0},  {14, 0},
                                           {26, 0},  {30, 0},  {128, 0}, {130, 0}, {168, 0},
                                           {224, 0}, {246, 0}, {251, 0}, {254, 0}};
    const Case passed[] = {{8, 8},     {13, 13},   {27, 27},   {31, 31},   {32, 32},   {'A', 'A'},
                           {127, 127}, {169, 169}, {196, 196}, {223, 223}, {247, 247}, {250, 250}};
    for (auto c : refused_unless_allowed) {
        SCOPED_TRACE(int(c.in));
        std::uint8_t k = c.in;
        io::host_config.allow_all_chars = false;
        io::filter_key(k);
        EXPECT_EQ(k, c.out);
        // filter_key changes its argument in place, so the refused key, now 0, has to be set
        // again.
        k = c.in;
        io::host_config.allow_all_chars = true;
        io::filter_key(k);
        EXPECT_EQ(k, c.in);
    }
    io::host_config.allow_all_chars = false;
    for (auto c : passed) {
        SCOPED_TRACE(int(c.in));
        std::uint8_t k = c.in;
        io::filter_key(k);
        EXPECT_EQ(k, c.out);
    }
}

TEST_F(Input, EchoAtColumn80StartsANewLine)
{
    // In the last column the echo first moves to a new line, so that x doesn't land on the edge of
    // the screen.
    screen::local_goto(80, 5);
    io::line_count = 0;
    read_line(20, "x\r");
    EXPECT_EQ(caller(), "\x1b[0m\r\nx");
}

TEST_F(Input, CtrlKEndsTheLineAndTheNextStartsClean)
{
    // Ctrl-K ends the line like Enter and keeps ab, while cd and its CR stay queued for the next
    // read.
    Text line = read_line(20, "ab\x0b"
                              "cd\r");
    EXPECT_EQ(line.str(), "ab");
    EXPECT_EQ(io::line_count, 2000);
    // A cancel during output leaves a CR for the prompt then waiting; the
    // next line after a cancel does not take it.
    // What the caller typed after the cancel is read as the next line.
    io::type_ahead = "\r";
    EXPECT_EQ(read_line(20, "").str(), "cd");
}

TEST_F(Input, EndOfInputGivesTheMarkerLine)
{
    line_state.carrier = false;
    // No keys and no CR: the line ends only because the carrier stays away beyond the grace time.
    Text line = read_line(20, "");
    // The marker is character 227, which the local keyboard can't produce, as get_key refuses it
    // there.
    EXPECT_EQ(line.str(), "\xe3");
    EXPECT_TRUE(io::visit_ending);
}

TEST_F(Input, HotKeys)
{
    caller_rec.hot_keys = true;
    io::hotkey_set = "N";
    // "Y" is not among the hot keys: it answers at once. "N" waits for "S".
    EXPECT_EQ(read_line(20, "Y").str(), "Y");
    // S is not in the set, so it ends the line at once, without Enter.
    EXPECT_EQ(read_line(20, "NS").str(), "NS");
    // Two silent seconds end a started line.
    EXPECT_EQ(read_line(20, "N").str(), "N");
    // With the default set the mode is off.
    io::reset_hotkey_set();
    // Y no longer answers by itself; the line is read up to the CR.
    EXPECT_EQ(read_line(20, "Yes\r").str(), "Yes");
}

TEST_F(Input, RedoPrompt)
{
    io::redo_prompt();
    // The CR ends the line being waited for and 2000 marks the output as cancelled, the same state
    // the Ctrl-K test above sets up by hand.
    EXPECT_EQ(io::type_ahead.str(), "\r");
    EXPECT_EQ(io::line_count, 2000);
}

TEST_F(Input, DefaultHotkeySet)
{
    std::string s = io::default_hotkey_set.str();
    // 55 fits the 17 characters up to the second blank plus the 38 from the colon to the backquote
    // without the semicolon.
    EXPECT_EQ(s.size(), 55u);
    EXPECT_EQ(s.substr(0, 17), "!\"#$%&'()*+, -./ ");
    EXPECT_EQ(s.substr(17, 2), ":<");
    EXPECT_EQ(s.back(), '`');
    EXPECT_EQ(s.find_first_of("0123456789;"), std::string::npos);
}

}  // namespace
}  // namespace iotest

namespace iotest {
namespace {

// The caller's terminal keys, each as its terminal sends it in one go.
TEST_F(Input, KeySequencesAreOneKeyInTheEditor)
{
    struct Case {
        const char* name;
        int max;
        std::string keys;
        std::string line;
    };
    const Case cases[] = {
        {"delete erases, its digit is not taken", 2, "5\x1b[3~\r", ""},
        {"left erases", 20, "12\x1b[D\r", "1"},
        {"left in application mode", 20, "12\x1bOD\r", "1"},
        {"up, home, F1 add nothing", 20, "4\x1b[A\x1b[H\x1bOP\x1b[11~\x1b[1~6\r", "46"},
        {"digits of page keys", 2, "\x1b[5~\x1b[6~\x1b[24~7\r", "7"},
        {"escape then a sequence", 20, "ab\x1b\x1b[B" "c\r", "c"},
        {"sequence cut by enter", 20, "9\x1b[3\r", "9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line_state.to_door.clear();
        EXPECT_EQ(read_line(c.max, c.keys).str(), c.line);
    }
}

TEST_F(Input, UnusedSequenceIsRefusedOnce)
{
    read_line(20, "1\x1b[11~\r");
    const std::string refused("\x18\x18\x18\b\b\b   \b\b\b", 12);
    EXPECT_EQ(caller(), "\x1b[0m" "1" + refused);
    // Delete erases the character as Backspace does.
    read_line(20, "1\x1b[3~\r");
    EXPECT_EQ(caller(), "1\b \b");
}

TEST_F(Input, GetKeyGivesOneKeyForASequence)
{
    struct Case {
        std::string keys;
        std::uint8_t key;
        io::NamedKey name;
    };
    const Case cases[] = {
        {"\x1b[3~", 127, io::NamedKey::del},       {"\x1b[D", 8, io::NamedKey::left},
        {"\x1bOP", io::key_unused, io::NamedKey::f1}, {"\x1b[A", io::key_unused, io::NamedKey::up},
        {"x", 'x', io::NamedKey::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        caller_types(c.keys + "z");
        EXPECT_EQ(io::get_key(), c.key);
        EXPECT_EQ(io::last_key_name, c.name);
        EXPECT_EQ(io::get_key(), 'z');
        EXPECT_EQ(io::last_key_name, io::NamedKey::none);
    }
}

TEST_F(Input, LoneEscapeKeepsItsMeaning)
{
    // Nothing follows within the wait: the Esc key.
    caller_types("\x1b");
    EXPECT_EQ(io::get_key(), 27);
    // A key that cannot begin a sequence is a key of its own after it.
    caller_types("\x1bq");
    EXPECT_EQ(io::get_key(), 27);
    EXPECT_EQ(io::get_key(), 'q');
    // A sequence begun and not ended within the wait is still one key.
    caller_types("\x1b[1");
    EXPECT_EQ(io::get_key(), io::key_unused);
    EXPECT_EQ(io::last_key_name, io::NamedKey::unknown);
}

}  // namespace
}  // namespace iotest
