// The sysop's two status rows at the bottom of the local screen (rows 24 and
// 25), drawn through window_console in one of four views. Nothing here ever
// goes to the caller.
#pragma once

#include <cstdint>

#include "support/short_str.h"

namespace console {

// Views of show_status.
enum StatusView : std::uint8_t {
    view_normal = 0,
    view_help = 1,     // Home
    view_areas = 2,    // PgUp
    view_account = 3,  // PgDn
};

// What the caller is doing, shown in the normal view ('0' from start-up,
// '7' in chat). Changed only through set_activity.
extern char activity_code;
// Shown in the key-help view.
extern const ShortStr<8> kit_version;
// The highest conference number the areas view lists (reset to 0 when
// PCBOARD.DAT is read; the kit loads no conference list, so none is joined).
extern std::uint8_t highest_conference;

// The console's state as at start: activity '0', no conference listed.
void reset_console();

// Draws both status rows in `view`; the cursor comes back where it was (row
// at most 23), with the window ending at row 23 and the normal attribute.
void show_status(std::uint8_t view);
// Sets up the status rows once at start-up (after the serial port is open).
void status_start();
// Blanks the status rows (LOCAL runs, at exit); the window stays full.
void status_remove();
// Stores a new activity code and redraws (after an accounting step); an
// equal code changes nothing.
void set_activity(char code);
// Moves the local cursor to column `col` of its row, writing blanks when it
// is to the left, stepping back when it is to the right.
void pad_to_column(int col);

}  // namespace console
