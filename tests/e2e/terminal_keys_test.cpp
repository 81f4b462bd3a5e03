// A visit played from a terminal of today (VT-style, UTF-8: libvterm here, as
// xterm, PuTTY or a browser's terminal would be) with the keys such terminals
// send, typed where the door has no use for them: Delete, the arrows, Home,
// the F-keys and Ctrl-S at each kind of prompt. What the screen shows is what
// the door holds, a refused key leaves the text as it was, a cleared screen
// starts at the top, and the colours are the PC's even where the terminal's
// own are black on white.
#include "e2e_util.h"

#include <filesystem>

using namespace e2e;

namespace {

namespace fs = std::filesystem;

std::string crlf(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\r\n";
  return s;
}

struct Start {
  const char* name;
  bool drop_file;         // DOOR32.SYS on a telnet socket, the set found out; else
                          // PCBOARD.SYS with TAV_CHARSET=utf8 on a plain socket
  const char* port_mode;  // the game's first settings line: BIOS, interrupt, P
  bool light;             // the terminal's own colours are black on white
  bool pty = false;       // drop-file start: the caller on a stdio pty, not telnet
};
// Shown as its name in the test's listing, not as its bytes.
void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }

// The door's directory (and, for a PCBoard start, the host's files).
struct Door {
  TempDir d;
  std::unique_ptr<Bbs> bbs;
  std::string debug_name;

