// The one way out for failures the door cannot survive: console, caller,
// caller log and $door.err, a 15-second pause, exit code 99. The host's files
// are not written back on this path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/dos.h"
#include "support/short_str.h"

namespace host {

// Follows the program's name in the fatal header: "3.0 of 06-02-89"; a door
// on the kit's library names the library's version instead.
extern const char* kit_version_date;

[[noreturn]] void fatal_error(std::string_view text);
// Two bells on the console, then fatal_error of "Error: " + text.
[[noreturn]] void error_exit(std::string_view text);
// error_exit of "Can't open: " + last_file_name, and what the name is when
// it is no file (not_a_file_note).
[[noreturn]] void cant_open();
// " (a FIFO, not a file)" when the latest open refused a name for being no
// regular file, " (a link to nothing)" for a dangling link; else empty.
std::string not_a_file_note();
// 15 seconds, or until a local key is waiting (left unread).
void fatal_pause();

// Exit handler: reports a run-time failure through fatal_error.
void runtime_error_trap();
// Puts runtime_error_trap at the head of pc::exit_proc, keeping the previous one.
void install_runtime_error_trap();
// Ctrl-C / Ctrl-Break at the console: ignored.
void break_handler();

// The line naming the file operation a run-time error came from ("File:
// creating C:\PCB\BLT99 (dir not found)"), empty when it came from none.
std::string runtime_error_detail(unsigned code, const pc::DosFailure& failure);

// "Runtime error: 200 PC=001F:00A5" for a code and a code place.
Text runtime_error_text(unsigned code, std::uint32_t where);

}  // namespace host
