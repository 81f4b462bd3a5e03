// Start-up, the host's files handed back, and the fatal path, on the real door.
#include "e2e_util.h"

#include <algorithm>
#include <regex>

using namespace e2e;

namespace {

// Under a fixed clock the caller logs on at 12:00 and leaves within the
// minute, so minutes_remaining comes back as the whole time allowed; on the
// real clock (no libfaketime) the minute may turn during the visit.
std::string fixed_clock(CallerSetup& c) {
  if (faketime_library().empty()) return "";
  c.logon_time = "12:00";
  return "@2026-12-22 12:00:05";
}

std::set<size_t> minutes_left_bytes() {
  if (faketime_library().empty()) return {109, 110};
  return {};
}

// Each test's board: the directory, the caller, the host's files.
class Startup : public BoardTest {};

}  // namespace

TEST_F(Startup, LocalRunAtTheConsoleLeavesHostFilesAlone) {
  E2E_NEED(door_binary());
  write_title(d);
  c.kit_flags = 4 | 1;
  const Bbs& b = bbs();
  Process p(door_options(b, Caller::none, Console::pty, {"LOCAL"}));
  ASSERT_TRUE(p.wait_sysop("VORLANE TITLE"));
  ASSERT_TRUE(p.wait_sysop("Press (Enter) to continue:"));
  // The console defaults: no caller name, the speed "Local". (The painter
  // may still be drawing the rows when the prompt shows.)
  EXPECT_TRUE(p.wait_until(
      [&] {
        const Screen& s = p.sysop_screen();
        return s.row_text(24).rfind(" (Local)  - ", 0) == 0 &&
               s.row_text(25).find("(Home)=Help") != std::string::npos;
      },
      "the status rows of a console run"));
  p.sysop_send("\r");
  ASSERT_TRUE(p.wait_sysop("Do you need help?"));
  p.sysop_send("y\r");
  ASSERT_TRUE(p.wait_sysop("Press (Enter) to continue:"));
  p.sysop_send("\r");
  ASSERT_TRUE(p.wait_sysop("Do you want to play (Y/n)"));
  p.sysop_send("n\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  EXPECT_EQ(b.pcboard_sys(), b.sys_at_start);
  EXPECT_FALSE(d.exists("CALLER.LOG"));
  // Record 1 goes back with the hot-key bit cleared and nothing else changed.
  std::string want = b.users_at_start;
  want[392] = 1;
  EXPECT_TRUE(same_except(want, b.users(), {}));
  EXPECT_FALSE(d.exists("$door.err"));
}

TEST_F(Startup, LocalSpeedCallerShowsStatusRowsAndHandsFilesBack) {
  E2E_NEED(door_binary());
  c.connect_speed = "Local";
  c.graphics = false;
  c.kit_flags = 4;
  std::string clock = fixed_clock(c);
  const Bbs& b = bbs();
  Options o = door_options(b, Caller::socket, Console::pty);
  o.faketime = clock;
  Process p(o);
  ASSERT_TRUE(p.wait_sysop("Do you want ANSI Graphics ? (Y/n)"));
  ASSERT_TRUE(p.wait_sysop("(Home)=Help"));
  {
    auto l = p.lock();
    const Screen& s = p.sysop_screen();
    // "G": the host's error-correction flag is on.
    EXPECT_EQ(s.row_text(24).rfind(" (LocalG) JOHN DOE - ANYTOWN, USA", 0), 0u) << s.dump();
    EXPECT_NE(s.row_text(24).find("Tavrin"), std::string::npos) << s.dump();
    EXPECT_NE(s.row_text(25).find("(Home)=Help"), std::string::npos) << s.dump();
    // Reverse video: the terminal's reverse attribute or black on light grey.
    Cell r = s.cell(2, 24);
    EXPECT_TRUE(r.reverse || (r.pc_bg() == kWhite && r.pc_fg() == kBlack))
        << "fg " << r.fg << " bg " << r.bg << "\n"
        << s.dump();
  }
  p.sysop_send("n\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  // A local caller gets nothing on the line.
  EXPECT_EQ(p.caller_raw(), "");
  EXPECT_TRUE(same_except(b.sys_at_start, b.pcboard_sys(), minutes_left_bytes()));
  std::string want = b.users_at_start;
  want[392] = 0;
  EXPECT_TRUE(same_except(want, b.users(), {}));
  EXPECT_FALSE(d.exists("CALLER.LOG"));
}

TEST_F(Startup, ModemCallerDecliningGraphicsEndsNormally) {
  E2E_NEED(door_binary());
  c.graphics = false;
  std::string clock = fixed_clock(c);
  const Bbs& b = bbs();
  Options o = door_options(b, Caller::socket, Console::none);
  o.faketime = clock;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("This door requires ANSI graphics to work properly"));
  ASSERT_TRUE(p.wait_caller("Do you want ANSI Graphics ? (Y/n)"));
  p.send("n\r");
  ASSERT_TRUE(p.wait_caller("Thank you for playing"));
  ASSERT_TRUE(p.wait_caller("Returning you back to  TEST BBS"));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  // A normal end shows no farewell and logs nothing.
  EXPECT_EQ(p.caller_text().find("Minutes Used"), std::string::npos);
  EXPECT_TRUE(same_except(b.sys_at_start, b.pcboard_sys(), minutes_left_bytes()));
  EXPECT_EQ(b.users(), b.users_at_start);
  EXPECT_FALSE(d.exists("CALLER.LOG"));
}

TEST_F(Startup, MissingPcboardDatIsFatalAndTouchesNothing) {
  E2E_NEED(door_binary());
  const Bbs& b = bbs();
  std::remove(b.dat_path.c_str());
  Process p(door_options(b, Caller::socket, Console::pty));
  ASSERT_TRUE(p.wait_sysop("(15 second delay) Press (Enter):"));

  // The console: two bells and a line end, then the header line from column 1
  // (and two more bells with the pause).
  {
    auto l = p.lock();
    const Screen& s = p.sysop_screen();
    std::regex header(R"(^\d\d-\d\d-\d\d \d\d:\d\d Tavrin 3\.0 of 06-02-89$)");
    bool found = false;
    for (int r = 1; r <= s.rows(); ++r) found |= std::regex_match(s.row_text(r), header);
    EXPECT_TRUE(found) << s.dump();
  }
  // The terminal painter rings once per repaint, however many bells it saw.
  std::string raw = p.sysop_raw();
  EXPECT_GE(std::count(raw.begin(), raw.end(), '\a'), 1) << "the console's bells did not ring";
  auto pressed = std::chrono::steady_clock::now();
  p.sysop_send("\r");  // a local key ends the pause at once
  ASSERT_TRUE(p.wait_exit());
  EXPECT_LT(p.seconds_since(pressed), 10.0) << "the key did not end the pause";
  EXPECT_EQ(p.exit_code(), 99);

  // $door.err: the header and the text after one space.
  std::string path = d.path() + "\\PCBOARD.DAT";
  std::string e = d.read("$door.err");
  std::smatch m;
  std::regex two(
      R"(^\d\d-\d\d-\d\d \d\d:\d\d Tavrin 3\.0 of 06-02-89\r\n Error: Can't open: (.*)\r\n$)");
  ASSERT_TRUE(std::regex_match(e, m, two)) << e;
  EXPECT_EQ(m[1].str(), path);
  EXPECT_EQ(b.pcboard_sys(), b.sys_at_start);
  EXPECT_EQ(b.users(), b.users_at_start);

  // The caller is told too (the host's port works before the door opens it).
  EXPECT_NE(p.caller_text().find("Error: Can't open: " + path), std::string::npos)
      << "caller got: " << p.caller_text();
  EXPECT_NE(p.caller_text().find("Fatal Error!  Returning to system..."), std::string::npos);
}

TEST_F(Startup, FatalPauseRunsOutWithoutAKey) {
  E2E_NEED(door_binary());
  const Bbs& b = bbs();
  std::remove(b.users_path.c_str());
  Options o = door_options(b, Caller::socket, Console::none);
  // The door's clock runs ten times as fast: its 15 seconds pass in 1.5.
  double speed = 1;
  if (!faketime_library().empty()) {
    o.faketime = "+0 x10";
    speed = 10;
  }
  Process p(o);
  ASSERT_TRUE(p.wait_stderr("(15 second delay) Press (Enter):"));
  auto shown = std::chrono::steady_clock::now();
  ASSERT_TRUE(p.wait_exit(40));
  EXPECT_EQ(p.exit_code(), 99);
  EXPECT_GE(p.seconds_since(shown) * speed, 14.0);
  // Headless, the sysop's lines go to stderr: the header at least.
  EXPECT_TRUE(
      std::regex_search(p.stderr_text(), std::regex(R"(\d\d:\d\d Tavrin 3\.0 of 06-02-89)")))
      << p.stderr_text();
  EXPECT_NE(d.read("$door.err").find("USERS"), std::string::npos) << d.read("$door.err");
  EXPECT_EQ(b.pcboard_sys(), b.sys_at_start);
  // The pause line's bells follow its text, as on the screen.
  EXPECT_NE(p.stderr_text().find("(15 second delay) Press (Enter): \a\a"), std::string::npos)
      << p.stderr_text();
}

TEST_F(Startup, FewerThanTwoArgumentsShowUsageAndEnd99) {
  E2E_NEED(door_binary());
  Options o;
  o.args = {"only-one"};
  o.cwd = d.path();
  o.caller = Caller::none;
  o.console = Console::pty;
  Process p(o);
  ASSERT_TRUE(p.wait_sysop("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"));
  ASSERT_TRUE(p.wait_sysop("Example: tavrin tavrin.cnf c:\\pcb2 LOCAL"));
  ASSERT_TRUE(p.wait_sysop("(15 second delay) Press (Enter):"));
  auto pressed = std::chrono::steady_clock::now();
  p.sysop_send("\r");  // a local key ends the pause at once
  ASSERT_TRUE(p.wait_exit());
  EXPECT_LT(p.seconds_since(pressed), 10.0);
  EXPECT_EQ(p.exit_code(), 99);
  std::string e = d.read("$door.err");
  EXPECT_NE(e.find("\r\n Error:  Invalid command parameters\r\n"), std::string::npos) << e;
}

TEST_F(Startup, NoCallerInPcboardSysEndsWithoutWritingAnything) {
  E2E_NEED(door_binary());
  c.name = "";  // name_full blank: nobody logged in
  const Bbs& b = bbs();
  d.write("$DOOR.BAT", "rem\r\n");
  Process p(door_options(b, Caller::socket, Console::none));
  ASSERT_TRUE(p.wait_stderr("User not logged in or Invalid PCBOARD.SYS!"));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  EXPECT_FALSE(d.exists("$DOOR.BAT"));
  EXPECT_EQ(b.pcboard_sys(), b.sys_at_start);
  EXPECT_EQ(b.users(), b.users_at_start);
  EXPECT_FALSE(d.exists("$door.err"));
}

TEST_F(Startup, OnlyAnUpperCaseLastLocalMeansAConsoleRun) {
  E2E_NEED(door_binary());
  struct Case {
    std::vector<std::string> extra;
    bool local;
  } cases[] = {{{"LOCAL"}, true}, {{"x", "LOCAL"}, true}, {{"local"}, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.extra.back() + (k.extra.size() > 1 ? " (fourth argument)" : ""));
    TestBoard board;
    write_title(board.d);
    const Bbs& b = board.bbs();
    std::remove(b.sys_path.c_str());  // a console run never reads it
    Process p(door_options(b, Caller::none, Console::pty, k.extra));
    if (k.local) {
      ASSERT_TRUE(p.wait_sysop("Press (Enter) to continue:"));
      p.sysop_fkey(8);
      ASSERT_TRUE(p.wait_exit());
      EXPECT_EQ(p.exit_code(), 0);
      EXPECT_FALSE(board.d.exists("PCBOARD.SYS"));
    } else {
      ASSERT_TRUE(p.wait_sysop("(15 second delay) Press (Enter):"));
      p.sysop_send("\r");
      ASSERT_TRUE(p.wait_exit());
      EXPECT_EQ(p.exit_code(), 99);
      EXPECT_NE(board.d.read("$door.err").find("Error: Can't open: " + board.d.path() + "\\PCBOARD.SYS"),
                std::string::npos)
          << board.d.read("$door.err");
    }
  }
}

TEST_F(Startup, DebugEchoKeepsCallerOutputAndPromptsButNotAnswers) {
  E2E_NEED(prog_binary("e2e_door"));
  c.password = "HUSH7";
  const Bbs& b = bbs();
  d.write("DEBUG.OUT", "");  // the echo appends to a file the sysop made
  Options o = test_door_options(b, Caller::socket, Console::none);
  o.env["TAVDEBUG"] = "on";
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.send("ask\r");
  ASSERT_TRUE(p.wait_caller("Your answer:"));
  p.send("secret answer\r");
  ASSERT_TRUE(p.wait_caller("Got [SECRET ANSWER]"));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
  std::string dbg = d.read("DEBUG.OUT");
  // The header: date, time, connect speed and the caller.
  EXPECT_TRUE(std::regex_search(dbg, std::regex(R"(^\d\d-\d\d-\d\d \d\d:\d\d \(2400\) JOHN DOE)")))
      << dbg;
  EXPECT_NE(dbg.find("E2E door ready"), std::string::npos) << dbg;
  EXPECT_NE(dbg.find("Got [SECRET ANSWER]"), std::string::npos) << dbg;
  EXPECT_EQ(dbg.find("secret answer"), std::string::npos) << "the typed answer was echoed into it";
  EXPECT_NE(dbg.find("Your answer:"), std::string::npos) << dbg;
  EXPECT_EQ(dbg.find("HUSH7"), std::string::npos);
}

TEST_F(Startup, MissingSettingsFileInAConsoleRunIsARuntimeError) {
  E2E_NEED(door_binary());
  const Bbs& b = bbs();
  Options o = door_options(b, Caller::none, Console::pty, {"LOCAL"});
  o.args[0] = d / "no-such.cfg";
  Process p(o);
  ASSERT_TRUE(p.wait_sysop("(15 second delay) Press (Enter):"));
  p.sysop_send("\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 99);
  std::string e = d.read("$door.err");
  EXPECT_TRUE(std::regex_search(
      e, std::regex(R"(\r\n Runtime error: \d+ PC=[0-9A-F]{4}:[0-9A-F]{4}\r\n$)")))
      << e;
  EXPECT_EQ(b.users(), b.users_at_start);
}

TEST_F(Startup, NoArgumentsTypedAtATerminalShowTheUsageThere) {
  E2E_NEED(door_binary());
  // TAV_CONSOLE unset, as a sysop trying the door for the first time leaves it:
  // no visit can start, so the terminal on standard input is not a caller's.
  Options o;
  o.cwd = d.path();
  o.caller = Caller::none;
  o.console = Console::pty;
  o.env["TAV_CONSOLE"] = "";
  Process p(o);
  ASSERT_TRUE(p.wait_sysop("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"));
  ASSERT_TRUE(p.wait_sysop("(15 second delay) Press (Enter):"));
  p.sysop_send("\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 99);
}
