#include "host_fixture.h"

#include "host/fatal.h"
#include "pc/sysop_terminal.h"

namespace hosttest {
namespace {

class Fatal : public HostTest {
protected:
    // The base SetUp must come first, since it makes dir and resets the globals that are set here.
    // The copies are taken after write_host, so they hold the files as the door finds them.
    void SetUp() override
    {
        HostTest::SetUp();
        host::pcb_config.caller_log_path.set((dir / "CALLER").string());
        write_host("[pcboard.sys]\nname = JOHN DOE\n");
        sys_before = file("PCBOARD.SYS");
        users_before = file("USERS");
    }
    // The host's files are never written on this path.
    void expect_host_files_untouched()
    {
        EXPECT_EQ(file("PCBOARD.SYS"), sys_before);
        EXPECT_EQ(file("USERS"), users_before);
    }
    std::string sys_before, users_before;
};

TEST(RuntimeErrorText, CodeAndPlace)
{
    // The place is one 32-bit number: the high half is printed before the colon and the low half
    // after it, four hex digits each, so 0x001F00A5 gives 001F:00A5. The code is decimal.
    EXPECT_EQ(host::runtime_error_text(200, 0x001F00A5).str(), "Runtime error: 200 PC=001F:00A5");
    EXPECT_EQ(host::runtime_error_text(2, 0xABCD1234).str(), "Runtime error: 2 PC=ABCD:1234");
}

TEST_F(Fatal, ErrorFileLogAndExitCode)
{
    // The child inherits this waiting key, which ends its pause at once instead of after fifteen
    // seconds.
    pc::push_char('\r');
    ::testing::internal::CaptureStderr();
    int code = run_child([] { host::fatal_error("Something broke"); });
    pc::flush_sysop_log();  // the log is written when the door next waits
    std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 99);
    std::string err = file("$door.err");
    // MM-DD-YY HH:MM Tavrin 3.0 of 06-02-89, then the text after a space.
    EXPECT_EQ(err, "12-22-26 12:00 Tavrin 3.0 of 06-02-89\r\n Something broke\r\n");
    // A log record is 62 characters and a line end: 6 blanks, 15 of text and 41 of padding.
    EXPECT_EQ(file("CALLER"), "      Something broke" + std::string(41, ' ') + "\r\n");
    // Headless, the sysop's log gets the header, the error text and the pause, in that order.
    auto header = console.find("12-22-26 12:00 Tavrin 3.0 of 06-02-89\n");
    auto text = console.find("\n Something broke\n");
    auto pause = console.find("(15 second delay) Press (Enter): ");
    ASSERT_NE(header, std::string::npos) << console;
    ASSERT_NE(text, std::string::npos) << console;
    ASSERT_NE(pause, std::string::npos) << console;
    EXPECT_LT(header, text);
    EXPECT_LT(text, pause);
    expect_host_files_untouched();
}

// A failure while the fatal path reports one (here in the debug echo of its
// first line to the caller) leaves at once with 99: no loop, no pause.
TEST_F(Fatal, AFailureWhileReportingOneLeavesAtOnce)
{
    io::host_hooks.debug_write = [](std::string_view) { host::fatal_error("Failed again"); };
    io::set_debug_echo(true);
    int code = run_child([] { host::fatal_error("Something broke"); });
    io::set_debug_echo(false);
    io::host_hooks.debug_write = nullptr;
    EXPECT_EQ(code, 99);
    EXPECT_EQ(file("$door.err"), "");
    EXPECT_EQ(file("CALLER"), "");
    expect_host_files_untouched();
}

TEST_F(Fatal, ErrorExitRingsTwiceAndEndsTheLineBeforeTheHeader)
{
    pc::push_char('\r');
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_child([] { host::cant_open(); }), 99);
    pc::flush_sysop_log();  // the log is written when the door next waits
    std::string console = ::testing::internal::GetCapturedStderr();
    // Headless, bells reach stderr as they are: two before the header, two with the pause.
    auto header = console.find("12-22-26 12:00 Tavrin 3.0 of 06-02-89\n");
    ASSERT_NE(header, std::string::npos) << console;
    // Comparing all that precedes the header shows that nothing but two bells and one line end
    // came before it.
    EXPECT_EQ(console.substr(0, header), "\a\a\n") << console;
    // The pause's text waits for its line end; its bells go out at once.
    ASSERT_NE(console.find("(15 second delay) Press (Enter): "), std::string::npos) << console;
    EXPECT_EQ(std::count(console.begin() + static_cast<long>(header), console.end(), '\a'), 2) << console;
    EXPECT_NE(file("$door.err").find("\r\n Error: Can't open: "), std::string::npos);
}

