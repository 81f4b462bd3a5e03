// The sysop's monitor: a headless door with a caller on a socket, and
// `tavmon` on a pty read by the terminal emulator, as a sysop runs it.
#include "e2e_util.h"

#include <dirent.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>

using namespace e2e;

namespace {

std::string tavmon_binary() { return build_dir() + "/tavmon"; }

#define MON_NEED()             \
  do {                         \
    E2E_NEED(door_binary());   \
    E2E_NEED(tavmon_binary()); \
  } while (0)

// A board with the sample screens, so the monitor has glyphs and colours to show.
struct MonitorBoard : TestBoard {
  std::string mon_dir;

  MonitorBoard() {
    for (const char* f : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp", "TAVCHAT"})
      d.write(f, read_file(source_dir() + "/sample/door/" + f));
    c.connect_speed = c.port_speed = "19200";  // no wait before the hang-up
    c.game_cfg = {"B", "TEST BBS", "", "", "", "1", d / "blt", "3"};
    mon_dir = d / "mon";
  }
  // `when`: a slowed clock from that second (every roll the same), else the real one.
  Options door(Console console, const std::string& when = "") {
    if (!when.empty()) c.logon_time = when.substr(11, 5);
    Options o = door_options(write_host_files(), Caller::socket, console);
    if (!when.empty() && !faketime_library().empty()) o.faketime = "@" + when + " x0.0001";
    o.env["TAV_MONITOR_DIR"] = mon_dir;
    return o;
  }
  Options monitor(const std::vector<std::string>& args) const {
    Options o;
    o.program = tavmon_binary();
    o.args = args;
    o.caller = Caller::none;
    o.set_com1 = false;
    o.console = Console::pty;
    o.env["TAV_MONITOR_DIR"] = mon_dir;
    return o;
  }
  std::string socket(int node = 1) const {
    return mon_dir + "/node" + std::to_string(node) + ".sock";
  }
};

::testing::AssertionResult wait_file(const std::string& path, bool present = true) {
  for (int i = 0; i < 400; ++i) {
    if (file_exists(path) == present) return ::testing::AssertionSuccess();
    usleep(50000);
  }
  return ::testing::AssertionFailure()
         << path << (present ? " never appeared" : " never went away");
}

// The monitor's screen and the console's, cell for cell.
::testing::AssertionResult same_screen(const Screen& want, const Screen& got) {
  for (int r = 1; r <= 25; ++r)
    for (int col = 1; col <= 80; ++col) {
      Cell a = want.cell(col, r), b = got.cell(col, r);
      if (a.glyph != b.glyph || a.pc_fg() != b.pc_fg() || a.pc_bg() != b.pc_bg() ||
          a.blink != b.blink || a.reverse != b.reverse)
        return ::testing::AssertionFailure()
               << "cell " << col << "," << r << ": console '" << a.glyph << "' fg " << a.pc_fg()
               << " bg " << a.pc_bg() << " blink " << a.blink << ", monitor '" << b.glyph << "' fg "
               << b.pc_fg() << " bg " << b.pc_bg() << " blink " << b.blink << "\n"
               << want.dump() << got.dump();
    }
  if (want.cursor() != got.cursor()) return ::testing::AssertionFailure() << "cursor differs";
  return ::testing::AssertionSuccess();
}

// A raw connection to the door's socket, as a misbehaving monitor would make.
int raw_connect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void raw_send(int fd, const std::string& b) {
  ssize_t n = ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
  (void)n;
}

// Everything the door sends within `ms`.
std::string raw_read(int fd, int ms) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[8192];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The characters of the screen frames in a stream from the door, laid out
// on an 80x25 grid (the frame's format: cursor, bells, runs of cells): the
// rows as they stood after each frame.
std::vector<std::vector<std::string>> frame_text(const std::string& s) {
  std::vector<std::vector<std::string>> shots;
  std::vector<std::string> grid(25, std::string(80, ' '));
  size_t at = 0;
  while (at + 3 <= s.size()) {
    char type = s[at];
    size_t n = static_cast<uint8_t>(s[at + 1]) | (static_cast<uint8_t>(s[at + 2]) << 8);
    if (at + 3 + n > s.size()) break;
    std::string p = s.substr(at + 3, n);
    at += 3 + n;
    if (type != 'S' || p.size() < 4) continue;
    size_t q = 4;
    for (int i = 0; i < static_cast<uint8_t>(p[3]) && q + 3 <= p.size(); ++i) {
      int row = static_cast<uint8_t>(p[q]), first = static_cast<uint8_t>(p[q + 1]),
          count = static_cast<uint8_t>(p[q + 2]);
      q += 3;
      for (int c = 0; c < count && q + 1 < p.size(); ++c, q += 2)
        if (row < 25 && first + c < 80) grid[row][first + c] = p[q];
    }
    shots.push_back(grid);
  }
  return shots;
}

long rss_kb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Title, help, quit, results: the same bytes every time on the slowed clock.
::testing::AssertionResult short_visit(Process& p, int redraws = 0) {
  if (auto r = p.wait_caller("Press (Enter) to continue:"); !r) return r;
  p.send("\r");
  if (auto r = p.wait_caller("Do you need help?  (y/N)"); !r) return r;
  p.send("\r");
  if (auto r = p.wait_caller("Enter the number to Strike out, [R]edisplay screen or [Q]uit"); !r)
    return r;
  for (int i = 0; i < redraws; ++i) {
    size_t from = p.caller_text().size();
    p.send("R\r");
    if (auto r = p.wait_caller_bytes("[Q]uit", kWait, from); !r) return r;
  }
  p.send("Q\r");
  if (auto r = p.wait_caller("Try your luck again later."); !r) return r;
  if (auto r = p.wait_caller("Press (Enter) to continue:"); !r) return r;
  p.send("\r");
  return p.wait_exit();
}

}  // namespace

TEST(Monitor, ShowsTheSameCellsAsTheDoorsOwnConsole) {
  MON_NEED();
  MonitorBoard m;
  Process door(m.door(Console::pty));
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m.socket()));
  Process mon(m.monitor({"1"}));
  ASSERT_TRUE(mon.wait_sysop("Press (Enter) to continue:"));
  ASSERT_TRUE(mon.wait_sysop("(Home)=Help"));
  door.settle();
  mon.settle();
  {
    auto l1 = door.lock();
    EXPECT_TRUE(same_screen(door.sysop_screen(), mon.sysop_screen()));
  }
  // The key-help view asked for from the monitor shows on both.
  mon.sysop_key(kHome);
  ASSERT_TRUE(door.wait_sysop("F10=Chat"));
  ASSERT_TRUE(mon.wait_sysop("F10=Chat"));
  door.settle();
  mon.settle();
  {
    auto l1 = door.lock();
    EXPECT_TRUE(same_screen(door.sysop_screen(), mon.sysop_screen()));
  }
  mon.sysop_send("\x1d");  // Ctrl-]: detach
  ASSERT_TRUE(mon.wait_exit());
  EXPECT_EQ(mon.exit_code(), 0);
  door.send("\r");
  ASSERT_TRUE(door.wait_caller("Do you need help?"));
}

