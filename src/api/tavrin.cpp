// The kit's public C ABI: one visit per process on top of door/ and the
// layers below it. Every entry checks its handle, turns the door's text into
// the kit's CP437 and back, and catches the kit's way out (pc::halt) so the
// door's own code, not the kit, decides when the process ends.
#include "tavrin/tavrin.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/keys.h"
#include "api/text.h"
#include "console/chat.h"
#include "console/node_list.h"
#include "console/status.h"
#include "door/exit.h"
#include "door/startup.h"
#include "host/caller_log.h"
#include "host/drop_file.h"
#include "host/fatal.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "host/user_record.h"
#include "io/display_files.h"
#include "io/input.h"
#include "io/output.h"
#include "io/serial.h"
#include "io/visit.h"
#include "pc/com_ports.h"
#include "pc/dos.h"
#include "pc/handed_fd.h"
#include "pc/runtime.h"
#include "screen/local_screen.h"
#include "support/dos_file.h"
#include "support/run_flags.h"
#include "support/utils.h"

struct tav_door {
    unsigned magic;
};

namespace api {

namespace {

#define TAV_TEXT_OF(x) #x
#define TAV_TEXT(x) TAV_TEXT_OF(x)
#define TAVRIN_VERSION_TEXT \
    TAV_TEXT(TAV_VERSION_MAJOR) "." TAV_TEXT(TAV_VERSION_MINOR) "." TAV_TEXT(TAV_VERSION_PATCH)
constexpr const char* version_text = TAVRIN_VERSION_TEXT;

// The kit ended the program (pc::halt); thrown by the trap in place of the
// process exit and caught at the entry that was running.
struct ProgramEnd {
    int code;
};

[[noreturn]] void halt_trap(int code) { throw ProgramEnd{code}; }

struct Visit {
    tav_door handle{0x54415652u};
    bool opened = false;    // tav_open succeeded once
    bool closed = false;    // tav_close ran
    bool finished = false;  // the kit has ended (a fatal failure, or close)
    int exit_code = 0;
    bool fatal = false;
    bool local = false;
    Encoding text = Encoding::utf8;  // how the door's text is encoded
    std::string real_name, handle_name, location;
    std::string door_name;
    std::vector<std::string> args;
    std::vector<char*> argv;
};

Visit& visit()
{
    static Visit v;
    return v;
}

// The handle's state as a result: TAV_OK while the visit may go on.
int check(const tav_door* d)
{
    Visit& v = visit();
    if (!d) return TAV_E_NULL;
    if (d != &v.handle || !v.opened) return TAV_E_NULL;
    if (v.closed) return TAV_E_CLOSED;
    return TAV_OK;
}

bool ended() { return visit().finished || io::visit_ending; }

// check, then TAV_ENDED once the visit is over.
int check_live(const tav_door* d)
{
    int r = check(d);
    if (r != TAV_OK) return r;
    return ended() ? TAV_ENDED : TAV_OK;
}

// Runs kit code: a run-time failure goes down the kit's fatal path, and the
// kit's end of the program comes back here as a result.
template <class F>
int guarded(F&& f)
{
    Visit& v = visit();
    try {
        try {
            return f();
        } catch (const ProgramEnd&) {
            throw;
        } catch (const pc::RunError& e) {
            pc::halt_on_error(e.code, e.where);
        } catch (const std::bad_alloc&) {
            pc::halt_on_error(203, 0);
        } catch (...) {
            pc::halt_on_error(217, 0);
        }
    } catch (const ProgramEnd& e) {
        v.finished = true;
        v.exit_code = e.code;
        v.fatal = e.code != 0;
        return TAV_E_FATAL;
    }
}

// The line batches what is sent until the kit next waits; a door's output
// call goes out at its end instead, as far as the line takes it now (never
// waiting on a caller who does not read).
int sent(int result)
{
    // The sysop's console at a local start has no line.
    if (visit().finished || run::local_mode) return result;
    if (!run::use_bios_serial) io::com_service();
    pc::flush_lines();
    return result;
}

// Output through disp, which holds 255 characters a call.
void send(std::string_view kit)
{
    while (!kit.empty()) {
        std::string_view piece = kit.substr(0, 255);
        io::disp(piece);
        kit.remove_prefix(piece.size());
    }
}

// Kit bytes with "\n" as the kit's line end (counted, carrier checked).
void send_lines(std::string_view kit)
{
    for (;;) {
        std::size_t nl = kit.find('\n');
        send(kit.substr(0, nl));
        if (nl == std::string_view::npos) return;
        io::newline();
        kit.remove_prefix(nl + 1);
    }
}

// Colour state the pipe codes change; the kit's own colour memory is told
// it no longer knows what the caller has.
int fg = 7, bg = 0;

void set_colour(int code)
{
    if (code < 16) fg = code;
    else bg = code - 16;
    if (!io::graphics_mode) return;
    io::disp(sgr(fg, bg));
    io::forget_color();
}

int write_coded(tav_door* d, const char* text, bool line_end)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    if (!text) return TAV_E_NULL;
    std::vector<Piece> pieces;
    if (!parse_pipe_codes(text, pieces)) return TAV_E_ARG;
    return guarded([&]() -> int {
        for (const Piece& p : pieces) {
            if (p.colour >= 0) set_colour(p.colour);
            else send_lines(to_kit(p.text, visit().text));
        }
        if (line_end) io::newline();
        return sent(ended() ? TAV_ENDED : TAV_OK);
    });
}

// Reads one key the door sees: a character, a named key, or 0 when the
// visit ended.
int next_key()
{
    for (;;) {
        std::uint8_t k = io::get_key();
        if (io::visit_ending) return 0;
        if (k == io::key_none) continue;
        if (io::last_key_name != io::NamedKey::none) {
            int named = named_key(io::last_key_name);
            if (named) return named;
            continue;  // a sequence that names no key of ours
        }
        return key_to_door(k, visit().text);
    }
}

// The kit's argument list for a start named on the door's command line:
// CONFIG_FILE NONE (no port-mode line), then the start's path.
std::string local_drop_dir;

void remove_local_drop()
{
    if (local_drop_dir.empty()) return;
    std::remove((local_drop_dir + "/door32.sys").c_str());
    std::remove(local_drop_dir.c_str());
    local_drop_dir.clear();
}

// --local: a DOOR32.SYS of comm type 0 (the board's console), so the kit
// starts as it does for any board's local caller.
std::optional<std::string> write_local_drop()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavrin-local-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return std::nullopt;
    local_drop_dir = buf.data();
    std::string path = local_drop_dir + "/door32.sys";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::nullopt;
    std::fputs("0\r\n0\r\n0\r\nTavrin local\r\n1\r\nSysop\r\nSysop\r\n255\r\n120\r\n1\r\n1\r\n", f);
    bool ok = std::fclose(f) == 0;
    if (!ok) return std::nullopt;
    return path;
}

