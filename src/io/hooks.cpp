/*
 * Forwards io's upward calls through function pointers that are tested anew on each call, so an
 * entry filled or cleared later takes effect at the next call.
 */
#include "io/hooks.h"

#include "screen/local_screen.h"

namespace io {

WaitHooks wait_hooks;
HostHooks host_hooks;
HostConfig host_config;

namespace {

// Used only while the activity entries are unset. Fill both or neither: get_key saves the code
// through one and restores it through the other.
char own_activity = '0';

}  // namespace

void set_host_config(const HostConfig& config) { host_config = config; }

void reset_hooks()
{
    wait_hooks = WaitHooks{};
    host_hooks = HostHooks{};
    host_config = HostConfig{};
    own_activity = '0';
}

void time_check()
{
    if (wait_hooks.time_check) wait_hooks.time_check();
}

void sysop_key()
{
    // Left unread, the scan code would reach the next keyboard poll as a typed key.
    if (wait_hooks.sysop_key) wait_hooks.sysop_key();
    else screen::local_read_key();
}

void idle_redraw()
{
    if (wait_hooks.idle_redraw) wait_hooks.idle_redraw();
}

char activity() { return wait_hooks.activity ? wait_hooks.activity() : own_activity; }

void set_activity(char code)
{
    if (wait_hooks.set_activity) wait_hooks.set_activity(code);
    else own_activity = code;
}

// disconnect_warning warns below 5 minutes, so 9999 keeps it quiet.
std::int16_t minutes_left() { return host_hooks.minutes_left ? host_hooks.minutes_left() : 9999; }

void warn_disconnect(std::int16_t minutes)
{
    if (host_hooks.warn_disconnect) host_hooks.warn_disconnect(minutes);
}

void show_time_left()
{
    if (host_hooks.show_time_left) host_hooks.show_time_left();
}


void expand_macros(Text& line)
{
    // Edits the line in place; flush_line checks for a screen clear afterwards, so an expanded
    // macro can trigger one.
    if (host_hooks.expand_macros) host_hooks.expand_macros(line);
}

void debug_write(std::string_view text)
{
    if (host_hooks.debug_write) host_hooks.debug_write(text);
}

void debug_write_out()
{
    if (host_hooks.debug_write_out) host_hooks.debug_write_out();
}

void print_text(std::string_view text)
{
    if (host_hooks.print_text) host_hooks.print_text(text);
}

bool local_copy() { return host_hooks.local_copy ? host_hooks.local_copy() : true; }
bool caller_alarm() { return host_hooks.caller_alarm ? host_hooks.caller_alarm() : true; }
bool hot_keys() { return host_hooks.hot_keys && host_hooks.hot_keys(); }
// check_more prompts only for lengths above 10, so 0 never pauses.
std::uint8_t page_length() { return host_hooks.page_length ? host_hooks.page_length() : 0; }

}  // namespace io
