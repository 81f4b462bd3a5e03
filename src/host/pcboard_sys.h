// PCBOARD.SYS: the host's 128-byte door information file, kept as one image
// for the whole run and handed back byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
extern ShortStr<8> connect_text;  // connect_speed without trailing blanks
extern ShortStr<20> first_name;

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
void reset_pcboard_sys();

// What the image says about the caller's line; start-up hands it to the
// run flags and the output layer.
struct SysFacts {
    bool local_mode = true;  // connect speed "Local": no modem caller
    bool graphics = false;   // graphics 'Y': the caller takes ANSI codes
    ShortStr<4> language;    // display-file extension
};

// Reads pcboard_sys_path; a missing file is fatal, a file naming no caller
// ends the program with exit code 0 after deleting $DOOR.BAT (run modes -, N, R).
SysFacts load_pcboard_sys();
// Writes the 128 bytes back (the caller stays online).
void save_pcboard_sys();
// Blanks bytes 9..127 (the caller is logged off), then saves.
void clear_and_save_pcboard_sys();

// The field's bytes with trailing characters at or below the space removed.
Text fixed_text(const char* field, std::size_t width);
template <std::size_t W>
Text fixed_text(const char (&field)[W])
{
    return fixed_text(field, W);
}
// Fills the field with spaces and copies the start of `text` into it.
void set_fixed_text(char* field, std::size_t width, std::string_view text);
template <std::size_t W>
void set_fixed_text(char (&field)[W], std::string_view text)
{
    set_fixed_text(field, W, text);
}

// The record-rejection test of the loader, for the loader and its tests:
// true when the image describes no logged-in caller.
bool no_caller(const PcbSys& sys);

}  // namespace host
