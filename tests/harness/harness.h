// End-to-end harness: runs a program (normally the real door binary) with the
// caller on a socket, pty, listening port or stand-in modem, the sysop's console
// on a pty, both screens read back through a terminal emulator, and the clock
// optionally under libfaketime.
//
// Rows and columns are counted from 1, as the door counts them. Every wait has
// a timeout and fails with a message that shows both screens.
#pragma once

#include <gtest/gtest.h>

#include "caller_screen.h"
#include "telnet_client.h"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace harness {

// Default timeout for every wait; generous so a loaded machine does not fail tests.
inline constexpr double kWait = 20.0;

// ---- paths ---------------------------------------------------------------

std::string build_dir();  // TAV_BUILD_DIR from the environment, else the compiled-in one
std::string source_dir();
std::string door_binary();                         // build_dir() + "/vorlane"
std::string prog_binary(const std::string& name);  // build_dir() + "/tests/prog_<name>"
bool file_exists(const std::string& path);
// A loopback TCP port nobody listens on at the moment of asking.
int free_port();
std::string read_file(const std::string& path);  // empty when missing
void write_file(const std::string& path, const std::string& bytes);

// The caller's terminal (Screen, Cell, colours, keys, CP437) lives in
// tools/callerkit, shared with tavrin-run.
using namespace callerkit;

// ---- libfaketime ---------------------------------------------------------

// A time file read by libfaketime on every clock call (FAKETIME_NO_CACHE=1),
// so a test can move the door's clock while it runs.
class FakeClock {
 public:
  // when: "YYYY-MM-DD hh:mm:ss". The clock starts there and runs on.
  explicit FakeClock(const std::string& dir, const std::string& when);
  // Moves the clock; it runs on from the new time. (libfaketime measures from
  // the program's start, so the jump also carries the seconds already run.)
  void set(const std::string& when);
  // Raw libfaketime text ("@2026-01-01 10:00:00", "+3600", ...).
  void set_raw(const std::string& text);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string faketime_library();  // path to libfaketime.so.1, empty when missing

// ---- BBS directory -------------------------------------------------------

// A temporary directory, removed at the end unless HARNESS_KEEP is set or the
// test failed (the path is printed then).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// ---- the program under test ----------------------------------------------

enum class Console { none, pty };
enum class Caller {
  none,           // no line at all (LOCAL start)
  socket,         // socketpair, child's end as fd 3: TAV_COM1=fd:3
  telnet,         // the same with TAV_COM1=telnet:fd:3 and a telnet client here
  pty_stdio,      // a pty handed over as stdin/stdout: TAV_COM1=stdio
  listen,         // TAV_COM1=listen:PORT, the harness connects
  telnet_listen,  // TAV_COM1=telnet:listen:PORT
  modem_pty,      // a pty standing in for a serial device: TAV_COM1=/dev/pts/N
};

struct Options {
  std::string program;                     // default door_binary()
  std::vector<std::string> args;           // argv[1..]
  std::string cwd;                         // default: the current directory
  std::map<std::string, std::string> env;  // added to (and overriding) the base
  Console console = Console::none;
  Caller caller = Caller::socket;
  FakeClock* clock = nullptr;  // run under libfaketime with this time file
  std::string faketime;        // or a fixed FAKETIME text ("@2026-01-01 23:50:00")
  bool set_com1 = true;        // set TAV_COM1 for the chosen caller
  // Pty caller handed over as stdio becomes the child's controlling terminal
  // when there is no sysop pty (as when a BBS runs the door in the caller's session).
  bool caller_pty_ctty = true;
  // Socket callers: a small send buffer on the door's end, so output the
  // harness does not read (hold_caller) backs up into the door within a few KB.
  bool small_line_buffer = false;
  // The sysop's pty keeps an alternate screen as xterm does (off: what the
  // door drew stays readable after it ends).
  bool sysop_altscreen = false;
  // The sysop's terminal size at start (sysop_resize changes it later).
  int sysop_rows = 25, sysop_cols = 80;
  // The caller's terminal: an ANSI-BBS one that shows PC characters (the
  // default), or a UTF-8 one (an xterm: no BBS quirks either).
  bool caller_utf8 = false;
  // The caller's terminal has black-on-white defaults (Screen::light_palette).
  bool caller_light = false;
  // The caller's terminal answers nothing (no cursor position reports).
  bool caller_silent = false;
  // Telnet callers: the client offers these when the door asks (DO):
  // its terminal type (TTYPE) and window size (NAWS, columns x rows).
  std::string telnet_ttype;
  int telnet_cols = 0, telnet_rows = 0;
  // Descriptors handed to the child at the given numbers, after the caller's
  // (child number -> a descriptor of the test's, which it keeps and closes);
  // -1 leaves that number closed, as a board that passed nothing there.
  std::map<int, int> handed;
};

// The base environment: PATH, HOME, TERM=xterm, LANG/LC_ALL=C.UTF-8, TZ=UTC;
// TAV_CONSOLE from Options::console, TAV_COM1 from Options::caller.
class Process {
 public:
  explicit Process(Options o);
  ~Process();  // kills the child (SIGKILL) if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // Caller's side. send() escapes 0xFF for telnet callers.
  void send(const std::string& bytes);
  void send_raw(const std::string& bytes);  // no telnet escaping
  void close_caller();                      // carrier loss
  // Socket callers: waits until the door has read everything sent to it (or
  // has ended); false on timeout.
  bool wait_caller_read(double timeout = kWait);
  // Stops reading the caller's line (the door's output backs up) until released.
  void hold_caller(bool hold);
  bool caller_open() const;
  // pty_stdio / modem_pty: the slave side, to read the terminal modes the door left.
  int caller_pty_slave() const { return caller_slave_; }

