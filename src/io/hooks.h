// What io needs from the layers above it, as tables that start-up fills: io
// calls these and never includes those layers. A key wait still runs the
// sysop keys, the time check and the status redraw; the calls go up through
// here, the links stay downward. Unset entries do nothing (or give the
// neutral answer noted), so io runs on its own in its tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/short_str.h"

namespace io {

// Called from the key wait and the output layer.
struct WaitHooks {
    // The time accounting step when due, then the end of the visit when the
    // time is up; once per pass of the key wait and before every More prompt.
    void (*time_check)() = nullptr;
    // The local keyboard gave 0: read the scan code and act on it. Unset,
    // the scan code is read and dropped.
    void (*sysop_key)() = nullptr;
    // The status rows redrawn a few times a minute while a key is awaited,
    // and after a display file.
    void (*idle_redraw)() = nullptr;
    // The caller's activity code the sysop sees: read it, set it (a set
    // redraws). Unset, io keeps the code itself.
    char (*activity)() = nullptr;
    void (*set_activity)(char code) = nullptr;
};
extern WaitHooks wait_hooks;

// The caller's records and the host's services, kept above io.
struct HostHooks {
    // Minutes the caller has left; unset: 9999.
    std::int16_t (*minutes_left)() = nullptr;
    // "Warning: Automatic disconnect in (n) minute(s)!"
    void (*warn_disconnect)(std::int16_t minutes) = nullptr;
    // "(12 left) " at a More prompt.
    void (*show_time_left)() = nullptr;
    // A line for the caller log, shown to the caller too when `show`;
    // unset: only shown.
    void (*log_message)(std::string_view text, bool show) = nullptr;
    // The host's display macros replaced in a line of a display file.
    void (*expand_macros)(Text& line) = nullptr;
    // The debug and printer echoes of caller output (while their flags are on).
    void (*debug_write)(std::string_view text) = nullptr;
    // What the debug echo holds in its buffer, written to the file now.
    void (*debug_write_out)() = nullptr;
    void (*print_text)(std::string_view text) = nullptr;
    // Live flags of the caller's records, which the sysop may change during
    // the visit: the local copy of the caller's output (unset: on), a
    // leading bell sounded locally (unset: yes), the caller's hot keys
    // (unset: off) and page length (unset: 0, no More prompts).
    bool (*local_copy)() = nullptr;
    bool (*caller_alarm)() = nullptr;
    bool (*hot_keys)() = nullptr;
    std::uint8_t (*page_length)() = nullptr;
};
extern HostHooks host_hooks;

// What io takes from the host's configuration; start-up copies it in after
// PCBOARD.DAT is read.
struct HostConfig {
    std::int16_t com_port = 0;  // -1 none, 0 COM1, 1 COM2
    bool ignore_cts = false;
    bool allow_all_chars = false;
    std::int16_t kbd_limit = 0;  // minutes, 0 none
};
extern HostConfig host_config;
void set_host_config(const HostConfig& config);

// Both tables and the configuration back to their unset state.
void reset_hooks();

// The calls io makes through the tables, with the defaults of unset entries.
void time_check();
void sysop_key();
void idle_redraw();
char activity();
void set_activity(char code);
std::int16_t minutes_left();
void warn_disconnect(std::int16_t minutes);
void show_time_left();
void expand_macros(Text& line);
void debug_write(std::string_view text);
void debug_write_out();
void print_text(std::string_view text);
bool local_copy();
bool caller_alarm();
bool hot_keys();
std::uint8_t page_length();

}  // namespace io
