// libvterm-backed screen and the CP437 glyph table.
#include "caller_screen.h"

#include <vterm.h>

#include <sstream>

namespace callerkit {

namespace {

// Glyphs of the PC character set, 128..255.
const uint16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Glyphs of 1..31 and 127, for cp437_text only (a terminal treats them as controls).
const uint16_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                           0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                           0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                           0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Returns a cell's colour as Cell stores it: -1, a palette index, or the nearest of 16 for an RGB
// colour. The default test has to come first, because a default colour also carries a concrete
// value, and after light_palette that value is RGB black or white.
int colour_index(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  // An RGB colour: map back to the nearest of the 16 standard ones.
  static const uint8_t pal[16][3] = {
      {0, 0, 0},       {224, 0, 0},    {0, 224, 0},    {224, 224, 0},
      {0, 0, 224},     {224, 0, 224},  {0, 224, 224},  {224, 224, 224},
      {128, 128, 128}, {255, 64, 64},  {64, 255, 64},  {255, 255, 64},
      {64, 64, 255},   {255, 64, 255}, {64, 255, 255}, {255, 255, 255}};
  // Squared distance decides, and the strict comparison keeps the lower index on a tie. Red 200,
  // green 10, blue 10 is 776 away from entry 1 (576 + 100 + 100) and further from the others, so
  // it reads as 1.
  int best = 0, bd = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int dr = pal[i][0] - c.rgb.red, dg = pal[i][1] - c.rgb.green, db = pal[i][2] - c.rgb.blue;
    int d = dr * dr + dg * dg + db * db;
    if (d < bd) bd = d, best = i;
  }
  return best;
}

}  // namespace

// Only the upper half goes through the table: byte 0xB0 reads entry 176 - 128 = 48. Lower bytes
// pass unchanged, so feed can still hand controls to the emulator.
uint32_t cp437_to_unicode(uint8_t b) {
  if (b >= 128) return kHigh[b - 128];
  return b;
}

// Picks the sequence length by range and puts six bits in each continuation byte: 0x2500 becomes
// E2 94 80. The value isn't checked, so callers must pass a real code point. Zero gives a one-byte
// string holding NUL.
std::string utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += char(cp);
  } else if (cp < 0x800) {
    s += char(0xC0 | (cp >> 6));
    s += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  } else {
    s += char(0xF0 | (cp >> 18));
    s += char(0x80 | ((cp >> 12) & 0x3F));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
  }
  return s;
}

std::string cp437_text(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    // Byte 0 fails this test and falls through to the last branch, so it stays a NUL byte instead
    // of becoming the blank in kLow[0].
    if (b >= 1 && b < 32)
      out += utf8(kLow[b]);
    else if (b == 127)
      out += utf8(0x2302);
    else
      out += utf8(cp437_to_unicode(b));
  }
  return out;
}

// The default is replaced before bold is applied, so a bold default cell reads 7 + 8 = 15 and bold
// 3 reads 11. Values of 8 and above are returned as they are, bold or not.
int Cell::pc_fg() const {
  int c = fg < 0 ? 7 : fg;
  if (bold && c < 8) c += 8;
  return c;
}

// Neither this nor pc_fg looks at reverse; a caller that wants the colours as painted must swap
// them itself.
int Cell::pc_bg() const { return bg < 0 ? 0 : bg; }

// The constructor registers this with its own address as user, so a Screen has to stay where it
// was built. Besides key encodings, libvterm sends its answers to terminal queries this way. With
// no writer set the bytes are dropped.
void screen_output_cb(const char* s, size_t len, void* user) {
  auto* self = static_cast<Screen*>(user);
  if (self->out_) self->out_(std::string(s, len));
}

Screen::Screen(bool cp437, int rows, int cols, bool altscreen)
    : cp437_(cp437), rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  // UTF-8 is on in both modes, because feed translates CP437 to UTF-8 before the emulator sees it.
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &screen_output_cb, this);
  vs_ = vterm_obtain_screen(vt_);
  // As xterm does: curses' screen is an alternate one, and leaving it shows
  // the terminal's own screen again.
  if (altscreen) vterm_screen_enable_altscreen(vs_, 1);
  // libvterm needs this hard reset before the screen is first used.
  vterm_screen_reset(vs_, 1);
}

