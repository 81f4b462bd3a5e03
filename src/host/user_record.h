// The caller's record in the host's USERS file: 400 bytes per user, kept
// byte for byte and written back in one piece at the end of the visit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/pcboard_sys.h"
#include "support/short_str.h"

namespace host {

struct UserRec {
    char name[25];                  // 0   not interpreted
    char city[24];                  // 25
    char password[12];              // 49  never shown, logged or echoed
    char phone1[13];                // 61
    char phone2[13];                // 74
    char last_date_on[6];           // 87  YYMMDD
    char last_time_on[5];           // 93  HH:MM
    char reserved_98[9];            // 98
    std::uint8_t security;          // 107
    Le16 times_on;                  // 108
    std::uint8_t page_length;       // 110
    Le16 uploads;                   // 111
    Le16 downloads;                 // 113
    char reserved_115[8];           // 115
    char comment1[30];              // 123
    char comment2[30];              // 153
    Le16 elapsed_today;             // 183 minutes used today
    char expiry_date[6];            // 185 YYMMDD, '0' first: none
    std::uint8_t expired_security;  // 191
    std::uint8_t last_conference;   // 192
    char reserved_193[15];          // 193
    std::uint8_t bytes_down[8];     // 208 Microsoft Binary Format double
    std::uint8_t bytes_up[8];       // 216 same
    char reserved_224[168];         // 224
    std::uint8_t kit_flags;         // 392 bit 4: line-editor hot keys
    std::uint8_t kit_conference;    // 393 $CONF$
    std::uint8_t scratch_number;    // 394 scratch and mail file names
    char reserved_395[5];           // 395
};
static_assert(sizeof(UserRec) == 400);
static_assert(offsetof(UserRec, city) == 25);
static_assert(offsetof(UserRec, password) == 49);
static_assert(offsetof(UserRec, last_date_on) == 87);
static_assert(offsetof(UserRec, security) == 107);
static_assert(offsetof(UserRec, page_length) == 110);
static_assert(offsetof(UserRec, comment1) == 123);
static_assert(offsetof(UserRec, elapsed_today) == 183);
static_assert(offsetof(UserRec, expiry_date) == 185);
static_assert(offsetof(UserRec, last_conference) == 192);
static_assert(offsetof(UserRec, bytes_down) == 208);
static_assert(offsetof(UserRec, bytes_up) == 216);
static_assert(offsetof(UserRec, kit_flags) == 392);
static_assert(offsetof(UserRec, scratch_number) == 394);

constexpr std::uint8_t hotkey_flag = 4;  // bit of `kit_flags`

extern UserRec user_rec;
extern ShortStr<30> caller_name;     // name_full of PCBOARD.SYS, trimmed
extern std::int16_t security_level;  // expired_security once access has expired

// Reads record `number` (from 1) of users_path; any failure is fatal.
void read_user_record(UserRec& buf, std::uint16_t number);
// Writes the record back; skipped (only DOS error lines) when the file can't be opened.
void write_user_record(const UserRec& buf, std::uint16_t number);
// Reads the caller's record and derives security_level and caller_name.
void load_user_record();
// Last accounting step, conference reset above 39, then the write.
void save_user_record();

// Whether access has expired given today's YYMMDD (use_expiry taken from the config).
bool access_expired(const UserRec& rec, std::string_view today_yymmdd);

}  // namespace host
