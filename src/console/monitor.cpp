#include "console/monitor.h"

#include "console/status.h"
#include "host/pcboard_dat.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/visit.h"
#include "pc/monitor_server.h"
#include "pc/monitor_socket.h"
#include "pc/sysop_terminal.h"
#include "support/utils.h"

namespace console {

namespace {

constexpr std::uint8_t scan_f5 = 0x3F;

int node_number()
{
    // A single-node host may leave the node line empty: that is node 1.
    int n = support::text_to_number(host::pcb_config.node_id.view());
    return n > 0 ? n : 1;
}

pc::wire::NodeInfo node_info()
{
    pc::wire::NodeInfo n;
    n.caller = host::caller_name.str();
    n.activity = activity_code;
    n.minutes_left = host::minutes_left();  // a plain reading: a monitor looking changes nothing
    return n;
}

pc::wire::EndReason end_reason()
{
    using W = pc::wire::EndReason;
    switch (io::end_reason()) {
    case io::EndReason::none: break;
    case io::EndReason::normal: return W::normal;
    case io::EndReason::carrier_lost: return W::carrier_lost;
    case io::EndReason::time_limit: return W::time_limit;
    case io::EndReason::inactivity: return W::inactivity;
    case io::EndReason::sysop_disconnect: return W::sysop_disconnect;
    case io::EndReason::fatal: return W::fatal;
    }
    return W::unknown;
}

void note(std::string_view line)
{
    // Never on the local screen itself: what it holds is part of the visit.
    pc::sysop_line_out(line);
    pc::terminal_note(line, false);
}

}  // namespace

std::string monitor_key(pc::KeyEvent k)
{
    // The shell runs on the console's terminal; a monitor has none to lend.
    if (k.ch == 0 && k.scan == scan_f5)
        return "F5: the shell needs the door's own console; nothing was done.";
    pc::push_key(k);
    return {};
}

void monitor_start()
{
    pc::monitor_hooks.info = node_info;
    pc::monitor_hooks.key = monitor_key;
    pc::monitor_hooks.note = note;
    pc::monitor_hooks.end_reason = end_reason;
    std::string why = pc::monitor_open(pc::monitor_dir(), node_number());
    if (!why.empty()) note("No monitor socket for this door: " + why);
}

}  // namespace console
