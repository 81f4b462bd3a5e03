// The BIOS keyboard service (int 16h): key events as the BIOS gives them, a
// character byte, or 0 and a scan code for function, cursor and Alt keys.
// Keys come from the sysop terminal, or are pushed in by tests.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

struct KeyEvent {
    std::uint8_t ch = 0;    // 0 for an extended key
    std::uint8_t scan = 0;  // scan code (for extended keys; may be 0 for ordinary ones)
    bool operator==(const KeyEvent&) const = default;
};

// PC scan codes of the extended keys.
namespace scan {
constexpr std::uint8_t f1 = 0x3B;  // F1..F10: 3Bh..44h
constexpr std::uint8_t f10 = 0x44;
constexpr std::uint8_t f11 = 0x85, f12 = 0x86;
constexpr std::uint8_t shift_f1 = 0x54;  // Shift-F1..F10: 54h..5Dh
constexpr std::uint8_t ctrl_f1 = 0x5E;   // Ctrl-F1..F10: 5Eh..67h
constexpr std::uint8_t alt_f1 = 0x68;    // Alt-F1..F10: 68h..71h
constexpr std::uint8_t home = 0x47, up = 0x48, pgup = 0x49, left = 0x4B, right = 0x4D;
constexpr std::uint8_t end = 0x4F, down = 0x50, pgdn = 0x51, ins = 0x52, del = 0x53;
}  // namespace scan

// AH=01h: a key is waiting (nothing removed). Looks at the terminal without blocking.
bool key_waiting();
// AH=00h: the next key; waits, giving up time slices, until one comes.
KeyEvent read_key();
// The next key if one is waiting.
std::optional<KeyEvent> poll_key();

// Tests and the terminal reader put keys here, oldest first (the BIOS buffer).
void push_key(KeyEvent k);
void push_char(std::uint8_t ch);
void push_scan(std::uint8_t scan_code);
void clear_keys();

// Key translation. ncurses key codes (KEY_F(n), KEY_UP, ...) and plain bytes
// to key events; nullopt for codes with no PC key.
std::optional<KeyEvent> translate_curses_key(int code);
// ESC followed by `ch` (the terminal's meta prefix) as an Alt key: letters and
// digits give their PC scan code (Alt-X 2Dh), anything else nullopt.
std::optional<KeyEvent> translate_alt_key(int ch);
// A CSI or SS3 sequence the terminal description did not know (after ESC,
// e.g. "[A", "OP", "[21~", "[1;2R"): the PC key, or nullopt.
std::optional<KeyEvent> translate_escape_sequence(const char* seq, int len);

}  // namespace pc