TEST(Monitor, ChatTimeAndDetachFromAHeadlessDoor) {
  MON_NEED();
  MonitorBoard m;
  Process door(m.door(Console::none));
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m.socket()));
  struct stat st;
  ASSERT_EQ(::stat(m.socket().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(m.mon_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  Process mon(m.monitor({"1"}));
  ASSERT_TRUE(mon.wait_sysop("Press (Enter) to continue:"));
  ASSERT_TRUE(mon.wait_sysop("JOHN DOE - ANYTOWN, USA"));
  ASSERT_TRUE(door.wait_stderr("Monitor 1 attached (typing)"));

  // F10 from the monitor: chat, the sysop's keys in green, the caller's in white, on both screens.
  mon.sysop_fkey(10);
  ASSERT_TRUE(door.wait_caller("Sysop CHAT active at"));
  ASSERT_TRUE(mon.wait_sysop("Sysop CHAT active at"));
  mon.sysop_send("hi there");
  ASSERT_TRUE(door.wait_caller("hi there"));
  door.send(" howdy");
  ASSERT_TRUE(mon.wait_sysop("hi there howdy"));
  ASSERT_TRUE(door.wait_caller("hi there howdy"));
  {
    auto l = mon.lock();
    for (const Screen* s : {&door.caller_screen(), &mon.sysop_screen()}) {
      auto [col, row] = s->find("hi there howdy");
      ASSERT_GT(col, 0);
      EXPECT_EQ(s->cell(col, row).pc_fg(), kBright + kGreen) << s->dump();
      EXPECT_EQ(s->cell(col + 10, row).pc_fg(), kBright + kWhite) << s->dump();
    }
  }
  ASSERT_TRUE(mon.wait_sysop(" 7 (Home)=Help"));  // the activity: chat
  size_t before_end = door.caller_text().size();
  mon.sysop_key(kEscape);
  ASSERT_TRUE(door.wait_caller_bytes("Sysop CHAT ended at", kWait, before_end));
  // Chat answers the prompt it broke into: the next question follows.
  ASSERT_TRUE(door.wait_caller("Do you need help?"));

  // Up: five more minutes. F5: plainly refused, nothing else happens.
  mon.sysop_key(kUp);
  mon.sysop_fkey(5);
  ASSERT_TRUE(mon.wait_sysop("F5: the shell needs the door's own console"));
  door.settle(500);
  EXPECT_FALSE(door.caller_screen().contains("Sysop exited to DOS"));

  // Detach: the monitor ends, the visit goes on.
  mon.sysop_send("\x1d");
  ASSERT_TRUE(mon.wait_exit());
  EXPECT_EQ(mon.exit_code(), 0);
  ASSERT_TRUE(door.wait_stderr("Monitor 1 detached"));
  EXPECT_FALSE(door.exited());
  door.send("\r");
  ASSERT_TRUE(door.wait_caller("[Q]uit"));

  // A watcher sends nothing: F8 there disconnects nobody.
  Process watcher(m.monitor({"-w", "1"}));
  ASSERT_TRUE(watcher.wait_sysop("[Q]uit"));
  watcher.sysop_fkey(8);
  watcher.settle(500);
  EXPECT_EQ(door.caller_text().find("Automatic Disconnect"), std::string::npos);

  door.send("Q\r");
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  door.send("\r");
  ASSERT_TRUE(door.wait_exit());
  ASSERT_TRUE(watcher.wait_exit());
  EXPECT_TRUE(watcher.sysop_screen().contains("node 1 ended: normal end"))
      << watcher.sysop_screen().dump();
  EXPECT_EQ(le16(m.bbs().pcboard_sys(), 78), 5);  // the minutes added from the monitor
  EXPECT_FALSE(file_exists(m.socket()));
}

TEST(Monitor, OneTypesAtATimeTheNextGetsTheKeyboard) {
  MON_NEED();
  MonitorBoard m;
  Process door(m.door(Console::none));
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m.socket()));
  Process first(m.monitor({"1"}));
  ASSERT_TRUE(first.wait_sysop("Press (Enter) to continue:"));
  ASSERT_TRUE(door.wait_stderr("Monitor 1 attached (typing)"));
  Process second(m.monitor({"1"}));
  ASSERT_TRUE(second.wait_sysop("Another monitor has the keyboard"));
  ASSERT_TRUE(door.wait_stderr("Monitor 2 attached (watching)"));
  // The second's keys go nowhere while the first types.
  second.sysop_key(kUp);
  ASSERT_TRUE(second.wait_sysop("Watching only"));
  first.sysop_send("\x1d");
  ASSERT_TRUE(first.wait_exit());
  ASSERT_TRUE(second.wait_sysop("You have the keyboard now."));
  second.sysop_key(kUp);
  second.sysop_key(kUp);
  second.settle(300);
  {
    Process list(m.monitor({}));
    ASSERT_TRUE(list.wait_exit());
    // 60 minutes and the two presses after the hand-over; the one made while watching did nothing.
    EXPECT_TRUE(list.sysop_screen().contains("70 min")) << list.sysop_screen().dump();
  }
  door.close_caller();
  ASSERT_TRUE(door.wait_exit());
  ASSERT_TRUE(second.wait_exit());
}

