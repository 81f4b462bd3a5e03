#include "pc/ansi_console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/terminal_link.h"
#include "pc/video.h"

namespace pc {

namespace {

constexpr int max_params = 16;
constexpr int max_param_value = 9999;

struct Sgr {
    std::uint8_t fg = 7, bg = 0;
    bool bold = false, blink = false, reverse = false, hidden = false;
};

struct Driver {
    enum class State { text, escape, csi } state = State::text;
    int params[max_params] = {};
    int nparams = 0;
    bool have_digit = false;
    char private_mark = 0;  // '=' or '?' before the parameters
    bool overflow = false;  // too many parameters: the sequence is dropped
    Sgr sgr;
    std::uint8_t attr = 7;
    bool wrap = true;
    int saved_row = 0, saved_col = 0;
    std::string replies;
    unsigned bells = 0;
};

constinit Driver driver;

Driver& drv() { return driver; }

// ANSI colour numbers run black, red, green, yellow, blue, magenta, cyan,
// white; the PC's attribute bits run blue, green, red.
constexpr std::uint8_t ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void compute_attr(Driver& d)
{
    std::uint8_t f = d.sgr.fg, b = d.sgr.bg;
    if (d.sgr.reverse) std::swap(f, b);
    if (d.sgr.hidden) f = b;
    d.attr = static_cast<std::uint8_t>((d.sgr.blink ? 0x80 : 0) | (b << 4) | (d.sgr.bold ? 0x08 : 0) | f);
}

int param(const Driver& d, int i, int dflt)
{
    if (i >= d.nparams || d.params[i] == 0) return dflt;
    return d.params[i];
}

void clamp_cursor(int& row, int& col)
{
    row = std::clamp(row, 0, screen_rows - 1);
    col = std::clamp(col, 0, screen_cols - 1);
}

// The cursor may sit outside the screen when someone else put it there; the
// driver works from the nearest cell.
void get_cursor(int& row, int& col)
{
    video_get_cursor(row, col);
    clamp_cursor(row, col);
}

void line_feed(Driver& d, int& row)
{
    if (row >= screen_rows - 1) {
        video_scroll_up(1, 0, 0, screen_rows - 1, screen_cols - 1, d.attr);
        row = screen_rows - 1;
    } else {
        ++row;
    }
}

void put_glyph(Driver& d, std::uint8_t ch)
{
    int row, col;
    get_cursor(row, col);
    video_set_cursor(row, col);
    video_write_char(ch, d.attr, 1);
    if (col < screen_cols - 1) {
        ++col;
    } else if (d.wrap) {
        col = 0;
        line_feed(d, row);
    }
    video_set_cursor(row, col);
}

// --- One function per final byte. ---------------------------------------

void seq_cursor_up(Driver& d)
{
    int row, col;
    get_cursor(row, col);
    video_set_cursor(std::max(0, row - param(d, 0, 1)), col);
}

void seq_cursor_down(Driver& d)
{
    int row, col;
    get_cursor(row, col);
    video_set_cursor(std::min(screen_rows - 1, row + param(d, 0, 1)), col);
}

void seq_cursor_right(Driver& d)
{
    int row, col;
    get_cursor(row, col);
    video_set_cursor(row, std::min(screen_cols - 1, col + param(d, 0, 1)));
}

void seq_cursor_left(Driver& d)
{
    int row, col;
    get_cursor(row, col);
    video_set_cursor(row, std::max(0, col - param(d, 0, 1)));
}

void seq_position(Driver& d)
{
    int row = param(d, 0, 1) - 1, col = param(d, 1, 1) - 1;
    clamp_cursor(row, col);
    video_set_cursor(row, col);
}

void seq_erase_display(Driver& d)
{
    int row, col;
    get_cursor(row, col);
    switch (d.nparams ? d.params[0] : 0) {
    case 2:
        video_scroll_up(0, 0, 0, screen_rows - 1, screen_cols - 1, d.attr);
        video_set_cursor(0, 0);
        break;
    case 0:  // cursor to end of screen (caller terminals; ANSI.SYS knows only 2J)
        video_scroll_up(0, row, col, row, screen_cols - 1, d.attr);
        if (row + 1 < screen_rows) video_scroll_up(0, row + 1, 0, screen_rows - 1, screen_cols - 1, d.attr);
        break;
    case 1:
        if (row > 0) video_scroll_up(0, 0, 0, row - 1, screen_cols - 1, d.attr);
        video_scroll_up(0, row, 0, row, col, d.attr);
        break;
    default: break;
    }
}

void seq_erase_line(Driver& d)
{
    int row, col;
    get_cursor(row, col);
    switch (d.nparams ? d.params[0] : 0) {
    case 0: video_scroll_up(0, row, col, row, screen_cols - 1, d.attr); break;
    case 1: video_scroll_up(0, row, 0, row, col, d.attr); break;
    case 2: video_scroll_up(0, row, 0, row, screen_cols - 1, d.attr); break;
    default: break;
    }
}

void graphics_param(Sgr& g, int p)
{
    if (p >= 30 && p <= 37) {
        g.fg = ansi_to_pc[p - 30];
        return;
    }
    if (p >= 40 && p <= 47) {
        g.bg = ansi_to_pc[p - 40];
        return;
    }
    switch (p) {
    case 0: g = Sgr{}; break;
    case 1: g.bold = true; break;
    case 5:
    case 6: g.blink = true; break;
    case 7: g.reverse = true; break;
    case 8: g.hidden = true; break;
    case 22: g.bold = false; break;
    case 25: g.blink = false; break;
    case 27: g.reverse = false; break;
    case 28: g.hidden = false; break;
    case 39: g.fg = 7; break;
    case 49: g.bg = 0; break;
    default: break;  // underline on a colour screen, fonts: nothing changes
    }
}

void seq_graphics(Driver& d)
{
    if (d.nparams == 0) graphics_param(d.sgr, 0);
    for (int i = 0; i < d.nparams; ++i) graphics_param(d.sgr, d.params[i]);
    compute_attr(d);
}

void seq_save_cursor(Driver& d) { video_get_cursor(d.saved_row, d.saved_col); }

void seq_restore_cursor(Driver& d)
{
    int row = d.saved_row, col = d.saved_col;
    clamp_cursor(row, col);
    video_set_cursor(row, col);
}

void seq_device_status(Driver& d)
{
    if (d.nparams != 1 || d.params[0] != 6) return;
    int row, col;
    get_cursor(row, col);
    d.replies += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "R";
}

void set_mode(Driver& d, bool on)
{
    // Only line wrap (mode 7) changes how text lands; video modes are fixed at 80x25.
    for (int i = 0; i < d.nparams; ++i)
        if (d.params[i] == 7) d.wrap = on;
}
void seq_set_mode(Driver& d) { set_mode(d, true); }
void seq_reset_mode(Driver& d) { set_mode(d, false); }

using SeqFn = void (*)(Driver&);

constexpr std::array<SeqFn, 128> make_table()
{
    std::array<SeqFn, 128> t{};
    t['A'] = seq_cursor_up;
    t['B'] = seq_cursor_down;
    t['C'] = seq_cursor_right;
    t['D'] = seq_cursor_left;
    t['H'] = seq_position;
    t['f'] = seq_position;
    t['J'] = seq_erase_display;
    t['K'] = seq_erase_line;
    t['m'] = seq_graphics;
    t['s'] = seq_save_cursor;
    t['u'] = seq_restore_cursor;
    t['n'] = seq_device_status;
    t['h'] = seq_set_mode;
    t['l'] = seq_reset_mode;
    return t;
}
constexpr std::array<SeqFn, 128> sequence_table = make_table();

void control_or_glyph(Driver& d, std::uint8_t b)
{
    int row, col;
    switch (b) {
    case 7:
        ++d.bells;
        terminal_link.bell();
        return;
    case 8:
        get_cursor(row, col);
        if (col > 0) video_set_cursor(row, col - 1);
        return;
    case 9:
        // The console expands a tab to blanks up to the next multiple of 8.
        do put_glyph(d, ' ');
        while (video_cursor_col() % 8 != 0);
        return;
    case 10:
        get_cursor(row, col);
        line_feed(d, row);
        video_set_cursor(row, col);
        return;
    case 13:
        get_cursor(row, col);
        video_set_cursor(row, 0);
        return;
    default: put_glyph(d, b);
    }
}

void start_csi(Driver& d)
{
    d.state = Driver::State::csi;
    d.nparams = 0;
    d.have_digit = false;
    d.private_mark = 0;
    d.overflow = false;
    std::fill(std::begin(d.params), std::end(d.params), 0);
}

// A digit or ';' of a control sequence's parameters taken into `d`; false
// for any other byte.
inline bool csi_param_byte(Driver& d, std::uint8_t b)
{
    if (b >= '0' && b <= '9') {
        if (d.nparams == 0) d.nparams = 1;
        int& v = d.params[d.nparams - 1];
        v = std::min(v * 10 + (b - '0'), max_param_value);
        d.have_digit = true;
        return true;
    }
    if (b == ';') {
        if (d.nparams == 0) d.nparams = 1;
        if (d.nparams < max_params) ++d.nparams;
        else d.overflow = true;
        return true;
    }
    return false;
}

void feed(Driver& d, std::uint8_t b)
{
    switch (d.state) {
    case Driver::State::text:
        if (b == 27) d.state = Driver::State::escape;
        else control_or_glyph(d, b);
        return;
    case Driver::State::escape:
        if (b == '[') start_csi(d);
        else if (b == 27) d.state = Driver::State::escape;
        else d.state = Driver::State::text;  // ESC and one byte: swallowed
        return;
    case Driver::State::csi:
        if (csi_param_byte(d, b)) return;
        if ((b == '=' || b == '?') && d.nparams == 0 && !d.private_mark) {
            d.private_mark = static_cast<char>(b);
        } else if (b >= 0x40 && b <= 0x7E) {
            d.state = Driver::State::text;
            SeqFn fn = sequence_table[b];
            bool mode_seq = b == 'h' || b == 'l';
            if (fn && !d.overflow && (!d.private_mark || mode_seq)) fn(d);
        } else if (b == 27) {
            d.state = Driver::State::escape;  // a new sequence starts; the broken one is dropped
        } else if (b == 13 || b == 10 || b == 8 || b == 7) {
            control_or_glyph(d, b);  // controls still act inside a sequence
        } else if (b >= 0x20 && b < 0x40) {
            // Intermediate bytes: part of a sequence we do not know; keep swallowing.
        } else {
            d.state = Driver::State::text;  // garbage ends the sequence, unshown
        }
        return;
    }
}

// Bytes that are shown as glyphs in text state: all but BEL, BS, TAB, LF,
// CR and ESC.
constexpr std::array<bool, 256> make_plain()
{
    std::array<bool, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = i != 7 && i != 8 && i != 9 && i != 10 && i != 13 && i != 27;
    return t;
}
constexpr std::array<bool, 256> plain = make_plain();

#if defined(__SSE2__)
// Bit i set: byte i of the 16 at p is below 32.
unsigned low_bytes(const std::uint8_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), v);
    return ~static_cast<unsigned>(_mm_movemask_epi8(high)) & 0xFFFF;
}

