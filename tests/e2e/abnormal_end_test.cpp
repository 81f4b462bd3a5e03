// Visits that must end now: carrier loss, hang-up and termination signals,
// midnight, the scheduled event and the modem off-hook.
#include "e2e_util.h"

#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

using namespace e2e;

namespace {

// Runs the real door as a separate process on a temporary host directory and a fake clock, ends
// the visit by closing the line, sending a signal or moving the clock, and then reads the files
// left behind. The tests wait for a prompt first, so the door is known to be inside the visit when
// the end comes, and for its exit before they read the log, PCBOARD.SYS or USERS. NoonVisit holds
// the common setting and expect_logged_off the common checks. Without libfaketime the tests are
// skipped.
const std::string kStars(62, '*');

// Logged on at 12:00; the door's clock starts at 12:00:05 on 12-22-26.
struct NoonVisit : TestBoard {
  FakeClock clock{d.path(), "2026-12-22 12:00:05"};
  NoonVisit() {
    if (faketime_library().empty()) return;
    c.logon_time = "12:00";
    write_title(d);
  }
  Options options(Caller caller = Caller::socket, Console console = Console::none) {
    Options o = door_options(write_host_files(), caller, console);
    o.clock = &clock;
    return o;
  }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself.
#define NEED_FAKETIME() \
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed"

// The caller log and PCBOARD.SYS after an abnormal end of a single-node visit.
void expect_logged_off(const Bbs& b, const std::string& date_time, int minutes,
                       const std::string& first_line) {
  std::string log = b.caller_log();
  auto lines = log_lines(log);
  // 62 characters and CR LF make 64 bytes a line, so a remainder means that some line has the
  // wrong length.
  EXPECT_EQ(log.size() % 64, 0u) << "caller-log lines are not 62 characters and CR LF";
  // Also keeps n - 4 from wrapping below zero. A failed ASSERT leaves only this helper; the
  // calling test goes on.
  ASSERT_GE(lines.size(), 4u) << log;
  size_t n = lines.size();
  // Counted from the end, as a visit may have logged other lines before these four.
  EXPECT_EQ(trim(lines[n - 4]), first_line) << log;
  EXPECT_EQ(trim(lines[n - 3]), "      Minutes Used: " + std::to_string(minutes)) << log;
  EXPECT_EQ(trim(lines[n - 2]), date_time + "  JOHN DOE Off Abnormally") << log;
  EXPECT_EQ(lines[n - 1], kStars) << log;

  std::string sys = b.pcboard_sys();
  ASSERT_EQ(sys.size(), 128u);
  // The first 9 bytes survive the log-off and the other 119 are blanked, which together make the
  // 128 of the record.
  EXPECT_EQ(sys.substr(0, 9), b.sys_at_start.substr(0, 9));
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
}

}  // namespace

TEST(AbnormalEnd, CarrierLossMidVisitLogsTheCallerOff) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  NoonVisit v;
  v.d.write("FAREWELL", "Come back soon\r\n");
  Process p(v.options());
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Do you need help?"));
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  expect_logged_off(v.bbs(), "12-22-26 (12:00)", 0, "      Carrier Lost ...");
  // The farewell's bookkeeping reached the USERS record.
  std::string u = v.bbs().users();
  EXPECT_EQ(u.substr(87, 6), "261222");
  EXPECT_EQ(u.substr(93, 5), "12:00");
  EXPECT_EQ(le16(u, 183), 0);
  EXPECT_FALSE(v.d.exists("EVENT.BAT"));
}

TEST(AbnormalEnd, RunModeGLogsOffAutomaticallyAndQuietly) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  NoonVisit v;
  Options o = door_options(v.write_host_files(), Caller::socket, Console::none, {"G"});
  o.clock = &v.clock;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  std::string log = v.bbs().caller_log();
  // No carrier message outside run modes - and N; the summary says Automatically.
  EXPECT_EQ(log.find("Carrier Lost"), std::string::npos) << log;
  EXPECT_NE(log.find("12-22-26 (12:00)  JOHN DOE Off Automatically"), std::string::npos) << log;
  EXPECT_EQ(log_lines(log).back(), kStars);
}

TEST(AbnormalEnd, HangUpSignalEndsLikeCarrierLoss) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  NoonVisit v;
  Process p(v.options());
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  auto sent = std::chrono::steady_clock::now();
  p.signal(SIGHUP);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_LT(p.seconds_since(sent), 5.0);
  EXPECT_EQ(p.exit_code(), 0);
  expect_logged_off(v.bbs(), "12-22-26 (12:00)", 0, "      Carrier Lost ...");
}