TEST(Monitor, NodeListingInputFileAndCtrlKFromTheMonitor) {
  MON_NEED();
  MonitorBoard m;
  Process door(m.door(Console::none));
  write_file(m.bbs().nodes_path, make_node_record('A', "1", "JOHN DOE", "ANYTOWN") +
                                  make_node_record('U', "2", "JANE ROE", ""));
  m.d.write("keys.txt", "Q\r");
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m.socket()));
  Process mon(m.monitor({"1"}));
  ASSERT_TRUE(mon.wait_sysop("Press (Enter) to continue:"));

  // Alt-M: the node listing, to the caller as from the console; then the
  // prompt it broke into is answered.
  size_t from = door.caller_text().size();
  mon.sysop_alt('m');
  ASSERT_TRUE(door.wait_caller_bytes("Unavailable for Chat", kWait, from));
  ASSERT_TRUE(door.wait_caller("Do you need help?"));

  // Ctrl-K at a line prompt ends the line, as at the console.
  mon.sysop_send("\x0b");
  ASSERT_TRUE(door.wait_caller("[Q]uit"));

  // Alt-I: the file name is typed at the monitor; the file's keys play on.
  mon.sysop_alt('i');
  ASSERT_TRUE(door.wait_caller("Input from what file:"));
  mon.sysop_send(m.d / "keys.txt");
  mon.sysop_key(kEnter);
  ASSERT_TRUE(door.wait_caller("Try your luck again later."));
  door.close_caller();
  ASSERT_TRUE(door.wait_exit());
}