// The caller's facts the kit keeps in one name only: taken again from the
// drop file, which still lies where the board left it.
void take_caller_facts(const std::string& start)
{
    Visit& v = visit();
    std::optional<host::DropFileName> drop = host::find_drop_file(start);
    std::string real = host::caller_name.str();
    if (real.empty()) real = "Sysop";
    v.real_name = real;
    v.handle_name = real;
    v.location = host::fixed_text(host::user_rec.city).str();
    if (!drop) return;
    std::FILE* f = std::fopen(drop->path.c_str(), "rb");
    if (!f) return;
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    std::string error;
    host::DropCall c = host::parse_drop_file(drop->kind, text, drop->name_node, error);
    if (!error.empty()) return;
    if (!c.real_name.empty()) v.real_name = c.real_name;
    v.handle_name = c.handle_name.empty() ? v.real_name : c.handle_name;
    if (!c.city.empty()) v.location = c.city;
}

bool start_exists(const std::string& start)
{
    // A drop file named but missing would reach the kit's fatal path and its
    // pause; the door hears of it at once instead.
    if (std::optional<host::DropFileName> drop = host::find_drop_file(start))
        return !pc::dos_find_all(drop->path, 0).empty();
    std::string dir = start;
    if (dir.size() == 3) dir.pop_back();
    return support::file_exists(support::join_path(dir, "PCBOARD.SYS").view());
}