TEST_F(Fatal, ErrorFileGrowsByTwoLinesPerError)
{
    spit(dir / "$door.err", "earlier\r\n");
    pc::push_char('\r');
    EXPECT_EQ(run_child([] { host::error_exit("Error reading USER record"); }), 99);
    std::string err = file("$door.err");
    // The earlier text must still lead the file: errors are added at its end. error_exit also puts
    // "Error: " before the text, which fatal_error does not.
    EXPECT_EQ(err.substr(0, 9), "earlier\r\n");
    EXPECT_NE(err.find("\r\n Error: Error reading USER record\r\n"), std::string::npos);
}

TEST_F(Fatal, CallerIsToldUnlessLocal)
{
    struct Case {
        bool local;
        bool told;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        // Emptied for each row, so the second cannot find the first one's output.
        spit(dir / "DEBUG.OUT", "");
        pc::push_char('\r');
        bool local = c.local;
        int code = run_child([this, local] {
            start_capture();
            run::local_mode = local;
            host::debug_file_name = (dir / "DEBUG.OUT").string();
            // start_capture has already opened the echo on capture.out. It is closed and opened
            // again so that the new name takes effect.
            host::close_debug_echo();
            host::open_debug_echo();
            host::fatal_error("boom");
        });
        // The child used up only its own copy of the key; the parent's is still queued and would
        // add up over the rows.
        pc::clear_keys();
        EXPECT_EQ(code, 99);
        std::string shown = file("DEBUG.OUT");
        EXPECT_NE(shown.find("boom\r\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Fatal Error!  Returning to system...") != std::string::npos, c.told) << shown;
    }
}

TEST_F(Fatal, PauseWaitsFifteenSecondsOrUntilAKeyIsWaiting)
{
    struct Case {
        bool key;
        std::int32_t ms;
    } cases[] = {{false, 15000}, {true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        pc::clear_keys();
        if (c.key) pc::push_char('x');
        // No child is needed, as fatal_pause returns. The clock starts at noon, so the time of day
        // cannot pass midnight and make the difference negative.
        std::int32_t start = support::millis_of_day();
        host::fatal_pause();
        std::int32_t took = support::millis_of_day() - start;
        if (c.key) {
            EXPECT_LT(took, 1000);
            EXPECT_TRUE(screen::local_key_waiting());  // left unread
        } else {
            EXPECT_GE(took, c.ms);
            EXPECT_LT(took, c.ms + 2000);
        }
    }
    pc::clear_keys();
}

TEST_F(Fatal, RuntimeFailureGoesThroughTheTrap)
{
    pc::push_char('\r');
    ::testing::internal::CaptureStderr();
    // The trap must be installed inside the child, before the failure, so that the parent's exit
    // handler stays as it was.
    int code = run_child([] {
        host::install_runtime_error_trap();
        pc::halt_on_error(200, 0x001F00A5);
    });
    pc::flush_sysop_log();  // the log is written when the door next waits
    std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 99);
    EXPECT_NE(file("$door.err").find("\r\n Runtime error: 200 PC=001F:00A5\r\n"), std::string::npos);
    // Reported once, in the door's form: not the run-time's own message too.
    EXPECT_EQ(console.find("Runtime error 200 at"), std::string::npos) << console;
    expect_host_files_untouched();
}

TEST_F(Fatal, EscapingRunErrorIsTrappedToo)
{
    pc::push_char('\r');
    int code = run_child([] {
        host::install_runtime_error_trap();
        // A RunError that leaves the function is caught in run_child, which hands its code and
        // place to halt_on_error. The place is not fixed, so the check stops at "PC=".
        pc::run_error(101);
    });
    EXPECT_EQ(code, 99);
    EXPECT_NE(file("$door.err").find(" Runtime error: 101 PC="), std::string::npos);
}

TEST_F(Fatal, NormalEndLeavesNoErrorFile)
{
    // The trap is installed here too: an exit code of 0 must not be reported as an error.
    int code = run_child([] {
        host::install_runtime_error_trap();
        pc::halt(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(dir / "$door.err"));
}

TEST_F(Fatal, TrapKeepsThePreviousHandler)
{
    int code = run_child([] {
        // Static, so that the handler below can set it without capturing anything.
        static bool ran = false;
        pc::exit_proc = [] { ran = true; };
        host::install_runtime_error_trap();
        // The empty handler proves the point: ran can become true only if the trap puts back the
        // handler saved at installation. Exit code 7 means it did, 8 that it was lost.
        pc::exit_proc = [] {};
        pc::exit_proc = host::runtime_error_trap;
        host::runtime_error_trap();
        if (pc::exit_proc) pc::exit_proc();
        std::_Exit(ran ? 7 : 8);
    });
    EXPECT_EQ(code, 7);
}

TEST_F(Fatal, UnwritableErrorFileSkipsOnlyThatStep)
{
    fs::create_directory(dir / "$door.err");  // cannot be opened as a file
    pc::push_char('\r');
    EXPECT_EQ(run_child([] { host::fatal_error("still logged"); }), 99);
    EXPECT_NE(file("CALLER").find("      still logged"), std::string::npos);
}

}  // namespace
}  // namespace hosttest