TEST(Monitor, CallerGetsTheSameBytesWhateverTheMonitorsDo) {
  MON_NEED();
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  const std::string when = "2026-12-22 10:00:25";
  std::string ref_bytes, ref_sys;
  {
    MonitorBoard m;
    Process door(m.door(Console::none, when));
    ASSERT_TRUE(short_visit(door, 40));
    ref_bytes = door.caller_raw();
    ref_sys = m.bbs().pcboard_sys();
  }
  MonitorBoard m;
  Process door(m.door(Console::none, when));
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m.socket()));
  // A watcher, one that says hello and never reads, and one that sends noise.
  Process watcher(m.monitor({"-w", "1"}));
  ASSERT_TRUE(watcher.wait_sysop("Press (Enter) to continue:"));
  int stuck = raw_connect(m.socket());
  ASSERT_GE(stuck, 0);
  int small = 2048;
  ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  raw_send(stuck, "TAVMON1W");
  int noisy = raw_connect(m.socket());
  ASSERT_GE(noisy, 0);
  std::mt19937 rng(14);
  std::string noise(20000, '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  raw_send(noisy, noise);
  ASSERT_TRUE(door.wait_stderr("dropped: sent garbage"));

  ASSERT_TRUE(short_visit(door, 40));
  EXPECT_EQ(door.caller_raw(), ref_bytes) << diff_bytes(ref_bytes, door.caller_raw());
  EXPECT_EQ(m.bbs().pcboard_sys(), ref_sys);
  ASSERT_TRUE(watcher.wait_exit());
  ::close(stuck);
  ::close(noisy);
}

TEST(Monitor, AMonitorThatStopsReadingIsDroppedAndMemoryStaysBounded) {
  MON_NEED();
  MonitorBoard m;
  Process door(m.door(Console::none));
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m.socket()));
  int stuck = raw_connect(m.socket());
  ASSERT_GE(stuck, 0);
  int small = 2048;
  ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  // It opens chat (F10), then reads nothing more.
  raw_send(stuck, std::string("TAVMON1T") + std::string("K\0\x44", 3));
  ASSERT_TRUE(door.wait_caller("Sysop CHAT active at"));
  long rss_start = rss_kb(door.pid());
  // The caller types on and on: every line scrolls the whole local screen.
  auto start = std::chrono::steady_clock::now();
  int lines = 0;
  std::string line(70, 'x');
  while (door.stderr_text().find("stopped reading") == std::string::npos &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    line[0] = static_cast<char>('a' + lines % 26);
    size_t from = door.caller_text().size();
    door.send(line + "\r");
    ASSERT_TRUE(door.wait_caller_bytes(line, kWait, from));
    ++lines;
    usleep(20000);
  }
  EXPECT_NE(door.stderr_text().find("Monitor 1 dropped: stopped reading"), std::string::npos)
      << lines << " lines" << door.describe();
  long rss_end = rss_kb(door.pid());
  if (rss_start > 0 && rss_end > 0) {
    EXPECT_LT(rss_end - rss_start, 2048) << "kB grown";
  }
  // The visit goes on: the caller still gets an echo.
  size_t from = door.caller_text().size();
  door.send("still here\r");
  ASSERT_TRUE(door.wait_caller_bytes("still here", kWait, from));
  ::close(stuck);
  door.close_caller();
  ASSERT_TRUE(door.wait_exit());
  EXPECT_EQ(door.exit_code(), 0);
}