void shutdown_at_exit()
{
    // A door that leaves without tav_close (a return from main, exit())
    // hands the call back as tav_close would: output sent, the host's files
    // written, the terminal's modes restored. The process keeps the exit
    // code the door gave.
    Visit& v = visit();
    if (v.opened && !v.closed && !v.finished) {
        guarded([] {
            door::close_door();
            return TAV_OK;
        });
    }
    v.closed = true;
    remove_local_drop();
}

const char* usage =
    "Usage: DOOR START [door's own arguments]\n"
    "  START is the board's drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF),\n"
    "  the node directory holding it, the PCBoard directory with PCBOARD.SYS,\n"
    "  or --local for the sysop at the console.\n";

}  // namespace

}  // namespace api

using namespace api;

extern "C" {

int tav_version(void) { return TAV_VERSION; }

const char* tav_version_text(void) { return version_text; }

const char* tav_strerror(int result)
{
    switch (result) {
    case TAV_OK: return "ok";
    case TAV_ENDED: return "visit ended";
    case TAV_E_NULL: return "null or unknown handle or pointer";
    case TAV_E_CLOSED: return "handle closed";
    case TAV_E_ARG: return "argument out of range";
    case TAV_E_NOT_FOUND: return "file not found";
    case TAV_E_UNAVAILABLE: return "not provided by the board";
    case TAV_E_START: return "no start found";
    case TAV_E_BUSY: return "a door is already open";
    case TAV_E_FATAL: return "the kit failed";
    default: return result > 0 ? "ok" : "unknown result";
    }
}

void tav_options_init(tav_options* o)
{
    if (!o) return;
    std::memset(o, 0, sizeof *o);
    o->size = sizeof *o;
}

int tav_open(int argc, char** argv, const tav_options* options, tav_door** door)
{
    if (door) *door = nullptr;
    if (!door) return TAV_E_NULL;
    Visit& v = visit();
    if (argc < 2 || !argv || !argv[1]) {
        std::fputs(usage, stderr);
        return TAV_E_START;
    }
    // The kit holds one visit a process, also after a start that failed.
    if (v.opened) return TAV_E_BUSY;

    tav_options o;
    tav_options_init(&o);
    // A door that zeroed the struct itself (size 0) has the 1.0 layout,
    // the smallest there will ever be.
    if (options) std::memcpy(&o, options, options->size ? std::min(options->size, sizeof o) : sizeof o);
    v.text = o.text_cp437 ? Encoding::cp437 : Encoding::utf8;

    std::string start = argv[1];
    v.local = start == "--local";
    if (v.local) {
        std::optional<std::string> p = write_local_drop();
        if (!p) {
            std::fprintf(stderr, "tavrin: cannot write the local start's drop file in %s\n",
                         local_drop_dir.empty() ? "TMPDIR" : local_drop_dir.c_str());
            remove_local_drop();
            return TAV_E_START;
        }
        start = *p;
    } else if (!start_exists(start)) {
        std::fprintf(stderr, "tavrin: no drop file or PCBOARD.SYS at %s\n", start.c_str());
        std::fputs(usage, stderr);
        return TAV_E_START;
    }

    v.args = {argc > 0 && argv[0] ? argv[0] : "door", "NONE", start};
    v.argv.clear();
    for (std::string& a : v.args) v.argv.push_back(a.data());
    v.argv.push_back(nullptr);

    std::string title = o.name && *o.name ? o.name : "Tavrin";
    if (o.version && *o.version) title += std::string(" ") + o.version;
    v.door_name = to_kit(title, v.text).substr(0, 20);

    pc::halt_trap = halt_trap;
    v.opened = true;
    int r = guarded([&] {
        // What is open now is the board's or the door program's own; what the
        // kit opens from here on is never taken for the caller's handle.
        pc::note_handed_descriptors();
        pc::set_command_line(static_cast<int>(v.args.size()), v.argv.data());
        screen::local_screen_start();
        door::door_environment_startup();
        door::kit_core_startup();
        run::program_name = v.door_name;
        host::kit_version_date = "(Tavrin " TAVRIN_VERSION_TEXT ")";
        console::chat_banner_file = o.chat_banner && *o.chat_banner ? o.chat_banner : "TAVCHAT";
        console::chat_banner_builtin = true;
        door::init_door();
        take_caller_facts(start);
        return TAV_OK;
    });
    // Registered once the kit has started: exit runs its handlers and the
    // destructors of statics in reverse order, so everything the start made
    // is still there when the handler closes the visit.
    std::atexit(shutdown_at_exit);
    if (v.local) remove_local_drop();
    if (r != TAV_OK) {
        // The kit said why (console, error file); the handle is spent.
        v.closed = true;
        return TAV_E_START;
    }
    *door = &v.handle;
    return TAV_OK;
}

int tav_close(tav_door* d)
{
    int r = check(d);
    if (r != TAV_OK) return r;
    Visit& v = visit();
    if (!v.finished) {
        guarded([] {
            door::close_door();
            return TAV_OK;
        });
    }
    v.closed = true;
    return v.fatal ? TAV_EXIT_FATAL : v.exit_code;
}

int tav_run(int argc, char** argv, const tav_options* options, int (*door_main)(tav_door*, void*),
            void* user)
{
    tav_door* d = nullptr;
    if (tav_open(argc, argv, options, &d) != TAV_OK) return TAV_EXIT_FATAL;
    if (door_main) door_main(d, user);
    return tav_close(d);
}

int tav_end_reason(const tav_door* d)
{
    int r = check(d);
    if (r != TAV_OK) return r;
    Visit& v = visit();
    if (v.fatal) return TAV_END_FATAL;
    if (!io::visit_ending) return TAV_END_NONE;
    switch (io::end_reason()) {
    case io::EndReason::time_limit: return TAV_END_TIME;
    case io::EndReason::inactivity: return TAV_END_IDLE;
    case io::EndReason::sysop_disconnect: return TAV_END_SYSOP;
    case io::EndReason::fatal: return TAV_END_FATAL;
    default: return TAV_END_HANGUP;
    }
}

// --- the caller ---

namespace {
std::string shown_name, shown_handle, shown_location;
}

const char* tav_caller_name(const tav_door* d)
{
    if (check(d) != TAV_OK) return "";
    shown_name = from_kit(visit().real_name, visit().text);
    return shown_name.c_str();
}

const char* tav_caller_handle(const tav_door* d)
{
    if (check(d) != TAV_OK) return "";
    shown_handle = from_kit(visit().handle_name, visit().text);
    return shown_handle.c_str();
}

const char* tav_caller_location(const tav_door* d)
{
    if (check(d) != TAV_OK) return "";
    shown_location = from_kit(visit().location, visit().text);
    return shown_location.c_str();
}

int tav_node(const tav_door* d)
{
    int r = check(d);
    if (r != TAV_OK) return r;
    int n = support::text_to_number(host::pcb_config.node_id.view());
    return n > 0 ? n : 1;
}

int tav_minutes_left(const tav_door* d)
{
    int r = check(d);
    if (r != TAV_OK) return r;
    int m = host::minutes_left();
    return m > 0 ? m : 0;
}

int tav_ansi(const tav_door* d)
{
    int r = check(d);
    if (r != TAV_OK) return r;
    return io::graphics_mode ? 1 : 0;
}

int tav_charset(const tav_door* d)
{
    int r = check(d);
    if (r != TAV_OK) return r;
    if (visit().finished) return TAV_CHARSET_CP437;
    return io::com_settle().utf8 ? TAV_CHARSET_UTF8 : TAV_CHARSET_CP437;
}

int tav_window_size(const tav_door* d, int* cols, int* rows)
{
    int r = check(d);
    if (r != TAV_OK) return r;
    if (!cols || !rows) return TAV_E_NULL;
    pc::LineFacts f;
    if (!visit().finished) f = io::com_settle();
    *cols = f.cols > 0 ? f.cols : 80;
    *rows = f.rows > 0 ? f.rows : 24;
    return TAV_OK;
}

int tav_local(const tav_door* d)
{
    int r = check(d);
    if (r != TAV_OK) return r;
    return run::local_mode ? 1 : 0;
}

// --- output ---

int tav_write(tav_door* d, const char* text) { return write_coded(d, text, false); }

int tav_writeln(tav_door* d, const char* text) { return write_coded(d, text, true); }

int tav_write_raw(tav_door* d, const char* text)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    if (!text) return TAV_E_NULL;
    return guarded([&]() -> int {
        send_lines(to_kit(text, visit().text));
        return sent(ended() ? TAV_ENDED : TAV_OK);
    });
}

