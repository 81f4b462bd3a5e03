// examples/systemd: the door served straight over telnet by socket activation
// (Accept=yes), run here under systemd-socket-activate on loopback with two
// callers at once, each a whole visit, one shared door directory.
#include "e2e_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const char* const kActivate = "/usr/bin/systemd-socket-activate";

// A telnet caller with an ANSI terminal: telnet commands are taken off the
// line, the rest is shown on a CP437 screen, whose answers (a cursor position
// report) go back to the door as a real terminal's would.
class TelnetCaller {
 public:
  explicit TelnetCaller(int port) : screen_(true) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fd_ < 0 && std::chrono::steady_clock::now() < until) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(port));
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        fd_ = s;
      } else {
        close(s);
        usleep(20000);
      }
    }
    screen_.set_output([this](const std::string& b) { send(b); });
  }
  ~TelnetCaller() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  void send(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
      out += c;
      if (static_cast<unsigned char>(c) == 0xFF) out += c;
    }
    if (fd_ >= 0 && ::write(fd_, out.data(), out.size()) < 0) closed_ = true;
  }

  // Reads until the screen shows `text` (or the line closes, or time runs out).
  ::testing::AssertionResult wait(const std::string& text, double timeout = kWait) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (!screen_.contains(text)) {
      if (closed_ || std::chrono::steady_clock::now() >= until)
        return ::testing::AssertionFailure()
               << "waiting for \"" << text << "\"" << (closed_ ? " (line closed)" : "") << "\n"
               << screen_.dump();
      pump(100);
    }
    return ::testing::AssertionSuccess();
  }

  // The door hangs up at the end of the visit.
  ::testing::AssertionResult wait_closed(double timeout = kWait) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    while (!closed_) {
      if (std::chrono::steady_clock::now() >= until)
        return ::testing::AssertionFailure() << "the door did not hang up\n" << screen_.dump();
      pump(100);
    }
    return ::testing::AssertionSuccess();
  }

 private:
  void pump(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;
      return;
    }
    std::string text;
    for (ssize_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(buf[i]);
      switch (state_) {
        case 0:
          if (c == 0xFF)
            state_ = 1;
          else
            text += static_cast<char>(c);
          break;
        case 1:  // after IAC
          if (c == 0xFF) {
            text += static_cast<char>(c);
            state_ = 0;
          } else if (c >= 251)
            state_ = 2;  // WILL WONT DO DONT: one option byte
          else if (c == 250)
            state_ = 3;  // SB ... IAC SE
          else
            state_ = 0;
          break;
        case 2:
          state_ = 0;
          break;
        case 3:
          if (c == 0xFF) state_ = 4;
          break;
        case 4:
          state_ = c == 240 ? 0 : 3;
          break;
      }
    }
    screen_.feed(text);
  }

  int fd_ = -1;
  bool closed_ = false;
  int state_ = 0;
  Screen screen_;
};

// One whole visit up to the games: title, no help.
::testing::AssertionResult to_the_board(TelnetCaller& c) {
  if (auto r = c.wait("Press (Enter) to continue:"); !r) return r;
  c.send("\r");
  if (auto r = c.wait("Do you need help?"); !r) return r;
  c.send("\r");
  return c.wait("Enter the number to Strike out");
}

// One game given up, no second, the results, back to the "board".
::testing::AssertionResult quit_and_leave(TelnetCaller& c) {
  c.send("Q\r");
  if (auto r = c.wait("Do you want to play again?"); !r) return r;
  c.send("n\r");
  if (auto r = c.wait("Press (Enter) to continue:"); !r) return r;
  c.send("\r");
  if (auto r = c.wait("Returning you back to  Vorlane by telnet"); !r) return r;
  return c.wait_closed();
}

}  // namespace

