// PCBOARD.DAT: the host's configuration, one value per line, known only by
// its line number.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "io/output.h"
#include "support/memory.h"
#include "support/short_str.h"

namespace host {

// A configuration text of exactly the length read, kept as a saved string on
// the door's small heap. Use view() (or the string_view conversion) to read it.
class ConfigText {
public:
    ConfigText() = default;
    // A copy is a saved string of its own; assignment replaces the old block.
    ConfigText(const ConfigText& o)
    {
        if (!o.saved_.is_nil()) set(o.view());
    }
    // A nil text copies as nil, as the copy constructor does.
    ConfigText& operator=(const ConfigText& o)
    {
        if (this == &o) return *this;
        if (o.saved_.is_nil()) release();
        else set(o.view());
        return *this;
    }
    // Back to nil, its block freed.
    void release();
    void set(std::string_view s);
    void append(std::string_view s);
    std::string_view view() const { return saved_.view(); }
    operator std::string_view() const { return saved_.view(); }
    bool empty() const { return saved_.empty(); }
    std::size_t size() const { return saved_.size(); }
    char operator[](std::size_t i) const { return saved_.view()[i]; }

private:
    support::SavedStr saved_;
};

struct PcbConfig {
    ConfigText sysop_name;                   // 2   $SYSOP$
    bool local_graphics = false;             // 5   LOCAL start gets ANSI
    ConfigText users_path;                   // 29
    ConfigText caller_log_path;              // 30  empty: no log; node_id appended when multi_node
    ConfigText node_status_path;             // 41
    ConfigText farewell_file;                // 47
    std::int16_t com_port = 0;               // 52  -1 none, 0 COM1, 1 COM2
    ConfigText offhook_command;              // 56
    bool ignore_cts = false;                 // 57
    bool offhook_on_logoff = false;          // 61
    bool allow_all_chars = false;            // 71
    bool mark_sysop_exit = false;            // 78
    bool use_expiry = false;                 // 81
    std::int16_t kbd_limit = 0;              // 89  minutes, 0 none
    bool multi_node = false;                 // 90
    ConfigText node_id;                      // 91
    ShortStr<4> archive_ext = ".ZIP";        // 96
    std::array<ConfigText, 10> fkey_macros;  // 97..106, Shift-F1..F10
    bool event_active = false;               // 112
    ShortStr<7> event_time;                  // 113 HH:MM
    std::int16_t event_margin = 0;           // 114
    bool event_no_cut = false;               // 116
    ConfigText printer_port;                 // 119 device "LPT" + this
};

extern PcbConfig pcb_config;

// pcb_config as before PCBOARD.DAT is read, every text's block freed.
void reset_pcboard_dat();

// What reading PCBOARD.DAT decides for the layers below; start-up hands it on.
struct DatFacts {
    io::ColorText default_color;  // lines 111;110, colour table entry 0
    bool strip_high_bit = false;  // PCBOARD.SYS graphics '7' (read before this file)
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
