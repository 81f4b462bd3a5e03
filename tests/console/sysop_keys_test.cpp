// The sysop key table: each key's action, then the status redraw in the view
// the key chooses.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/sysop_keys.h"
#include "pc/arena.h"
#include "pc/dos.h"
#include "pc/runtime.h"
#include "console/console_fixture.h"

namespace {

namespace fs = std::filesystem;
using consoletest::ConsoleTest;

class SysopKeysTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        run::program_name = "Tavrin";
        host::pcb_config.event_active = false;
        host::pcb_sys.sysop_flag = ' ';
        // A prompt whose keys are missing times out instead of waiting for ever.
        io::host_config.kbd_limit = 5;
        dir = fs::temp_directory_path() / ("door_keys_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        log_path = (dir / "CALLER").string();
        host::pcb_config.caller_log_path.set(log_path);
        console::status_start();
        caller();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::current_path(start_dir, ec);
        fs::remove_all(dir, ec);
        host::pcb_config.caller_log_path.set("");
        ConsoleTest::TearDown();
    }
    static std::string slurp(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // The sysop presses an extended key at the local keyboard, then types
    // `then` (what a prompt of the key's action reads).
    static void press(std::uint8_t scan, std::string_view then = {})
    {
        pc::push_scan(scan);
        for (char c : then) pc::push_char(static_cast<std::uint8_t>(c));
        ASSERT_EQ(screen::local_read_key(), 0);
        console::read_sysop_key();
    }
    static bool screen_has(const std::string& s)
    {
        for (int r = 1; r <= 25; ++r)
            if (row(r).find(s) != std::string::npos) return true;
        return false;
    }
    fs::path start_dir = fs::current_path();
    fs::path dir;
    std::string log_path;
};

TEST_F(SysopKeysTest, FlagToggles)
{
    struct Case {
        std::uint8_t scan;
        // Points at a two-character host flag, where "-1" is on and " 0" is off.
        char (*field)[2];
        const char* before;
        const char* after;
    } cases[] = {
        {0x3D, &host::pcb_sys.printer, "-1", " 0"},      {0x3D, &host::pcb_sys.printer, " 0", "-1"},
        {0x3D, &host::pcb_sys.printer, "  ", "-1"},      {0x3E, &host::pcb_sys.page_bell, "-1", " 0"},
        {0x41, &host::pcb_sys.caller_alarm, " 0", "-1"}, {0x43, &host::pcb_sys.display, "-1", " 0"},
        {0x43, &host::pcb_sys.display, "xx", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " scan " + std::to_string(c.scan));
        // Only "-1" counts as on. Blanks and even "xx" are taken as off, so the key turns them
        // into "-1". Two bytes are copied because the field has no room for a terminator.
        std::memcpy(*c.field, c.before, 2);
        press(c.scan);
        EXPECT_EQ(std::string(*c.field, 2), c.after);
    }
}

TEST_F(SysopKeysTest, SysopFlagLettersAndPrinterEcho)
{
    struct Case {
        std::uint8_t scan;
        // Each key toggles its own letter and replaces the other one: 0x31 turns X into N and N
        // into a blank, 0x2D turns N into X and X into a blank.
        char before, after;
    } cases[] = {
        {0x31, 'X', 'N'}, {0x31, 'N', ' '}, {0x31, ' ', 'N'}, {0x2D, 'N', 'X'}, {0x2D, 'X', ' '},
    };
    for (const Case& c : cases) {
        host::pcb_sys.sysop_flag = c.before;
        press(c.scan);
        EXPECT_EQ(host::pcb_sys.sysop_flag, c.after) << c.before << " scan " << int(c.scan);
    }
    // This switch is io's own printer echo, not the host's printer flag toggled by F3. The second
    // press also leaves it off for later tests.
    press(0x19);
    EXPECT_TRUE(io::printer_echo);
    press(0x19);
    EXPECT_FALSE(io::printer_echo);
}

TEST_F(SysopKeysTest, ArrowsMoveTheTimeByFiveMinutes)
{
    // The starting figure is read from the host clock, so the test compares differences: three
    // presses up give +15, one down brings it to +10.
    std::int16_t left = host::minutes_left();
    for (int i = 0; i < 3; ++i) press(0x48);
    EXPECT_EQ(host::pcb_sys.credit_minutes, 15);
    EXPECT_EQ(host::minutes_left(), left + 15);
    press(0x50);
    EXPECT_EQ(host::pcb_sys.credit_minutes, 10);
    EXPECT_EQ(host::minutes_left(), left + 10);
}

TEST_F(SysopKeysTest, ShiftFunctionKeyMacroReplacesTypeAhead)
{
    host::pcb_config.fkey_macros[2].set("HELLO");
    io::type_ahead = "abc";
    // The macro index is the scan code less 0x54: 0x56 picks macro 2, and 0x5D below picks macro
    // 9.
    press(0x56);  // Shift-F3
    EXPECT_EQ(io::type_ahead.view(), "HELLO\r");
    press(0x5D);  // Shift-F10, empty macro: a lone CR
    EXPECT_EQ(io::type_ahead.view(), "\r");
    host::pcb_config.fkey_macros[0].set(std::string(200, 'm'));
    press(0x54);
    // 200 letters and the CR make 201 characters, but the buffer holds 128, so a macro this long
    // is typed without being entered.
    EXPECT_EQ(io::type_ahead.size(), 128u);
    EXPECT_EQ(io::type_ahead.view(), std::string(128, 'm'));  // cut before the CR fits
    // The macros are not cleared by SetUp, so they are emptied here for the next test.
    host::pcb_config.fkey_macros[0].set("");
    host::pcb_config.fkey_macros[2].set("");
}

TEST_F(SysopKeysTest, ViewKeysOnlyChooseTheView)
{
    // The whole block is kept and later compared byte by byte, so a change to any host field is
    // caught, not just to the ones a test would think to name.
    host::PcbSys before = host::pcb_sys;
    press(0x47);
    EXPECT_EQ(row(24).substr(0, 6), "  Alt-");
    press(0x51);
    EXPECT_NE(row(24).find("P/W: ************"), std::string::npos);
    press(0x49);
    EXPECT_EQ(row(25).substr(0, 8), " Areas: ");
    press(0x5E);  // Ctrl-F1 is not in the table: back to the normal view
    EXPECT_EQ(row(24).substr(61 - 1, 6), "Tavrin");
    EXPECT_EQ(std::memcmp(&before, &host::pcb_sys, sizeof before), 0);
    EXPECT_FALSE(io::visit_ending);
    EXPECT_TRUE(io::type_ahead.empty());
}

TEST_F(SysopKeysTest, F8DisconnectsTheCaller)
{
    press(0x42);
    EXPECT_TRUE(io::visit_ending);
    EXPECT_NE(caller().find("Automatic Disconnect Completed!"), std::string::npos);
    std::string log = slurp(log_path);
    // One log record is 64 bytes, so this size means that exactly one line was written.
    ASSERT_EQ(log.size(), 64u);
    EXPECT_EQ(log.substr(0, 37), "      Automatic Disconnect Completed!");
    // Once the visit is ending, asking for a key gives this answer instead of waiting for the
    // caller.
    EXPECT_EQ(io::get_key(), io::key_no_more);
}

TEST_F(SysopKeysTest, AltBShowsStackAndHeapFigures)
{
    // The figures are written where the cursor stands, so it is put on a row of its own that the
    // test can read back.
    screen::local_goto(1, 5);
    press(0x30);
    std::string r = row(5);
    auto slash = r.find('/');
    ASSERT_NE(slash, std::string::npos);
    EXPECT_GT(std::atol(r.substr(0, slash).c_str()), 0);
    // atol stops at the first character that is no digit. The figure must equal the heap as it is
    // now, which holds only while nothing is taken from that heap between the key press and this
    // check.
    EXPECT_EQ(std::atol(r.substr(slash + 1).c_str()), static_cast<long>(pc::heap_largest_free()));
    EXPECT_TRUE(caller().empty());  // sysop only
}

TEST_F(SysopKeysTest, AltFTogglesTheDebugEcho)
{
    // The debug file is named without a path, so it is looked for in the current directory.
    fs::current_path(dir);
    host::debug_file_name = "DEBUG.OUT";
    // The key opens only a file that already exists, so one is made first.
    std::ofstream(dir / "DEBUG.OUT").put('x');
    press(0x21);
    EXPECT_TRUE(io::debug_echo);
    press(0x21);
    EXPECT_FALSE(io::debug_echo);
    // Without the file the switch stays off and no file appears.
    fs::remove(dir / "DEBUG.OUT");
    press(0x21);
    EXPECT_FALSE(io::debug_echo);
    EXPECT_FALSE(fs::exists(dir / "DEBUG.OUT"));
}

// A prompt holds the printer off, and the debug echo off while it reads the
// answer; what the sysop switches meanwhile stands after it. (The keys here
// are taken while the prompt is shown, where the debug echo is as it was.)
TEST_F(SysopKeysTest, EchoSwitchesSetDuringAPromptStandAfterIt)
{
    fs::current_path(dir);
    host::debug_file_name = "DEBUG.OUT";
    struct Case {
        const char* name;
        bool on_before;
        std::vector<std::uint8_t> keys;  // pressed while the prompt waits
        bool debug_after, printer_after;
    } cases[] = {
        {"switched on", false, {0x21, 0x19}, true, true},
        {"left alone", true, {}, true, true},
        {"left alone while off", false, {}, false, false},
        {"debug switched off and on again", true, {0x21, 0x21}, true, true},
        {"debug switched off", true, {0x21}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / "DEBUG.OUT").close();
        host::close_debug_echo();
        io::set_printer_echo(c.on_before);
        if (c.on_before) host::open_debug_echo();
        for (std::uint8_t k : c.keys) pc::push_scan(k);
        iotest::caller_types("ok\r");
        io::prompt_answer("Your answer:", "(text)");
        EXPECT_EQ(io::debug_echo, c.debug_after);
        EXPECT_EQ(io::printer_echo, c.printer_after);
        io::set_printer_echo(false);
        io::displn("after the prompt");
        host::close_debug_echo();
        const std::string echoed = slurp(dir / "DEBUG.OUT");
        // A prompt the sysop leaves alone is in the echo while it is on;
        // its answer is not.
        if (c.keys.empty()) {
            EXPECT_EQ(echoed.find("Your answer:") != std::string::npos, c.on_before) << echoed;
            EXPECT_EQ(echoed.find("ok"), std::string::npos) << echoed;
        }
        EXPECT_EQ(echoed.find("after the prompt") != std::string::npos, c.debug_after) << echoed;
    }
}

TEST_F(SysopKeysTest, AltITakesTheFileNameFromTheLocalKeyboard)
{
    std::ofstream(dir / "KEYS.TXT") << "Y\r";
    std::string name = (dir / "KEYS.TXT").string();
    // The caller types a name of their own: it must not answer the prompt.
    iotest::caller_types("/etc/passwd\r");
    press(0x17, name + "\r");
    EXPECT_TRUE(io::input_from_file);
    // The file name must not stay behind as if it were the caller's last answer.
    EXPECT_TRUE(io::answer_line.empty());
    EXPECT_NE(caller().find("Input from what file:"), std::string::npos);
    // The first key now comes from the file, ahead of the text the caller has already typed.
    EXPECT_EQ(io::get_key(), 'Y');
    // Pressed again: the file is closed, nothing asked.
    press(0x17);
    EXPECT_FALSE(io::input_from_file);
    EXPECT_EQ(caller().find("Input from what file:"), std::string::npos);
    // The caller's keys were left waiting, untouched.
    EXPECT_EQ(io::get_key(), '/');
}

// Looks at the local screen when the door sends the caller anything after
// the Alt-I question (the echo of the sysop's answer).
bool question_on_screen = false;
class PeekLine : public iotest::FakeLine {
public:
    std::size_t send(const std::uint8_t* data, std::size_t n) override
    {
        // The screen is examined before the data is passed on, so `sent` still holds earlier
        // output only. Finding the question there means that this call carries something later.
        if (iotest::line_state.sent.find("(Enter)=none? ") != std::string::npos)
            for (int r = 1; r <= 23; ++r)
                if (pc::video_row_text(r - 1).find("Input from what file: (Enter)=none?") !=
                    std::string::npos)
                    question_on_screen = true;
        return FakeLine::send(data, n);
    }
};

TEST_F(SysopKeysTest, AltIQuestionIsShownLocallyWithoutTheLocalCopy)
{
    pc::attach_line(0, std::make_unique<PeekLine>());
    question_on_screen = false;
    run::local_display = false;  // port mode P
    // The question must appear although the local copy is off, and the switch must be off again
    // afterwards, not left on by the prompt.
    press(0x17, "x\r");
    EXPECT_TRUE(question_on_screen);
    EXPECT_FALSE(run::local_display);
    run::local_display = true;
}

TEST_F(SysopKeysTest, AltIWithAMissingFileOrNoAnswerStaysOff)
{
    // The second answer is a bare Enter, which declines the question.
    for (std::string answer : {std::string("NOSUCH.TXT"), std::string()}) {
        press(0x17, answer + "\r");
        EXPECT_FALSE(io::input_from_file) << answer;
        EXPECT_TRUE(io::answer_line.empty());
    }
}

TEST_F(SysopKeysTest, ShellRunsTheInterpreterAndComesHome)
{
    // An interpreter that leaves a mark and moves elsewhere; the door must
    // come back to its own directory.
    fs::path script = dir / "shell.sh";
    std::ofstream(script) << "#!/bin/sh\necho ran > \"" << (dir / "mark").string() << "\"\ncd /\n";
    fs::permissions(script, fs::perms::owner_all);
    fs::current_path(dir);
    run::config_file = "NONE";
    // Start-up remembers the home directory.
    run::home_full = pc::current_dir_text();
    run::home_dir = run::home_full;
    fs::create_directories(dir / "sub");
    // The door stands in `sub` when the key is pressed, so it can end in `dir` only by going to
    // the remembered home, not by staying where it was.
    fs::current_path(dir / "sub");
    run::comspec = script.string();
    io::type_ahead = "xyz";

    press(0x3F);

    EXPECT_TRUE(fs::exists(dir / "mark"));
    // Both paths are resolved first, since the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(dir));
    EXPECT_EQ(io::line_count, 2000);
    EXPECT_EQ(io::type_ahead.view(), "\r");
    std::string seen = caller();
    auto out = seen.find("Sysop exited to DOS at 12:00");
    auto back = seen.find("Sysop back from DOS at 12:00");
    ASSERT_NE(out, std::string::npos);
    ASSERT_NE(back, std::string::npos);
    EXPECT_LT(out, back);
    std::string log = slurp(log_path);
    ASSERT_EQ(log.size(), 128u);
    // Two records of 64 bytes: the exit is at offset 0 and the return at offset 64.
    EXPECT_EQ(log.substr(0, 34), "      Sysop exited to DOS at 12:00");
    EXPECT_EQ(log.substr(64, 34), "      Sysop back from DOS at 12:00");
}

TEST_F(SysopKeysTest, ShellThatCannotReturnHomeIsARunTimeError)
{
    run::comspec = "/bin/true";
    fs::create_directories(dir / "gone");
    fs::current_path(dir / "gone");
    run::config_file = "NONE";
    run::home_full = pc::current_dir_text();
    run::home_dir = run::home_full;
    fs::current_path(dir);
    // Home is remembered first and removed afterwards, so the shell itself runs but the way back
    // fails.
    fs::remove(dir / "gone");
    // The steps of `press` are spelled out here so that the exception is expected from
    // read_sysop_key alone.
    pc::push_scan(0x3F);
    ASSERT_EQ(screen::local_read_key(), 0);
    EXPECT_THROW(console::read_sysop_key(), pc::RunError);
}

}  // namespace