TEST(TelnetExample, TwoCallersAtOnceEachGetANodeAndBothAreInTheStatistics) {
  E2E_NEED(door_binary());
  if (!file_exists(kActivate))
    GTEST_SKIP() << kActivate << " not installed (Debian's systemd package)";
  TempDir home;
  const int port = free_port();
  Options o;
  o.program = kActivate;
  o.args = {"-l",
            "127.0.0.1:" + std::to_string(port),
            "--accept",
            "-E",
            "VORLANE_HOME=" + home.path(),
            "-E",
            "VORLANE_SAMPLE=" + source_dir() + "/sample/door",
            "-E",
            "VORLANE=" + door_binary(),
            "-E",
            "PATH=/usr/bin:/bin",
            "-E",
            "TAV_MONITOR_DIR=" + home.path() + "/monitor",
            source_dir() + "/examples/systemd/vorlane-telnet"};
  o.caller = Caller::none;
  o.console = Console::none;
  o.set_com1 = false;
  Process activator(o);
  ASSERT_TRUE(activator.wait_stderr("Listening on"));

  TelnetCaller a(port), b(port);
  ASSERT_TRUE(a.connected());
  ASSERT_TRUE(b.connected());
  // Both in the door together, then both leave.
  ASSERT_TRUE(to_the_board(a)) << activator.stderr_text();
  ASSERT_TRUE(to_the_board(b)) << activator.stderr_text();
  // Two nodes, one caller on each.
  std::set<std::string> nodes;
  for (int n : {1, 2}) {
    const std::string sys = read_file(home / ("nodes/node" + std::to_string(n) + "/DOOR32.SYS"));
    ASSERT_FALSE(sys.empty()) << "node " << n;
    EXPECT_TRUE(sys.starts_with("2\r\n3\r\n")) << sys;  // telnet on descriptor 3
    EXPECT_TRUE(sys.ends_with("\r\n" + std::to_string(n) + "\r\n")) << sys;
    nodes.insert(sys);
  }
  EXPECT_EQ(nodes.size(), 2u);
  ASSERT_TRUE(quit_and_leave(a)) << activator.stderr_text();
  ASSERT_TRUE(quit_and_leave(b)) << activator.stderr_text();

  // Each caller is a player of his own in the one door directory.
  const std::string usr = read_file(home / "door/vorlane.usr");
  ASSERT_EQ(usr.size() % 44, 0u);
  std::set<std::string> names;
  for (size_t at = 0; at + 44 <= usr.size(); at += 44) {
    const std::string name = usr.substr(at + 1, static_cast<unsigned char>(usr[at]));
    int played = le16(usr, at + 25);
    if (played > 0) names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"Guest 1", "Guest 2"}));
  EXPECT_NE(read_file(home / "door/vorblt").find("Vorlane Statistics"), std::string::npos);
  // No caller log was asked for, and the door wrote nothing beside the drop files.
  EXPECT_FALSE(fs::exists(home / "door/$door.err"));
}

// A caller past the last node is told so on the line, then hung up on.
TEST(TelnetExample, CallerPastTheLastNodeHearsWhyAndIsHungUpOn) {
  E2E_NEED(door_binary());
  if (!file_exists(kActivate))
    GTEST_SKIP() << kActivate << " not installed (Debian's systemd package)";
  TempDir home;
  const int port = free_port();
  Options o;
  o.program = kActivate;
  o.args = {"-l", "127.0.0.1:" + std::to_string(port), "--accept",
            "-E", "VORLANE_HOME=" + home.path(),
            "-E", "VORLANE_SAMPLE=" + source_dir() + "/sample/door",
            "-E", "VORLANE=" + door_binary(),
            "-E", "VORLANE_NODES=1",
            "-E", "PATH=/usr/bin:/bin",
            "-E", "TAV_MONITOR_DIR=" + home.path() + "/monitor",
            source_dir() + "/examples/systemd/vorlane-telnet"};
  o.caller = Caller::none;
  o.console = Console::none;
  o.set_com1 = false;
  Process activator(o);
  ASSERT_TRUE(activator.wait_stderr("Listening on"));

  TelnetCaller a(port);
  ASSERT_TRUE(a.connected());
  ASSERT_TRUE(to_the_board(a)) << activator.stderr_text();
  TelnetCaller b(port);
  ASSERT_TRUE(b.connected());
  EXPECT_TRUE(b.wait("All 1 lines are busy; please call again later."));
  EXPECT_TRUE(b.wait_closed());
  ASSERT_TRUE(quit_and_leave(a)) << activator.stderr_text();
  // Once the first has left, the node is free again.
  TelnetCaller c(port);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(to_the_board(c)) << activator.stderr_text();
  EXPECT_TRUE(read_file(home / "nodes/node1/DOOR32.SYS").find("Guest 2") != std::string::npos);  // the one turned away is not counted
  ASSERT_TRUE(quit_and_leave(c)) << activator.stderr_text();
}
