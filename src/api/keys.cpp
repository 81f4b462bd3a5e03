#include "api/keys.h"

#include <cstdint>
#include <string>

#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"
#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "support/utils.h"
#include "tavrin/tavrin.h"

namespace api {

namespace {

// How long the rest of a sequence may take to arrive: a terminal sends it
// in one piece, a slow line in a few.
constexpr int sequence_gap_ms = 150;

bool key_pending()
{
    if (!io::type_ahead.empty() || screen::local_key_waiting()) return true;
    return !run::local_mode && io::com_char_ready();
}

bool wait_key(int ms)
{
    for (int waited = 0; !key_pending(); waited += 10) {
        if (waited >= ms || io::visit_ending) return false;
        support::delay_ms(10);
    }
    return true;
}

int tilde_key(int n)
{
    switch (n) {
    case 1: case 7: return TAV_KEY_HOME;
    case 2: return TAV_KEY_INSERT;
    case 3: return TAV_KEY_DELETE;
    case 4: case 8: return TAV_KEY_END;
    case 5: return TAV_KEY_PGUP;
    case 6: return TAV_KEY_PGDN;
    case 11: case 12: case 13: case 14: case 15: return TAV_KEY_F1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return TAV_KEY_F6 + (n - 17);
    case 23: return TAV_KEY_F11;
    case 24: return TAV_KEY_F12;
    default: return 0;
    }
}

int letter_key(char c)
{
    switch (c) {
    case 'A': return TAV_KEY_UP;
    case 'B': return TAV_KEY_DOWN;
    case 'C': return TAV_KEY_RIGHT;
    case 'D': return TAV_KEY_LEFT;
    case 'H': return TAV_KEY_HOME;
    case 'F': case 'K': return TAV_KEY_END;
    case 'P': return TAV_KEY_F1;
    case 'Q': return TAV_KEY_F2;
    case 'R': return TAV_KEY_F3;
    case 'S': return TAV_KEY_F4;
    default: return 0;
    }
}

}  // namespace

EscapeRead decode_escape(std::string_view t)
{
    EscapeRead r;
    auto done = [&](int k) {
        r.state = k ? EscapeRead::key : EscapeRead::unknown;
        r.key_value = k;
        return r;
    };
    if (t.empty()) return r;
    if (t[0] == 'O') {  // SS3: application cursor keys and F1-F4
        if (t.size() < 2) return r;
        return done(letter_key(t[1]));
    }
    if (t[0] != '[') return done(0);
    if (t.size() < 2) return r;
    if (t[1] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        if (t.size() < 3) return r;
        return done(t[2] >= 'A' && t[2] <= 'E' ? TAV_KEY_F1 + (t[2] - 'A') : 0);
    }
    // CSI: parameters (digits and ';'), then the final byte.
    std::size_t i = 1;
    while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == ';')) ++i;
    if (i == t.size()) return i > 8 ? done(0) : r;
    char final_byte = t[i];
    std::string params(t.substr(1, i - 1));
    int first = 0;
    for (char c : params) {
        if (c == ';') break;
        first = first * 10 + (c - '0');
        if (first > 99) return done(0);
    }
    if (final_byte == '~') return done(tilde_key(first));
    // ESC [ 1 ; 5 A and the like: a modifier on an arrow is the arrow.
    return done(letter_key(final_byte));
}

int read_escape_tail()
{
    std::string tail;
    for (;;) {
        if (!wait_key(sequence_gap_ms)) return tail.empty() ? 27 : -1;
        std::uint8_t b = io::get_key();
        if (io::visit_ending) return -1;
        if (b == io::key_none) continue;
        if (tail.empty() && b != '[' && b != 'O') {
            // ESC, then a key of its own: both are the caller's.
            io::add_type_ahead(static_cast<char>(b));
            return 27;
        }
        tail += static_cast<char>(b);
        EscapeRead r = decode_escape(tail);
        if (r.state == EscapeRead::key) return r.key_value;
        if (r.state == EscapeRead::unknown) return -1;
    }
}

int key_to_door(unsigned char k, Encoding e)
{
    if (k < 128 || e == Encoding::cp437) return k;
    std::string u = from_kit(std::string(1, static_cast<char>(k)), e);
    std::vector<int> v = door_keys(u, e);
    return v.empty() ? k : v[0];
}

std::vector<int> door_keys(std::string_view text, Encoding e)
{
    std::vector<int> out;
    if (e == Encoding::cp437) {
        for (char c : text) out.push_back(static_cast<unsigned char>(c));
        return out;
    }
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (i + len > text.size()) len = 1;
        int cp = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

int fold(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

const char* key_name(int key)
{
    static const char* const named[] = {"Up",     "Down",  "Right", "Left", "Home", "End", "Insert", "Delete",
                                        "PgUp",   "PgDn",  "F1",    "F2",   "F3",   "F4",  "F5",     "F6",
                                        "F7",     "F8",    "F9",    "F10",  "F11",  "F12"};
    if (key >= TAV_KEY_UP && key <= TAV_KEY_F12) return named[key - TAV_KEY_UP];
    switch (key) {
    case 8: return "Backspace";
    case 9: return "Tab";
    case 13: return "Enter";
    case 27: return "Esc";
    case 32: return "Space";
    case 127: return "Delete";
    default: break;
    }
    if (key <= 0 || key > 0x10FFFF) return "";
    if (key < 32) {
        static char ctrl[8][32];
        static int next = 0;
        char* s = ctrl[next++ & 7];
        s[0] = 'C', s[1] = 't', s[2] = 'r', s[3] = 'l', s[4] = '-';
        s[5] = static_cast<char>('@' + key);
        s[6] = '\0';
        return s;
    }
    // A character names itself, as UTF-8; a few kept so a caller may hold
    // the pointer while asking for others.
    static std::string ring[8];
    static int next = 0;
    std::string& s = ring[next++ & 7];
    s = encode_char(key, Encoding::utf8);
    return s.c_str();
}

}  // namespace api
