// The drop files of today's boards (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF) as a
// second way in: the caller's file is read once and fills the same records
// the PCBoard readers fill (PcbSys, UserRec, PcbConfig), so the rest of the
// kit never asks which way the door started. Nothing is written back to a
// drop file, and no PCBoard file is made or opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"

namespace host {

enum class DropKind { door32, door_sys, dorinfo };

struct DropFileName {
    DropKind kind;
    std::string path;   // as the DOS layer takes it: a Linux path of any length
    int name_node = 0;  // DORINFOn.DEF: n (1 for DORINFO.DEF); 0 otherwise
};

// The drop file that SYSTEM_DIR names: the file itself (any case), or the one
// in that directory when it holds no PCBOARD.SYS (DOOR32.SYS first, then
// DOOR.SYS, then DORINFOn.DEF). None: the PCBoard way.
std::optional<DropFileName> find_drop_file(std::string_view system_dir);
// For a directory that holds no drop file and none of the PCBoard host's
// files either: the fatal line that names the files looked for. Else empty.
std::string no_drop_file_text(std::string_view dir);
// The kind a file name stands for, and the node of a DORINFOn.DEF.
std::optional<DropFileName> drop_file_kind(std::string_view path);

// How the caller's line is reached.
enum class DropLine {
    local,   // at the board's console: no line
    telnet,  // DOOR32 type 2: the socket in `handle`
    serial,  // DOOR32 type 1: a descriptor number or a device in `handle`
    com,     // DOOR.SYS, DORINFO: port `com` (TAV_COMn, else stdio)
};

// What a drop file says about the call, in the kit's terms.
struct DropCall {
    DropLine line = DropLine::local;
    std::string handle;   // DOOR32 line 2
    int com = 0;          // COMn
    long speed = 0;       // caller's speed, 0 unknown
    long port_speed = 0;  // DOOR.SYS DTE rate, 0 unknown
    int node = 1;
    bool node_given = true;  // false: the file has no node line (1 then)
    std::string real_name;
    std::string handle_name;  // alias; empty when the file has none
    int security = 0;
    long minutes_left = 0;
    char graphics = 'N';  // PCBOARD.SYS form: 'Y', 'N' or '7'
    int page_length = 23;
    std::string city, phone1, phone2, comment;
    std::string last_date;  // YYMMDD, empty unknown
    int times_on = 0, uploads = 0, downloads = 0;
    long kb_up = 0, kb_down = 0;
    int conference = 0;
    std::string sysop_name;
    std::string event_time;  // HH:MM, empty none
    // DOOR.SYS switches, as the board left them ('Y'/'N', 0 when not given).
    char display = 0, printer = 0, page_bell = 0, caller_alarm = 0, error_corrected = 0;
    unsigned user_record = 1;
};

// Reads the text of a drop file (CR LF or LF lines, loose values). Returns
// the call, or sets `error` to a line for the sysop when the file cannot
// give one (no caller name, an unknown comm type).
DropCall parse_drop_file(DropKind kind, std::string_view text, int name_node, std::string& error);

// What the drop file decides for the layers below host/, as the PCBoard
// loaders return it; start-up hands it on.
struct DropFacts {
    SysFacts sys;
    DatFacts dat;
};

// Reads the file and fills the kit's records; a file that cannot be read or
// gives no call ends through the fatal path. Sets run::drop_file_start.
DropFacts load_drop_file(const DropFileName& file);

// The node of a drop file without a node line: the number that ends the
// name of its directory ("/srv/bbs/node3/door32.sys" is node 3), else 1.
int node_from_path(std::string_view path);

// The name kept for the caller: the handle unless TAV_NAME=real or the file
// has none; `setting` is TAV_NAME's value.
std::string chosen_name(const DropCall& call, std::string_view setting);

// "DOOR32.SYS", "DOOR.SYS" or "DORINFOn.DEF", for messages.
std::string drop_file_label(const DropFileName& file);

}  // namespace host
