// The harness itself, driven with small shell programs, so a fault in the
// door is never mistaken for one of the harness.
#include "harness/harness.h"

#include <signal.h>
#include <termios.h>

using namespace harness;

namespace {

// Runs the script with /bin/sh -c. With a socket or telnet caller the scripts below talk to the
// caller on descriptor 3, which leaves stderr free for reports to the test.
Options sh(const std::string& script, Caller caller = Caller::socket,
           Console console = Console::none) {
  Options o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  o.caller = caller;
  o.console = console;
  return o;
}

}  // namespace

TEST(Harness, CallerScreenDecodesPcCharactersAndColours) {
  Process p(sh("printf 'A\\260\\333\\033[1;33mYEL\\033[0;44;31mRB\\033[0m\\r\\nnext' >&3"));
  // "next" is the last thing printed, so once it shows, everything before it has been decoded too.
  ASSERT_TRUE(p.wait_caller("next"));
  auto l = p.lock();
  const Screen& s = p.caller_screen();
  // Octal 260 and 333 are the PC shade and full block. Each fills one cell, so YEL starts at
  // column 4 and R is at column 7.
  EXPECT_EQ(s.row_text(1), "A\u2591\u2588YELRB");
  EXPECT_EQ(s.cell(4, 1).pc_fg(), kBright + kYellow);
  EXPECT_EQ(s.cell(7, 1).fg, kRed);
  EXPECT_EQ(s.cell(7, 1).bg, kBlue);
  // The 0 in 0;44;31 drops the earlier bold, so red stays plain here while the Y above counts as
  // bright.
  EXPECT_EQ(s.cell(7, 1).pc_fg(), kRed);
  EXPECT_EQ(s.find("next"), std::make_pair(1, 2));
  EXPECT_EQ(s.cursor(), std::make_pair(5, 2));
}

TEST(Harness, TypedBytesReachTheProgramAndExitCodeIsKept) {
  Process p(sh("read line <&3; printf 'got[%s]' \"$line\" >&3; exit 7"));
  p.send("hello\n");
  ASSERT_TRUE(p.wait_caller("got[hello]"));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 7);
}

TEST(Harness, ClosingTheCallerGivesTheProgramEndOfFile) {
  // cat returns only at end of file, so "eof" cannot appear before the caller's side is closed.
  Process p(sh("cat <&3 >/dev/null; echo eof >&2"));
  p.close_caller();
  ASSERT_TRUE(p.wait_stderr("eof"));
  ASSERT_TRUE(p.wait_exit());
}

TEST(Harness, TelnetClientUnescapesAndAnswersOptions) {
  // IAC WILL ECHO, IAC DO TTYPE, text with IAC IAC.
  Process p(
      sh("printf '\\377\\373\\001\\377\\375\\030a\\377\\377b' >&3; "
         "head -c 6 <&3 | od -An -tx1 >&2",
         Caller::telnet));
  // The literal is split because \xffb would be read as one hex escape.
  ASSERT_TRUE(
      p.wait_caller_bytes("a\xff"
                          "b"));
  // The client agrees to ECHO with DO (fd 01) and refuses TTYPE with WONT (fc 18): two three-byte
  // replies, the six bytes head waits for.
  ASSERT_TRUE(p.wait_stderr("ff fd 01 ff fc 18"));
  auto cmds = p.telnet_commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0], "\xff\xfb\x01");
  // The raw stream keeps the doubled IAC; 6 skips the two commands in front of the text.
  EXPECT_EQ(p.caller_raw().substr(6),
            "a\xff\xff"
            "b");
}

TEST(Harness, SysopPtyIsTheControllingTerminalAndSendsXtermKeys) {
  // Raw mode lets head see keys without a newline. Its nine bytes are three for F4, five for F10
  // and the ESC of Alt-x.
  Process p(sh("stty raw -echo; test -t 0 && echo tty >&2; head -c 9 | od -An -tx1 >&2",
               Caller::none, Console::pty));
  ASSERT_TRUE(p.wait_stderr("tty"));
  p.settle(200);
  p.sysop_fkey(4);   // ESC O S
  p.sysop_fkey(10);  // ESC [ 2 1 ~
  p.sysop_alt('x');  // ESC x
  ASSERT_TRUE(p.wait_stderr("1b 4f 53 1b 5b 32 31 7e 1b"));
}

