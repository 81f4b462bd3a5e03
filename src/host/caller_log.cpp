#include "host/caller_log.h"

#include <filesystem>
#include <system_error>

#include "host/records.h"
#include "io/output.h"
#include "pc/dos.h"
#include "support/dos_file.h"
#include "support/memory.h"

namespace host {

namespace {

// Appends to a file named by a path of any length, over a trailing Ctrl-Z
// as the text-file driver does; silent when it cannot be opened.
void append_long_path(std::string_view path, const std::string& bytes)
{
    pc::DosResult o = pc::dos_open(path, pc::open_read_write | pc::share_deny_none);
    if (!o.ok() && o.error == pc::dos_file_not_found) o = pc::dos_create(path);
    if (!o.ok()) return;
    int h = o.value;
    pc::DosResult end = pc::dos_seek(h, 0, 2);
    if (end.ok() && end.value > 0) {
        char last = 0;
        pc::dos_seek(h, end.value - 1, 0);
        if (pc::dos_read(h, &last, 1).value == 1 && last == 26) pc::dos_seek(h, end.value - 1, 0);
        else pc::dos_seek(h, 0, 2);
    }
    pc::dos_write(h, bytes.data(), static_cast<std::uint16_t>(bytes.size()));
    pc::dos_close(h);
}

}  // namespace

ShortStr<50> debug_file_name = "DEBUG.OUT";

namespace {

support::TextFile debug_file;

constexpr std::size_t log_width = 62;
constexpr std::uint16_t copy_buffer_size = 61440;

// Handle results are 16-bit; counts above 32767 come back negative.
std::int32_t count_of(std::int16_t r) { return r == -1 ? -1 : static_cast<std::uint16_t>(r); }

// Two names for one file (case, drive mapping, links): copying it onto itself
// would empty it before reading, and a move would then delete it.
bool same_file(std::string_view a, std::string_view b)
{
    pc::MappedName ma = pc::map_dos_name(a), mb = pc::map_dos_name(b);
    if (ma.error || mb.error || ma.device || mb.device) return false;
    std::error_code ec;
    return std::filesystem::equivalent(ma.path, mb.path, ec) && !ec;
}

}  // namespace

Text strip_escapes(std::string_view text)
{
    Text out;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '\x1B') {
            out += c;
            ++i;
            continue;
        }
        ++i;  // the escape itself
        if (i < text.size() && text[i] == '[') {
            ++i;
            // CSI parameters run up to the final byte ('A' or above).
            while (i < text.size() && static_cast<unsigned char>(text[i]) < 'A') ++i;
            if (i < text.size()) ++i;
        } else if (i < text.size()) {
            ++i;
        }
    }
    return out;
}

void print_text(std::string_view text)
{
    ShortStr<128> t(text);
    Text device = Text("LPT") + pcb_config.printer_port.view();
    std::int16_t h = support::file_open(device.view(), support::mode_write);
    if (h == -1) return;
    Text printable = strip_escapes(t.view());
    for (std::size_t i = 0; i < printable.size(); ++i) {
        char c = printable[i];
        support::block_write(h, &c, 1);
    }
    support::file_close(h);
}

void log_line(std::string_view text)
{
    ShortStr<128> t(text);
    if (flag_on(pcb_sys.printer)) print_text(Text("    ") + t + "\r\n");
    if (pcb_config.caller_log_path.empty()) return;
    ShortStr<log_width> fixed(t.view());
    fixed.resize(log_width);
    // A drop-file start's TAV_CALLER_LOG is a Linux path of any length, more
    // than a text file's 64-character name holds.
    if (pcb_config.caller_log_path.size() > 64) {
        append_long_path(pcb_config.caller_log_path.view(), fixed.str() + "\r\n");
        return;
    }
    support::TextFile log;
    support::assign_text(log, pcb_config.caller_log_path.view());
    if (log.append() != 0) return;
    ShortStr<log_width> line(t.view());
    line.resize(log_width);
    log.writeln(line.view());
    log.close();
}

void log_message(std::string_view text, bool show)
{
    ShortStr<128> t(text);
    if (show) {
        io::disp_white(t.view());
        io::newline();
    }
    log_line(Text("      ") + t);
}

void open_debug_echo()
{
    if (io::debug_echo) return;
    // Already open (the flag was turned off with the file left open).
    if (debug_file.mode != support::TextMode::closed) {
        io::set_debug_echo(true);
        return;
    }
    // The sysop asks for the echo by having the file there: a switch left on
    // in the environment must not start a file that grows with every visit.
    if (!support::file_exists(debug_file_name.view())) return;
    support::assign_text(debug_file, debug_file_name.view());
    io::set_debug_echo(debug_file.append() == 0);
}

void close_debug_echo()
{
    if (!io::debug_echo) return;
    debug_file.close();
    io::set_debug_echo(false);
}

void switch_printer_echo()
{
    io::switch_printer_echo();
}

void switch_debug_echo()
{
    io::count_debug_echo_switch();
    if (io::debug_echo) close_debug_echo();
    else open_debug_echo();
}

void debug_write(std::string_view text)
{
    if (io::debug_echo) debug_file.write(text);
}

void debug_write_line(std::string_view text)
{
    if (io::debug_echo) debug_file.writeln(text);
}

void debug_write_out()
{
    // Open while a prompt holds the flag off, too.
    if (debug_file.mode == support::TextMode::output && debug_file.buf_pos > 0 && debug_file.inout_proc)
        debug_file.inout_proc(debug_file);
}

bool copy_file(std::string_view source, std::string_view dest)
{
    ShortStr<64> src(source), dst(dest);
    std::int16_t in = support::file_open(src.view(), support::mode_read);
    if (in == -1) return false;
    if (same_file(src.view(), dst.view())) {
        support::file_close(in);
        return true;
    }
    std::int16_t out = support::file_create(dst.view());
    if (out == -1) {
        support::file_close(in);
        return false;
    }
    support::DosBlock block;
    support::dos_getmem(block, copy_buffer_size);
    char* buf = block.data();

    std::int32_t n = 0, w = 0;
    bool read_failed = false;
    do {
        n = count_of(support::block_read(in, buf, copy_buffer_size));
        if (n < 0) {
            // Never write what was not read.
            read_failed = true;
            break;
        }
        support::block_write(out, buf, static_cast<std::uint16_t>(n));
        w = count_of(support::file_result);
    } while (w == copy_buffer_size);

    support::dos_freemem(block);
    support::file_close(in);
    support::file_close(out);

    if (read_failed) {
        // A half copy must not pass for the file; the DOS error line said why.
        support::file_delete(dst.view());
        return false;
    }
    if (w != n) {
        support::file_delete(dst.view());
        log_message(Text("Sorry, no disk space for ") + dst, true);
        return false;
    }
    return true;
}

void move_file(std::string_view source, std::string_view dest)
{
    ShortStr<64> src(source), dst(dest);
    if (same_file(src.view(), dst.view())) return;
    if (!pc::dos_rename(src.view(), dst.view()).ok()) {
        if (copy_file(src.view(), dst.view())) support::file_delete(src.view());
        return;
    }
    // Rewriting the first byte gives the moved file today's date and time.
    std::int16_t h = support::file_open(dst.view(), support::mode_read_write);
    if (h == -1) return;
    char first;
    if (support::block_read(h, &first, 1) == 1) {
        support::file_seek(h, 0, support::seek_from_start);
        support::block_write(h, &first, 1);
    }
    support::file_close(h);
}

}  // namespace host
