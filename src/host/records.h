// The host's records as the door keeps them for the whole run: the
// PCBOARD.SYS image and what PCBOARD.DAT said. Their readers and writers are
// pcboard_sys and pcboard_dat; everything else reads the fields here (the
// caller log and the fatal path among them, which the readers use in turn).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/memory.h"
#include "support/short_str.h"

namespace host {

// 16-bit little-endian fields of the host's records. Stored as bytes so the
// records have no padding and read the same on any machine.
struct Le16 {
    std::uint8_t b[2];
    constexpr operator std::int16_t() const
    {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
    }
    constexpr std::uint16_t word() const { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
    constexpr Le16& operator=(int v)
    {
        b[0] = static_cast<std::uint8_t>(v & 0xFF);
        b[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        return *this;
    }
    constexpr Le16& operator+=(int v) { return *this = static_cast<std::int16_t>(*this) + v; }
    constexpr Le16& operator-=(int v) { return *this = static_cast<std::int16_t>(*this) - v; }
};

struct LeU16 {
    std::uint8_t b[2];
    constexpr operator std::uint16_t() const { return static_cast<std::uint16_t>(b[0] | (b[1] << 8)); }
    constexpr std::uint16_t word() const { return *this; }
    constexpr LeU16& operator=(unsigned v)
    {
        b[0] = static_cast<std::uint8_t>(v & 0xFF);
        b[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        return *this;
    }
};

// Layout of PCBOARD.SYS. Flags are two characters, "-1" on and " 0" off;
// texts are space-padded without terminator.
struct PcbSys {
    char display[2];          // 0   caller output mirrored locally
    char printer[2];          // 2   caller-log lines printed too
    char page_bell[2];        // 4
    char caller_alarm[2];     // 6   ' ' first: a leading BEL is not sounded locally
    char sysop_flag;          // 8   ' ', 'N' or 'X'
    char error_corrected[2];  // 9
    char graphics;            // 11  'Y' ANSI, '7' strip to 7 bits
    char reserved_12;         // 12
    char port_speed[5];       // 13
    char connect_speed[5];    // 18  "Local" at the host's own console
    LeU16 user_record;        // 23  1-based record in USERS
    char name_first[15];      // 25
    char reserved_40[12];     // 40
    Le16 logon_minute;        // 52  hour * 60 + minute
    Le16 time_adjust;         // 54
    char logon_time[5];       // 56  HH:MM
    Le16 time_allowed;        // 61
    char reserved_63[2];      // 63
    std::uint8_t conference;  // 65
    char reserved_66[10];     // 66
    Le16 conference_time;     // 76
    Le16 credit_minutes;      // 78
    char language[4];         // 80  display-file extension
    char name_full[25];       // 84
    Le16 minutes_remaining;   // 109
    char reserved_111[17];    // 111
};
static_assert(sizeof(PcbSys) == 128);
static_assert(offsetof(PcbSys, sysop_flag) == 8);
static_assert(offsetof(PcbSys, graphics) == 11);
static_assert(offsetof(PcbSys, port_speed) == 13);
static_assert(offsetof(PcbSys, user_record) == 23);
static_assert(offsetof(PcbSys, logon_minute) == 52);
static_assert(offsetof(PcbSys, time_allowed) == 61);
static_assert(offsetof(PcbSys, conference) == 65);
static_assert(offsetof(PcbSys, conference_time) == 76);
static_assert(offsetof(PcbSys, language) == 80);
static_assert(offsetof(PcbSys, name_full) == 84);
static_assert(offsetof(PcbSys, minutes_remaining) == 109);

// The image read from and written back to PCBOARD.SYS.
extern PcbSys pcb_sys;

// Derived at load time.

// A two-character host flag is on when its first character is '-'.
inline bool flag_on(const char (&f)[2]) { return f[0] == '-'; }
// Writes " 0" over an on flag and "-1" over anything else.
inline void toggle_flag(char (&f)[2])
{
    bool on = flag_on(f);
    f[0] = on ? ' ' : '-';
    f[1] = on ? '0' : '1';
}
inline void set_flag(char (&f)[2], bool on)
{
    f[0] = on ? '-' : ' ';
    f[1] = on ? '1' : '0';
}

// Fills the image as start-up does before anything is read: spaces, display
// on, port speed 19200, connect speed "Local".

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
    ConfigText offhook_command;              // 56
    bool offhook_on_logoff = false;          // 61
    bool mark_sysop_exit = false;            // 78
    bool use_expiry = false;                 // 81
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

}  // namespace host
