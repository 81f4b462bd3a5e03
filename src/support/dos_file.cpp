#include "support/dos_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pc/dos.h"
#include "pc/sysop_terminal.h"
#include "support/sink.h"

namespace support {

ShortStr<64> last_file_name;
std::int16_t file_result = 0;
std::uint16_t last_dos_error = 0;
Sink sink;

void sysop_line(std::string_view text)
{
    if (sink.line) {
        sink.line(text);
        return;
    }
    // Before the local screen is up the line still reaches the sysop's log.
    std::string t(text);
    t += "\r\n";
    pc::sysop_text_out(t);
}

namespace {

std::int32_t last_seek_position = 0;

// Search attributes of file_exists: read-only and archive, so hidden and
// system files and directories are not found.
constexpr std::uint8_t exists_search_attr = 0x21;
constexpr int open_attempts = 5;

// What DOS is handed: the name up to a zero byte, as DOS reads it.
std::string_view dos_view(const ShortStr<64>& name)
{
    std::string_view v = name.view();
    auto z = v.find('\0');
    return z == std::string_view::npos ? v : v.substr(0, z);
}

// A DOS drive letter with no Linux directory behind it looks to the door
// like a missing file; the sysop is told once per drive what to set.
void explain_mapping()
{
    static std::string shown;
    std::string problem = pc::last_mapping_problem();
    if (problem.empty() || problem == shown) return;
    shown = problem;
    sysop_line(problem);
}

void report(std::uint16_t err)
{
    last_dos_error = err;
    sysop_line(dos_error_line(err, last_file_name.view()));
    if (err == pc::dos_path_not_found) explain_mapping();
}

}  // namespace

const ShortStr<64>& prepare_name(std::string_view name)
{
    ShortStr<64> n(name);
    while (!n.empty() && static_cast<unsigned char>(n.back()) <= ' ') n.pop_back();
    if (n.empty()) n = "Nul";
    last_file_name = n;
    return last_file_name;
}

Text dos_error_line(std::uint16_t dos_error, std::string_view name)
{
    Text line(" DOS error [");
    switch (dos_error) {
    case 2: line += "file not found"; break;
    case 3: line += "dir not found"; break;
    case 4: line += "too many open files"; break;
    case 5: line += "access denied"; break;
    default: line += std::to_string(dos_error); break;
    }
    line += "] on file [";
    line += name;
    line += "] ";
    return line;
}

bool file_exists(std::string_view name)
{
    const auto& n = prepare_name(name);
    auto r = pc::dos_find_test(dos_view(n), exists_search_attr);
    if (r.error == pc::dos_path_not_found) explain_mapping();
    return r.ok();
}

namespace {

// One DOS call's outcome into file_result: its value, or -1 after the error line.
std::int16_t take_result(const pc::DosResult& r)
{
    if (!r.ok()) {
        report(r.error);
        file_result = -1;
        return -1;
    }
    last_dos_error = 0;
    file_result = static_cast<std::int16_t>(r.value);
    return file_result;
}

}  // namespace

std::int16_t file_open(std::string_view name, std::int8_t mode)
{
    const auto& n = prepare_name(name);
    const auto access = static_cast<std::uint8_t>(mode);
    // The existence test and the first attempt share one look-up of the name.
    bool found = false;
    auto r = pc::dos_open_found(dos_view(n), access, exists_search_attr, found);
    if (!found) {
        if (r.error == pc::dos_path_not_found) explain_mapping();
        last_dos_error = pc::dos_file_not_found;
        file_result = -1;
        return -1;
    }
    for (int attempt = 1;; ++attempt) {
        if (r.ok()) {
            last_dos_error = 0;
            file_result = static_cast<std::int16_t>(r.value);
            return file_result;
        }
        report(r.error);
        // A FIFO or a device stays what it is: trying again changes nothing.
        if (attempt == open_attempts || !pc::dos_not_a_file().empty()) break;
        r = pc::dos_open(dos_view(last_file_name), access);
    }
    file_result = -1;
    return -1;
}

std::int16_t file_create(std::string_view name)
{
    const auto& n = prepare_name(name);
    auto r = pc::dos_create(dos_view(n), 0);
    return take_result(r);
}

std::int16_t file_rewrite(std::string_view name)
{
    const auto& n = prepare_name(name);
    return take_result(pc::dos_rewrite(dos_view(n)));
}

std::int16_t block_read(std::int16_t handle, void* buf, std::uint16_t count)
{
    auto r = pc::dos_read(handle, buf, count);
    return take_result(r);
}

void block_write(std::int16_t handle, const void* buf, std::uint16_t count)
{
    take_result(pc::dos_write(handle, buf, count));
}

void file_seek(std::int16_t handle, std::int32_t offset, std::uint8_t method)
{
    auto r = pc::dos_seek(handle, offset, method);
    if (!r.ok()) {
        report(r.error);
        file_result = -1;
        last_seek_position = -1;
        return;
    }
    last_dos_error = 0;
    last_seek_position = r.value;
}

void seek_record(std::int16_t handle, std::uint16_t record, std::uint16_t size, std::uint8_t method)
{
    std::uint32_t offset = static_cast<std::uint32_t>(record) * static_cast<std::uint32_t>(size);
    file_seek(handle, static_cast<std::int32_t>(offset), method);
}

std::int32_t file_position() { return last_seek_position; }

void seek_before_eof_mark(std::int16_t handle)
{
    file_seek(handle, 0, seek_from_end);
    std::int32_t size = last_seek_position;
    if (size <= 0) return;  // empty, or the seek failed (already reported)
    std::int32_t block = (size - 1) & ~std::int32_t{127};
    file_seek(handle, block, seek_from_start);
    if (last_seek_position < 0) return;
    char buf[128];
    std::int16_t n = block_read(handle, buf, sizeof buf);
    std::int32_t p;
    if (n < 0) {
        // Unreadable last block: append at the very end rather than over
        // text that could not be looked at.
        p = size;
    } else {
        auto* z = static_cast<const char*>(std::memchr(buf, 26, static_cast<std::size_t>(n)));
        p = block + (z ? static_cast<std::int32_t>(z - buf) : n);
    }
    file_seek(handle, p, seek_from_start);
    if (last_seek_position == p && p < size - 1) {
        // Bytes after the end mark are not text; left there, they would
        // follow the appended lines once the mark is overwritten.
        auto r = pc::dos_write(handle, nullptr, 0);
        if (!r.ok()) report(r.error);
    }
}

void file_close(std::int16_t handle) { pc::dos_close(handle); }

void file_delete(std::string_view name)
{
    const auto& n = prepare_name(name);
    pc::dos_delete(dos_view(n));
}

// ---------------------------------------------------------------------------
// Text-file driver

namespace {

// Run-time I/O results for misuse of a text file.
constexpr int io_not_open_for_input = 104;
constexpr int io_not_open_for_output = 105;
constexpr int io_not_open = 103;

int text_nothing(TextFile&) { return 0; }

int text_fill(TextFile& f)
{
    std::int16_t n = block_read(f.handle, f.buf(), f.buf_size);
    f.buf_end = n < 0 ? 0 : static_cast<std::uint16_t>(n);
    f.buf_pos = 0;
    return 0;
}

int text_write_out(TextFile& f)
{
    if (f.buf_pos > 0) block_write(f.handle, f.buf(), f.buf_pos);
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;  // a DOS failure shows only its error line
}

int text_close(TextFile& f)
{
    file_close(f.handle);
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

int text_open(TextFile& f)
{
    std::string_view name(f.name, strnlen(f.name, sizeof f.name));
    std::int16_t h = -1;
    switch (f.open_kind) {
    case TextFile::OpenKind::reset:
        h = file_open(name, f.file_only ? mode_read | mode_file_only : mode_read);
        f.inout_proc = text_fill;
        break;
    case TextFile::OpenKind::rewrite:
        h = file_create(name);
        f.inout_proc = text_write_out;
        break;
    case TextFile::OpenKind::append:
        // Create only what does not exist: a file that is there but refused
        // (shared, locked, read-only) must never be emptied.
        if (file_exists(name)) {
            h = file_open(name, mode_read_write);
            if (h != -1) seek_before_eof_mark(h);
        } else {
            h = file_create(name);
        }
        f.mode = TextMode::output;
        f.inout_proc = text_write_out;
        break;
    }
    f.flush_proc = text_nothing;
    f.close_proc = text_close;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.handle = h;
    if (h == -1) return last_dos_error ? int{last_dos_error} : int{pc::dos_file_not_found};
    return 0;
}

}  // namespace

void assign_text(TextFile& f, std::string_view name)
{
    ShortStr<64> n(name);
    f.handle = -1;
    f.mode = TextMode::closed;
    f.buf_size = sizeof f.buffer;
    f.buf_ptr = nullptr;
    f.buf_pos = 0;
    f.buf_end = 0;
    f.open_proc = text_open;
    f.inout_proc = nullptr;
    f.flush_proc = nullptr;
    f.close_proc = nullptr;
    f.write_proc = nullptr;
    f.at_eof = false;
    f.file_only = false;
    std::memset(f.name, 0, sizeof f.name);
    std::memcpy(f.name, n.data(), n.size());
    last_file_name = n;
}

namespace {

int open_as(TextFile& f, TextFile::OpenKind kind, TextMode mode)
{
    if (f.mode != TextMode::closed) f.close();
    if (!f.open_proc) return io_not_open;
    f.open_kind = kind;
    f.mode = mode;
    f.at_eof = false;
    int r = f.open_proc(f);
    if (r != 0) {
        f.mode = TextMode::closed;
        f.handle = -1;
    }
    return r;
}

}  // namespace

int TextFile::reset() { return open_as(*this, OpenKind::reset, TextMode::input); }
int TextFile::rewrite() { return open_as(*this, OpenKind::rewrite, TextMode::output); }
int TextFile::append() { return open_as(*this, OpenKind::append, TextMode::output); }

int TextFile::close()
{
    if (mode == TextMode::closed) return io_not_open;
    int r = 0;
    if (mode == TextMode::output && inout_proc) r = inout_proc(*this);
    if (close_proc) {
        int c = close_proc(*this);
        if (r == 0) r = c;
    }
    mode = TextMode::closed;
    handle = -1;
    buf_ptr = nullptr;
    buf_size = sizeof buffer;
    return r;
}

int TextFile::write_buffered(std::string_view s)
{
    if (mode != TextMode::output) return io_not_open_for_output;
    if (write_proc && buf_pos == 0) return write_proc(*this, s);
    int r = 0;
    while (!s.empty()) {
        // As a byte at a time would: each byte lands, then a full buffer goes out.
        std::size_t room = buf_size > buf_pos ? buf_size - buf_pos : 1;
        std::size_t k = std::min<std::size_t>(s.size(), room);
        std::memcpy(buf() + buf_pos, s.data(), k);
        buf_pos = static_cast<std::uint16_t>(buf_pos + k);
        s.remove_prefix(k);
        if (buf_pos >= buf_size) {
            int e = inout_proc ? inout_proc(*this) : 0;
            if (r == 0) r = e;
        }
    }
    if (flush_proc) {
        int e = flush_proc(*this);
        if (r == 0) r = e;
    }
    return r;
}

int TextFile::write_number(long n) { return write(std::to_string(n)); }

int TextFile::writeln(std::string_view s)
{
    if (mode != TextMode::output) return io_not_open_for_output;
    // One write operation, so a screen channel reads its cursor once.
    if (s.size() + 2 <= 255) {
        Text t(s);
        t += "\r\n";
        return write(t.view());
    }
    std::string t(s);
    t += "\r\n";
    return write(t);
}

int TextFile::flush()
{
    if (mode != TextMode::output) return io_not_open_for_output;
    return flush_proc ? flush_proc(*this) : 0;
}

int TextFile::read_char()
{
    if (mode != TextMode::input) return -1;
    if (buf_pos >= buf_end) {
        if (at_eof) return -1;
        if (inout_proc) inout_proc(*this);
        if (buf_end == 0) {
            at_eof = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(buf()[buf_pos++]);
}

bool TextFile::eof()
{
    if (mode != TextMode::input) return true;
    if (buf_pos >= buf_end) {
        if (at_eof) return true;
        if (inout_proc) inout_proc(*this);
        if (buf_end == 0) {
            at_eof = true;
            return true;
        }
    }
    // A Ctrl-Z marks the end of a DOS text file.
    return buf()[buf_pos] == 26;
}

Text TextFile::read_line()
{
    Text t;
    while (!eof()) {
        int c = read_char();
        if (c == '\r') {
            if (!eof() && buf()[buf_pos] == '\n') ++buf_pos;
            break;
        }
        if (c == '\n') break;
        t += static_cast<char>(c);
    }
    return t;
}

void TextFile::set_buffer(char* memory, std::uint16_t size)
{
    if (!memory || size == 0) return;
    if (mode == TextMode::output && buf_pos > 0 && inout_proc) inout_proc(*this);
    std::uint16_t keep = 0;
    if (mode == TextMode::input && buf_pos < buf_end) {
        // Unread bytes move along, so nothing of the file is skipped.
        keep = std::min<std::uint16_t>(static_cast<std::uint16_t>(buf_end - buf_pos), size);
        std::memmove(memory, buf() + buf_pos, keep);
    }
    buf_ptr = memory;
    buf_size = size;
    buf_pos = 0;
    buf_end = keep;
}

Text read_text_line(TextFile& f, std::uint16_t max)
{
    Text t;
    if (max < 1) max = 1;
    std::size_t limit = std::min<std::size_t>(max - 1u, 255);
    if (f.mode != TextMode::input) return Text("\x1a");
    const char* b = f.buf();
    for (;;) {
        if (f.buf_pos >= f.buf_end) {
            std::int16_t n = f.at_eof ? 0 : block_read(f.handle, f.buf(), f.buf_size);
            f.buf_end = n < 0 ? 0 : static_cast<std::uint16_t>(n);
            f.buf_pos = 0;
            b = f.buf();
            if (f.buf_end == 0) {
                f.at_eof = true;
                if (t.empty()) return Text("\x1a");
                return t;
            }
        }
        char c = b[f.buf_pos++];
        if (c == '\r') continue;
        if (c == '\n') return t;
        if (c == 26) {
            if (t.empty()) return Text("\x1a");
            return t;
        }
        if (t.size() >= limit) return t;  // this character is lost
        t += c;
    }
}

}  // namespace support
