#include "io/key_sequence.h"

namespace io {

namespace {

// The first number of the parameters (0 when there is none).
int first_param(std::string_view params)
{
    int n = 0;
    for (char c : params) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > 999) break;
    }
    return n;
}

// The VT220 editing and function keys: ESC [ n ~. rxvt ends the shifted and
// controlled forms with $ and ^ instead, and @ for both.
NamedKey tilde_key(int n)
{
    switch (n) {
    case 1:
    case 7: return NamedKey::home;
    case 2: return NamedKey::insert;
    case 3: return NamedKey::del;
    case 4:
    case 8: return NamedKey::end;
    case 5: return NamedKey::page_up;
    case 6: return NamedKey::page_down;
    case 11: return NamedKey::f1;
    case 12: return NamedKey::f2;
    case 13: return NamedKey::f3;
    case 14: return NamedKey::f4;
    case 15: return NamedKey::f5;
    case 17: return NamedKey::f6;
    case 18: return NamedKey::f7;
    case 19: return NamedKey::f8;
    case 20: return NamedKey::f9;
    case 21: return NamedKey::f10;
    case 23: return NamedKey::f11;
    case 24: return NamedKey::f12;
    default: return NamedKey::unknown;
    }
}

// A final byte that names the key by itself (modifier parameters such as
// "1;5" change nothing: Ctrl-Up is Up to this door).
NamedKey letter_key(char f, bool ss3)
{
    switch (f) {
    case 'A': return NamedKey::up;
    case 'B': return NamedKey::down;
    case 'C': return NamedKey::right;
    case 'D': return NamedKey::left;
    case 'H': return NamedKey::home;
    case 'F': return NamedKey::end;
    case 'P': return NamedKey::f1;
    case 'Q': return NamedKey::f2;
    case 'R': return NamedKey::f3;
    case 'S': return NamedKey::f4;
    case 'Z': return ss3 ? NamedKey::unknown : NamedKey::back_tab;
    default: return NamedKey::unknown;
    }
}

bool is_param(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

KeyMatch done(std::size_t length, NamedKey key) { return {SeqState::complete, length, key}; }

}  // namespace

KeyMatch match_key_sequence(std::string_view bytes)
{
    if (bytes.empty() || bytes[0] != '\x1b') return {};
    if (bytes.size() == 1) return {SeqState::partial, 0, NamedKey::none};
    bool ss3 = bytes[1] == 'O';
    if (bytes[1] != '[' && !ss3) return {};

    std::size_t i = 2;
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    if (!ss3 && bytes.size() > 2 && bytes[2] == '[') {
        if (bytes.size() == 3) return {SeqState::partial, 0, NamedKey::none};
        auto b = static_cast<unsigned char>(bytes[3]);
        if (!is_final(b)) return done(3, NamedKey::unknown);
        NamedKey k = b >= 'A' && b <= 'E' ? static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + (b - 'A'))
                                          : NamedKey::unknown;
        return done(4, k);
    }

    bool private_params = false;
    bool intermediates = false;
    for (; i < bytes.size(); ++i) {
        if (i >= key_sequence_max) return done(i, NamedKey::unknown);
        auto b = static_cast<unsigned char>(bytes[i]);
        std::string_view params = bytes.substr(2, i - 2);
        if (is_param(b) && !intermediates) {
            if (i == 2 && b >= '<') private_params = true;  // mouse and other reports
            continue;
        }
        // rxvt ends its shifted editing keys with $ (ESC [ 2 $).
        if (b == '$' && !ss3 && !params.empty() && !intermediates)
            return done(i + 1, private_params ? NamedKey::unknown : tilde_key(first_param(params)));
        if (is_intermediate(b)) {
            intermediates = true;
            continue;
        }
        if (!is_final(b)) return done(i, NamedKey::unknown);  // broken off: what came is one key
        if (private_params || intermediates) return done(i + 1, NamedKey::unknown);
        if (b == '~' || b == '^' || b == '@') {
            if (ss3) return done(i + 1, NamedKey::unknown);
            return done(i + 1, tilde_key(first_param(params)));
        }
        // ESC [ 1 ; m R is Shift-F3 as ESC [ row ; col R is a position report.
        if (!ss3 && b >= 'P' && b <= 'S' && first_param(params) > 1) return done(i + 1, NamedKey::unknown);
        return done(i + 1, letter_key(static_cast<char>(b), ss3));
    }
    return {SeqState::partial, 0, NamedKey::none};
}

const char* key_name(NamedKey k)
{
    static const char* const names[] = {
        "",   "up", "down", "right", "left", "home", "end", "insert", "delete", "page-up", "page-down",
        "back-tab", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12", "unknown"};
    auto i = static_cast<std::size_t>(k);
    return i < sizeof names / sizeof names[0] ? names[i] : "unknown";
}

}  // namespace io
