// The caller's side of a door's line, shared by the test harness and
// tavrin-run: a libvterm screen that shows what a caller's terminal shows
// (CP437 ANSI-BBS or UTF-8), and the key encodings such a terminal sends.
//
// Rows and columns are counted from 1, as the door counts them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

struct VTerm;
struct VTermScreen;

namespace callerkit {

// ---- CP437 ---------------------------------------------------------------

// Unicode code point of a CP437 byte as a terminal shows it (controls 0-31 and
// 127 stay controls so escape sequences still work).
uint32_t cp437_to_unicode(uint8_t b);
std::string utf8(uint32_t cp);
// CP437 text as UTF-8, every byte through the glyph table (for comparing texts
// with bytes above 127 against screen rows).
std::string cp437_text(const std::string& bytes);

// ---- terminal screen -----------------------------------------------------

// Colour of a cell: -1 is the terminal's default, 0..7 the ANSI colours
// (0 black, 1 red, 2 green, 3 yellow/brown, 4 blue, 5 magenta, 6 cyan, 7 white),
// 8..15 their bright forms, 16..255 the rest of the palette.
struct Cell {
  uint32_t ch = ' ';  // first code point; ' ' for an empty cell
  std::string glyph;  // the cell as UTF-8
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool blink = false;
  // Foreground as one of the 16 colours (ANSI order, see kRed...): bold lifts
  // 0..7 to the bright 8..15, and the default foreground reads as 7 (light
  // grey), as on an ANSI BBS terminal.
  int pc_fg() const;
  int pc_bg() const;  // default reads as 0
};

// The colours in ANSI order; kBright + a colour is its bright form
// (kBright + kYellow is the yellow of ESC[1;33m, kYellow alone is brown).
enum Colour : int {
  kBlack = 0,
  kRed,
  kGreen,
  kYellow,
  kBlue,
  kMagenta,
  kCyan,
  kWhite,
  kBright = 8,
};

class Screen {
 public:
  // cp437: bytes are PC characters decoded to Unicode before the emulator, and
  // a form feed or ESC[2J clears the screen and homes the cursor, as on an
  // ANSI-BBS caller's terminal; otherwise
  // bytes are fed as UTF-8 (ncurses on a pty).
  explicit Screen(bool cp437, int rows = 25, int cols = 80, bool altscreen = false);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void feed(const std::string& bytes);
  void resize(int rows, int cols);
  // The terminal's own colours black on white, as on a white-background
  // xterm (cells still read -1 for them: the colours a program left unset).
  void light_palette();
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::string row_text(int row) const;  // trailing blanks removed, UTF-8
  std::string text() const;             // all rows joined with '\n'
  Cell cell(int col, int row) const;
  std::pair<int, int> cursor() const;  // {col, row}
  bool contains(const std::string& needle) const;
  // Column and row where the needle starts, or {0, 0}.
  std::pair<int, int> find(const std::string& needle) const;
  std::string dump() const;  // framed, with row numbers, for failure messages

  // Key encodings the way this terminal sends them in its current modes
  // (application cursor keys follow the program's keypad switch). The bytes
  // go to the writer set with set_output.
  void key(int vterm_key, int mod = 0);
  void function_key(int n, int mod = 0);  // F1..F12
  void unichar(uint32_t c, int mod = 0);
  // The same keys' bytes, returned instead of written.
  std::string key_bytes(int vterm_key, int mod = 0);
  std::string function_key_bytes(int n, int mod = 0);
  void set_output(std::function<void(const std::string&)> out) { out_ = std::move(out); }

 private:
  friend void screen_output_cb(const char*, size_t, void*);
  VTerm* vt_ = nullptr;
  VTermScreen* vs_ = nullptr;
  bool cp437_;
  int rows_, cols_;
  std::function<void(const std::string&)> out_;
  std::string esc_;  // an escape sequence split across feeds
};

// Key modifiers for Screen::key / function_key / unichar.
inline constexpr int kShift = 1, kAlt = 2, kCtrl = 4;
// A few vterm key numbers, so tests need not include vterm.h.
enum Key : int {
  kEnter = 1,
  kTab = 2,
  kBackspace = 3,
  kEscape = 4,
  kUp = 5,
  kDown = 6,
  kLeft = 7,
  kRight = 8,
  kIns = 9,
  kDel = 10,
  kHome = 11,
  kEnd = 12,
  kPgUp = 13,
  kPgDn = 14,
};

}  // namespace callerkit