int tav_vprintf(tav_door* d, const char* format, va_list args)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    if (!format) return TAV_E_NULL;
    char buf[4096];
    std::vsnprintf(buf, sizeof buf, format, args);
    return write_coded(d, buf, false);
}

int tav_printf(tav_door* d, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = tav_vprintf(d, format, ap);
    va_end(ap);
    return r;
}

int tav_color(tav_door* d, int code)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    if (code < 0 || code > 23) return TAV_E_ARG;
    return guarded([&]() -> int {
        set_colour(code);
        return sent(TAV_OK);
    });
}

int tav_gotoxy(tav_door* d, int col, int row)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    if (col < 1 || col > 255 || row < 1 || row > 255) return TAV_E_ARG;
    return guarded([&]() -> int {
        // A plain caller's terminal would show the sequence as text.
        if (io::graphics_mode) io::position(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row));
        return sent(TAV_OK);
    });
}

int tav_clear_screen(tav_door* d)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    return guarded([]() -> int {
        // A form feed clears the screen of a plain caller's terminal.
        if (io::graphics_mode) io::clear_screen();
        else io::disp("\f");
        return sent(TAV_OK);
    });
}

int tav_clear_eol(tav_door* d)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    return guarded([]() -> int {
        if (io::graphics_mode) io::clear_eol();
        return sent(TAV_OK);
    });
}

