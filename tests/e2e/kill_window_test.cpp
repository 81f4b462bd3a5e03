// The board's kill window: SIGHUP, SIGTERM about 5 s later, SIGKILL 5 s after
// that. Whatever the door is doing, it must be gone before the SIGKILL with
// its files complete: within 5 s of the SIGHUP, within 1 s of a SIGTERM.
#include "e2e_util.h"

#include <signal.h>

#include <chrono>
#include <thread>

using namespace e2e;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Plays the board's sequence; returns the signal that ended the door's run
// as the board saw it: SIGHUP when it left before the SIGTERM was due,
// SIGTERM when it left before the SIGKILL, SIGKILL when it had to be killed.
int board_kill_sequence(Process& p, double* seconds_after_hup) {
  auto t0 = Clock::now();
  p.signal(SIGHUP);
  if (p.wait_exit(5.0)) {
    *seconds_after_hup = since(t0);
    return SIGHUP;
  }
  p.signal(SIGTERM);
  if (p.wait_exit(5.0)) {
    *seconds_after_hup = since(t0);
    return SIGTERM;
  }
  p.signal(SIGKILL);
  p.wait_exit(5.0);
  *seconds_after_hup = since(t0);
  return SIGKILL;
}

struct Step {
  const char* wait;
  const char* send;
};

// The prompts of a visit, each reached by answering the ones before it.
const std::vector<Step> kVisit = {
    {"Do you want ANSI Graphics ? (Y/n)", "\r"},  {"Press (Enter) to continue:", "\r"},
    {"Do you need help?  (y/N)", "\r"},           {"Enter the number to Strike out", "Q\r"},
    {"Do you want to play again?  (Y/n)", "n\r"}, {"Try your luck again later.", nullptr},
};

void board_files(const TempDir& d) { d.write("vorlane1.scr", "VORLANE TITLE\r\n"); }

CallerSetup three_games() {
  CallerSetup c;
  c.graphics = false;
  c.game_cfg = {"B", "TEST BBS", "", "", "", "3", "", "3"};
  return c;
}

// Each test's board: the directory, the caller, the host's files.
class KillWindow : public BoardTest {};

}  // namespace

// slow: the door's clock runs 10,000 times slower (as the whole-visit tests
// run it), so only the signals can end its waits in time.
void hang_up_at_every_prompt(bool slow) {
  for (size_t at = 0; at < kVisit.size(); ++at) {
    SCOPED_TRACE(kVisit[at].wait);
    TestBoard k;
    board_files(k.d);
    k.c = three_games();
    if (slow) k.c.logon_time = "10:00";
    const Bbs& b = k.bbs();
    Options o = door_options(b, Caller::socket, Console::none);
    if (slow) o.faketime = "@2026-12-22 10:00:03 x0.0001";
    Process p(o);
    for (size_t i = 0; i < at; ++i) {
      ASSERT_TRUE(p.wait_caller(kVisit[i].wait));
      p.send(kVisit[i].send);
    }
    ASSERT_TRUE(p.wait_caller(kVisit[at].wait));
    double secs = 0;
    EXPECT_EQ(board_kill_sequence(p, &secs), SIGHUP) << secs << " s";
    EXPECT_LT(secs, 5.0);
    EXPECT_EQ(p.exit_code(), 0);
    // Logged off and handed back: a blank PCBOARD.SYS, the caller log complete.
    std::string sys = b.pcboard_sys();
    ASSERT_EQ(sys.size(), 128u);
    EXPECT_EQ(sys.substr(9), std::string(119, ' '));
    std::string log = b.caller_log();
    EXPECT_EQ(log.size() % 64, 0u);
    EXPECT_NE(log.find("JOHN DOE Off Abnormally"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(std::string(62, '*') + "\r\n")) << log;
  }
}

TEST_F(KillWindow, HangUpAtEveryPromptEndsWellBeforeTheSigterm) {
  E2E_NEED(door_binary());
  hang_up_at_every_prompt(false);
}

TEST_F(KillWindow, HangUpAtEveryPromptOnASlowedClock) {
  E2E_NEED(door_binary());
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  hang_up_at_every_prompt(true);
}

TEST_F(KillWindow, TerminationAtAPromptEndsWithinASecond) {
  E2E_NEED(door_binary());
  for (Caller caller : {Caller::socket, Caller::pty_stdio}) {
    TestBoard k;
    board_files(k.d);
    k.c = three_games();
    const Bbs& b = k.bbs();
    Process p(door_options(b, caller, Console::none));
    ASSERT_TRUE(p.wait_caller("Do you want ANSI Graphics ? (Y/n)"));
    auto t0 = Clock::now();
    p.signal(SIGTERM);
    ASSERT_TRUE(p.wait_exit(5.0));
    EXPECT_LT(since(t0), 1.0);
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(b.pcboard_sys().substr(9), std::string(119, ' '));
  }
}

TEST_F(KillWindow, TheFatalPauseEndsOnTheHangUpWithExitCode99) {
  E2E_NEED(door_binary());
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    TestBoard k;
    const Bbs& b = k.bbs();
    ::unlink((k.d / "PCBOARD.DAT").c_str());
    Options o = door_options(b, Caller::socket, Console::none);
    if (!faketime_library().empty()) o.faketime = "@2026-12-22 10:00:03 x0.0001";
    Process p(o);
    ASSERT_TRUE(p.wait_stderr("(15 second delay) Press (Enter):"));
    auto t0 = Clock::now();
    p.signal(sig);
    ASSERT_TRUE(p.wait_exit(5.0));
    EXPECT_LT(since(t0), 1.0);
    EXPECT_EQ(p.exit_code(), 99);
    // The error lines were written before the pause.
    EXPECT_NE(k.d.read("$door.err").find("Can't open: "), std::string::npos);
    EXPECT_EQ(b.pcboard_sys(), b.sys_at_start);
  }
}