  explicit Door(const Start& s) {
    for (const char* f : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp"})
      d.write(f, read_file(source_dir() + "/sample/door/" + f));
    std::vector<std::string> cfg = {s.port_mode, "TEST BBS", "", "", "", "1", d / "blt", "3"};
    if (s.drop_file) {
      d.write("vorlane.cfg", crlf(cfg));
      fs::create_directories(d / "node1");
      write_file(d / "node1/door32.sys", crlf({"2", s.pty ? "0" : "3", "38400", "Test BBS 1.0", "5", "John Smith",
                                               "DarkStar", "20", "60", "1", "1"}));
      debug_name = "DEBUG1.OUT";
    } else {
      CallerSetup c;
      c.logon_time = "10:00";
      c.connect_speed = c.port_speed = "2400";
      c.game_cfg = cfg;
      bbs = std::make_unique<Bbs>(d, c);
      debug_name = "DEBUG.OUT";
    }
    d.write(debug_name, "");
  }

  Options options(const Start& s) {
    Options o;
    if (s.drop_file) {
      o.args = {"vorlane.cfg", d / "node1"};
      o.caller = s.pty ? Caller::pty_stdio : Caller::telnet;
      o.set_com1 = false;
      if (!s.pty) {
        o.telnet_ttype = "xterm-256color";
        o.telnet_cols = 80;
        o.telnet_rows = 25;
      }
    } else {
      o.args = bbs->args();
      o.caller = Caller::socket;
      o.env["TAV_CHARSET"] = "utf8";
    }
    o.cwd = d.path();
    // From 10:00:25 every roll is 5 and 4; the clock slowed so it stays there.
    o.faketime = "@2026-12-22 10:00:25 x0.0001";
    o.caller_utf8 = true;
    o.caller_light = s.light;
    o.env["TAVDEBUG"] = "ON";
    return o;
  }
};

// The line editor's answer to a refused key, as a VT-style terminal gets it.
const std::string kRefused = "\u2191\u2191\u2191\b\b\b   \b\b\b";
const std::string kFull = "\a\u2191\b \b";
const std::string kErase = "\b \b";

size_t count(const std::string& text, const std::string& what, size_t from) {
  size_t n = 0;
  for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Sends keys that the door has no use for at a prompt, and waits until each
// has been answered: once each, not once per byte of its sequence.
::testing::AssertionResult unused_keys(Process& p) {
  size_t from = p.caller_text().size();
  int sent = 0;
  for (int k : {kUp, kDown, kRight, kHome, kEnd, kPgUp, kPgDn, kIns}) p.caller_key(k), ++sent;
  for (int f : {1, 5, 12}) p.caller_fkey(f), ++sent;
  p.send("\x13");  // Ctrl-S, taken as an answer key
  p.send("\x1b[11~\x1b[1~\x1b[1;5A");  // PuTTY's F1 and Home, Ctrl-Up
  sent += 4;
  auto r = p.wait_until([&] { return count(p.caller_text(), kRefused, from) >= size_t(sent); },
                        std::to_string(sent) + " keys refused");
  if (!r) return r;
  p.settle(150);
  size_t got = count(p.caller_text(), kRefused, from);
  if (got != size_t(sent))
    return ::testing::AssertionFailure() << got << " answers to " << sent << " keys";
  return ::testing::AssertionSuccess();
}

// Sends the bytes and waits until the door has answered with `answer`.
::testing::AssertionResult type(Process& p, const std::string& keys, const std::string& answer) {
  size_t from = p.caller_text().size();
  p.send(keys);
  return p.wait_caller_bytes(answer, kWait, from);
}

::testing::AssertionResult key(Process& p, int k, const std::string& answer) {
  size_t from = p.caller_text().size();
  p.caller_key(k);
  return p.wait_caller_bytes(answer, kWait, from);
}

std::string screen_text(Process& p) {
  auto lock = p.lock();
  return p.caller_screen().text();
}

std::pair<int, int> cursor(Process& p) {
  auto lock = p.lock();
  return p.caller_screen().cursor();
}

std::string dump(Process& p) {
  auto lock = p.lock();
  return p.caller_screen().dump();
}

// The text after `prompt` on its row, as the caller sees it.
std::string field(Process& p, const std::string& prompt) {
  auto lock = p.lock();
  const Screen& s = p.caller_screen();
  auto [col, row] = s.find(prompt);
  if (row == 0) return "<no prompt>";
  std::string r = s.row_text(row);
  r = r.substr(r.find(prompt) + prompt.size());
  return r.substr(std::min(r.size(), r.find_first_not_of(' ')));
}

// Every cell in colours of the door's own, on black: none left to the
// terminal's defaults.
::testing::AssertionResult pc_colours(Process& p) {
  auto lock = p.lock();
  const Screen& s = p.caller_screen();
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c) {
      Cell cell = s.cell(c, r);
      if (cell.fg < 0 || cell.bg != kBlack)
        return ::testing::AssertionFailure() << "col " << c << " row " << r << " fg " << cell.fg
                                             << " bg " << cell.bg << "\n"
                                             << s.dump();
    }
  return ::testing::AssertionSuccess();
}

bool struck(Process& p, int n) {
  static const int column[10] = {0, 7, 16, 24, 32, 40, 48, 56, 64, 72};
  auto lock = p.lock();
  return p.caller_screen().cell(column[n], 2).glyph == "\u2591";
}

class TerminalKeys : public ::testing::TestWithParam<Start> {};

TEST_P(TerminalKeys, VisitShowsWhatTheDoorHolds) {
  E2E_NEED(door_binary());
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  const Start& s = GetParam();
  Door door(s);
  Process p(door.options(s));
  const std::string strike = "Enter the number to Strike out, [R]edisplay screen or [Q]uit";

  // "Press (Enter) to continue:" (the prompt routine, a long field).
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.settle(200);
  std::string title = screen_text(p);
  auto at = cursor(p);
  EXPECT_TRUE(pc_colours(p));
  // The debug echo holds the first prompt and the whole line about the
  // character set while the caller sits at it.
  std::string echo = door.d.read(door.debug_name);
  EXPECT_NE(echo.find(!s.drop_file ? "Caller's character set: UTF-8 (set)"
                      : s.pty       ? "Caller's character set: UTF-8 (probe moved one column), screen codes"
                                    : "Caller's character set: UTF-8 (probe moved one column), "
                                      "terminal XTERM-256COLOR, window 80x25, screen codes"),
            std::string::npos)
      << echo;
  EXPECT_NE(echo.find("Press (Enter) to continue:"), std::string::npos) << echo;
  p.caller_key(kDel);
  ASSERT_TRUE(unused_keys(p));
  EXPECT_EQ(screen_text(p), title) << dump(p);
  EXPECT_EQ(cursor(p), at);
  ASSERT_TRUE(type(p, "ab", "ab"));
  ASSERT_TRUE(key(p, kLeft, kErase));
  EXPECT_EQ(field(p, "Press (Enter) to continue:"), "a");
  p.send("\r");

  // A one-character question: a full field keeps what the door holds.
  ASSERT_TRUE(p.wait_caller("Do you need help?  (y/N)"));
  p.caller_key(kDel);
  ASSERT_TRUE(unused_keys(p));
  EXPECT_EQ(field(p, "Do you need help?  (y/N)"), "") << dump(p);
  ASSERT_TRUE(type(p, "n", "n"));
  ASSERT_TRUE(type(p, "y", kFull));  // refused: the "n" stays on the screen
  EXPECT_EQ(field(p, "Do you need help?  (y/N)"), "n") << dump(p);
  p.send("\r");

  // The number to strike (two characters): Delete and Left erase, never strike.
  ASSERT_TRUE(p.wait_caller(strike));
  p.settle(200);
  std::string board = screen_text(p);
  at = cursor(p);
  EXPECT_TRUE(pc_colours(p));
  ASSERT_TRUE(type(p, "5", "5"));
  ASSERT_TRUE(key(p, kDel, kErase));
  ASSERT_TRUE(type(p, "3", "3"));
  ASSERT_TRUE(key(p, kLeft, kErase));
  ASSERT_TRUE(type(p, "4\x1bOD", kErase));  // Left in application mode
  p.caller_key(kDel);                        // on an empty field: nothing
  ASSERT_TRUE(unused_keys(p));
  EXPECT_EQ(screen_text(p), board) << dump(p);
  EXPECT_EQ(cursor(p), at);
  ASSERT_TRUE(type(p, "09", "09"));
  ASSERT_TRUE(type(p, "5", kFull));
  EXPECT_EQ(field(p, strike), "09") << dump(p);
  p.send("\r");
  ASSERT_TRUE(p.wait_until([&] { return struck(p, 9); }, "9 struck"));
  EXPECT_FALSE(struck(p, 5));
  EXPECT_FALSE(struck(p, 3));
  EXPECT_FALSE(struck(p, 4));
  EXPECT_TRUE(pc_colours(p));
  p.send("1\r8\r2\r7\r3\r6\r4\r5\r");

  // "Press any key": an F-key is one key, and none of its bytes is typed
  // into the next prompt.
  ASSERT_TRUE(p.wait_caller("Press any key to continue"));
  p.caller_fkey(1);
  ASSERT_TRUE(p.wait_caller("Well at least you won 1"));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.settle(200);
  EXPECT_EQ(field(p, "Press (Enter) to continue:"), "") << dump(p);
  EXPECT_TRUE(pc_colours(p));
  std::string results = screen_text(p);
  ASSERT_TRUE(unused_keys(p));
  EXPECT_EQ(screen_text(p), results) << dump(p);
  p.send("\r");

  // The closing screen follows a clear: it starts at the top.
  ASSERT_TRUE(p.wait_caller("Returning you back to  TEST BBS"));
  {
    auto lock = p.lock();
    const Screen& c = p.caller_screen();
    EXPECT_EQ(c.row_text(1), std::string(29, ' ') + "Thank you for playing") << c.dump();
    EXPECT_EQ(c.row_text(2), std::string(36, ' ') + "Vorlane");
  }
  EXPECT_TRUE(pc_colours(p));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  echo = door.d.read(door.debug_name);
  EXPECT_NE(echo.find("Do you need help?  (y/N)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, TerminalKeys,
    ::testing::Values(Start{"drop_file", true, "B", false}, Start{"drop_file_light", true, "B", true},
                      Start{"drop_file_pty_light", true, "B", true, true},
                      Start{"pcboard_utf8_interrupt_light", false, "I", true},
                      Start{"pcboard_utf8_p_mode", false, "P", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each test's board: the directory, the caller, the host's files.
class TerminalSetting : public BoardTest {};

}  // namespace

// Which line renders for a VT-style terminal: the kit's own prompt answering
// a refused key (Ctrl-S), as the caller receives it.
TEST_F(TerminalSetting, RenderingFollowsTheSetAndTheSetting) {
  E2E_NEED(prog_binary("e2e_door"));
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    bool utf8_terminal;
    std::string refused;  // the answer to Ctrl-S
  };
  const std::string can("\x18\x18\x18\b\b\b   \b\b\b", 12);
  const Row rows[] = {
      {"PCBoard start, no setting: today's bytes", {}, false, can},
      {"cp437 set", {{"TAV_CHARSET", "cp437"}}, false, can},
      {"cp437 for a VT terminal", {{"TAV_TERMINAL", "vt"}}, false, "^^^\b\b\b   \b\b\b"},
      {"cp437 for COM1's VT terminal", {{"TAV_TERMINAL1", "VT"}, {"TAV_TERMINAL", "pc"}}, false,
       "^^^\b\b\b   \b\b\b"},
      {"utf8", {{"TAV_CHARSET", "utf8"}}, true, kRefused},
      {"utf8 for a PC terminal", {{"TAV_CHARSET", "utf8"}, {"TAV_TERMINAL", "pc"}}, true, can},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestBoard board;
    const Bbs& b = board.bbs();
    Options o = test_door_options(b, Caller::socket, Console::none);
    for (const auto& [k, v] : r.env) o.env[k] = v;
    o.caller_utf8 = r.utf8_terminal;
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Command?"));
    p.send("ask\r");
    ASSERT_TRUE(p.wait_caller("Your answer:"));
    size_t from = p.caller_text().size();
    p.send("\x13");
    ASSERT_TRUE(p.wait_caller_bytes(r.refused, kWait, from));
    p.send("\r");
    ASSERT_TRUE(p.wait_caller("Got []"));
    p.send("q\r");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(p.stderr_text().find("unknown terminal"), std::string::npos) << p.stderr_text();
  }
}

// A setting the door does not know is named on the console; the line goes on
// as its set has it.
TEST_F(TerminalSetting, AnUnknownValueIsNamed) {
  E2E_NEED(prog_binary("e2e_door"));
  const Bbs& b = bbs();
  Options o = test_door_options(b, Caller::socket, Console::none);
  o.env["TAV_TERMINAL"] = "ansi";
  Process p(o);
  ASSERT_TRUE(p.wait_stderr("unknown terminal TAV_TERMINAL=\"ansi\" (pc or vt)"));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
}
