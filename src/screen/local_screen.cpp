#include "screen/local_screen.h"

#include <algorithm>
#include <string>

#include "pc/ansi_console.h"
#include "pc/keyboard.h"
#include "pc/sysop_terminal.h"
#include "pc/video.h"
#include "support/sink.h"

namespace screen {

LocalScreen local_screen;
bool status_shown = false;
support::TextFile window_console;
support::TextFile stdout_console;

namespace {

constexpr int last_col = 80;
constexpr int last_row = 25;
constexpr int status_first_row = 24;

// Set while local_line_feed writes: that LF belongs to the caller's copy.
bool caller_copy_lf = false;

// The row (1-based) an LF through window_console leaves the cursor on.
int window_line_feed(int row)
{
    if (row == local_screen.window_bottom) local_scroll_up();
    else if (row < last_row) ++row;  // never below the screen
    return row;
}

// The write routine of window_console: the buffered bytes go glyph by glyph
// through the video service, the cursor read once and set after each byte.
int window_write(support::TextFile& f)
{
    const char* b = f.buf();
    const std::uint16_t count = f.buf_pos;
    int col = pc::video_cursor_col() + 1;
    int row = pc::video_cursor_row() + 1;
    // The copy for the sysop's log when headless, kept between calls (every
    // line of a display passes here).
    static std::string plain;
    plain.clear();
    for (std::uint16_t i = 0; i < count; ++i) {
        const auto c = static_cast<std::uint8_t>(b[i]);
        // The status rows are redrawn several times a minute; copying them
        // would bury the sysop's messages in the log.
        const std::size_t copied = plain.size();
        const bool status_row = status_shown && row > status_first_row - 1;
        switch (c) {
        case 7:
            // The bell rings now; the headless log gets the text before it
            // first, so it reads as the screen does.
            if (!plain.empty() && !caller_copy_lf) pc::sysop_text_out(plain);
            plain.clear();
            stdout_console.write('\a');
            break;
        case 8:
            if (col > 1) --col;
            break;
        case 9:
            col = (col + 8) & ~7;
            plain += '\t';
            break;
        case 10:
            row = window_line_feed(row);
            plain += '\n';
            break;
        case 13: col = 1; break;
        default:
            pc::video_write_char(c, local_screen.text_attr, 1);
            plain += static_cast<char>(c);
            if (col == last_col) {
                col = 1;
                if (row < local_screen.window_bottom) ++row;
                else local_scroll_up();
            } else {
                ++col;
            }
            break;
        }
        if (status_row && plain.size() > copied) plain.resize(copied);
        pc::video_set_cursor(row - 1, col - 1);
    }
    f.buf_pos = 0;
    f.buf_end = 0;
    if (!plain.empty() && !caller_copy_lf) pc::sysop_text_out(plain);
    return 0;
}

int stdout_out(support::TextFile& f)
{
    if (f.buf_pos) pc::stdout_write(std::string_view(f.buf(), f.buf_pos));
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

// The console driver keeps its own state between writes, so the bytes need
// not pass through the channel's buffer.
int stdout_direct(support::TextFile&, std::string_view bytes)
{
    pc::stdout_write(bytes);
    return 0;
}

int channel_close(support::TextFile& f)
{
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

// A channel whose in-out and flush routine are the same: every write
// operation reaches the screen when it ends.
int channel_open(support::TextFile& f)
{
    f.buf_pos = 0;
    f.buf_end = 0;
    return 0;
}

void open_channel(support::TextFile& f, support::TextProc out, const char* name)
{
    support::assign_text(f, name);
    f.open_proc = channel_open;
    f.inout_proc = out;
    f.flush_proc = out;
    f.close_proc = channel_close;
    f.mode = support::TextMode::output;
    f.handle = 1;  // standard output
    f.buf_pos = 0;
    f.buf_end = 0;
}

void init_channels()
{
    // Without touching last_file_name, which assign_text would set.
    auto saved = support::last_file_name;
    open_channel(window_console, window_write, "");
    open_channel(stdout_console, stdout_out, "");
    stdout_console.write_proc = stdout_direct;
    support::last_file_name = saved;
}

// Usable before the start-up runs, so nothing written early is lost.
const bool channels_ready = (init_channels(), true);

}  // namespace

void local_goto(std::uint8_t col, std::uint8_t row) { pc::video_set_cursor(row - 1, col - 1); }

void local_clear_screen()
{
    pc::video_scroll_up(0, 0, 0, last_row - 1, last_col - 1, local_screen.text_attr);
    pc::video_set_cursor(0, 0);
}

void local_clear_eol()
{
    int col = pc::video_cursor_col() + 1;
    if (col < 1 || col > last_col) return;
    pc::video_write_char(' ', local_screen.text_attr, last_col - col + 1);
}

void local_scroll_up()
{
    pc::video_scroll_up(1, 0, 0, local_screen.window_bottom - 1, last_col - 1, local_screen.text_attr);
}

void local_line_feed()
{
    if (window_console.mode == support::TextMode::output && window_console.buf_pos == 0 &&
        window_console.inout_proc == window_write) {
        // What the write routine does with a lone LF that stays out of the log.
        int row, col;
        pc::video_get_cursor(row, col);
        pc::video_set_cursor(window_line_feed(row + 1) - 1, col);
        return;
    }
    caller_copy_lf = true;
    window_console.write("\n");
    caller_copy_lf = false;
}

void local_rub_out(int count)
{
    const int row = pc::video_cursor_row();
    const int col = pc::video_cursor_col() + 1;
    support::TextFile& f = window_console;
    if (f.mode == support::TextMode::output && f.inout_proc == window_write && f.flush_proc == window_write &&
        f.buf_pos == 0 && row >= 0 && row < last_row && col >= 1 && col <= last_col) {
        // What window_write makes of the rub-outs, without a glyph at a time:
        // each one blanks the cell left of the cursor and steps there, and at
        // column 1 blanks that cell, stepping right and back.
        if (count <= 0) return;
        const int lo = std::max(col - count, 1);
        const int hi = std::max(col - 1, 1);
        if (col == 1) pc::video_set_cursor(row, 1);
        pc::video_set_cursor(row, lo - 1);
        pc::video_write_char(' ', local_screen.text_attr, hi - lo + 1);
        // The headless log has always had the blanks of a rub-out.
        if (!(status_shown && row + 1 > status_first_row - 1)) {
            static std::string blanks;
            if (blanks.size() < static_cast<std::size_t>(count))
                blanks.assign(static_cast<std::size_t>(count), ' ');
            pc::sysop_text_out(std::string_view(blanks.data(), static_cast<std::size_t>(count)));
        }
        return;
    }
    static std::string rub;
    rub.clear();
    for (int i = 0; i < count; ++i) rub += "\b \b";
    // The headless log has always had the blanks of a rub-out.
    window_console.write(rub);
}

void set_window_full() { local_screen.window_bottom = 25; }
void set_window_bottom(std::uint8_t row)
{
    // The window always keeps at least its first row.
    local_screen.window_bottom = static_cast<std::uint8_t>(std::clamp<int>(row, 1, last_row));
}

void attr_normal() { local_screen.text_attr = attr_value_normal; }
void attr_reverse() { local_screen.text_attr = attr_value_reverse; }
void attr_blink() { local_screen.text_attr = attr_value_blink; }

bool local_key_waiting() { return local_screen.pending_scan != 0 || pc::key_waiting(); }

std::uint8_t local_read_key()
{
    if (local_screen.pending_scan != 0) {
        std::uint8_t s = local_screen.pending_scan;
        local_screen.pending_scan = 0;
        return s;
    }
    pc::KeyEvent k = pc::read_key();
    if (k.ch == 0) local_screen.pending_scan = k.scan;
    return k.ch;
}

void reset_screen()
{
    local_screen = LocalScreen{};
    status_shown = false;
}

void local_screen_start()
{
    (void)channels_ready;
    local_screen.pending_scan = 0;
    // Whatever was collected before is dropped; from here the write routine
    // is standard output's only path.
    init_channels();
    // The file layer's error lines and heap warnings are the sysop's.
    support::sink.line = [](std::string_view text) { window_console.writeln(text); };
    // The sysop's terminal paints the screen from now on (headless: nothing).
    pc::terminal_start();
}

}  // namespace screen
