// The door's side of the monitor socket: accepts monitors of the door's own
// user, sends each the video buffer as it changes and hands their keys to
// a hook, without ever waiting for a monitor.
//
// Nothing is sent and nothing runs while no monitor is attached: the
// listening socket only sits in the wait's descriptor set. A monitor that
// sends anything but a hello and keys, types faster than a person can, or
// stops reading is dropped; what is queued for one is bounded.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "pc/keyboard.h"
#include "pc/monitor_wire.h"

namespace pc {

// What only the layers above know, filled in by start-up.
struct MonitorHooks {
    // The node's summary for `tavmon` without arguments.
    wire::NodeInfo (*info)() = nullptr;
    // A key typed at the monitor that holds the keyboard. Returns a line to
    // show that monitor instead of taking the key, or an empty text.
    std::string (*key)(KeyEvent k) = nullptr;
    // A line for the sysop's console (monitors coming, going, dropped).
    // Unset: the sysop's headless log.
    void (*note)(std::string_view line) = nullptr;
    // How the visit ended, for the monitors' last word. Unset: unknown.
    wire::EndReason (*end_reason)() = nullptr;
};
extern MonitorHooks monitor_hooks;

// Limits (the tests reach past them).
inline constexpr int monitor_max_clients = 8;
inline constexpr std::size_t monitor_queue_soft = 32 * 1024;   // past it frames wait, then a full one
inline constexpr std::size_t monitor_queue_hard = 256 * 1024;  // past it the monitor is dropped
inline constexpr std::int64_t monitor_stall_ms = 5000;         // queued output not taken for this long
inline constexpr std::int64_t monitor_hello_ms = 5000;         // time to say hello
inline constexpr int monitor_key_burst = 100;                  // keys at once (a paste)
inline constexpr int monitor_keys_per_second = 40;

// Opens the node's socket in `dir` (checked, made when missing) and starts
// serving it at every wait. Empty on success, else the line saying why
// there is no monitor for this door (the door runs on regardless).
std::string monitor_open(const std::string& dir, int node);
bool monitor_is_open();
const std::string& monitor_path();

// Monitors attached to watch or type (not counting ones that only ask for
// the node's summary).
int monitor_count();

// Tells attached monitors how the visit ended (waiting briefly for them to
// take it), closes every connection and removes the socket. Also runs on
// every way out of the program.
void monitor_finish();

// Runs after every wait: takes new monitors, their keys, and sends what is
// queued. Before every wait the screen is published.
void monitor_service();
void monitor_publish();

// The user whose monitors are let in (the door's effective uid; tests
// pretend to be another).
void monitor_set_owner(uid_t uid);

}  // namespace pc
