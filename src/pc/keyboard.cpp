#include "pc/keyboard.h"

#include <curses.h>

#include "pc/slice.h"
#include "pc/terminal_link.h"

namespace pc {

namespace {

// The BIOS buffer holds 15 keys; a terminal paste may be longer, so this one
// is larger but still bounded (the oldest keys are kept, as the BIOS beeps
// and drops new ones).
constexpr std::size_t key_buffer_max = 256;

// A ring, constant-initialized: usable before main, and the look at it
// during output is a load and a compare.
struct KeyRing {
    KeyEvent slot[key_buffer_max];
    std::size_t head = 0;
    std::size_t count = 0;
};
constinit KeyRing ring{};

KeyEvent ext(std::uint8_t scan_code) { return KeyEvent{0, scan_code}; }

// PC scan codes of the letter keys, A to Z (Alt-letter gives 0 and these).
constexpr std::uint8_t letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// Function key n as the terminal numbers it (xterm: 13-24 shifted, 25-36
// with Ctrl, 49-60 with Alt) to the PC scan code.
std::optional<KeyEvent> function_key(int n)
{
    auto block = [](int k, std::uint8_t base, std::uint8_t f11) -> KeyEvent {
        return k <= 10 ? ext(static_cast<std::uint8_t>(base + k - 1))
                       : ext(static_cast<std::uint8_t>(f11 + (k - 11)));
    };
    if (n >= 1 && n <= 12) return block(n, scan::f1, scan::f11);
    if (n >= 13 && n <= 24) return block(n - 12, scan::shift_f1, 0x87);
    if (n >= 25 && n <= 36) return block(n - 24, scan::ctrl_f1, 0x89);
    if (n >= 49 && n <= 60) return block(n - 48, scan::alt_f1, 0x8B);
    return std::nullopt;
}

}  // namespace

void push_key(KeyEvent k)
{
    if (ring.count == key_buffer_max) return;
    ring.slot[(ring.head + ring.count) % key_buffer_max] = k;
    ++ring.count;
}
void push_char(std::uint8_t ch) { push_key(KeyEvent{ch, 0}); }
void push_scan(std::uint8_t scan_code) { push_key(ext(scan_code)); }
void clear_keys()
{
    ring.head = 0;
    ring.count = 0;
}

bool key_waiting()
{
    if (ring.count == 0) terminal_link.read_keys();
    return ring.count != 0;
}

std::optional<KeyEvent> poll_key()
{
    if (!key_waiting()) return std::nullopt;
    KeyEvent k = ring.slot[ring.head];
    ring.head = (ring.head + 1) % key_buffer_max;
    --ring.count;
    return k;
}

KeyEvent read_key()
{
    for (;;) {
        if (auto k = poll_key()) return *k;
        release_time_slice();
    }
}

std::optional<KeyEvent> translate_curses_key(int code)
{
    if (code >= 0 && code < 256) {
        // Terminals send DEL for the backspace key; the PC sends BS.
        if (code == 127) return KeyEvent{8, 0x0E};
        if (code == '\n') return KeyEvent{13, 0x1C};
        return KeyEvent{static_cast<std::uint8_t>(code), 0};
    }
    if (code >= KEY_F0 && code <= KEY_F0 + 63) return function_key(code - KEY_F0);
    switch (code) {
    case KEY_UP: return ext(scan::up);
    case KEY_DOWN: return ext(scan::down);
    case KEY_LEFT: return ext(scan::left);
    case KEY_RIGHT: return ext(scan::right);
    case KEY_HOME: return ext(scan::home);
    case KEY_END: return ext(scan::end);
    case KEY_PPAGE: return ext(scan::pgup);
    case KEY_NPAGE: return ext(scan::pgdn);
    case KEY_IC: return ext(scan::ins);
    case KEY_DC: return ext(scan::del);
    case KEY_BACKSPACE: return KeyEvent{8, 0x0E};
    case KEY_ENTER: return KeyEvent{13, 0x1C};
    case KEY_BTAB: return ext(0x0F);      // Shift-Tab
    case KEY_A1: return ext(scan::home);  // keypad corners
    case KEY_A3: return ext(scan::pgup);
    case KEY_C1: return ext(scan::end);
    case KEY_C3: return ext(scan::pgdn);
    case KEY_B2: return ext(0x4C);  // keypad 5
    default: return std::nullopt;
    }
}

std::optional<KeyEvent> translate_alt_key(int ch)
{
    if (ch >= 'a' && ch <= 'z') return ext(letter_scan[ch - 'a']);
    if (ch >= 'A' && ch <= 'Z') return ext(letter_scan[ch - 'A']);
    if (ch >= '1' && ch <= '9') return ext(static_cast<std::uint8_t>(0x78 + ch - '1'));
    if (ch == '0') return ext(0x81);
    if (ch == '-') return ext(0x82);
    if (ch == '=') return ext(0x83);
    return std::nullopt;
}

std::optional<KeyEvent> translate_escape_sequence(const char* seq, int len)
{
    if (len < 2) return std::nullopt;
    char intro = seq[0];
    char final = seq[len - 1];
    if (intro != '[' && intro != 'O') return std::nullopt;
    // Parameters: "n" or "n;m" (m is xterm's modifier: 2 shift, 3 alt, 5 ctrl).
    int p[2] = {0, 0};
    int np = 0;
    for (int i = 1; i < len - 1; ++i) {
        char c = seq[i];
        if (c >= '0' && c <= '9') {
            if (np == 0) np = 1;
            if (p[np - 1] < 1000) p[np - 1] = p[np - 1] * 10 + (c - '0');
        } else if (c == ';') {
            if (np == 0) np = 1;
            if (np == 2) return std::nullopt;
            ++np;
        } else {
            return std::nullopt;
        }
    }
    int mod = np == 2 ? p[1] : 1;
    auto modified_f = [&](int n) -> std::optional<KeyEvent> {
        switch (mod) {
        case 1: return function_key(n);
        case 2: return function_key(n + 12);
        case 5: return function_key(n + 24);
        case 3: return function_key(n + 48);
        default: return std::nullopt;
        }
    };
    switch (final) {
    case 'A': return ext(scan::up);
    case 'B': return ext(scan::down);
    case 'C': return ext(scan::right);
    case 'D': return ext(scan::left);
    case 'H': return ext(scan::home);
    case 'F': return ext(scan::end);
    case 'P': return modified_f(1);
    case 'Q': return modified_f(2);
    case 'R': return modified_f(3);
    case 'S': return modified_f(4);
    case '~':
        if (intro != '[') return std::nullopt;
        switch (p[0]) {
        case 1:
        case 7: return ext(scan::home);
        case 2: return ext(scan::ins);
        case 3: return ext(scan::del);
        case 4:
        case 8: return ext(scan::end);
        case 5: return ext(scan::pgup);
        case 6: return ext(scan::pgdn);
        // VT function keys: 11-15 F1-F5, 17-21 F6-F10, 23-24 F11-F12,
        // then 25-34 on the Linux console for the shifted ones.
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return modified_f(p[0] - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return modified_f(p[0] - 11);
        case 23:
        case 24: return modified_f(p[0] - 12);
        case 25:
        case 26: return function_key(p[0] - 25 + 13);
        case 28:
        case 29: return function_key(p[0] - 28 + 15);
        case 31:
        case 32:
        case 33:
        case 34: return function_key(p[0] - 31 + 17);
        default: return std::nullopt;
        }
    default: return std::nullopt;
    }
}

}  // namespace pc