// The first of the marked bytes at base that ends a run of glyphs, or nullptr.
const std::uint8_t* first_stop(const std::uint8_t* base, unsigned low)
{
    for (; low != 0; low &= low - 1) {
        const std::uint8_t* c = base + std::countr_zero(low);
        if (!plain[*c]) return c;
    }
    return nullptr;
}
#endif

// End of the run of glyphs from p on, within the write [begin, end). Bytes
// from 32 up are glyphs throughout, so blocks of them pass whole.
const std::uint8_t* plain_end(const std::uint8_t* begin, const std::uint8_t* p, const std::uint8_t* end)
{
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16)
        if (const auto* c = first_stop(p, low_bytes(p))) return c;
    if (p < end && end - begin >= 16) {
        // The last 16 bytes of the write, those before p left out.
        const std::uint8_t* base = end - 16;
        const auto* c = first_stop(base, low_bytes(base) & (0xFFFFu << (p - base)));
        return c ? c : end;
    }
#else
    (void)begin;
#endif
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    for (std::uint64_t w; end - p >= 8; p += 8) {
        std::memcpy(&w, p, sizeof w);
        if (((w - ones * 0x20) & ~w & ones * 0x80) != 0) break;  // a byte below 32
    }
    while (p < end && plain[*p]) ++p;
    return p;
}

