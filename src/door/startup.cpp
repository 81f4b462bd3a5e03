#include "door/startup.h"

#include <optional>

#include "console/hooks.h"
#include "console/monitor.h"
#include "console/status.h"
#include "host/caller_log.h"
#include "host/drop_file.h"
#include "host/fatal.h"
#include "host/hooks.h"
#include "host/macros.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/reset.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/display_files.h"
#include "io/hooks.h"
#include "io/input.h"
#include "io/output.h"
#include "io/reset.h"
#include "io/serial.h"
#include "pc/dos.h"
#include "pc/sysop_terminal.h"
#include "pc/transport.h"
#include "screen/local_screen.h"
#include "support/dos_file.h"
#include "support/sink.h"
#include "support/utils.h"

namespace door {

namespace {

void take_home_dir()
{
    run::home_full = pc::current_dir_text();
    run::home_dir = run::home_full;
}

// Before the first screen: the caller's character set and window are found
// out; a window too small for the door's screens is told once.
void settle_caller_line()
{
    pc::LineFacts f = io::com_settle();
    if (!f.report.empty()) host::debug_write_line(f.report);
    if (f.cols > 0 && f.rows > 0 && (f.cols < 80 || f.rows < 24)) {
        io::displn("Your window is " + std::to_string(f.cols) + "x" + std::to_string(f.rows) +
                   "; this door's screens need 80x24.");
        io::com_pause(2000);
    }
}

}  // namespace

void hand_down(const host::SysFacts& sys)
{
    run::local_mode = sys.local_mode;
    io::set_graphics_mode(sys.graphics);
    io::set_language_ext(sys.language.view());
}

void hand_down(const host::DatFacts& dat)
{
    io::set_default_color(dat.default_color);
    io::set_strip_high_bit(dat.strip_high_bit);
    // The kit loads no conference list: the areas row shows conference 0 only.
    console::highest_conference = 0;
    io::set_host_config(dat.line);
}

void door_environment_startup()
{
    // Every layer as a fresh program has it (the local screen is already up).
    run::reset_run_flags();
    support::reset_support();
    io::reset_io();
    host::reset_host();
    console::reset_console();

    run::config_file = pc::param_str(1);
    run::system_dir = pc::param_str(2);
    // A drive root such as C:\ is kept as C: so that joined names read C:\NAME.
    if (run::system_dir.size() == 3) run::system_dir.pop_back();
    run::run_mode = '-';
    run::no_paging = false;
    run::local_start = false;
    run::drop_file_start = false;
    ShortStr<255> mode_word(pc::param_str(3));
    if (!mode_word.empty()) {
        run::run_mode = mode_word[0];
        run::no_paging = mode_word.size() == 2 && mode_word[1] == 'G';
    }

    host::pcb_config.caller_log_path.set("");

    run::door_bat_path = support::join_path(run::system_dir.view(), "$DOOR.BAT");
    run::pcboard_sys_path = support::join_path(run::system_dir.view(), "PCBOARD.SYS");

    run::comspec = pc::get_env("COMSPEC").value_or("");
}

void kit_core_startup()
{
    // A hang-up or termination from the very start is seen by the first wait.
    pc::install_line_signals();
    io::com_reset_rings();
    io::set_debug_echo(false);
    // The calls that go up from the lower layers.
    host::install_io_hooks();
    console::install_io_hooks();
    support::sink.release = io::com_close;
}

void console_defaults()
{
    run::run_mode = 'K';
    take_home_dir();
    host::connect_text = "Local";
    host::caller_name = "SYSOP";
    host::first_name = "SYSOP";

    host::PcbSys& s = host::pcb_sys;
    host::set_fixed_text(s.logon_time, support::time_text().view());
    host::set_flag(s.caller_alarm, true);
    s.user_record = 1u;
    s.credit_minutes = 0;
    io::set_graphics_mode(false);
    s.logon_minute = support::minutes_of_day();
    s.time_allowed = 120;
    s.conference_time = 0;
    s.time_adjust = 0;
    s.conference = 0;
    s.graphics = 'N';

    hand_down(host::load_pcboard_dat());
    host::load_user_record();

    if (host::pcb_config.local_graphics) {
        io::set_graphics_mode(true);
        s.graphics = 'Y';
    }
}

void read_port_mode()
{
    take_home_dir();
    run::use_bios_serial = true;
    run::local_display = true;
    if (run::config_file == "NONE") return;

    support::TextFile f;
    support::assign_text(f, run::config_file.view());
    f.file_only = true;
    if (f.reset() != 0) host::cant_open();
    Text port_mode = f.read_line();
    support::upper_case(port_mode);
    f.close();

    // The port mode only matters for a modem caller.
    if (run::local_mode || port_mode.empty()) return;
    char c = port_mode[0];
    if (c == 'I' || c == 'H') run::use_bios_serial = false;
    else if (c == 'P') run::local_display = false;
}

void init_door()
{
    // A door on the kit's library has named itself by now.
    if (run::program_name.empty()) run::program_name = "Tavrin";

    // Ctrl-C and Ctrl-Break never end the door; run-time failures pass
    // through the fatal path before the program ends.
    pc::ignore_break_keys();
    host::install_runtime_error_trap();

    if (pc::param_count() < 2) {
        // No visit can start: the usage lines are for whoever typed the
        // command at this terminal, not for a caller.
        pc::terminal_no_caller_line();
        screen::window_console.writeln("");
        screen::window_console.writeln("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]");
        screen::window_console.writeln("Example: tavrin tavrin.cnf c:\\pcb2 LOCAL");
        host::error_exit(" Invalid command parameters");
    }

    run::local_start = pc::param_str(pc::param_count()) == "LOCAL";
    // SYSTEM_DIR is taken whole here: a drop file's path is a Linux path of
    // any length.
    std::optional<host::DropFileName> drop;
    if (!run::local_start) drop = host::find_drop_file(pc::param_str(2));
    if (!run::local_start && !drop) {
        // A node directory of today's board, with the drop file missing: no
        // PCBoard start, so no PCBOARD.SYS to name.
        if (std::string t = host::no_drop_file_text(pc::param_str(2)); !t.empty()) {
            run::drop_file_start = true;
            host::error_exit(t);
        }
    }

    // File names hold 50 characters, as the host's own do; a longer Linux
    // path would be cut and then name the wrong file. Say why before the
    // "Can't open" that follows.
    std::string dir_arg = pc::param_str(2);
    if (dir_arg.size() == 3) dir_arg.pop_back();
    std::size_t joined = dir_arg.size() + std::string_view("PCBOARD.SYS").size() +
                         (!dir_arg.empty() && dir_arg.back() == '\\' ? 0 : 1);
    if (pc::param_str(1).size() > run::config_file.capacity ||
        (!drop && joined > run::pcboard_sys_path.capacity)) {
        screen::window_console.writeln(
            "Warning: CONFIG_FILE or SYSTEM_DIR too long for 50-character file names;"
            " map the directory to a drive (TAV_DRIVE_C) and pass C:\\PCB");
    }

    if (run::local_start) {
        console_defaults();
    } else if (drop) {
        host::DropFacts f = host::load_drop_file(*drop);
        hand_down(f.sys);
        hand_down(f.dat);
        read_port_mode();
        if (run::local_mode) pc::terminal_no_caller_line();
    } else {
        hand_down(host::load_pcboard_sys());
        hand_down(host::load_pcboard_dat());
        read_port_mode();
        host::load_user_record();
    }

    screen::attr_normal();
    // Today's bytes on a PCBoard start; a drop-file host is a board of today,
    // whose callers' terminals are found out.
    pc::set_default_charset(run::drop_file_start ? pc::Charset::automatic : pc::Charset::cp437);
    // A caller without ANSI is not asked where its cursor is.
    pc::set_caller_ansi(io::graphics_mode);
    io::com_open();
    io::check_carrier();
    console::status_start();
    host::build_door_names();

    if (support::env_switch_on("TAVDEBUG")) {
        host::open_debug_echo();
        // The switch fills only a file the sysop has made; say so, or a
        // missing file looks like a switch that does nothing.
        if (!io::debug_echo && !support::file_exists(host::debug_file_name.view()))
            screen::window_console.writeln(Text("TAVDEBUG=ON, but ") + host::debug_file_name +
                                           " does not exist: create it for the debug echo");
    } else {
        io::set_debug_echo(false);
    }

    io::prompts_at_start();

    if (io::debug_echo) {
        host::debug_write_line(Text(support::date_text()) + " " + support::time_text() + " (" +
                               host::connect_text + ") " + host::caller_name);
    }

    settle_caller_line();
    host::check_event(true);
    console::monitor_start();
}

}  // namespace door
