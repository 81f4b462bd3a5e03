// Keyboard input: `get_key` merges type-ahead, the sysop's input file, the
// local keyboard and the caller's line, and keeps the time limit, carrier and
// inactivity watch while it waits. `input_line` is the line editor on top.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/key_sequence.h"
#include "io/visit.h"
#include "support/short_str.h"

namespace io {

// Reserved key values.
inline constexpr std::uint8_t key_no_more = 227;  // carrier lost, visit ending, timed out
inline constexpr std::uint8_t key_none = 255;     // nothing to deliver (a sysop key was handled)

// A key sequence from the caller's terminal that the door has no use for
// (Up, Home, F1, ...) reaches get_key's callers as this one key (SUB): the
// line editor refuses it once, chat drops it, "Press any key" takes it.
// Delete reads as 127 and Left as 8: both erase, the editor having no
// cursor to move.
inline constexpr std::uint8_t key_unused = 26;
// Each next byte of a key sequence must follow within this (real time); an
// ESC with nothing after it within the wait is the Esc key.
inline constexpr int key_sequence_wait_ms = 100;
// The named key behind the last key get_key gave; none for a plain byte.
extern NamedKey last_key_name;

// Who typed the last key: false for the local keyboard or the input file.
extern bool last_key_remote;
// Keys come from the sysop's input file while set (open_input_file and
// close_input_file, and the file's end, set it).
extern const bool& input_from_file;
// While set, get_key takes no key from the caller's line (the sysop answers
// a prompt alone, e.g. the input-file name), nor from the input file.
// Type-ahead and local keys pass. Set for a scope by `LocalKeysOnly`.
extern const bool& local_keys_only;
class LocalKeysOnly {
public:
    LocalKeysOnly();
    ~LocalKeysOnly();
    LocalKeysOnly(const LocalKeysOnly&) = delete;
    LocalKeysOnly& operator=(const LocalKeysOnly&) = delete;

private:
    bool was_;
};
// The sysop's keys ahead of all input, in place of what waited (a
// function-key macro; the Enter that ends the prompt the shell interrupted).
void replace_type_ahead(std::string_view keys);
// Minutes-left value of the last automatic-disconnect warning (99 at start).
extern std::int16_t last_warning;
// Keys that do not end a hot-key line at once.
extern ShortStr<80> hotkey_set;
extern const ShortStr<80> default_hotkey_set;

// The key wait's and line editor's state as at start (part of reset_io).
void reset_input();

// Waits for the next key; 227 when no more input can come, 255 when a sysop
// key was handled instead.
std::uint8_t get_key();
// Empties the line and edits it until Enter; at most max characters.
// A line of the single character 227 means the input ended.
template <std::size_t N>
void input_line(ShortStr<N>& line, int max);
// After an answer: "Warning: Automatic disconnect in (n) minute(s)!" once
// for each new minute under five (run mode - only).
void disconnect_warning();
// Keyboard timeout: message, log line, `visit_ending`.
void inactivity_expired();
// An interrupted prompt ends and is asked again.
void redo_prompt();
// Sets c to 0 when the host refuses the character.
void filter_key(std::uint8_t& c);
void reset_hotkey_set();

// The sysop's input file (Alt-I): keys come from it, one byte at a time,
// until it ends. open gives whether the file could be opened.
bool open_input_file(std::string_view name);
void close_input_file();

// Line editor on a 255-character text; the template above forwards here.
void input_line_text(Text& line, int max);

template <std::size_t N>
void input_line(ShortStr<N>& line, int max)
{
    Text t;
    input_line_text(t, max > static_cast<int>(N) ? static_cast<int>(N) : max);
    line = t;
}

}  // namespace io