int tav_display_file(tav_door* d, const char* name)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    if (!name) return TAV_E_NULL;
    std::optional<std::string> path = choose_display_file(name, io::graphics_mode);
    if (!path) return TAV_E_NOT_FOUND;
    std::optional<std::string> bytes = read_display_file(*path);
    if (!bytes) return TAV_E_NOT_FOUND;
    return guarded([&]() -> int {
        std::string kit = display_text_to_kit(*bytes, visit().text);
        if (io::check_more()) return ended() ? TAV_ENDED : TAV_OK;
        io::disp_reset_color();
        std::string_view rest = kit;
        while (!rest.empty()) {
            std::size_t nl = rest.find('\n');
            std::string_view line = rest.substr(0, nl);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            send(line);
            io::forget_color();
            if (nl == std::string_view::npos) break;
            io::newline();
            rest.remove_prefix(nl + 1);
            if (io::check_more()) break;
        }
        io::disp_reset_color();
        fg = 7;
        bg = 0;
        return sent(ended() ? TAV_ENDED : TAV_OK);
    });
}

int tav_pause(tav_door* d)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    return guarded([]() -> int {
        io::press_enter();
        return ended() ? TAV_ENDED : TAV_OK;
    });
}

// --- input ---

int tav_get_key(tav_door* d)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    return guarded([]() -> int {
        int k = next_key();
        return k == 0 ? TAV_ENDED : k;
    });
}

const char* tav_key_name(int key) { return key_name(key); }

int tav_hot_key(tav_door* d, const char* keys)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    if (!keys) return TAV_E_NULL;
    std::vector<int> set = door_keys(keys, visit().text);
    if (set.empty()) return TAV_E_ARG;
    return guarded([&]() -> int {
        for (;;) {
            int k = next_key();
            if (k == 0) return TAV_ENDED;
            for (int s : set)
                if (fold(s) == fold(k)) return s;
        }
    });
}