TEST(Monitor, NoPasswordReachesAMonitor) {
  MON_NEED();
  MonitorBoard m;
  m.c.password = "PLUGH7";
  Process door(m.door(Console::none));
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m.socket()));
  int fd = raw_connect(m.socket());
  ASSERT_GE(fd, 0);
  raw_send(fd, std::string("TAVMON1T") + std::string("K\0\x51", 3));  // PgDn: the account view
  std::string got = raw_read(fd, 1500);
  ::close(fd);
  bool account_shown = false;
  for (const auto& grid : frame_text(got)) {
    account_shown = account_shown || grid[23].find("P/W: ************") != std::string::npos;
    for (const std::string& row : grid) EXPECT_EQ(row.find("PLUGH7"), std::string::npos) << row;
  }
  EXPECT_TRUE(account_shown);
  EXPECT_EQ(got.find("PLUGH7"), std::string::npos);
  // The summary of `tavmon` without arguments has none either.
  int l = raw_connect(m.socket());
  raw_send(l, "TAVMON1L");
  std::string info = raw_read(l, 1000);
  ::close(l);
  EXPECT_NE(info.find("caller=JOHN DOE"), std::string::npos) << info;
  EXPECT_EQ(info.find("PLUGH7"), std::string::npos);
}

TEST(Monitor, OnlyThisUserGetsIn) {
  MON_NEED();
  MonitorBoard m;
  // A monitor directory others can enter is refused, never used.
  ::mkdir(m.mon_dir.c_str(), 0755);
  ::chmod(m.mon_dir.c_str(), 0755);
  {
    Process door(m.door(Console::none));
    ASSERT_TRUE(door.wait_stderr("mode 0755, must be 0700"));
    ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
    EXPECT_FALSE(file_exists(m.socket()));
  }
  ::chmod(m.mon_dir.c_str(), 0700);
  Process door(m.door(Console::none));
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m.socket()));
  if (::geteuid() != 0) GTEST_SKIP() << "another user is tried only as root";
  // Another user (nobody) cannot reach the socket. (The peer check behind it
  // is tried in the unit tests with a pretended owner.)
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = raw_connect(m.socket());
    _exit(fd >= 0 ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Monitor, AKilledDoorsSocketIsTakenOverAndNotListed) {
  MON_NEED();
  MonitorBoard m;
  {
    Process door(m.door(Console::none));
    ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
    ASSERT_TRUE(wait_file(m.socket()));
    Process mon(m.monitor({"1"}));
    ASSERT_TRUE(mon.wait_sysop("Press (Enter) to continue:"));
    door.signal(SIGKILL);
    ASSERT_TRUE(door.wait_exit());
    ASSERT_TRUE(mon.wait_exit());
    EXPECT_TRUE(mon.sysop_screen().contains("the door is gone")) << mon.sysop_screen().dump();
  }
  ASSERT_TRUE(file_exists(m.socket()));  // left behind
  {
    Process list(m.monitor({}));
    ASSERT_TRUE(list.wait_exit());
    EXPECT_TRUE(list.sysop_screen().contains("No door is running (looked in " + m.mon_dir + ")."))
        << list.sysop_screen().dump();
  }
  // A second node runs meanwhile; node 1 starts again on the stale socket.
  MonitorBoard m2;
  m2.mon_dir = m.mon_dir;
  m2.c.dat[91] = "2";
  m2.c.name = "JANE ROE";
  Process node2(m2.door(Console::none));
  ASSERT_TRUE(node2.wait_caller("Press (Enter) to continue:"));
  Process door(m.door(Console::none));
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m2.socket(2)));
  // The restarted door takes the stale socket over soon after its first
  // screen; a loaded machine may take a while.
  std::unique_ptr<Process> list;
  for (int i = 0; i < 40; ++i) {
    door.settle(250);
    list = std::make_unique<Process>(m.monitor({}));
    ASSERT_TRUE(list->wait_exit());
    if (list->sysop_screen().contains("   1  JOHN DOE")) break;
  }
  const Screen& s = list->sysop_screen();
  EXPECT_TRUE(s.contains("Node  Caller")) << s.dump();
  EXPECT_TRUE(s.contains("   1  JOHN DOE")) << s.dump();
  EXPECT_TRUE(s.contains("   2  JANE ROE")) << s.dump();
  EXPECT_TRUE(s.contains("60 min")) << s.dump();
  EXPECT_EQ(door.stderr_text().find("another door"), std::string::npos) << door.stderr_text();
}

