// Facts of the run that every layer may read: the command line, the names
// built from it, and how the caller is connected. Start-up sets them; they
// live at the bottom so that no layer has to reach up to start-up for them.
#pragma once

#include <cstdint>
#include <string>

#include "support/short_str.h"

namespace run {

inline ShortStr<50> config_file;  // first argument
inline ShortStr<50> system_dir;   // second argument; "C:\" is kept as "C:"
inline char run_mode = '-';       // first character of the third argument; '-' without one, 'K' for LOCAL
inline bool no_paging = false;    // third argument is two characters with 'G' second: no More prompt
inline bool local_start = false;  // last argument is exactly "LOCAL"
// SYSTEM_DIR named a drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF) or a
// directory holding one and no PCBOARD.SYS: no PCBoard file is read or written.
inline bool drop_file_start = false;
inline ShortStr<20> program_name;  // "Tavrin"
inline ShortStr<50> home_dir;      // current directory at start-up; the shell returns to it
// The same directory in full: a Linux path may be longer than home_dir holds,
// and the shell must come back to exactly where the door started.
inline std::string home_full;
inline const std::string& home_directory() { return home_full; }
inline ShortStr<50> comspec;           // COMSPEC, the sysop shell's command interpreter
inline ShortStr<50> pcboard_sys_path;  // system_dir joined with PCBOARD.SYS
inline ShortStr<50> door_bat_path;     // system_dir joined with $DOOR.BAT
inline std::int16_t exit_state = -99;  // -99 from start-up; -77 once the farewell has run
inline bool use_bios_serial = true;    // true unless the port-mode line asks for the UART driver
inline bool local_display = true;      // caller output is mirrored on the local screen
inline bool local_mode = true;         // no modem caller (connect speed "Local"); on from program start

// Every flag back to its value at program start.
inline void reset_run_flags()
{
    config_file.clear();
    system_dir.clear();
    run_mode = '-';
    no_paging = false;
    local_start = false;
    drop_file_start = false;
    program_name.clear();
    home_dir.clear();
    home_full.clear();
    comspec.clear();
    pcboard_sys_path.clear();
    door_bat_path.clear();
    exit_state = -99;
    use_bios_serial = true;
    local_display = true;
    local_mode = true;
}

}  // namespace run
