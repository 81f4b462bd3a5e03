#include "host/fatal.h"

#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "host/caller_log.h"
#include "io/output.h"
#include "io/serial.h"
#include "io/visit.h"
#include "pc/dos.h"
#include "pc/runtime.h"
#include "pc/sysop_terminal.h"
#include "pc/transport.h"
#include "support/dos_file.h"
#include "support/utils.h"

namespace host {

const char* kit_version_date = "3.0 of 06-02-89";

namespace {

pc::ExitProc saved_exit_proc = nullptr;
// What the failing file operation was, when a run-time error came from one.
std::string fatal_detail;

// The header after its date and time: " Tavrin 3.0 of 06-02-89".
Text header_tail() { return Text(" ") + run::program_name.view() + " " + kit_version_date; }

Text header_line()
{
    return Text(support::date_text().view()) + " " + support::time_text().view() + header_tail();
}

}  // namespace

std::string runtime_error_detail(unsigned code, const pc::DosFailure& f)
{
    if (f.error == 0 || f.error != code || f.op.empty()) return {};
    Text reason = support::dos_error_line(f.error, f.name);
    // " DOS error [dir not found] on file [NAME] " -> "dir not found"
    std::string r(reason.view());
    std::size_t a = r.find('['), b = r.find(']');
    std::string why = a != std::string::npos && b != std::string::npos ? r.substr(a + 1, b - a - 1) : "";
    return "File: " + f.op + " " + f.name + " (" + why + ")";
}

Text runtime_error_text(unsigned code, std::uint32_t where)
{
    ShortStr<128> t = Text("Runtime error: ") + support::long_text(static_cast<std::int32_t>(code)).view() +
                      " PC=" + support::hex4_text(static_cast<std::uint16_t>(where >> 16)).view() + ":" +
                      support::hex4_text(static_cast<std::uint16_t>(where & 0xFFFF)).view();
    return t;
}

void fatal_error(std::string_view text)
{
    // A failure while reporting a failure: just leave, with the same code.
    io::Reentry reporting(io::Nested::fatal_report);
    if (!reporting.entered()) pc::halt(99);
    io::note_exit(io::EndReason::fatal);

    Text t(text);
    io::newline();
    io::com_close();
    Text header = header_line();

    support::TextFile err;
    support::assign_text(err, "$door.err");
    if (err.append() == 0) {
        err.writeln(header.view());
        err.writeln(Text(" ") + t);
        err.close();
    }

    screen::window_console.writeln(header.view());
    // The text reaches the local screen only as the caller's mirrored copy;
    // a door log kept from stderr (no sysop terminal) needs it as well.
    pc::sysop_text_out(" " + t.str() + "\n");
    log_message(t.view(), true);
    if (!fatal_detail.empty()) {
        // For the sysop only: the caller is not shown the host's paths.
        screen::window_console.writeln(" " + fatal_detail);
        log_message(fatal_detail, false);
    }
    screen::window_console.writeln();
    if (!run::local_mode) io::displn("Fatal Error!  Returning to system...");
    close_debug_echo();
    // Without a sysop's terminal nobody can press Enter, and a board of today
    // holds the node until the door ends. A PCBoard start keeps its pause.
    if (!run::drop_file_start || pc::terminal_active()) fatal_pause();
    screen::window_console.writeln();
    pc::halt(99);
}

void error_exit(std::string_view text)
{
    ShortStr<128> t(text);
    screen::window_console.writeln("\a\a");
    fatal_error(Text("Error: ") + t);
}

void cant_open() { error_exit(Text("Can't open: ") + support::last_file_name + not_a_file_note()); }

std::string not_a_file_note()
{
    // Only for a name that is there but no file: a missing file's line is as it always was.
    const std::string& kind = pc::dos_not_a_file();
    return kind.empty() ? std::string() : " (" + kind + ")";
}

void fatal_pause()
{
    screen::window_console.write("(15 second delay) Press (Enter): \a\a");
    screen::window_console.flush();
    // The board's hang-up or termination ends the pause: its SIGKILL follows
    // within seconds, and it must see the exit code first.
    for (int step = 0; step < 150 && !pc::hangup_signalled(); ++step)
        if (!screen::local_key_waiting()) support::delay_ms_unless_stopped(100);
}

void runtime_error_trap()
{
    pc::exit_proc = saved_exit_proc;
    if (!pc::error_addr_set) return;
    Text t = runtime_error_text(pc::error_code, pc::error_addr);
    pc::error_addr_set = false;
    fatal_detail = runtime_error_detail(pc::error_code, pc::last_dos_failure());
    fatal_error(t.view());
}

void install_runtime_error_trap()
{
    // A fatal signal is reported by the machine alone: $door.err is named now.
    pc::MappedName err = pc::map_dos_name("$door.err");
    pc::prepare_crash_report(err.path.empty() ? "$door.err" : err.path, header_tail().view());
    if (pc::exit_proc == runtime_error_trap) return;
    saved_exit_proc = pc::exit_proc;
    pc::exit_proc = runtime_error_trap;
}

void break_handler() {}

}  // namespace host
