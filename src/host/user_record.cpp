#include "host/user_record.h"

#include <algorithm>
#include <cstring>

#include "support/run_flags.h"
#include "host/fatal.h"
#include "host/pcboard_dat.h"
#include "host/time_limits.h"
#include "io/display_files.h"
#include "support/dos_file.h"

namespace host {

UserRec user_rec{};
ShortStr<30> caller_name;
std::int16_t security_level = 0;

namespace {

constexpr std::uint16_t record_size = sizeof(UserRec);

// Record n starts at (n - 1) * 400; the 16-bit subtraction makes record 0
// land far beyond any real file, where the read comes up short.
std::uint16_t record_index(std::uint16_t number) { return static_cast<std::uint16_t>(number - 1); }

}  // namespace

void read_user_record(UserRec& buf, std::uint16_t number)
{
    // A blank name would open NUL and read nothing: a PCBOARD.DAT that ends
    // early is not a damaged USERS file.
    const std::string_view users = pcb_config.users_path.view();
    if (std::none_of(users.begin(), users.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; }))
        error_exit("PCBOARD.DAT is too short to name the USERS file (line 29)");
    std::int16_t h = support::file_open(pcb_config.users_path.view(), support::mode_read_write_file);
    if (h == -1) cant_open();
    support::seek_record(h, record_index(number), record_size, support::seek_from_start);
    // Read into a scratch copy so a short read never leaves half a record
    // in the image.
    UserRec tmp;
    std::int16_t n = support::block_read(h, &tmp, record_size);
    if (n != static_cast<std::int16_t>(record_size)) {
        support::file_close(h);
        error_exit("Error reading USER record");
    }
    buf = tmp;
    support::file_close(h);
}

void write_user_record(const UserRec& buf, std::uint16_t number)
{
    std::int16_t h = support::file_open(pcb_config.users_path.view(), support::mode_read_write_file);
    if (h == -1) return;
    support::seek_record(h, record_index(number), record_size, support::seek_from_start);
    support::block_write(h, &buf, record_size);
    support::file_close(h);
}

bool access_expired(const UserRec& rec, std::string_view today)
{
    if (!pcb_config.use_expiry) return false;
    if (rec.expiry_date[0] == '0') return false;
    return std::string_view(rec.expiry_date, 6) < today.substr(0, 6);
}

void load_user_record()
{
    read_user_record(user_rec, pcb_sys.user_record);
    security_level =
        access_expired(user_rec, io::today_yymmdd().view()) ? user_rec.expired_security : user_rec.security;
    caller_name = fixed_text(pcb_sys.name_full);
}

void save_user_record()
{
    accounting_step();
    if (pcb_sys.conference > 39) {
        pcb_sys.conference = 0;
        user_rec.last_conference = 0;
    }
    // A drop-file caller's record lives in the board's own user base.
    if (run::drop_file_start) return;
    write_user_record(user_rec, pcb_sys.user_record);
}

}  // namespace host