// The parameter bytes of a control sequence, as feed takes them one by one;
// stops at the first other byte or the end.
const std::uint8_t* csi_params(Driver& d, const std::uint8_t* p, const std::uint8_t* end)
{
    while (p < end && csi_param_byte(d, *p)) ++p;
    return p;
}

// The bytes of a word as they lie in memory, first in the low byte.
inline std::uint32_t little_endian(std::uint32_t w)
{
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(w);
    return w;
}

// ESC[0;3nm or ESC[1;3nm: reset or bold, then a foreground. The attribute
// follows without the general sum (it always matches sgr).
inline void reset_or_bold_fg(Driver& d, bool bold, std::uint8_t fg)
{
    if (!bold) {
        d.sgr = Sgr{};
        d.sgr.fg = fg;
        d.attr = fg;
        return;
    }
    d.sgr.bold = true;
    d.sgr.fg = fg;
    if (d.sgr.reverse || d.sgr.hidden) compute_attr(d);
    else d.attr = static_cast<std::uint8_t>((d.attr & 0xF0) | 0x08 | fg);
}

// ESC [ with only digits and semicolons up to an m, the colour change a
// display is full of, handled as feed would handle it byte by byte. p is
// past the '['; gives the end of the sequence, or nullptr when it is
// anything else (or not complete here) and must go the general way.
const std::uint8_t* graphics_now(Driver& d, const std::uint8_t* p, const std::uint8_t* end)
{
    if (end - p >= 5 && p[4] == 'm') {
        // ESC[1;37m and its like, one digit, ';', two digits, tested as a word:
        // each byte 0x30..0x3F, the second ';', the others without a carry
        // out of their low nibble plus 6 (so 0..9).
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        w = little_endian(w);
        if ((w & 0xF0F0FFF0u) == 0x30303B30u && (((w & 0x0F0F000Fu) + 0x06060006u) & 0x10100010u) == 0) {
            // The sequence is complete here, so what feed leaves in the
            // parameters is never read again: only the colours change.
            const unsigned a = w & 0xF;
            const unsigned b = (w >> 16 & 0xF) * 10 + (w >> 24 & 0xF);
            d.state = Driver::State::text;
            if (a <= 1 && b - 30 < 8) {
                reset_or_bold_fg(d, a == 1, ansi_to_pc[b - 30]);
                return p + 5;
            }
            if (a == 0) d.sgr = Sgr{};
            else if (a == 1) d.sgr.bold = true;
            else graphics_param(d.sgr, static_cast<int>(a));
            if (b >= 30 && b <= 37) d.sgr.fg = ansi_to_pc[b - 30];
            else if (b >= 40 && b <= 47) d.sgr.bg = ansi_to_pc[b - 40];
            else graphics_param(d.sgr, static_cast<int>(b));
            compute_attr(d);
            return p + 5;
        }
    }
    int n = 0, v = 0;
    bool any = false, digit = false;
    for (; p < end; ++p) {
        const std::uint8_t b = *p;
        if (b >= '0' && b <= '9') {
            v = std::min(v * 10 + (b - '0'), max_param_value);
            any = digit = true;
        } else if (b == ';') {
            if (n == max_params - 1) return nullptr;  // too many: feed drops it
            d.params[n++] = v;
            v = 0;
            any = true;
        } else {
            break;
        }
    }
    if (p == end || *p != 'm') return nullptr;
    if (any) d.params[n++] = v;
    d.nparams = n;
    d.have_digit = digit;
    d.private_mark = 0;
    d.overflow = false;
    d.state = Driver::State::text;
    seq_graphics(d);
    return p + 1;
}

