/*
 * Checks the host's caller log, printer output, debug echo and file copy and move by running them
 * on files in a test directory and comparing the bytes left there. The set-up sends the log to
 * CALLER and the printer to printer.out, with log printing switched off. Tests then change a path,
 * a flag or the environment to reach the failure cases. Text meant for the caller's screen is
 * caught between start_capture and end_capture.
 */
#include "host_fixture.h"

namespace hosttest {
namespace {

class CallerLog : public HostTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the settings below stand whatever it puts in the same
        // globals.
        HostTest::SetUp();
        host::pcb_config.caller_log_path.set((dir / "CALLER").string());
        host::pcb_config.printer_port.set("1");
        ::setenv("TAV_LPT1", (dir / "printer.out").c_str(), 1);
        // With this flag off log_line writes to the file alone; NoLogPathStillPrints turns it on.
        host::set_flag(host::pcb_sys.printer, false);
    }
    void TearDown() override
    {
        ::unsetenv("TAV_LPT1");
        // The environment belongs to the whole process, so the variable is removed above before it
        // can reach another test.
        HostTest::TearDown();
    }
};

// A record is 62 columns plus CR LF, 64 bytes in all. Longer text is cut, shorter text is padded:
// 15 characters get 47 spaces. An empty text still makes a full blank record.
TEST_F(CallerLog, LinesAre62ColumnsAndCrLf)
{
    struct Case {
        std::string text;
        std::string stored;
    } cases[] = {
        {std::string(70, 'A'), std::string(62, 'A')},
        {"", std::string(62, ' ')},
        {"Minutes Used: 5", "Minutes Used: 5" + std::string(47, ' ')},
    };
    // The log is not emptied between cases, so the expected text grows with it and also proves
    // that lines are appended.
    std::string want;
    for (const auto& c : cases) {
        host::log_line(c.text);
        want += c.stored + "\r\n";
    }
    EXPECT_EQ(file("CALLER"), want);
}

TEST_F(CallerLog, AppendsInFrontOfATrailingCtrlZ)
{
    // Ctrl-Z is the DOS end-of-file mark. The new record must take its place, as text after it
    // would be cut off for a reader that stops there. The mark is not written again.
    spit(dir / "CALLER", std::string(62, 'H') + "\r\n\x1A");
    host::log_line("next");
    EXPECT_EQ(file("CALLER"), std::string(62, 'H') + "\r\nnext" + std::string(58, ' ') + "\r\n");
}

TEST_F(CallerLog, MessageIsIndentedAndShownOnlyWhenAsked)
{
    start_capture();
    host::log_message("Carrier Lost ...", false);
    std::string quiet = end_capture();
    EXPECT_EQ(quiet, "");
    start_capture();
    host::log_message("Shown", true);
    EXPECT_EQ(end_capture(), "Shown\r\n");
    std::string log = file("CALLER");
    // Six spaces of indent, 16 characters of text and 40 of padding make the 62 columns. The
    // second record therefore starts at byte 64, and two records make 128. The screen copy above
    // has no indent.
    EXPECT_EQ(log.substr(0, 64), "      Carrier Lost ..." + std::string(40, ' ') + "\r\n");
    EXPECT_EQ(log.substr(64, 11), "      Shown");
    EXPECT_EQ(log.size(), 128u);
}

TEST_F(CallerLog, NoLogPathStillPrints)
{
    host::pcb_config.caller_log_path.set("");
    host::set_flag(host::pcb_sys.printer, true);
    host::log_line("LOGGED");
    EXPECT_FALSE(fs::exists(dir / "CALLER"));
    // The printed line has a margin of four spaces and is not padded to 62 columns.
    EXPECT_EQ(file("printer.out"), "    LOGGED\r\n");
}