// vterm_free also releases the screen got from vterm_obtain_screen, so vs_ must not be freed
// separately.
Screen::~Screen() { vterm_free(vt_); }

void Screen::light_palette() {
  VTermColor fg, bg;
  vterm_color_rgb(&fg, 0, 0, 0);
  vterm_color_rgb(&bg, 255, 255, 255);
  vterm_state_set_default_colors(vterm_obtain_state(vt_), &fg, &bg);
  // The hard reset makes the new defaults take hold but also clears the screen, so call
  // light_palette before feeding anything that should stay visible.
  vterm_screen_reset(vs_, 1);
}

void Screen::resize(int rows, int cols) {
  // cell, find and the text methods take their bounds from these two members, so they must change
  // together with the emulator's size.
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  vterm_screen_flush_damage(vs_);
}

void Screen::feed(const std::string& bytes) {
  if (!cp437_) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(vs_);
    return;
  }
  // The caller's terminal is an ANSI-BBS one, where a VT100 differs:
  // a form feed clears the screen, and ESC[2J also homes the cursor.
  std::string u;
  u.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // A non-empty esc_ means the stream is inside an escape sequence. It is held back until
    // complete, so ESC[2J is recognised even when two feeds split it.
    if (!esc_.empty()) {
      esc_ += char(b);
      // The second byte needs its own test because '[' itself lies in the 0x40 to 0x7E range of
      // final bytes. ESC[1;33m therefore runs on to the 'm', while ESC followed by anything but
      // '[' ends at two bytes.
      bool done = esc_.size() == 2 ? b != '[' : (b >= 0x40 && b <= 0x7E);
      // A sequence that never ends is passed on after 32 bytes, so it can't swallow the rest of
      // the output.
      if (esc_.size() > 32) done = true;
      if (done) {
        u += esc_;
        if (esc_ == "\x1b[2J") u += "\x1b[H";
        esc_.clear();
      }
      continue;
    }
    if (b == 27)
      esc_ = "\x1b";
    else if (b == 12)
      u += "\x1b[2J\x1b[H";
    else
      u += utf8(cp437_to_unicode(b));
  }
  // An unfinished sequence isn't part of u; it waits in esc_ for the next feed.
  vterm_input_write(vt_, u.data(), u.size());
  vterm_screen_flush_damage(vs_);
}

Cell Screen::cell(int col, int row) const {
  Cell c;
  VTermScreenCell vc;
  // libvterm counts from 0 and takes the row first. A position off the screen returns a default
  // Cell, whose glyph is empty and not a blank.
  VTermPos pos{row - 1, col - 1};
  if (row < 1 || row > rows_ || col < 1 || col > cols_ || !vterm_screen_get_cell(vs_, pos, &vc))
    return c;
  c.ch = vc.chars[0] ? vc.chars[0] : ' ';
  c.glyph.clear();
  // An empty cell still gives one blank, which keeps the later columns in place when rows are
  // joined. The loop below adds the combining characters of a cell that has some.
  if (!vc.chars[0]) c.glyph = " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i]; ++i) c.glyph += utf8(vc.chars[i]);
  c.fg = colour_index(vc.fg, true);
  c.bg = colour_index(vc.bg, false);
  c.bold = vc.attrs.bold;
  c.reverse = vc.attrs.reverse;
  c.blink = vc.attrs.blink;
  return c;
}

std::string Screen::row_text(int row) const {
  std::string s;
  for (int col = 1; col <= cols_; ++col) s += cell(col, row).glyph;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Blank rows stay as empty lines, so line n of the result is row n. There is no newline after the
// last row.
std::string Screen::text() const {
  std::string s;
  for (int r = 1; r <= rows_; ++r) {
    if (r > 1) s += '\n';
    s += row_text(r);
  }
  return s;
}

std::pair<int, int> Screen::cursor() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return {p.col + 1, p.row + 1};
}