// As control_or_glyph does it, for the CR ending every line.
void carriage_return() { video_set_cursor(std::clamp(video_cursor_row(), 0, screen_rows - 1), 0); }

// In text state: runs of glyphs, colour changes and CRs as feed would take
// them, up to the end or the first byte that needs feed itself.
const std::uint8_t* text_state(Driver& d, const std::uint8_t* begin, const std::uint8_t* p,
                               const std::uint8_t* end)
{
    // Colour changes do not touch the screen: the runs between them land
    // through one writer.
    GlyphRow row;
    while (p < end) {
        std::uint8_t b = *p;
        if (plain[b]) {
            const auto* q = plain_end(begin, p + 1, end);
            const auto n = static_cast<std::size_t>(q - p);
            if (!row.put(p, n, d.attr)) {
                row.close();
                video_put_glyphs(p, n, d.attr, d.wrap);
                row.open();
            }
            p = q;
            if (p == end) break;
            b = *p;  // a stop: no glyph
        }
        if (b == 27 && end - p >= 8) {
            // The colour change of nearly every line, ESC [ 0|1 ; 3 0..7 m,
            // told by one compare of the eight bytes from the ESC on.
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
            if ((w & 0x00FFF8FFFFFEFFFFull) == 0x006D30333B305B1Bull) {
                reset_or_bold_fg(d, (w >> 16 & 1) != 0, ansi_to_pc[w >> 40 & 7]);
                p += 7;
                continue;
            }
        }
        if (b == 27 && end - p > 2 && p[1] == '[') {
            const auto* q = graphics_now(d, p + 2, end);
            if (!q) break;
            p = q;
        } else if (b == 13) {
            row.close();
            carriage_return();
            row.open();
            ++p;
        } else {
            break;
        }
    }
    row.close();
    return p;
}