TEST(AbnormalEnd, TerminateSignalEndsAtOnce) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  NoonVisit v;
  Process p(v.options());
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  auto sent = std::chrono::steady_clock::now();
  p.signal(SIGTERM);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_LT(p.seconds_since(sent), 2.0) << "waited out the carrier grace";
  EXPECT_EQ(p.exit_code(), 0);
  std::string sys = v.bbs().pcboard_sys();
  EXPECT_EQ(sys.substr(9), std::string(119, ' '));
  EXPECT_NE(v.bbs().caller_log().find("JOHN DOE Off Abnormally"), std::string::npos)
      << v.bbs().caller_log();
}

TEST(AbnormalEnd, VisitAcrossMidnightCountsOnlyTheNewDay) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  TestBoard k;
  write_title(k.d);
  FakeClock clock(k.d.path(), "2026-12-22 23:50:05");
  k.c.logon_time = "23:50";
  k.c.last_date_on = "261222";
  k.c.elapsed_today = 30;
  const Bbs& b = k.bbs();
  Options o = door_options(b, Caller::socket, Console::none);
  o.clock = &clock;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  clock.set("2026-12-23 00:10:00");
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  expect_logged_off(b, "12-23-26 (00:10)", 20, "      Carrier Lost ...");
  std::string u = b.users();
  EXPECT_EQ(u.substr(87, 6), "261223");
  EXPECT_EQ(le16(u, 183), 10) << "elapsed_today: only the minutes since midnight count";
}

TEST(AbnormalEnd, DueEventMovesTheBatchFile) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  NoonVisit v;
  v.c.dat[112] = "-1";  // event active
  v.c.dat[113] = "12:30";
  v.c.dat[114] = "0";
  v.c.dat[116] = " 0";                           // the caller's time is cut for it
  v.c.port_speed = v.c.connect_speed = "19200";  // no 5-second wait before DTR drops
  const std::string batch = "@ECHO OFF\r\nrem nightly\r\n";
  v.d.write("EVENT.SYS", batch);
  Process p(v.options());
  ASSERT_TRUE(p.wait_caller("Time limit reduced because an event is scheduled in 30 minutes."));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  size_t before = p.caller_text().size();
  v.clock.set("2026-12-22 12:30:00");
  // The game's screens go on to their next check point and clear it away.
  ASSERT_TRUE(p.wait_caller_bytes("Time Limit Exceeded!", kWait, before));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  EXPECT_FALSE(v.d.exists("EVENT.SYS"));
  EXPECT_EQ(v.d.read("EVENT.BAT"), batch);
  std::string log = v.bbs().caller_log();
  EXPECT_NE(log.find("      Time Limit Exceeded!"), std::string::npos) << log;
  EXPECT_NE(log.find("      Scheduled Event ran at 12:30"), std::string::npos) << log;
  EXPECT_EQ(log_lines(log).back(), kStars);
}

TEST(AbnormalEnd, OffHookBytesReachASerialDevice) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  NoonVisit v;
  v.c.dat[61] = "-1";  // off-hook on every abnormal end
  v.c.dat[56] = "ATM0H1";
  // One minute from 12:00, so setting the clock to 12:01 uses up the visit.
  v.c.time_allowed = 1;
  v.c.port_speed = v.c.connect_speed = "19200";
  Process p(v.options(Caller::modem_pty));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  size_t before = p.caller_text().size();
  v.clock.set("2026-12-22 12:01:00");
  ASSERT_TRUE(p.wait_caller_bytes("Time Limit Exceeded!", kWait, before));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  std::string tail = p.caller_text().substr(before);
  // A lone CR straight before the command (a line end would be CR LF), then a CR.
  EXPECT_NE(tail.find("\rATM0H1\r"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("Going Off-Hook"), std::string::npos) << "meant for the local screen only";
}

// Under a clock ten times fast a wake that comes a tenth of a second late has
// slept through a second; that second's bell still rings. Bells of a silent
// caller: 55, 58, 62, 90, 115 and 118 seconds, then the two-minute limit.
TEST(AbnormalEnd, SilentCallerUnderATenTimesClockHearsEveryBell) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  NoonVisit v;
  v.c.dat[89] = "2";  // minutes
  Options o = v.options();
  o.clock = nullptr;
  o.faketime = "@2026-12-22 12:00:05 x10";
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  size_t before = p.caller_text().size();
  ASSERT_TRUE(p.wait_caller_bytes("Keyboard Time Expired!", 60, before));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  std::string waited = p.caller_text().substr(before);
  waited = waited.substr(0, waited.find("Keyboard Time Expired!"));
  EXPECT_EQ(std::count(waited.begin(), waited.end(), '\a'), 6) << waited;
}