// Column 0 is returned only for no match, so it serves as the flag. An empty needle matches at
// column 1, row 1.
bool Screen::contains(const std::string& needle) const { return find(needle).first != 0; }

// Searches each row by itself, top to bottom, so a needle can't match across a row end. Rows
// aren't trimmed here, so trailing blanks in the needle do match.
std::pair<int, int> Screen::find(const std::string& needle) const {
  for (int r = 1; r <= rows_; ++r) {
    // Column positions: walk cells, recording byte offset of each column.
    std::string s;
    std::vector<size_t> start;
    for (int col = 1; col <= cols_; ++col) {
      start.push_back(s.size());
      s += cell(col, r).glyph;
    }
    size_t at = s.find(needle);
    if (at != std::string::npos) {
      // A byte offset isn't a column once glyphs take several bytes. If the first glyph has two
      // bytes, start is 0, 2, 3, and a match at byte 2 stops at column 2.
      int col = 1;
      while (col < cols_ && start[col] <= at) ++col;
      return {col, r};
    }
  }
  return {0, 0};
}

std::string Screen::dump() const {
  std::ostringstream o;
  auto [cc, cr] = cursor();
  o << "    +" << std::string(cols_, '-') << "+  cursor col " << cc << " row " << cr << "\n";
  for (int r = 1; r <= rows_; ++r) {
    char num[16];
    snprintf(num, sizeof num, "%3d ", r);
    std::string row;
    for (int col = 1; col <= cols_; ++col) row += cell(col, r).glyph;
    o << num << "|" << row << "|\n";
  }
  o << "    +" << std::string(cols_, '-') << "+\n";
  return o.str();
}

// Translates this project's Key numbers to libvterm's, so the two enums needn't agree. An unlisted
// number stays VTERM_KEY_NONE, for which libvterm sends nothing. The modifier bits are passed
// through unchanged and must equal VTermModifier's.
void Screen::key(int k, int mod) {
  VTermKey vk = VTERM_KEY_NONE;
  switch (k) {
    case kEnter:
      vk = VTERM_KEY_ENTER;
      break;
    case kTab:
      vk = VTERM_KEY_TAB;
      break;
    case kBackspace:
      vk = VTERM_KEY_BACKSPACE;
      break;
    case kEscape:
      vk = VTERM_KEY_ESCAPE;
      break;
    case kUp:
      vk = VTERM_KEY_UP;
      break;
    case kDown:
      vk = VTERM_KEY_DOWN;
      break;
    case kLeft:
      vk = VTERM_KEY_LEFT;
      break;
    case kRight:
      vk = VTERM_KEY_RIGHT;
      break;
    case kIns:
      vk = VTERM_KEY_INS;
      break;
    case kDel:
      vk = VTERM_KEY_DEL;
      break;
    case kHome:
      vk = VTERM_KEY_HOME;
      break;
    case kEnd:
      vk = VTERM_KEY_END;
      break;
    case kPgUp:
      vk = VTERM_KEY_PAGEUP;
      break;
    case kPgDn:
      vk = VTERM_KEY_PAGEDOWN;
      break;
  }
  vterm_keyboard_key(vt_, vk, VTermModifier(mod));
}

void Screen::function_key(int n, int mod) {
  vterm_keyboard_key(vt_, VTermKey(VTERM_KEY_FUNCTION(n)), VTermModifier(mod));
}

std::string Screen::key_bytes(int k, int mod) {
  std::string got;
  // The normal writer is set aside while the key is encoded, so it sees none of these bytes. It
  // must be put back before returning, because the temporary one refers to the local got.
  auto keep = std::move(out_);
  out_ = [&got](const std::string& s) { got += s; };
  key(k, mod);
  out_ = std::move(keep);
  return got;
}

std::string Screen::function_key_bytes(int n, int mod) {
  std::string got;
  auto keep = std::move(out_);
  out_ = [&got](const std::string& s) { got += s; };
  function_key(n, mod);
  out_ = std::move(keep);
  return got;
}

void Screen::unichar(uint32_t c, int mod) { vterm_keyboard_unichar(vt_, c, VTermModifier(mod)); }

}  // namespace callerkit
