// PCBOARD.SYS: the host's 128-byte door information file, kept as one image
// for the whole run and handed back byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/records.h"
#include "support/short_str.h"

namespace host {

extern ShortStr<8> connect_text;  // connect_speed without trailing blanks
extern ShortStr<20> first_name;

void reset_pcboard_sys();

// What the image says about the caller's line; start-up hands it to the
// run flags and the output layer.
struct SysFacts {
    bool local_mode = true;  // connect speed "Local": no modem caller
    bool graphics = false;   // graphics 'Y': the caller takes ANSI codes
    ShortStr<4> language;    // display-file extension
};

// Reads pcboard_sys_path; a missing file is fatal, a file naming no caller
// ends the program with exit code 0 after deleting $DOOR.BAT (run modes -, N, R).
SysFacts load_pcboard_sys();
// Writes the 128 bytes back (the caller stays online).
void save_pcboard_sys();
// Blanks bytes 9..127 (the caller is logged off), then saves.
void clear_and_save_pcboard_sys();

// The field's bytes with trailing characters at or below the space removed.
Text fixed_text(const char* field, std::size_t width);
template <std::size_t W>
Text fixed_text(const char (&field)[W])
{
    return fixed_text(field, W);
}
// Fills the field with spaces and copies the start of `text` into it.
void set_fixed_text(char* field, std::size_t width, std::string_view text);
template <std::size_t W>
void set_fixed_text(char (&field)[W], std::string_view text)
{
    set_fixed_text(field, W, text);
}

// The record-rejection test of the loader, for the loader and its tests:
// true when the image describes no logged-in caller.
bool no_caller(const PcbSys& sys);

}  // namespace host
