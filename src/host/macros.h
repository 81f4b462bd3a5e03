// Host display macros ($FIRST$, $TIME$ ...) and the kit's file names behind them.
#pragma once

#include "support/short_str.h"

namespace host {

extern ShortStr<50> scratch_name;  // scratch_number + archive_ext, e.g. 0.ZIP
extern ShortStr<50> mail_name;     // same text
extern ShortStr<50> result_path;   // \$DOOR.RES

// Builds the names above and debug_file_name; after the host files are read.
void build_door_names();
// Replaces the thirteen macros in the line, each up to ten times.
void expand_macros(Text& line);

}  // namespace host
