/*
 * Clears the globals that loading and build_door_names fill, so both must run again before macros
 * and time figures describe a caller.
 */
#include "host/reset.h"

#include "host/caller_log.h"
#include "host/macros.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "support/utils.h"

namespace host {

void reset_host()
{
    reset_pcboard_sys();
    user_rec = UserRec{};
    connect_text.clear();
    caller_name.clear();
    first_name.clear();
    security_level = 0;
    scratch_name.clear();
    mail_name.clear();
    result_path.clear();
    close_debug_echo();
    debug_file_name.clear();
    reset_pcboard_dat();
    // Stamped with the present time, accounting_due stays false until more than 60 seconds have
    // passed.
    accounting_time = support::seconds_of_day();
    event_notice_due = true;
}

}  // namespace host