TEST(Harness, PtyCallerIsStdioAndModesCanBeReadBack) {
  Process p(sh("test -t 0 && test -t 1 && echo ok; stty -echo; read x; echo \"[$x]\"",
               Caller::pty_stdio));
  ASSERT_TRUE(p.wait_caller("ok"));
  p.send("typed\r");
  // The brackets come only from the script, so an echo of the typed text cannot satisfy this wait.
  ASSERT_TRUE(p.wait_caller("[typed]"));
  ASSERT_TRUE(p.wait_exit());
  termios t{};
  ASSERT_EQ(tcgetattr(p.caller_pty_slave(), &t), 0);
  EXPECT_EQ(t.c_lflag & ECHO, 0u);  // what the program left
}

TEST(Harness, FakeClockCanBeMovedWhileTheProgramRuns) {
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  TempDir d;
  FakeClock clock(d.path(), "2026-03-04 23:50:00");
  Options o = sh("date '+%Y-%m-%d %H:%M' >&2; read x <&3; date '+%Y-%m-%d %H:%M' >&2");
  // Only the address is stored, so the clock is declared before the process and outlives it.
  o.clock = &clock;
  Process p(o);
  ASSERT_TRUE(p.wait_stderr("2026-03-04 23:50"));
  // The script is blocked in read between its two dates, so the clock moves before the newline
  // releases the second one.
  clock.set("2026-03-05 00:10:00");
  p.send("\n");
  ASSERT_TRUE(p.wait_stderr("2026-03-05 00:10"));
}

// libfaketime keeps its shared clock in /dev/shm under the faked process's
// pid and removes it only on a normal exit; a later process given the same
// pid would take it over. The harness removes it when the child ends.
TEST(Harness, FakedChildLeavesNothingInDevShm) {
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  Options o = sh("echo ready >&2; read x <&3");
  o.faketime = "+0";
  Process p(o);
  ASSERT_TRUE(p.wait_stderr("ready"));
  const std::string id = std::to_string(p.pid());
  const std::string shm = "/dev/shm/faketime_shm_" + id, sem = "/dev/shm/sem.faketime_sem_" + id;
  // Checked while the child is alive; otherwise the absence checks below could pass without the
  // file ever having existed.
  EXPECT_TRUE(file_exists(shm)) << "libfaketime keeps its clock elsewhere: " << shm;
  // SIGKILL cannot be caught, so the child gets no chance to clean up after itself.
  p.signal(SIGKILL);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_FALSE(file_exists(shm));
  EXPECT_FALSE(file_exists(sem));
}

TEST(Harness, SignalsReachTheProgram) {
  // "ready" is printed after the trap is set, so the signal cannot come too early. The shell runs
  // the trap once the current sleep ends, hence the short sleeps.
  Process p(sh("trap 'echo term >&2; exit 3' TERM; echo ready >&2; while :; do sleep 0.05; done",
               Caller::none));
  ASSERT_TRUE(p.wait_stderr("ready"));
  p.signal(SIGTERM);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 3);
}

TEST(Harness, HostFilesHaveTheHostLayout) {
  TempDir d;
  CallerSetup c;
  c.user_record = 2;
  Bbs b(d, c);
  std::string sys = b.pcboard_sys();
  ASSERT_EQ(sys.size(), 128u);
  EXPECT_EQ(sys.substr(18, 5), "2400 ");
  EXPECT_EQ(le16(sys, 23), 2);
  EXPECT_EQ(sys.substr(84, 8), "JOHN DOE");
  // Two records of 400 bytes; user record 2 therefore starts at offset 400.
  EXPECT_EQ(b.users().size(), 800u);
  EXPECT_EQ(b.users().substr(400, 8), "JOHN DOE");
  std::string dat = read_file(b.dat_path);
  EXPECT_EQ(dat.substr(20, 2), "14");
  EXPECT_EQ(make_node_record('A', "3", "X", "").size(), 53u);
}

TEST(Harness, HostSimulatorAndHandLayoutAgree) {
  CallerSetup c;
  c.logon_time = "23:50";
  c.user_record = 3;
  c.kit_flags = 5;
  c.elapsed_today = 17;
  EXPECT_EQ(diff_bytes(pcboard_sys_by_hand(c), make_pcboard_sys(c)), "");
  EXPECT_EQ(diff_bytes(user_record_by_hand(c), make_user_record(c)), "");
}
