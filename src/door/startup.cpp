#include "door/startup.h"

#include <optional>

#include "console/local_screen.h"
#include "console/status.h"
#include "host/caller_log.h"
#include "host/drop_file.h"
#include "host/fatal.h"
#include "host/macros.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/display_files.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"
#include "pc/dos.h"
#include "pc/transport.h"
#include "support/dos_file.h"
#include "support/utils.h"

namespace door {

ShortStr<50> config_file;
ShortStr<50> system_dir;
char run_mode = '-';
bool no_paging = false;
bool local_start = false;
bool drop_file_start = false;
ShortStr<20> program_name;
ShortStr<50> home_dir;
ShortStr<50> comspec;
ShortStr<50> pcboard_sys_path;
ShortStr<50> door_bat_path;
std::int16_t exit_state = -99;
bool use_bios_serial = true;
bool local_display = true;

namespace {

std::string home_full;

void take_home_dir()
{
    home_full = pc::current_dir_text();
    home_dir = home_full;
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
        support::delay_ms(2000);
    }
}

}  // namespace

const std::string& home_directory() { return home_full; }

void door_environment_startup()
{
    host::reset_pcboard_sys();
    host::user_rec = host::UserRec{};
    host::connect_text.clear();
    host::caller_name.clear();
    host::first_name.clear();
    home_dir.clear();
    home_full.clear();
    host::scratch_name.clear();
    host::mail_name.clear();
    host::result_path.clear();
    host::debug_file_name.clear();
    io::answer_line.clear();
    io::type_ahead.clear();
    io::flagged_files.clear();
    io::hotkey_set.clear();
    io::line_count = 0;

    exit_state = -99;

    console::activity_code = '0';
    host::accounting_time = support::seconds_of_day();

    config_file = pc::param_str(1);
    system_dir = pc::param_str(2);
    // A drive root such as C:\ is kept as C: so that joined names read C:\NAME.
    if (system_dir.size() == 3) system_dir.pop_back();
    run_mode = '-';
    no_paging = false;
    local_start = false;
    drop_file_start = false;
    ShortStr<255> mode_word(pc::param_str(3));
    if (!mode_word.empty()) {
        run_mode = mode_word[0];
        no_paging = mode_word.size() == 2 && mode_word[1] == 'G';
    }

    host::pcb_config.caller_log_path.set("");

    door_bat_path = support::join_path(system_dir.view(), "$DOOR.BAT");
    pcboard_sys_path = support::join_path(system_dir.view(), "PCBOARD.SYS");

    comspec = pc::get_env("COMSPEC").value_or("");
}

void kit_core_startup()
{
    // A hang-up or termination from the very start is seen by the first wait.
    pc::install_line_signals();
    io::com_reset_rings();
    host::debug_echo = false;
}

void console_defaults()
{
    run_mode = 'K';
    take_home_dir();
    host::connect_text = "Local";
    host::caller_name = "SYSOP";
    host::first_name = "SYSOP";

    host::PcbSys& s = host::pcb_sys;
    host::set_fixed_text(s.logon_time, support::time_text().view());
    host::set_flag(s.caller_alarm, true);
    s.user_record = 1u;
    s.credit_minutes = 0;
    host::graphics_mode = false;
    s.logon_minute = support::minutes_of_day();
    s.time_allowed = 120;
    s.conference_time = 0;
    s.time_adjust = 0;
    s.conference = 0;
    s.graphics = 'N';

    host::load_pcboard_dat();
    host::load_user_record();

    if (host::pcb_config.local_graphics) {
        host::graphics_mode = true;
        s.graphics = 'Y';
    }
}

void read_port_mode()
{
    take_home_dir();
    use_bios_serial = true;
    local_display = true;
    if (config_file == "NONE") return;

    support::TextFile f;
    support::assign_text(f, config_file.view());
    if (f.reset() != 0) host::cant_open();
    Text port_mode = f.read_line();
    support::upper_case(port_mode);
    f.close();

    // The port mode only matters for a modem caller.
    if (host::local_mode || port_mode.empty()) return;
    char c = port_mode[0];
    if (c == 'I' || c == 'H') use_bios_serial = false;
    else if (c == 'P') local_display = false;
}

void init_door()
{
    program_name = "Tavrin";

    // Ctrl-C and Ctrl-Break never end the door; run-time failures pass
    // through the fatal path before the program ends.
    pc::ignore_break_keys();
    host::install_runtime_error_trap();

    if (pc::param_count() < 2) {
        console::window_console.writeln("");
        console::window_console.writeln("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]");
        console::window_console.writeln("Example: tavrin tavrin.cnf c:\\pcb2 LOCAL");
        host::error_exit(" Invalid command parameters");
    }

    local_start = pc::param_str(pc::param_count()) == "LOCAL";
    // SYSTEM_DIR is taken whole here: a drop file's path is a Linux path of
    // any length.
    std::optional<host::DropFileName> drop;
    if (!local_start) drop = host::find_drop_file(pc::param_str(2));

    // File names hold 50 characters, as the host's own do; a longer Linux
    // path would be cut and then name the wrong file. Say why before the
    // "Can't open" that follows.
    std::string dir_arg = pc::param_str(2);
    if (dir_arg.size() == 3) dir_arg.pop_back();
    std::size_t joined = dir_arg.size() + std::string_view("PCBOARD.SYS").size() +
                         (!dir_arg.empty() && dir_arg.back() == '\\' ? 0 : 1);
    if (pc::param_str(1).size() > config_file.capacity || (!drop && joined > pcboard_sys_path.capacity)) {
        console::window_console.writeln(
            "Warning: CONFIG_FILE or SYSTEM_DIR too long for 50-character file names;"
            " map the directory to a drive (TAV_DRIVE_C) and pass C:\\PCB");
    }

    if (local_start) {
        console_defaults();
    } else if (drop) {
        host::load_drop_file(*drop);
        read_port_mode();
    } else {
        host::load_pcboard_sys();
        host::load_pcboard_dat();
        read_port_mode();
        host::load_user_record();
    }

    console::attr_normal();
    // Today's bytes on a PCBoard start; a drop-file host is a board of today,
    // whose callers' terminals are found out.
    pc::set_default_charset(drop_file_start ? pc::Charset::automatic : pc::Charset::cp437);
    io::com_open();
    io::check_carrier();
    console::status_start();
    host::build_door_names();

    if (support::env_switch_on("TAVDEBUG")) host::open_debug_echo();
    else host::debug_echo = false;

    io::answer_line.clear();
    io::answer_word.clear();
    io::offer_flag = false;

    if (host::debug_echo) {
        host::debug_write_line(Text(support::date_text()) + " " + support::time_text() + " (" +
                               host::connect_text + ") " + host::caller_name);
    }

    settle_caller_line();
    host::check_event(true);
}

}  // namespace door
