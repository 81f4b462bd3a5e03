#include "host/hooks.h"

#include "host/caller_log.h"
#include "host/macros.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/hooks.h"

namespace host {

void install_io_hooks()
{
    io::wait_hooks.time_check = time_tick;
    io::HostHooks& h = io::host_hooks;
    h.minutes_left = minutes_left;
    h.warn_disconnect = warn_disconnect;
    h.show_time_left = show_time_left;
    h.log_message = log_message;
    h.expand_macros = expand_macros;
    h.debug_write = debug_write;
    h.debug_write_out = debug_write_out;
    h.print_text = print_text;
    h.local_copy = [] { return flag_on(pcb_sys.display); };
    // A blank first character silences a leading bell on the local screen.
    h.caller_alarm = [] { return pcb_sys.caller_alarm[0] != ' '; };
    h.hot_keys = [] { return (user_rec.kit_flags & hotkey_flag) != 0; };
    h.page_length = [] { return user_rec.page_length; };
}

}  // namespace host
