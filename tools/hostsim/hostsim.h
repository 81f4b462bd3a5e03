// hostsim: the files a PCBoard host writes for a door (PCBOARD.SYS, USERS,
// PCBOARD.DAT, the node status file, EVENT.SYS), encoded from a readable
// description, and readers that print what a door handed back.
//
// Written from the file layouts alone; it links none of the door's code.
//
// Description format (text, one setting per line, '#' starts a comment):
//
//   [pcboard.sys]            fields of PCBOARD.SYS (see sys_fields())
//   name = JOHN DOE
//   connect = 2400
//   logon_time = 20:00       (default: the time hostsim runs)
//   [user 1]                 USERS record 1 (see user_fields())
//   city = ANYTOWN, USA
//   password = SECRET
//   [users]  file = USERS    records = 3
//   [pcboard.dat]            by line number (29 = C:\PCB\USERS) or alias
//   multi_node = -1          (see dat_aliases())
//   [node 2]  status = A     name = ...  city = ...
//   [nodes]  file = NODES
//   [event.sys]  line = @ECHO OFF   (repeatable)
//   [drop]       format = door32 | door.sys | door.sys31 | dorinfo
//                writes that drop file from the same description instead of
//                the PCBoard files (see drop_keys())
//
// Values may be "quoted" to keep blanks; inside quotes \" \\ and \xNN work.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- record layouts -------------------------------------------------------

enum class Kind {
    text,  // space-padded
    flag,  // "-1" / " 0"; values on/off/yes/no/-1/0, or two raw characters
    chr,   // one character
    u8,
    i16,  // little-endian
    u16,
    mbf,     // 8-byte Microsoft Binary Format double
    secret,  // text never printed
    raw,     // bytes as given, hex shown
};

struct Field {
    const char* name;
    int offset;
    int width;
    Kind kind;
};

const std::vector<Field>& sys_fields();   // 128-byte PCBOARD.SYS
const std::vector<Field>& user_fields();  // 400-byte USERS record

constexpr int sys_size = 128;
constexpr int user_size = 400;
constexpr int node_size = 53;

// Sets one field of a record from its readable value; throws Error on a bad
// key or value.
void set_field(std::string& record, const std::vector<Field>& fields, std::string_view key,
               std::string_view value);
// The field's value as text (secret fields give "(set)" or "(empty)").
std::string field_value(std::string_view record, const Field& f);
// One "name  value" line per field, for whatever bytes there are.
std::string describe(std::string_view record, const std::vector<Field>& fields);

// Little-endian and floating-point encoders.
void put_le16(std::string& rec, int offset, int value);
int get_le16(std::string_view rec, int offset);  // signed
unsigned get_leu16(std::string_view rec, int offset);
std::string encode_mbf(double v);
double decode_mbf(const unsigned char* b);

// A blank PCBOARD.SYS of an ordinary caller, and a blank USERS record.
std::string default_sys();
std::string default_user();
// One 53-byte node status record.
std::string encode_node(char status, std::string_view node, std::string_view name, std::string_view city);

// ---- PCBOARD.DAT ----------------------------------------------------------

// Line numbers of the settings a door reads, by name.
const std::map<std::string, int>& dat_aliases();
// Default 150 lines for a host whose files live in `dir` (plain Linux paths).
std::vector<std::string> default_dat(const std::string& dir);
// The lines joined with CR LF.
std::string encode_dat(const std::vector<std::string>& lines);

// ---- a whole host ----------------------------------------------------------

struct Description {
    std::string sys = default_sys();
    bool write_sys = true;
    std::map<std::string, std::string> sys_set;  // keys given, for defaults
    std::map<int, std::string> users;            // record number -> bytes
    std::map<int, std::map<std::string, std::string>> user_set;
    std::string users_file = "USERS";
    int users_records = 0;                 // at least this many records
    std::map<int, std::string> dat_lines;  // line -> text
    std::string dat_file = "PCBOARD.DAT";
    int dat_line_count = 150;  // fewer: a file that ends early
    bool write_dat = true;
    std::map<int, std::string> nodes;  // node -> 53 bytes
    std::string nodes_file = "NODES";
    std::vector<std::string> event_lines;
    std::string event_file = "EVENT.SYS";
    bool write_event = false;
    // [drop]: a drop file of today's boards, made from the fields above.
    std::map<std::string, std::string> drop;
};

// The keys of [drop] and what they say.
const std::vector<std::pair<std::string, std::string>>& drop_keys();
// The drop file for a description: its file name and its bytes. Empty name
// when the description asks for none.
std::pair<std::string, std::string> encode_drop(const Description& d);

// Applies a "section.key=value" (or key within the current section).
void apply(Description& d, std::string_view section, std::string_view key, std::string_view value);
// Applies a "SECTION.KEY=VALUE" as given on a command line ("user.3.city=X").
void apply_setting(Description& d, const std::string& s);
// Parses the text form; throws Error with the line number.
Description parse_description(std::string_view text);
void parse_into(Description& d, std::string_view text);

// Writes every file into dir; returns the paths written.
std::vector<std::string> write_host(const Description& d, const std::string& dir);

// ---- reading back ----------------------------------------------------------

std::string read_file(const std::string& path);  // throws Error when missing
// The last n lines of a text (CR LF or LF ends).
std::vector<std::string> tail_lines(std::string_view text, int n);
// Report of a system directory after a door ran: PCBOARD.SYS, the USERS
// record (from PCBOARD.SYS, or `record`), the caller-log tail.
std::string show_host(const std::string& dir, std::optional<int> record = {}, int log_lines = 10,
                      std::optional<std::string> users_path = {}, std::optional<std::string> log_path = {});

}  // namespace hostsim
