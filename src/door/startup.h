// Door start-up: the command line and environment become the kit's start-up
// state, then init_door reads the host's files (or fills in console defaults
// for a LOCAL run), opens the caller's line and puts up the status rows.
#pragma once

#include <cstdint>
#include <string>

#include "support/short_str.h"

namespace door {

// --- Kit start-up state, global for the run -------------------------------

extern ShortStr<50> config_file;   // first argument
extern ShortStr<50> system_dir;    // second argument; "C:\" is kept as "C:"
extern char run_mode;              // first character of the third argument; '-' without one, 'K' for LOCAL
extern bool no_paging;             // third argument is two characters with 'G' second: no More prompt
extern bool local_start;           // last argument is exactly "LOCAL"
// SYSTEM_DIR named a drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF) or a
// directory holding one and no PCBOARD.SYS: no PCBoard file is read or written.
extern bool drop_file_start;
extern ShortStr<20> program_name;  // "Tavrin"
extern ShortStr<50> home_dir;      // current directory at start-up; the shell returns to it
// The same directory in full: a Linux path may be longer than home_dir holds,
// and the shell must come back to exactly where the door started.
const std::string& home_directory();
extern ShortStr<50> comspec;       // COMSPEC, the sysop shell's command interpreter
extern ShortStr<50> pcboard_sys_path;  // system_dir joined with PCBOARD.SYS
extern ShortStr<50> door_bat_path;     // system_dir joined with $DOOR.BAT
extern std::int16_t exit_state;    // -99 from start-up; -77 once the farewell has run
extern bool use_bios_serial;       // true unless the port-mode line asks for the UART driver
extern bool local_display;         // caller output is mirrored on the local screen

// --- Start-up ---------------------------------------------------------------

// Runs after the local screen's start-up and before anything else: resets
// the host images and kit texts and takes in the arguments, file names and
// COMSPEC.
void door_environment_startup();
// Runs right after door_environment_startup: empties the serial rings and
// switches the debug echo off.
void kit_core_startup();

// Called once by the game before anything else. Checks the arguments (usage
// and a fatal error when fewer than two), reads PCBOARD.SYS, PCBOARD.DAT, the
// port-mode line and the USERS record (or the console defaults with LOCAL),
// opens the serial port, draws the status rows, builds the kit's file names,
// looks at TAVDEBUG and cuts the time limit for a coming event. Does not
// return when the arguments are wrong or a host file is missing.
void init_door();

// The console defaults of a LOCAL start (part of init_door).
void console_defaults();
// Reads the first line of the game's configuration file (remote starts only).
void read_port_mode();

}  // namespace door