  // Sysop's side (Console::pty only).
  void sysop_send(const std::string& bytes);
  void sysop_key(int key, int mod = 0);
  void sysop_fkey(int n, int mod = 0);
  void sysop_alt(char letter);
  void sysop_resize(int rows, int cols);

  // The caller's keys, as the caller's terminal encodes them (Screen::key).
  void caller_key(int key, int mod = 0);
  void caller_fkey(int n, int mod = 0);

  void signal(int sig);

  // What the caller received: raw is every byte off the line (telnet commands
  // included); text is after telnet decoding (IAC IAC as one 0xFF, commands dropped).
  std::string caller_raw() const;
  std::string caller_text() const;
  std::string sysop_raw() const;
  std::string stderr_text() const;  // the child's stderr (headless console lines)
  // Telnet commands the door sent, as 3-byte "IAC verb option" strings in order.
  std::vector<std::string> telnet_commands() const;

  // Screens. Lock while reading several cells so the reader thread does not
  // change the screen between them; the wait functions lock themselves (the
  // lock is recursive, so a wait_until predicate may use every accessor;
  // never wait while holding it).
  const Screen& caller_screen() const { return *caller_scr_; }
  const Screen& sysop_screen() const { return *sysop_scr_; }
  std::unique_lock<std::recursive_mutex> lock() const {
    return std::unique_lock<std::recursive_mutex>(mu_);
  }

  // Waits. Each returns an AssertionResult that, on failure, says what was
  // awaited and shows the screens and the tail of stderr. Use with ASSERT_TRUE.
  ::testing::AssertionResult wait_caller(const std::string& text, double timeout = kWait);
  ::testing::AssertionResult wait_sysop(const std::string& text, double timeout = kWait);
  ::testing::AssertionResult wait_stderr(const std::string& text, double timeout = kWait);
  // The caller's raw-decoded byte stream contains bytes (after `from` bytes).
  ::testing::AssertionResult wait_caller_bytes(const std::string& bytes, double timeout = kWait,
                                               size_t from = 0);
  ::testing::AssertionResult wait_until(const std::function<bool()>& pred, const std::string& what,
                                        double timeout = kWait);
  // Waits until nothing new has arrived from the child for quiet_ms (or timeout).
  void settle(int quiet_ms = 300, double timeout = 5.0);

  // Exit. wait_exit fails if the child has not ended within the timeout.
  ::testing::AssertionResult wait_exit(double timeout = kWait);
  bool exited() const;
  int exit_code() const;    // -1 when killed by a signal or still running
  int term_signal() const;  // the signal that ended it, or 0
  // Seconds from start() to exit (from the harness's real clock).
  double run_seconds() const;
  // Seconds from the given moment to exit.
  double seconds_since(std::chrono::steady_clock::time_point t) const;

  std::string describe() const;  // both screens and stderr, for messages

  // Listen transports: the port chosen.
  int port() const { return port_; }
  // modem_pty: the slave device name handed to the child.
  const std::string& modem_device() const { return modem_dev_; }
  // The child's TAV_MONITOR_DIR: a private one made for it unless the
  // test set its own, so no test door meets a live node's socket or another test's.
  std::string monitor_dir() const;

 private:
  void start();
  void reader();
  // Reaps the ended child (false while it runs, unless block), removing what
  // libfaketime left under its pid.
  bool reap(bool block);
  void feed_caller(const std::string& bytes);
  void connect_listen();