TEST(AbnormalEnd, KeyboardInactivityLimitEndsTheVisit) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  NoonVisit v;
  v.c.dat[89] = "2";  // minutes
  v.c.port_speed = v.c.connect_speed = "19200";
  Process p(v.options());
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.settle(300);
  size_t before = p.caller_text().size();
  v.clock.set("2026-12-22 12:01:00");
  p.settle(300);
  EXPECT_FALSE(p.exited()) << "ended before the limit";
  // Two whole minutes after 12:01 too, for a loaded machine where the key
  // wait only began once the clock had moved.
  v.clock.set("2026-12-22 12:03:00");
  ASSERT_TRUE(p.wait_caller_bytes("Keyboard Time Expired!", kWait, before));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  expect_logged_off(v.bbs(), "12-22-26 (12:03)", 3, "      Keyboard Time Expired!");
}

TEST(AbnormalEnd, MultiNodeHostLogsToTheNodesLogWithItsNumber) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  NoonVisit v;
  v.c.dat[90] = "-1";  // several nodes
  v.c.dat[91] = "3";
  Process p(v.options());
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  EXPECT_FALSE(v.d.exists("CALLER.LOG"));
  // The node number is appended to the log's name, and the plain CALLER.LOG must not appear at
  // all.
  std::string log = v.d.read("CALLER.LOG3");
  auto lines = log_lines(log);
  ASSERT_GE(lines.size(), 2u) << log;
  EXPECT_EQ(trim(lines[lines.size() - 2]), "12-22-26 (12:00) (3) JOHN DOE Off Abnormally") << log;
}

namespace {

// Every file under the directory and its bytes.
std::map<std::string, std::string> files_of(const TempDir& d) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(d.path()))
    if (e.is_regular_file()) {
      std::string rel = std::filesystem::relative(e.path(), d.path()).string();
      out[rel] = d.read(rel);
    }
  return out;
}

}  // namespace

TEST(AbnormalEnd, ACrashIsReportedAndNothingOfTheHostsIsWritten) {
  E2E_NEED(door_binary());
  NEED_FAKETIME();
  for (Caller line : {Caller::socket, Caller::pty_stdio}) {
    SCOPED_TRACE(line == Caller::socket ? "socket" : "pty");
    NoonVisit v;
    Process p(v.options(line));
    ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
    p.send("\r");
    ASSERT_TRUE(p.wait_caller("Do you need help?"));
    auto before = files_of(v.d);
    ASSERT_EQ(before.count("$door.err"), 0u);
    p.signal(SIGSEGV);
    // The report waits for nothing: no 15-second pause, no farewell, no hang-up.
    ASSERT_TRUE(p.wait_exit(2));
    EXPECT_EQ(p.exit_code(), 99);
    auto after = files_of(v.d);
    std::string err = after["$door.err"];
    // The handler reads the system's clock itself; faketime does not reach a
    // handler that interrupts its own wrappers, so the stamp is only shaped.
    EXPECT_TRUE(std::regex_match(
        err, std::regex("\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d Tavrin 3\\.0 of 06-02-89\r\n"
                        " Runtime error: 216 PC=[0-9A-F]{4}:[0-9A-F]{4}\r\n")))
        << err;
    after.erase("$door.err");
    // PCBOARD.SYS, USERS, the caller log and the statistics, byte for byte.
    EXPECT_EQ(after, before);
    std::string line_two = err.substr(err.find("\r\n") + 2);
    line_two.resize(line_two.size() - 2);
    EXPECT_NE(p.stderr_text().find(err.substr(0, err.find("\r\n")) + "\n" + line_two + "\n"),
              std::string::npos)
        << p.stderr_text();
    EXPECT_EQ(p.caller_text().find("Runtime error"), std::string::npos) << "the caller was told";
    if (line == Caller::pty_stdio) {
      // The caller's terminal is given back in the modes it came in.
      termios modes{};
      ASSERT_EQ(tcgetattr(p.caller_pty_slave(), &modes), 0);
      EXPECT_NE(modes.c_lflag & ECHO, 0u) << "echo not restored";
      EXPECT_NE(modes.c_lflag & ICANON, 0u) << "line mode not restored";
    }
  }
}