// Out of line, so a one-byte write does not pay for the general loop.
[[gnu::noinline]] void write_bytes(Driver& d, std::string_view bytes)
{
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = begin + bytes.size();
    const auto* p = begin;
    while (p < end) {
        if (d.state == Driver::State::text) {
            p = text_state(d, begin, p, end);
            if (p == end) return;
        } else if (d.state == Driver::State::escape && *p == '[') {
            start_csi(d);
            p = csi_params(d, p + 1, end);
            continue;
        } else if (d.state == Driver::State::csi) {
            const auto* q = csi_params(d, p, end);
            if (q != p) {
                p = q;
                continue;
            }
        }
        feed(d, *p++);
    }
}

}  // namespace

void stdout_write(std::string_view bytes)
{
    Driver& d = drv();
    if (bytes.size() == 1 && d.state == Driver::State::text) {
        // One glyph or the CR of a line end, written a character at a time.
        const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
        if (plain[*b]) {
            video_put_glyphs(b, 1, d.attr, d.wrap);
            return;
        }
        if (*b == 13) {
            carriage_return();
            return;
        }
    }
    write_bytes(d, bytes);
}

void stdout_char(std::uint8_t ch) { feed(drv(), ch); }

std::uint8_t ansi_attr() { return drv().attr; }

void ansi_reset()
{
    Driver& d = drv();
    d = Driver{};
}

std::string ansi_take_replies()
{
    std::string r;
    r.swap(drv().replies);
    return r;
}

unsigned ansi_bell_count() { return drv().bells; }

}  // namespace pc