TEST_F(CallerLog, UnopenableLogIsSkippedSilently)
{
    // The log's directory does not exist, so the open fails; log_line must return normally and not
    // create it.
    host::pcb_config.caller_log_path.set((dir / "no such dir" / "CALLER").string());
    host::log_line("dropped");
    EXPECT_FALSE(fs::exists(dir / "no such dir"));
}

TEST_F(CallerLog, PrinterGetsTextWithoutEscapeSequences)
{
    // Covers sequences that end in a letter, a two-byte escape, and ones cut off by the end of the
    // text, which are dropped up to there. The literal "a\x1B" is split from "7b" because the hex
    // escape would otherwise take in those digits.
    struct Case {
        std::string text;
        std::string printed;
    } cases[] = {
        {"\x1B[1;33mWord", "Word"},
        {"\x1B[1;33m\x1B[0mTwo", "Two"},
        {"a\x1B"
         "7b",
         "ab"},
        {"end\x1B", "end"},
        {"cut\x1B[12", "cut"},
        {"\x1B[2J\x1B[10;5fX", "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        // Starts each case without the earlier output, so the comparison sees only this text.
        fs::remove(dir / "printer.out");
        host::print_text(c.text);
        EXPECT_EQ(file("printer.out"), c.printed);
    }
}

TEST_F(CallerLog, MissingPrinterPrintsNothing)
{
    ::unsetenv("TAV_LPT1");
    host::print_text("nowhere");
    EXPECT_FALSE(fs::exists(dir / "printer.out"));
}

TEST_F(CallerLog, DebugEchoHoldsExactlyWhatWasSent)
{
    host::debug_file_name = (dir / "DEBUG.OUT").string();
    // Only a file that is there is echoed to; a missing one is not made.
    host::open_debug_echo();
    EXPECT_FALSE(io::debug_echo);
    EXPECT_FALSE(fs::exists(dir / "DEBUG.OUT"));

    // The old text ends in Ctrl-Z, which must be gone once the echo appends. "red" and "header"
    // end up side by side because debug_write_line puts its CR LF only after the text.
    spit(dir / "DEBUG.OUT", "before\r\n\x1A");
    host::open_debug_echo();
    ASSERT_TRUE(io::debug_echo);
    io::disp("\x1B[1;31mred");
    host::debug_write_line("header");
    host::close_debug_echo();
    EXPECT_FALSE(io::debug_echo);
    io::disp("not echoed");
    EXPECT_EQ(file("DEBUG.OUT"), "before\r\n\x1B[1;31mredheader\r\n");

    // Here the directory is missing too; the open must fail and leave the flag off.
    host::debug_file_name = (dir / "missing dir" / "DEBUG.OUT").string();
    host::open_debug_echo();
    EXPECT_FALSE(io::debug_echo);
}

TEST_F(CallerLog, CopyFile)
{
    // 61440 and 61441 are neighbours, so a slip of one byte at that size shows up; 0 and 1 cover
    // the smallest files.
    struct Case {
        std::size_t size;
    } cases[] = {{0}, {1}, {61440}, {61441}, {200000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::string bytes(c.size, '\0');
        // i * 7 alone repeats every 256 bytes. The slow i / 251 term shifts the pattern, so byte
        // 256 is 1 where byte 0 is 0, and a repeated or swapped block is noticed.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        spit(dir / "SRC", bytes);
        // The old 12 bytes are longer than the two smallest sources, so a copy that did not
        // truncate would leave a tail.
        spit(dir / "DST", "old contents");
        EXPECT_TRUE(host::copy_file((dir / "SRC").string(), (dir / "DST").string()));
        EXPECT_EQ(file("DST"), bytes);
        EXPECT_EQ(file("SRC"), bytes);
    }
    EXPECT_FALSE(fs::exists(dir / "CALLER"));  // nothing reported
}

TEST_F(CallerLog, CopyFileFailures)
{
    // A missing source must be found before the destination is created, or an empty DST would be
    // left behind.
    EXPECT_FALSE(host::copy_file((dir / "NONE").string(), (dir / "DST").string()));
    EXPECT_FALSE(fs::exists(dir / "DST"));
    spit(dir / "SRC", "x");
    EXPECT_FALSE(host::copy_file((dir / "SRC").string(), (dir / "no dir" / "DST").string()));
}

TEST_F(CallerLog, CopyOntoAFullDiskDeletesThePartialCopyAndTells)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A destination that refuses every byte, as a full disk does.
    fs::create_symlink("/dev/full", dir / "FULL");
    // The source must not be empty, since /dev/full fails only when something is written. The link
    // keeps the path inside the test directory, so deleting it removes the link and not the
    // device.
    spit(dir / "SRC", std::string(1000, 'z'));
    start_capture();
    bool ok = host::copy_file((dir / "SRC").string(), (dir / "FULL").string());
    std::string shown = end_capture();
    EXPECT_FALSE(ok);
    EXPECT_NE(shown.find("Sorry, no disk space for " + (dir / "FULL").string()), std::string::npos) << shown;
    // The same message goes to the log, with log_message's indent of six spaces.
    EXPECT_NE(file("CALLER").find("      Sorry, no disk space for "), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "SRC"));
}