TEST(Monitor, EndsSayingHowTheVisitEnded) {
  MON_NEED();
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  struct Case {
    const char* how;
    std::function<void(Process& door, Process& mon, FakeClock& clock)> end;
  } cases[] = {
      {"normal end",
       [](Process& door, Process&, FakeClock&) {
         door.send("\r");
         ASSERT_TRUE(door.wait_caller("Do you need help?"));
         door.send("\r");
         ASSERT_TRUE(door.wait_caller("[Q]uit"));
         door.send("Q\r");
         ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
         door.send("\r");
       }},
      {"carrier lost", [](Process& door, Process&, FakeClock&) { door.close_caller(); }},
      {"sysop disconnect", [](Process&, Process& mon, FakeClock&) { mon.sysop_fkey(8); }},
      {"time limit",
       [](Process&, Process&, FakeClock& clock) { clock.set("2026-12-22 13:05:00"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    MonitorBoard m;
    FakeClock clock(m.d.path(), "2026-12-22 12:00:05");
    m.c.logon_time = "12:00";
    Options o = m.door(Console::none);
    o.clock = &clock;
    Process door(o);
    ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
    ASSERT_TRUE(wait_file(m.socket()));
    Process mon(m.monitor({"1"}));
    ASSERT_TRUE(mon.wait_sysop("Press (Enter) to continue:"));
    c.end(door, mon, clock);
    ASSERT_TRUE(door.wait_exit());
    EXPECT_EQ(door.exit_code(), 0);
    ASSERT_TRUE(mon.wait_exit());
    EXPECT_EQ(mon.exit_code(), 0);
    EXPECT_TRUE(mon.sysop_screen().contains(std::string("node 1 ended: ") + c.how))
        << mon.sysop_screen().dump();
    EXPECT_FALSE(file_exists(m.socket()));
  }
}

TEST(Monitor, DoorsOfTheSuiteKeepTheirSocketsOutOfTheSharedDirectory) {
  MON_NEED();
  // Two doors on node 1 at once, neither given a directory: each gets a
  // socket of its own, so a test run beside a live board touches none of its nodes.
  MonitorBoard m1, m2;
  Options o1 = m1.door(Console::none), o2 = m2.door(Console::none);
  o1.env.erase("TAV_MONITOR_DIR");
  o2.env.erase("TAV_MONITOR_DIR");
  Process d1(o1), d2(o2);
  ASSERT_TRUE(d1.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(d2.wait_caller("Press (Enter) to continue:"));
  for (Process* d : {&d1, &d2}) {
    EXPECT_NE(d->monitor_dir(), "/tmp/tavrin");
    EXPECT_TRUE(wait_file(d->monitor_dir() + "/node1.sock"));
  }
  EXPECT_NE(d1.monitor_dir(), d2.monitor_dir());
  EXPECT_EQ(d1.stderr_text().find("No monitor socket"), std::string::npos) << d1.stderr_text();
  EXPECT_EQ(d2.stderr_text().find("No monitor socket"), std::string::npos) << d2.stderr_text();
}

TEST(Monitor, AttachingClearsWhatTheTerminalShowedBefore) {
  MON_NEED();
  // A terminal without back-colour erase (screen, tmux) that keeps an
  // alternate screen: leaving it puts the sysop's old text and cursor back,
  // and the monitor must not paint as if the cursor were at the top.
  MonitorBoard m;
  m.d.write("vorlane1.scr",
            std::string(40, ' ') + "TOP\r\n\r\n" + std::string(40, ' ') + "TITLE\r\n");
  Process door(m.door(Console::none));
  ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
  ASSERT_TRUE(wait_file(m.socket()));
  Options o = m.monitor({});
  o.program = "/bin/sh";
  o.args = {"-c",
            "i=0; while [ $i -lt 30 ]; do echo XXXXXXXXXXXXXXXXXXXX; i=$((i+1)); done; exec " +
                tavmon_binary() + " -w 1"};
  o.env["TERM"] = "screen";
  o.sysop_altscreen = true;
  Process mon(o);
  ASSERT_TRUE(mon.wait_sysop("Press (Enter) to continue:"));
  ASSERT_TRUE(mon.wait_sysop("(Home)=Help"));
  mon.settle();
  auto l = mon.lock();
  const Screen& s = mon.sysop_screen();
  EXPECT_FALSE(s.contains("X")) << s.dump();
  EXPECT_EQ(s.row_text(14), std::string(40, ' ') + "TOP") << s.dump();
}

// Without the setting each user's doors have a directory of their own, so a
// door of a second user gets its socket whoever started first.
TEST(Monitor, EachUserHasADefaultDirectoryOfItsOwn) {
  MON_NEED();
  const std::string uid = std::to_string(::geteuid());
  // A node no live board of this user has: the default directory is a real one.
  const int node = 2000 + ::getpid() % 30000;
  TempDir run;
  struct Row {
    const char* name;
    std::string xdg, dir;
  } rows[] = {
      {"$XDG_RUNTIME_DIR set", run.path(), run / "tavrin"},
      {"no $XDG_RUNTIME_DIR", "", "/tmp/tavrin-" + uid},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MonitorBoard m;
    m.c.dat[91] = std::to_string(node);
    Options o = m.door(Console::none);
    o.env["TAV_MONITOR_DIR"] = "";  // the defaults
    if (!r.xdg.empty()) o.env["XDG_RUNTIME_DIR"] = r.xdg;
    Process door(o);
    ASSERT_TRUE(door.wait_caller("Press (Enter) to continue:"));
    const std::string sock = r.dir + "/node" + std::to_string(node) + ".sock";
    EXPECT_TRUE(wait_file(sock));
    EXPECT_EQ(door.stderr_text().find("No monitor socket"), std::string::npos) << door.stderr_text();
    struct stat st {};
    ASSERT_EQ(::stat(r.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    // tavmon, with the same environment, finds it there.
    Options mo = m.monitor({});
    mo.env = o.env;
    Process list(mo);
    ASSERT_TRUE(list.wait_exit());
    EXPECT_TRUE(list.sysop_screen().contains(std::to_string(node))) << list.sysop_screen().dump();
    door.close_caller();
    ASSERT_TRUE(door.wait_exit());
    EXPECT_FALSE(file_exists(sock));
  }
  // No door: tavmon says where it looked. The user's default directory is
  // shared with every door of this user on the machine (another checkout's
  // tests, a sysop's own doors): with a live socket there, there is a door.
  bool others = false;
  if (DIR* d = ::opendir(("/tmp/tavrin-" + uid).c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (!name.ends_with(".sock")) continue;
      // A socket left by a killed door answers nobody and is not listed.
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/tavrin-%s/%s", uid.c_str(), name.c_str());
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      others |= ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      ::close(s);
    }
    ::closedir(d);
  }
  if (others) GTEST_SKIP() << "a door of this user has a socket in /tmp/tavrin-" << uid;
  MonitorBoard m;
  Options mo = m.monitor({});
  mo.env["TAV_MONITOR_DIR"] = "";
  mo.env["XDG_RUNTIME_DIR"] = run.path();
  Process list(mo);
  ASSERT_TRUE(list.wait_exit());
  EXPECT_TRUE(list.sysop_screen().contains("(looked in " + run.path() + "/tavrin, /tmp/tavrin-" + uid +
                                           ")"))
      << list.sysop_screen().dump();
}

// The console's line about the monitor, below a taller terminal's PC screen,
// is wrapped to the terminal's width: the directory's path is never cut.
TEST(Monitor, TheConsolesLineAboutTheMonitorIsWrappedNotCut) {
  MON_NEED();
  MonitorBoard m;
  m.mon_dir = m.d / "a-monitor-directory-with-a-name-long-enough-to-need-a-line-of-its-own";
  ::mkdir(m.mon_dir.c_str(), 0755);
  ::chmod(m.mon_dir.c_str(), 0755);
  Options o = m.door(Console::pty);
  o.sysop_rows = 28;
  o.sysop_cols = 100;
  Process door(o);
  ASSERT_TRUE(door.wait_sysop("must be 0700"));
  auto l = door.lock();
  const Screen& s = door.sysop_screen();
  std::string joined;
  bool whole = false;
  for (int r = 26; r <= 28; ++r) {
    std::string t = s.row_text(r);
    EXPECT_LE(t.size(), 100u) << t;
    whole |= t.find(m.mon_dir) != std::string::npos;
    joined += (joined.empty() ? "" : " ") + t;
  }
  EXPECT_TRUE(whole) << s.dump();
  EXPECT_NE(joined.find("No monitor socket for this door: monitor directory " + m.mon_dir +
                        " refused: mode 0755, must be 0700"),
            std::string::npos)
      << s.dump();
}
