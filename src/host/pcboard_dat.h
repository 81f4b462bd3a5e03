// PCBOARD.DAT: the host's configuration, one value per line, known only by
// its line number.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "io/hooks.h"
#include "io/output.h"
#include "host/records.h"
#include "support/short_str.h"

namespace host {

// pcb_config as before PCBOARD.DAT is read, every text's block freed.
void reset_pcboard_dat();

// What reading PCBOARD.DAT decides for the layers below; start-up hands it on.
struct DatFacts {
    io::ColorText default_color;  // lines 111;110, colour table entry 0
    bool strip_high_bit = false;  // PCBOARD.SYS graphics '7' (read before this file)
    io::HostConfig line;          // lines 52, 57, 71 and 89, kept by io alone
};

// Reads system_dir\PCBOARD.DAT into pcb_config; a missing file is fatal.
DatFacts load_pcboard_dat();

// The line readers, each taking the next line of the file being read.
Text text_line();  // first 254 characters
bool yes_no_line();
std::int16_t number_line();
void skip_lines(int n);  // '#' lines do not count

// The rules of the readers, on a line already read.
bool yes_no_value(std::string_view line);          // '-' or 'Y' first
std::int16_t number_value(std::string_view line);  // first 9 chars, leading blanks, else 0

}  // namespace host
