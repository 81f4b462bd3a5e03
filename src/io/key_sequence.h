// The caller's key sequences: what a terminal sends for Delete, the arrows,
// Home, the F-keys and the like. Each is ESC, then "[" or "O", parameters and
// a final byte, sent together; the door takes it as one key, never as text.
//
// This is only the decoder; `get_key` (input.h) gathers the bytes from the
// line and gives the key. A door that wants the names reads
// `io::last_key_name` after `get_key`, or feeds bytes here itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace io {

enum class NamedKey : std::uint8_t {
    none,  // a plain byte, no sequence
    up,
    down,
    right,
    left,
    home,
    end,
    insert,
    del,
    page_up,
    page_down,
    back_tab,  // Shift-Tab
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    unknown,  // a whole sequence that names no key above (or one cut off)
};

// What the bytes at the start of a buffer are.
enum class SeqState : std::uint8_t {
    not_sequence,  // the ESC is a key of its own (nothing after it is "[" or "O")
    partial,       // a sequence begun: more bytes must come
    complete,      // `length` bytes are one key
};

struct KeyMatch {
    SeqState state = SeqState::not_sequence;
    std::size_t length = 0;  // bytes of the sequence (complete only)
    NamedKey key = NamedKey::none;
};

// Longest sequence taken as one key; a longer one is cut there, as unknown.
inline constexpr std::size_t key_sequence_max = 24;

// Looks at bytes that begin with ESC. A byte that cannot continue a sequence
// ends it there: the bytes before it are one unknown key (complete), the
// byte itself is the caller's next key.
KeyMatch match_key_sequence(std::string_view bytes);

// A short lower-case name ("up", "f1", "delete"), "" for none.
const char* key_name(NamedKey k);

}  // namespace io
