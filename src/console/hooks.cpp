/*
 * Plugs console functions into io's shared wait callbacks.
 */
#include "console/hooks.h"

#include "console/status.h"
#include "console/sysop_keys.h"
#include "io/hooks.h"

namespace console {

void install_io_hooks()
{
    io::WaitHooks& w = io::wait_hooks;
    w.sysop_key = read_sysop_key;
    // An idle redraw returns help, areas or account rows to the normal view.
    w.idle_redraw = [] { show_status(view_normal); };
    w.activity = [] { return activity_code; };
    w.set_activity = set_activity;
}

}  // namespace console