TEST_F(CallerLog, MoveFile)
{
    // A plain rename, dated now.
    spit(dir / "EVENT.SYS", "@echo event\r\n");
    // A rename keeps the old date, so the file is made 48 hours old; an age under one hour then
    // proves that move_file dated it anew.
    fs::last_write_time(dir / "EVENT.SYS", fs::file_time_type::clock::now() - std::chrono::hours(48));
    host::move_file((dir / "EVENT.SYS").string(), (dir / "EVENT.BAT").string());
    EXPECT_FALSE(fs::exists(dir / "EVENT.SYS"));
    EXPECT_EQ(file("EVENT.BAT"), "@echo event\r\n");
    auto age = fs::file_time_type::clock::now() - fs::last_write_time(dir / "EVENT.BAT");
    EXPECT_LT(age, std::chrono::hours(1));

    // Onto an existing file: the rename fails, the copy replaces it.
    spit(dir / "EVENT.SYS", "new");
    host::move_file((dir / "EVENT.SYS").string(), (dir / "EVENT.BAT").string());
    EXPECT_FALSE(fs::exists(dir / "EVENT.SYS"));
    EXPECT_EQ(file("EVENT.BAT"), "new");

    // An empty file moves untouched.
    spit(dir / "EMPTY", "");
    host::move_file((dir / "EMPTY").string(), (dir / "EMPTY2").string());
    EXPECT_TRUE(fs::exists(dir / "EMPTY2"));
    EXPECT_EQ(file("EMPTY2"), "");
}

TEST_F(CallerLog, MoveOntoAFullDiskKeepsTheSource)
{
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fs::create_symlink("/dev/full", dir / "FULL");
    spit(dir / "SRC", "keep me");
    host::move_file((dir / "SRC").string(), (dir / "FULL").string());
    // The source may be deleted only after a complete copy, and here the copy fails.
    EXPECT_EQ(file("SRC"), "keep me");
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

// The copy names the file in another letter case, the move by the very same name. Emptying the
// destination before copying would lose the contents, and deleting the source after a move would
// remove the only file.
TEST_F(CallerLog, CopyOrMoveOntoItselfKeepsTheFile)
{
    spit(dir / "EVENT.SYS", "@echo keep\r\n");
    EXPECT_TRUE(host::copy_file((dir / "EVENT.SYS").string(), (dir / "event.sys").string()));
    EXPECT_EQ(file("EVENT.SYS"), "@echo keep\r\n");
    host::move_file((dir / "EVENT.SYS").string(), (dir / "EVENT.SYS").string());
    EXPECT_EQ(file("EVENT.SYS"), "@echo keep\r\n");
}

}  // namespace
}  // namespace hosttest
