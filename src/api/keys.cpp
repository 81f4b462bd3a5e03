/*
 * Turns what the kit's key wait yields into the integers a door compares, and those integers into
 * printable names. Decoded escape sequences go through named_key and plain bytes through
 * key_to_door, which uses door_keys to read the converted character. Hot-key sets go through
 * door_keys too, so both sides of a match are in the same form. The only state kept between calls
 * is the rotating buffers in key_name.
 */
#include "api/keys.h"

#include <cstdint>
#include <string>

#include "io/input.h"
#include "tavrin/tavrin.h"

namespace api {

int named_key(io::NamedKey k)
{
    using io::NamedKey;
    switch (k) {
    case NamedKey::up: return TAV_KEY_UP;
    case NamedKey::down: return TAV_KEY_DOWN;
    case NamedKey::right: return TAV_KEY_RIGHT;
    case NamedKey::left: return TAV_KEY_LEFT;
    case NamedKey::home: return TAV_KEY_HOME;
    case NamedKey::end: return TAV_KEY_END;
    case NamedKey::insert: return TAV_KEY_INSERT;
    case NamedKey::del: return TAV_KEY_DELETE;
    case NamedKey::page_up: return TAV_KEY_PGUP;
    case NamedKey::page_down: return TAV_KEY_PGDN;
    case NamedKey::back_tab: return TAV_KEY_BACKTAB;
    case NamedKey::f1: return TAV_KEY_F1;
    case NamedKey::f2: return TAV_KEY_F2;
    case NamedKey::f3: return TAV_KEY_F3;
    case NamedKey::f4: return TAV_KEY_F4;
    case NamedKey::f5: return TAV_KEY_F5;
    case NamedKey::f6: return TAV_KEY_F6;
    case NamedKey::f7: return TAV_KEY_F7;
    case NamedKey::f8: return TAV_KEY_F8;
    case NamedKey::f9: return TAV_KEY_F9;
    case NamedKey::f10: return TAV_KEY_F10;
    case NamedKey::f11: return TAV_KEY_F11;
    case NamedKey::f12: return TAV_KEY_F12;
    // Zero makes next_key go on waiting, so such a sequence never reaches the door.
    case NamedKey::none:
    case NamedKey::unknown: break;
    }
    return 0;
}

int key_to_door(unsigned char k, Encoding e)
{
    if (k < 128 || e == Encoding::cp437) return k;
    std::string u = from_kit(std::string(1, static_cast<char>(k)), e);
    std::vector<int> v = door_keys(u, e);
    // If the conversion gives nothing, the raw byte stands in.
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
        // The lead byte sets the length; a stray continuation byte counts as one key.
        int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text is taken byte by byte, so no read passes the
        // end.
        if (i + len > text.size()) len = 1;
        // The mask drops the length bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 233.
        int cp = len == 1 ? b : b & (0x7F >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Only a to z change, so accented letters match only in the same case.
int fold(int key) { return key >= 'a' && key <= 'z' ? key - 32 : key; }

const char* key_name(int key)
{
    // Indexed by distance from TAV_KEY_UP, so the order must follow the constants' values.
    static const char* const named[] = {"Up",     "Down",  "Right", "Left", "Home", "End", "Insert", "Delete",
                                        "PgUp",   "PgDn",  "F1",    "F2",   "F3",   "F4",  "F5",     "F6",
                                        "F7",     "F8",    "F9",    "F10",  "F11",  "F12", "Shift-Tab"};
    if (key >= TAV_KEY_UP && key <= TAV_KEY_BACKTAB) return named[key - TAV_KEY_UP];
    // Tested before the control range below, or 13 would come out as Ctrl-M.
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
        // Eight slots in turn: the ninth control name overwrites the first. Key 3 gives Ctrl-C.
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