TEST_F(KillWindow, TheSysopsShellDoesNotHoldTheNode) {
  E2E_NEED(door_binary());
  board_files(d);
  c = three_games();
  const Bbs& b = bbs();
  Options o = door_options(b, Caller::socket, Console::pty);
  o.env["COMSPEC"] = "/bin/sh";
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Do you want ANSI Graphics ? (Y/n)"));
  p.sysop_fkey(5);
  ASSERT_TRUE(p.wait_until([&] { return b.caller_log().find("DOS") != std::string::npos; },
                           "the shell is running"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double secs = 0;
  EXPECT_EQ(board_kill_sequence(p, &secs), SIGHUP) << secs << " s";
  EXPECT_EQ(p.exit_code(), 0);
  EXPECT_EQ(b.pcboard_sys().substr(9), std::string(119, ' '));
}

TEST_F(KillWindow, DropFileVisitAndChatEndInTimeToo) {
  E2E_NEED(door_binary());
  for (size_t at = 0; at <= kVisit.size(); ++at) {
    const bool chat = at == kVisit.size();
    SCOPED_TRACE(chat ? "in chat" : kVisit[at].wait);
    TestBoard k;
    board_files(k.d);
    k.d.write("vorlane.cfg", "B\r\nTEST BBS\r\n\r\n\r\n\r\n3\r\n\r\n3\r\n");
    write_file(k.d / "DOOR32.SYS",
               "2\r\n3\r\n38400\r\nBBS\r\n1\r\nJohn Smith\r\n\r\n20\r\n60\r\n0\r\n1\r\n");
    Options o;
    o.args = {"vorlane.cfg", k.d / "DOOR32.SYS"};
    o.cwd = k.d.path();
    o.caller = Caller::telnet;
    o.set_com1 = false;
    o.console = chat ? Console::pty : Console::none;
    o.env["TAV_CALLER_LOG"] = k.d / "callers.log";
    Process p(o);
    if (chat) {
      ASSERT_TRUE(p.wait_caller(kVisit[0].wait));
      p.sysop_fkey(10);
      ASSERT_TRUE(p.wait_until(
          [&] { return k.d.read("callers.log").find("CHAT") != std::string::npos; }, "chat started"));
    } else {
      for (size_t i = 0; i < at; ++i) {
        ASSERT_TRUE(p.wait_caller(kVisit[i].wait));
        p.send(kVisit[i].send);
      }
      ASSERT_TRUE(p.wait_caller(kVisit[at].wait));
    }
    double secs = 0;
    EXPECT_EQ(board_kill_sequence(p, &secs), SIGHUP) << secs << " s";
    EXPECT_EQ(p.exit_code(), 0);
    std::string log = k.d.read("callers.log");
    EXPECT_NE(log.find("(1) John Smith Off Abnormally"), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(std::string(62, '*') + "\r\n")) << log;
    EXPECT_FALSE(k.d.exists("PCBOARD.SYS"));
  }
}

TEST_F(KillWindow, ACallerWhoStoppedReadingDoesNotHoldTheDoor) {
  E2E_NEED(door_binary());
  for (const char* mode : {"B", "I"}) {  // the BIOS service and the UART driver
    SCOPED_TRACE(mode);
    TestBoard k;
    std::string big;
    for (int i = 0; i < 20000; ++i) big += "A line of the title screen that nobody reads.\r\n";
    k.d.write("vorlane1.scr", big);
    k.c.game_cfg = {mode, "TEST BBS", "", "", "", "3", "", "3"};
    const Bbs& b = k.bbs();
    Options o = door_options(b, Caller::socket, Console::none);
    o.small_line_buffer = true;
    Process p(o);
    p.hold_caller(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    double secs = 0;
    EXPECT_EQ(board_kill_sequence(p, &secs), SIGHUP) << secs << " s";
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(b.pcboard_sys().substr(9), std::string(119, ' '));
  }
}
