#include "console/sysop_keys.h"

#include <string>

#include "console/chat.h"
#include "screen/local_screen.h"
#include "console/node_list.h"
#include "console/status.h"
#include "support/run_flags.h"
#include "host/caller_log.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "io/display_files.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"
#include "pc/arena.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/process.h"
#include "pc/runtime.h"
#include "support/utils.h"

namespace console {

namespace {

// Scan codes of the keys the dispatcher acts on.
namespace key {
constexpr std::uint8_t f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f7 = 0x41, f8 = 0x42, f9 = 0x43, f10 = 0x44;
constexpr std::uint8_t up = 0x48, down = 0x50;
constexpr std::uint8_t alt_b = 0x30, alt_f = 0x21, alt_i = 0x17, alt_m = 0x32, alt_n = 0x31;
constexpr std::uint8_t alt_p = 0x19, alt_x = 0x2D;
constexpr std::uint8_t shift_f1 = 0x54, shift_f10 = 0x5D;
constexpr std::uint8_t home = 0x47, pgup = 0x49, pgdn = 0x51;
}  // namespace key

void toggle_letter(char& flag, char letter) { flag = (flag == letter) ? ' ' : letter; }

void memory_figures()
{
    screen::window_console.write(support::long_text(pc::stack_offset()).view());
    screen::window_console.write("/");
    screen::window_console.write(
        support::long_text(static_cast<std::int32_t>(pc::heap_largest_free())).view());
    screen::window_console.write("\r\n");
}

void macro_key(int n)
{
    ShortStr<128> t(host::pcb_config.fkey_macros[static_cast<std::size_t>(n - 1)].view());
    t += '\r';
    io::replace_type_ahead(t.view());
}

}  // namespace

void read_sysop_key() { sysop_key(screen::local_read_key()); }

void sysop_key(std::uint8_t scan)
{
    host::PcbSys& s = host::pcb_sys;
    switch (scan) {
    case key::f3: host::toggle_flag(s.printer); break;
    case key::f4: host::toggle_flag(s.page_bell); break;
    case key::f5: sysop_shell(); break;
    case key::f7: host::toggle_flag(s.caller_alarm); break;
    case key::f8:
        io::end_visit(io::EndReason::sysop_disconnect);
        io::newline();
        host::log_message("Automatic Disconnect Completed!", true);
        break;
    case key::f9: host::toggle_flag(s.display); break;
    case key::f10:
        sysop_chat();
        io::redo_prompt();
        break;
    case key::up: host::adjust_time(300); break;
    case key::down: host::adjust_time(-300); break;
    case key::alt_b: memory_figures(); break;
    case key::alt_f: host::switch_debug_echo(); break;
    case key::alt_i: input_file_key(); break;
    case key::alt_m:
        // A board of today writes no node status file: nothing to list, and
        // the caller's prompt is left as it stands.
        if (run::drop_file_start) {
            screen::window_console.writeln();
            screen::window_console.writeln("Alt-M: the board keeps no node status file");
            break;
        }
        node_status();
        io::redo_prompt();
        break;
    case key::alt_n: toggle_letter(s.sysop_flag, 'N'); break;
    case key::alt_p: host::switch_printer_echo(); break;
    case key::alt_x: toggle_letter(s.sysop_flag, 'X'); break;
    default:
        if (scan >= key::shift_f1 && scan <= key::shift_f10) macro_key(scan - 0x53);
        break;
    }
    std::uint8_t view = view_normal;
    if (scan == key::home) view = view_help;
    else if (scan == key::pgup) view = view_areas;
    else if (scan == key::pgdn) view = view_account;
    show_status(view);
}

void input_file_key()
{
    if (io::input_from_file) {
        io::close_input_file();
        return;
    }
    io::newline();
    io::reset_hotkey_set();
    // The caller sees the question too, but only the sysop's keyboard may
    // answer it: a caller must never pick a file of the sysop's machine.
    // The sysop answers it, so the sysop sees it, also when the door does
    // not mirror the caller's output (port mode P).
    bool was_mirrored = run::local_display;
    run::local_display = true;
    {
        io::LocalKeysOnly sysop_answers;
        io::prompt_answer("Input from what file:", "(Enter)=none? ");
    }
    run::local_display = was_mirrored;
    if (!io::answer_line.empty() && !io::visit_ending) {
        // A file that cannot be opened leaves the switch off, silently.
        io::open_input_file(io::answer_line.view());
    }
    io::clear_answer_line();
}

void sysop_shell()
{
    screen::local_clear_screen();
    io::newline();
    io::newline();
    host::log_message(Text("Sysop exited to DOS at ") + support::time_text(), true);
    io::com_drain();
    screen::window_console.write("\r\n");
    screen::window_console.write(Text("Type EXIT to return to ") + run::program_name);
    screen::window_console.write("\r\n");

    // The shell gets the sysop's terminal only; the caller's keys wait in the
    // serial driver until the door reads them again.
    // run_program_wait hands the terminal over and takes it back repainted.
    pc::run_program_wait(pc::shell_program(run::comspec.view()));

    pc::DosResult r = pc::dos_chdir(run::home_directory());
    if (!r.ok()) pc::run_error(r.error);

    screen::local_clear_screen();
    io::restart_line_count(1);
    io::newline();
    io::newline();
    host::log_message(Text("Sysop back from DOS at ") + support::time_text(), true);
    io::end_waiting_prompt();
}

}  // namespace console