  Options opt_;
  pid_t pid_ = -1;
  int caller_fd_ = -1;     // our end of the caller's line
  int caller_slave_ = -1;  // pty callers: the slave, kept open to read its modes afterwards
  int sysop_fd_ = -1;      // pty master of the sysop's console
  int err_fd_ = -1;        // read end of the child's stderr
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::string modem_dev_;
  std::string own_monitor_dir_;  // made by start(), removed with the Process
  bool telnet_ = false;
  bool faked_ = false;  // the child runs under libfaketime

  mutable std::recursive_mutex mu_;
  std::condition_variable_any cv_;
  std::unique_ptr<Screen> caller_scr_, sysop_scr_;
  std::string caller_raw_, caller_text_, sysop_raw_, stderr_;
  callerkit::TelnetClient telnet_client_;
  bool exited_ = false;
  int status_ = 0;
  std::chrono::steady_clock::time_point started_, ended_, last_data_;
  std::thread thread_;
  bool stop_ = false;
  bool held_ = false;
  bool close_req_ = false;
};

// ---- host files ----------------------------------------------------------

// Field values a test sets for a PCBOARD.SYS / USERS / PCBOARD.DAT set; the
// defaults describe an ordinary remote caller at 2400 on a single-node host.
struct CallerSetup {
  std::string name = "JOHN DOE";
  std::string city = "ANYTOWN, USA";
  std::string connect_speed = "2400";  // "Local" for a local caller
  std::string port_speed = "19200";
  bool graphics = true;
  int time_allowed = 60;  // minutes
  int user_record = 1;
  std::string logon_time;  // HH:MM as the host logged it; empty: now (UTC, as the door runs)
  int security = 10;
  std::string password = "SECRET";
  std::string last_date_on = "261222";  // YYMMDD in the USERS record
  int elapsed_today = 0;
  int page_length = 23;
  // PCBOARD.DAT lines (1-based) to set; the rest get plain values.
  std::map<int, std::string> dat;
  // Game settings file lines (8 lines); written as vorlane.cfg.
  std::vector<std::string> game_cfg = {"B", "TEST BBS", "", "", "", "1", "", "3"};
  std::uint8_t kit_flags = 0;  // USERS offset 392
};

// Writes PCBOARD.SYS, PCBOARD.DAT, USERS and the game's settings into dir.
// Paths in PCBOARD.DAT are the plain Linux paths inside dir; the caller log is
// CALLER.LOG, the node status file NODES, the farewell file FAREWELL.
struct Bbs {
  explicit Bbs(const TempDir& dir, const CallerSetup& c = CallerSetup{});
  // Arguments for a remote start: CONFIG_FILE SYSTEM_DIR, then `extra`.
  std::vector<std::string> args(const std::vector<std::string>& extra = {}) const;
  std::string pcboard_sys() const { return read_file(sys_path); }
  std::string users() const { return read_file(users_path); }
  std::string caller_log() const { return read_file(log_path); }
  std::string dat_path, sys_path, users_path, log_path, cfg_path, nodes_path;
  std::string sys_at_start, users_at_start;
  const TempDir& dir;
};

// One board for a test: its system directory, the caller the host hands
// over, and the host's files written from `c` when the test first asks for
// them (set `c` up before that). The end-to-end suites start from it, as
// their fixture (BoardTest), one for each case of a loop, or the base of a
// suite's own visit.
class TestBoard {
 public:
  TempDir d;
  CallerSetup c;
  const Bbs& bbs();
  // The host's files written anew from `c` (a second start of the door).
  const Bbs& write_host_files();

 private:
  std::unique_ptr<Bbs> bbs_;
};
class BoardTest : public ::testing::Test, public TestBoard {};

// The 128 bytes of PCBOARD.SYS, the 400 of a USERS record, the 150 lines of
// PCBOARD.DAT (CR LF ends) as the host writes them.
std::string make_pcboard_sys(const CallerSetup& c);
std::string make_user_record(const CallerSetup& c);
std::string make_pcboard_dat(const TempDir& dir, const CallerSetup& c);
// The same two records laid out here byte by byte from the host's file
// layouts, to check the host simulator against (make_* use the simulator
// when it is built).
std::string pcboard_sys_by_hand(const CallerSetup& c);
std::string user_record_by_hand(const CallerSetup& c);
// A 53-byte node status record.
std::string make_node_record(char status, const std::string& node, const std::string& name,
                             const std::string& city);
// 16-bit little-endian field of a record.
int le16(const std::string& rec, size_t offset);

// Hex dump of the bytes that differ between a and b, for failure messages.
std::string diff_bytes(const std::string& a, const std::string& b);

}  // namespace harness
