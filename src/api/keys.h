// Keys as the door sees them: characters in its encoding, and the escape
// sequences of callers' terminals as named keys (TAV_KEY_...).
#pragma once

#include <string_view>
#include <vector>

#include "api/text.h"

namespace api {

// What the bytes after an ESC are so far.
struct EscapeRead {
    enum State { more, key, unknown } state = more;
    int key_value = 0;
};
// Decodes the bytes that followed an ESC (without the ESC itself).
EscapeRead decode_escape(std::string_view tail);

// Reads the rest of a sequence after an ESC from the kit's key wait: the
// named key, 27 for a lone ESC, or -1 for a sequence that names no key.
int read_escape_tail();

// A byte from the kit's key wait as the door's key.
int key_to_door(unsigned char k, Encoding e);
// The door's keys of a text (code points or bytes), in order.
std::vector<int> door_keys(std::string_view text, Encoding e);
// Letters folded to upper case, for hot keys.
int fold(int key);

const char* key_name(int key);

}  // namespace api
