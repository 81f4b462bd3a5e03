#include "door/exit.h"

#include <cstring>
#include <string>

#include "screen/local_screen.h"
#include "console/status.h"
#include "door/startup.h"
#include "host/caller_log.h"
#include "host/macros.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/display_files.h"
#include "io/hooks.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"
#include "pc/runtime.h"
#include "pc/transport.h"
#include "support/dos_file.h"
#include "support/utils.h"

namespace door {

bool event_ran = false;

namespace {

// A piece of a farewell line that is not sent whole with its line end (a
// 128-character piece, or the last line without a CR): macros expanded, and
// a screen clear gives the file the whole local screen, as any display file.
void flush_piece(Text& line)
{
    host::expand_macros(line);
    if (line.size() > 3 && line[0] == '\x1b' && line[1] == '[' && (line[3] == 'J' || line[2] == 'u')) {
        screen::set_window_full();
        screen::status_shown = false;
        io::restart_line_count(0);
    }
    io::disp(line.view());
    line.clear();
}

// The host's farewell file in the verbatim style, chosen like every display
// file (graphics and language variants). The ordinary display routine stops
// at once while the visit is ending, and the farewell only runs then, so it
// is shown here; a Ctrl-K still cuts it short.
void show_farewell(std::string_view name)
{
    if (name.empty()) return;
    ShortStr<50> candidates[4];
    int n = 0;
    if (io::graphics_mode) {
        candidates[n++] = Text(name) + "G" + io::language_ext;
        candidates[n++] = Text(name) + "G";
    }
    candidates[n++] = Text(name) + io::language_ext;
    candidates[n++] = name;
    const ShortStr<50>* chosen = nullptr;
    for (int i = 0; i < n && !chosen; ++i)
        if (support::file_exists(candidates[i].view())) chosen = &candidates[i];
    if (!chosen) return;
    std::int16_t h = support::file_open(chosen->view(), support::mode_read);
    if (h == -1) return;

    io::disp_reset_color();
    Text line;
    char buf[256];
    bool done = false;
    while (!done) {
        std::int16_t got = support::block_read(h, buf, sizeof buf);
        if (got <= 0) break;
        for (int i = 0; i < got && !done; ++i) {
            // The file's own colour codes leave the caller's colour unknown:
            // the next colour asked for must be sent.
            io::forget_color();
            char c = buf[i];
            if (c == 10) continue;
            if (c == 26) {
                done = true;
            } else if (c == 13) {
                if (!line.empty() && line[0] == ';') line[0] = ' ';
                io::displn(line.view());
                line.clear();
                if (io::line_count >= 2000) done = true;
            } else {
                line += c;
                if (line.size() >= 128) flush_piece(line);
            }
        }
    }
    if (!line.empty()) flush_piece(line);
    io::forget_color();
    support::file_close(h);
    console::show_status(console::view_normal);
}

}  // namespace

void log_off()
{
    host::PcbSys& s = host::pcb_sys;
    host::UserRec& u = host::user_rec;

    bool quiet = !io::answer_line.empty() && io::answer_line[0] == 'Q';

    ShortStr<8> today = io::today_yymmdd();
    if (std::string_view(u.last_date_on, 6) != today.view()) {
        host::set_fixed_text(u.last_date_on, today.view());
        u.elapsed_today = 0;
    }
    host::set_fixed_text(u.last_time_on, std::string_view(s.logon_time, 5));

    int start = s.logon_minute;
    int now = support::minutes_of_day();
    int used = now - start;
    if (now < start) {
        // Past midnight only the minutes since midnight count for the new day.
        start = 0;
        used += 1440;
    }
    u.elapsed_today += (now - start) - s.credit_minutes;

    io::restart_line_count(-10000);
    if (!quiet) {
        show_farewell(host::pcb_config.farewell_file.view());
    }

    io::newline();
    host::log_message(Text("Minutes Used: ") + support::int_text(static_cast<std::int16_t>(used)), true);
    io::newline();
    io::disp_green(Text("Thanks for calling, ") + host::first_name);
    io::displn("!");
    io::disp_reset_color();

    std::string_view status = run::run_mode == 'G' ? " Off Automatically" : " Off Abnormally";
    Text off_line = Text(support::date_text()) + " (" + support::time_text() + ") ";
    if (host::pcb_config.multi_node) off_line += Text("(") + host::pcb_config.node_id.view() + ")";
    off_line += Text(" ") + host::caller_name + status;
    host::log_line(off_line.view());
    const std::string stars(62, '*');
    host::log_line(stars);

    if (host::check_event(false)) {
        host::log_message(Text("Scheduled Event ran at ") + support::time_text(), false);
        host::log_line(stars);
        // A drop-file board runs its own events: it has no EVENT.SYS to move.
        if (!run::drop_file_start) {
            host::move_file(support::join_path(run::system_dir.view(), "EVENT.SYS").view(),
                            support::join_path(run::system_dir.view(), "EVENT.BAT").view());
            event_ran = true;
        }
    }

    if (host::pcb_config.mark_sysop_exit && s.sysop_flag == ' ') s.sysop_flag = 'X';
    run::exit_state = -77;
}

void hang_up()
{
    const host::PcbSys& s = host::pcb_sys;
    // With the line gone (hang-up, termination, carrier lost) there is nobody
    // to drain to and no modem buffer worth waiting for.
    bool gone = pc::line_gone() || (!run::local_mode && !io::com_carrier());
    if (!gone) {
        io::com_drain();
        if (std::memcmp(s.connect_speed, s.port_speed, 5) != 0) support::delay_ms_unless_stopped(5000);
    }
    io::com_lower_dtr();
}

void go_off_hook()
{
    if (run::local_mode) return;
    io::newline();
    screen::stdout_console.write("Going Off-Hook ...");
    io::newline();
    io::com_off_hook(host::pcb_config.offhook_command.view());
}

void close_door()
{
    if (run::local_start || !io::visit_ending) io::note_exit(io::EndReason::normal);
    if (!run::local_start && io::visit_ending) {
        log_off();
        hang_up();
        if (event_ran || host::pcb_config.offhook_on_logoff) go_off_hook();
    }
    host::save_user_record();
    // Whatever the last reading was, the host gets the minutes left now.
    host::stamp_minutes_remaining();
    if (run::local_start) console::status_remove();
    else if (io::visit_ending) host::clear_and_save_pcboard_sys();
    else host::save_pcboard_sys();
    io::com_close();
    host::close_debug_echo();
    pc::halt(0);
}

}  // namespace door
