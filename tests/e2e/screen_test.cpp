// The machine layer end to end: a program of ours paints through the standard
// output device and the video service onto a pty, the sysop's keys come back
// as BIOS key events, and the terminal is left as it was found.
#include "harness/harness.h"

using namespace harness;

namespace {

Options demo() {
  Options o;
  o.program = prog_binary("screen_demo");
  o.args = {"LOCAL"};
  o.console = Console::pty;
  o.caller = Caller::none;
  return o;
}

TEST(ScreenE2E, FrameColoursAndReverseRowReachTheSysopTerminal) {
  Process p(demo());
  ASSERT_TRUE(p.wait_sysop("Press five keys"));
  auto l = p.lock();
  const Screen& s = p.sysop_screen();
  EXPECT_EQ(s.row_text(2),
            "    \u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2557");
  EXPECT_EQ(s.row_text(3), "    \u2551 YELLOW   \u2551");
  EXPECT_EQ(s.row_text(4),
            "    \u255A\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u255D");
  // ESC[1;33;44m: bright yellow on blue; the frame itself in the default grey.
  EXPECT_EQ(s.cell(7, 3).pc_fg(), kBright + kYellow);
  EXPECT_EQ(s.cell(7, 3).pc_bg(), kBlue);
  EXPECT_EQ(s.cell(5, 3).pc_fg(), kWhite);
  EXPECT_EQ(s.cell(5, 3).pc_bg(), kBlack);
  EXPECT_EQ(s.cell(5, 5).pc_fg(), kGreen);
  EXPECT_TRUE(s.cell(11, 5).blink);
  EXPECT_EQ(s.cell(11, 5).pc_fg(), kRed);
  // Attribute 112 through the video service: black on light grey.
  EXPECT_EQ(s.row_text(8), " STATUS ROW IN REVERSE");
  Cell rev = s.cell(2, 8);
  bool black_on_grey = (rev.pc_fg() == kBlack && rev.pc_bg() == kWhite) ||
                       (rev.reverse && rev.pc_fg() == kWhite && rev.pc_bg() == kBlack);
  EXPECT_TRUE(black_on_grey) << s.dump();
  // Control codes written to the video channel show their PC glyphs.
  EXPECT_EQ(s.row_text(9), "\u263A\u263B\u2665\u2302\u2191\u2193 glyphs");
}

TEST(ScreenE2E, SysopKeysBecomeBiosKeyEventsAndTheTerminalIsRestored) {
  Process p(demo());
  ASSERT_TRUE(p.wait_sysop("Press five keys"));
  p.sysop_fkey(10);
  ASSERT_TRUE(p.wait_stderr("KEY 00 44"));
  p.sysop_fkey(3, kShift);
  ASSERT_TRUE(p.wait_stderr("KEY 00 56"));
  p.sysop_alt('x');
  ASSERT_TRUE(p.wait_stderr("KEY 00 2D"));
  p.sysop_key(kUp);
  ASSERT_TRUE(p.wait_stderr("KEY 00 48"));
  // Ctrl-C is a key like any other: it never stops the door.
  p.sysop_send("\x03");
  ASSERT_TRUE(p.wait_stderr("KEY 03 00"));
  ASSERT_TRUE(p.wait_sysop("KEY 03 00"));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  {
    auto l = p.lock();
    EXPECT_EQ(p.sysop_screen().row_text(12), "KEY 00 44");
    EXPECT_EQ(p.sysop_screen().row_text(15), "KEY 00 48");
    EXPECT_EQ(p.sysop_screen().row_text(16), "KEY 03 00");
  }
  // The way out leaves the alternate screen and the keypad mode ncurses took.
  std::string raw = p.sysop_raw();
  auto entered = raw.find("\x1b[?1049h");
  auto left = raw.rfind("\x1b[?1049l");
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_GT(left, entered);
}

TEST(ScreenE2E, ShellGetsTheTerminalAndTheScreenComesBack) {
  Options o = demo();
  o.args = {"SHELL", "LOCAL"};
  o.env["SHELL"] = "/bin/sh";
  o.env["COMSPEC"] = "C:\\COMMAND.COM";  // a DOS name with nothing behind it here
  o.env["PS1"] = "shell$ ";
  Process p(std::move(o));
  ASSERT_TRUE(p.wait_sysop("shell$"));
  p.sysop_send("echo from-the-shell\r");
  ASSERT_TRUE(p.wait_sysop("from-the-shell"));
  p.sysop_send("exit 3\r");
  ASSERT_TRUE(p.wait_stderr("shell ended 3"));
  // Taken back and repainted whole: the frame drawn before the shell is there again.
  ASSERT_TRUE(p.wait_sysop("Press five keys"));
  {
    auto l = p.lock();
    EXPECT_EQ(p.sysop_screen().row_text(3), "    \u2551 YELLOW   \u2551");
    EXPECT_EQ(p.sysop_screen().find("from-the-shell"), std::make_pair(0, 0));
  }
  // And the keys work again.
  p.sysop_fkey(1);
  ASSERT_TRUE(p.wait_stderr("KEY 00 3B"));
  p.signal(SIGKILL);
  ASSERT_TRUE(p.wait_exit());
}

TEST(ScreenE2E, AFaultStillGivesTheTerminalBack) {
  Options o = demo();
  o.args = {"CRASH", "LOCAL"};
  Process p(std::move(o));
  ASSERT_TRUE(p.wait_sysop("Press five keys"));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.term_signal(), 0);  // ended through the run-time, not killed by the fault
  EXPECT_NE(p.exit_code(), 0);
  std::string raw = p.sysop_raw();
  EXPECT_GT(raw.rfind("\x1b[?1049l"), raw.find("\x1b[?1049h"));
  EXPECT_NE(raw.rfind("\x1b[?1049l"), std::string::npos);
}

TEST(ScreenE2E, HeadlessSysopLinesGoToStderr) {
  Options o = demo();
  o.console = Console::none;
  o.env["TAV_CONSOLE"] = "none";
  Process p(std::move(o));
  ASSERT_TRUE(p.wait_stderr("Press five keys"));
  EXPECT_NE(p.stderr_text().find("\u263A\u263B\u2665\u2302\u2191\u2193 glyphs"), std::string::npos);
  // No keyboard: the program waits without using the processor until killed.
  p.signal(SIGKILL);
  ASSERT_TRUE(p.wait_exit());
}

TEST(ScreenE2E, CallerOnOurOwnTerminalNeverGetsTheSysopScreen) {
  // Started without LOCAL, the line on stdio and stdio the controlling
  // terminal: the terminal is the caller's, so the console goes headless.
  Options o = demo();
  o.args = {};
  o.console = Console::none;
  o.caller = Caller::pty_stdio;
  o.caller_pty_ctty = true;
  o.env["TAV_CONSOLE"] = "";
  Process p(std::move(o));
  ASSERT_TRUE(p.wait_stderr("Press five keys"));
  p.settle(200);
  EXPECT_EQ(p.caller_raw().find("YELLOW"), std::string::npos);
  EXPECT_EQ(p.caller_raw().find("Press five keys"), std::string::npos);
  p.signal(SIGKILL);
  ASSERT_TRUE(p.wait_exit());
}

}  // namespace