int tav_input_line(tav_door* d, char* buf, size_t size, int max, const char* allowed, unsigned flags)
{
    int r = check_live(d);
    if (buf && size > 0) buf[0] = '\0';
    if (r != TAV_OK) return r;
    if (!buf || size == 0) return TAV_E_NULL;
    if (max < 1) return TAV_E_ARG;
    std::vector<int> allow;
    if (allowed) allow = door_keys(allowed, visit().text);
    return guarded([&]() -> int {
        LineEditor ed(size - 1, max, visit().text, flags & TAV_LINE_MASK, flags & TAV_LINE_UPPER);
        io::disp_reset_color();
        fg = 7;
        bg = 0;
        for (;;) {
            int k = next_key();
            if (k == 0) return TAV_ENDED;
            if (k == 13) break;
            // Left and Delete erase too, as in the kit's own editor: it has
            // no cursor to move.
            if (k == 8 || k == 127 || k == TAV_KEY_LEFT || k == TAV_KEY_DELETE) {
                if (ed.rub_out()) io::disp("\b \b");
                continue;
            }
            if (k == 27) {
                while (ed.rub_out()) io::disp("\b \b");
                continue;
            }
            if (k < 32 || k >= TAV_KEY_UP) continue;
            if (allowed && !ed.allowed(k, allow)) continue;
            std::optional<std::string> echo = ed.add(k);
            if (!echo) {
                io::bell();
                continue;
            }
            if (screen::local_col() >= 80) io::newline();
            io::disp(*echo);
        }
        io::newline();
        io::disconnect_warning();
        std::memcpy(buf, ed.text().data(), ed.text().size());
        buf[ed.text().size()] = '\0';
        return static_cast<int>(ed.text().size());
    });
}

int tav_yes_no(tav_door* d, const char* question, int default_yes)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    if (!question) return TAV_E_NULL;
    r = tav_write(d, question);
    if (r != TAV_OK) return r;
    r = tav_write_raw(d, default_yes ? " (Y/n)? " : " (y/N)? ");
    if (r != TAV_OK) return r;
    int k = tav_hot_key(d, "YN\r");
    if (k < 0) return k;
    bool yes = k == 'Y' || (k == '\r' && default_yes);
    r = tav_writeln(d, yes ? "Yes" : "No");
    if (r == TAV_ENDED) return r;
    return yes ? 1 : 0;
}

// --- the board ---

int tav_log(tav_door* d, const char* text)
{
    // Still taken after the visit ended: the door's cleanup logs why.
    int r = check(d);
    if (r == TAV_OK && visit().finished) r = TAV_ENDED;
    if (r != TAV_OK) return r;
    if (!text) return TAV_E_NULL;
    std::string kit = to_kit(text, visit().text);
    return guarded([&]() -> int {
        host::log_line(std::string_view(kit).substr(0, 62));
        return TAV_OK;
    });
}

int tav_sysop_line(tav_door* d, const char* text)
{
    // Still taken after the visit ended: the door's cleanup logs why.
    int r = check(d);
    if (r == TAV_OK && visit().finished) r = TAV_ENDED;
    if (r != TAV_OK) return r;
    if (!text) return TAV_E_NULL;
    std::string kit = to_kit(text, visit().text);
    return guarded([&]() -> int {
        screen::window_console.writeln(std::string_view(kit).substr(0, 255));
        return TAV_OK;
    });
}

int tav_adjust_time(tav_door* d, int minutes)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    if (minutes < -1440 || minutes > 1440) return TAV_E_ARG;
    return guarded([&]() -> int {
        host::adjust_time(static_cast<std::int32_t>(minutes) * 60);
        int m = host::minutes_left();
        return m > 0 ? m : 0;
    });
}

int tav_node_list(tav_door* d)
{
    int r = check_live(d);
    if (r != TAV_OK) return r;
    std::string_view path = host::pcb_config.node_status_path.view();
    if (path.empty() || !support::file_exists(path)) return TAV_E_UNAVAILABLE;
    return guarded([]() -> int {
        console::node_status();
        return sent(ended() ? TAV_ENDED : TAV_OK);
    });
}

}  // extern "C"
