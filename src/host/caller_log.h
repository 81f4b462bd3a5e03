// The host's caller log, the printer copy, the debug echo file, and the file
// copy and move used to hand files to the host.
#pragma once

#include <string_view>

#include "support/short_str.h"

namespace host {

extern ShortStr<50> debug_file_name;  // DEBUG[node].OUT in the current directory

// Appends a 62-column line (CR LF) to the caller log; printed when the host's
// printer flag is on.
void log_line(std::string_view text);
// Shows the text in white (when show) and logs it indented by six spaces.
void log_message(std::string_view text, bool show);
// Prints to LPTn with escape sequences removed.
void print_text(std::string_view text);

// Opens an existing debug file for appending; a missing one is not created
// and the echo stays off.
void open_debug_echo();
void close_debug_echo();
// The sysop's keys for the two echoes; io counts each switching.
void switch_printer_echo();
void switch_debug_echo();
// Writes caller output to the debug file while debug_echo is on (used by disp).
void debug_write(std::string_view text);
// The same with CR LF after the text (start-up's header line).
void debug_write_line(std::string_view text);
// Writes what the echo's buffer holds to the file now (the key wait does, so
// the file is whole up to the prompt the caller sits at).
void debug_write_out();

// Copies the file; true when the destination received all of it. A full disk
// deletes the partial copy and tells the caller.
bool copy_file(std::string_view source, std::string_view dest);
// Rename, else copy and delete the source; a rename touches the date.
void move_file(std::string_view source, std::string_view dest);

// Escape sequences removed, as the printer gets the text.
Text strip_escapes(std::string_view text);

}  // namespace host
