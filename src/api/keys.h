// Keys as the door sees them: characters in its encoding, and the escape
// sequences of callers' terminals as named keys (TAV_KEY_...).
#pragma once

#include <string_view>
#include <vector>

#include "api/text.h"
#include "io/key_sequence.h"

namespace api {

// A key sequence the kit's key wait decoded, as TAV_KEY_...; 0 for none
// the door can name.
int named_key(io::NamedKey k);

// A byte from the kit's key wait as the door's key.
int key_to_door(unsigned char k, Encoding e);
// The door's keys of a text (code points or bytes), in order.
std::vector<int> door_keys(std::string_view text, Encoding e);
// Letters folded to upper case, for hot keys.
int fold(int key);

const char* key_name(int key);

}  // namespace api
