#include "pc/sysop_terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pc/ansi_console.h"
#include "pc/cp437.h"
#include "pc/curses_main_screen.h"
#include "pc/dos.h"
#include "pc/handed_fd.h"
#include "pc/keyboard.h"
#include "pc/runtime.h"
#include "pc/terminal_link.h"
#include "pc/video.h"

namespace pc {

// ---------------------------------------------------------------------------
// Which side is whose

namespace {

bool setting_is_stdio(const char* var)
{
    const char* v = std::getenv(var);
    return !v || !*v || std::strcmp(v, "stdio") == 0;
}

bool no_caller_line = false;

bool started_local()
{
    // Asked for every line of the headless log: no copy of the argument.
    int n = param_count();
    return n > 0 && param_view(n) == "LOCAL";
}

// The controlling terminal's device number from /proc, 0 when there is none.
dev_t controlling_tty()
{
    std::ifstream f("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Field 7, counted after the command name in parentheses (which may hold blanks).
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    const char* p = stat.c_str() + close + 1;
    char state;
    int ppid, pgrp, session, tty_nr;
    if (std::sscanf(p, " %c %d %d %d %d", &state, &ppid, &pgrp, &session, &tty_nr) != 5) return 0;
    unsigned maj = (static_cast<unsigned>(tty_nr) >> 8) & 0xfff;
    unsigned min = (static_cast<unsigned>(tty_nr) & 0xff) | ((static_cast<unsigned>(tty_nr) >> 12) & 0xfff00);
    return tty_nr == 0 ? 0 : makedev(maj, min);
}

bool fd_is_tty_dev(int fd, dev_t dev)
{
    struct stat st;
    return dev && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == dev;
}

bool same_file(int a, int b)
{
    struct stat sa, sb;
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino &&
           sa.st_rdev == sb.st_rdev;
}

}  // namespace

bool stdio_is_caller_line(int com)
{
    if (started_local() || no_caller_line) return false;
    if (com == 1) return setting_is_stdio("TAV_COM1");
    if (com == 2) return setting_is_stdio("TAV_COM2");
    // The door's port is not known yet: COM1's setting decides, unless it
    // names another line and COM2 is set to stdio on purpose.
    if (setting_is_stdio("TAV_COM1")) return true;
    const char* c2 = std::getenv("TAV_COM2");
    return c2 && std::strcmp(c2, "stdio") == 0;
}

ConsoleMode console_mode()
{
    const char* v = std::getenv("TAV_CONSOLE");
    if (v && strcasecmp(v, "none") == 0) return ConsoleMode::none;
    if (v && strcasecmp(v, "tty") == 0) return ConsoleMode::tty;
    dev_t tty = controlling_tty();
    if (!tty) return ConsoleMode::none;
    // A caller on our own terminal (door started by hand without LOCAL, the
    // line on stdio): the screen belongs to the caller.
    if (stdio_is_caller_line() && (fd_is_tty_dev(0, tty) || fd_is_tty_dev(1, tty))) return ConsoleMode::none;
    return ConsoleMode::tty;
}

// ---------------------------------------------------------------------------
// The terminal

namespace {

struct Terminal {
    bool active = false;
    bool small = false;  // smaller than the PC's screen: the last row warns
    bool suspended = false;
    bool registered = false;
    bool tried = false;
    SCREEN* screen = nullptr;
    FILE* file = nullptr;
    int fd = -1;
    bool wide_colours = false;
    unsigned bells_seen = 0;
    int note_row = -1;  // a screen row covered by a note: not painted meanwhile
};

Terminal& term()
{
    static Terminal t;
    return t;
}

// PC colour numbers (blue, green, red bits) to curses colours.
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair 0 is the terminal's default and cannot be set: with the defaults made
// grey on black, numbering pairs with the foreground's bits flipped puts the
// PC's attribute 7 on pair 0.
short pair_for(int fg, int bg, bool wide)
{
    if (wide) return static_cast<short>(bg * 16 + (fg ^ 7));
    return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
}

void init_colours(Terminal& t)
{
    if (!has_colors()) return;
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    t.wide_colours = COLORS >= 16 && COLOR_PAIRS >= 128;
    int fgs = t.wide_colours ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fgs; ++fg) {
            short p = pair_for(fg, bg, t.wide_colours);
            if (p == 0 || p >= COLOR_PAIRS) continue;
            short cf = static_cast<short>(pc_to_curses[fg & 7] + (fg >= 8 ? 8 : 0));
            init_pair(p, cf, pc_to_curses[bg]);
        }
}

void ensure_utf8_locale()
{
    std::setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    if (!cs || std::strcmp(cs, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void lose_terminal()
{
    // The sysop's terminal went away: carry on headless.
    Terminal& t = term();
    if (!t.active) return;
    if (t.screen) {
        endwin();
        delscreen(t.screen);
    }
    if (t.file) std::fclose(t.file);
    t.screen = nullptr;
    t.file = nullptr;
    t.fd = -1;
    t.active = false;
    t.suspended = false;
}

void paint_cell(int row, int col, const Cell& c, bool wide)
{
    int fg = c.attr & 0x0F, bg = (c.attr >> 4) & 0x07;
    attr_t a = A_NORMAL;
    if (c.attr & 0x80) a |= A_BLINK;
    if (!wide && fg >= 8) a |= A_BOLD;
    wchar_t w[2] = {static_cast<wchar_t>(cp437_unicode[c.ch]), 0};
    cchar_t cc;
    setcchar(&cc, w, a, pair_for(fg, bg, wide), nullptr);
    mvadd_wch(row, col, &cc);
}

void shutdown_step() { terminal_stop(); }

// The PC's screen is 80x25 and the status rows are its last two: a smaller
// terminal cuts them off, so its last row says so until it is made larger.
void check_size(Terminal& t)
{
    bool was = t.small;
    t.small = LINES < screen_rows || COLS < screen_cols;
    if (t.small || was) {
        clearok(curscr, TRUE);
        video_damage_all();
    }
}

void paint_size_warning()
{
    std::string text = "Terminal " + std::to_string(COLS) + "x" + std::to_string(LINES) +
                       " is smaller than " + std::to_string(screen_cols) + "x" + std::to_string(screen_rows) +
                       ": screen cut off. Make it larger.";
    text.resize(static_cast<std::size_t>(std::max(COLS, 0)), ' ');
    attr_t a = A_REVERSE | A_BOLD;
    attron(a);
    mvaddnstr(LINES - 1, 0, text.c_str(), COLS);
    attroff(a);
}

}  // namespace

bool terminal_start()
{
    Terminal& t = term();
    if (t.active) return true;
    if (t.tried) return false;
    t.tried = true;
    if (console_mode() != ConsoleMode::tty) return false;
    int fd = keep_high(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (fd < 0) return false;
    FILE* f = ::fdopen(fd, "r+");
    if (!f) {
        ::close(fd);
        return false;
    }
    termios before{};
    const bool modes_known = tcgetattr(fd, &before) == 0;
    ensure_utf8_locale();
    // Alt-letters arrive as ESC and the letter; a short wait tells them from ESC alone.
    set_escdelay(40);
    const char* tname = std::getenv("TERM");
    SCREEN* s = newterm(tname && *tname ? tname : "xterm", f, f);
    if (!s) {
        std::fclose(f);
        return false;
    }
    set_term(s);
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (!cup || cup == reinterpret_cast<const char*>(-1)) {
        // A terminal that cannot place the cursor cannot show the screen: headless.
        endwin();
        delscreen(s);
        std::fclose(f);
        return false;
    }
    curses_stay_on_main_screen(s, fd);
    t.screen = s;
    t.file = f;
    t.fd = fd;
    t.active = true;
    if (modes_known) restore_modes_on_crash(fd, before);
    raw();  // Ctrl-C, Ctrl-\ and Ctrl-S come as keys
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    init_colours(t);
    if (!t.registered) {
        t.registered = true;
        at_shutdown(shutdown_step);
    }
    t.bells_seen = ansi_bell_count();
    t.small = false;
    check_size(t);
    video_damage_all();
    terminal_repaint();
    return true;
}

void terminal_stop()
{
    Terminal& t = term();
    if (!t.active) return;
    if (!t.suspended) {
        terminal_repaint();  // the last screen stays visible to the sysop
        int lines = LINES;
        endwin();
        // endwin leaves the cursor on the terminal's last row; as on the PC,
        // what runs next starts under the door's last screen instead: below
        // its last line of text (the way out may have left the door's cursor
        // further down, on the emptied status rows).
        int row = 0;
        for (int r = std::min(lines, screen_rows) - 1; r >= 0; --r) {
            std::string text = video_row_text(r);
            if (text.find_first_not_of(std::string_view(" \0", 2)) != std::string::npos) {
                row = r + 1;
                break;
            }
        }
        if (row < lines) {
            std::string to = "\033[" + std::to_string(row + 1) + ";1H";
            ssize_t r = ::write(t.fd, to.data(), to.size());
            (void)r;
        }
    }
    delscreen(t.screen);
    std::fclose(t.file);
    t.screen = nullptr;
    t.file = nullptr;
    t.fd = -1;
    t.active = false;
    t.suspended = false;
}

bool terminal_active() { return term().active; }

void terminal_no_caller_line()
{
    no_caller_line = true;
    Terminal& t = term();
    if (t.active) return;
    t.tried = false;
    terminal_start();
}

int terminal_fd()
{
    const Terminal& t = term();
    return t.active && !t.suspended ? t.fd : -1;
}

void terminal_repaint()
{
    flush_sysop_log();
    Terminal& t = term();
    if (!t.active || t.suspended) return;
    if (unsigned b = ansi_bell_count(); b != t.bells_seen) {
        t.bells_seen = b;
        beep();
    }
    if (!video_damaged()) return;
    int rows = std::min(LINES, screen_rows), cols = std::min(COLS, screen_cols);
    if (t.small) rows = std::min(rows, LINES - 1);
    for (int r = 0; r < rows; ++r) {
        if (r == t.note_row) continue;
        RowDamage d = video_row_damage(r);
        for (int c = d.first; c <= d.last && c < cols; ++c)
            paint_cell(r, c, video_read_cell(r, c), t.wide_colours);
    }
    int cr, cc;
    video_get_cursor(cr, cc);
    if (cr >= 0 && cr < rows && cc >= 0 && cc < cols) {
        curs_set(1);
        move(cr, cc);
    } else {
        curs_set(0);
    }
    if (t.small) {
        paint_size_warning();
        if (cr >= rows) curs_set(0);
    }
    video_clear_damage();
    refresh();
}

void terminal_suspend()
{
    flush_sysop_log();  // whoever writes to the terminal next comes after it
    Terminal& t = term();
    if (!t.active || t.suspended) return;
    terminal_repaint();
    def_prog_mode();
    endwin();
    t.suspended = true;
    // endwin() shows the terminal's own screen again, not the door's: show
    // what the door last wrote above the cursor (the shell's "Type EXIT ..."
    // line), so the sysop sees where he is.
    std::string text = "\033[H\033[2J";
    int last = std::min(video_cursor_row(), screen_rows - 1);
    for (int row = 0; row <= last; ++row) {
        std::string line = video_row_text(row);
        line.erase(line.find_last_not_of(' ') + 1);
        text += cp437_to_utf8(line);
        if (row < last) text += "\r\n";
    }
    if (t.fd >= 0) {
        ssize_t r = ::write(t.fd, text.data(), text.size());
        (void)r;
    }
}

void terminal_resume()
{
    Terminal& t = term();
    if (!t.active || !t.suspended) return;
    reset_prog_mode();
    t.suspended = false;
    clearok(curscr, TRUE);
    video_damage_all();
    terminal_repaint();
}

namespace {

// The note's text in lines of at most `width` characters, broken at blanks:
// a path is split only when it is longer than a whole line.
std::vector<std::string> wrap_note(std::string_view utf8, int width)
{
    std::vector<std::string> lines;
    std::string line;
    int used = 0;
    auto chars = [](std::string_view w) {
        int n = 0;
        for (char c : w) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    };
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t end = utf8.find(' ', at);
        if (end == std::string_view::npos) end = utf8.size();
        std::string_view word = utf8.substr(at, end - at);
        at = end + 1;
        int n = chars(word);
        if (used > 0 && used + 1 + n > width) {
            lines.push_back(line);
            line.clear();
            used = 0;
        }
        if (used > 0) {
            line += ' ';
            ++used;
        }
        // Longer than a line: carried on in the next, never dropped.
        while (n > width - used) {
            std::size_t cut = 0;
            for (int k = 0; k < width - used && cut < word.size();) {
                ++cut;
                while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) ++cut;
                ++k;
            }
            line += word.substr(0, cut);
            lines.push_back(line);
            line.clear();
            used = 0;
            word.remove_prefix(cut);
            n = chars(word);
        }
        line += word;
        used += n;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A note in the rows below the PC's screen, wrapped to the terminal's width.
void note_below(std::string_view utf8)
{
    attr_t saved_attr;
    short saved_pair;
    attr_get(&saved_attr, &saved_pair, nullptr);
    std::vector<std::string> lines = wrap_note(utf8, std::max(COLS, 1));
    for (int row = screen_rows; row < LINES; ++row) {
        move(row, 0);
        clrtoeol();
        std::size_t i = static_cast<std::size_t>(row - screen_rows);
        if (i >= lines.size()) continue;
        attrset(A_REVERSE);
        addnstr(lines[i].c_str(), -1);
        attr_set(saved_attr, saved_pair, nullptr);
    }
    attr_set(saved_attr, saved_pair, nullptr);
    int cr, cc;
    video_get_cursor(cr, cc);
    if (cr >= 0 && cr < LINES && cc >= 0 && cc < COLS) move(cr, cc);
    refresh();
}

}  // namespace

void terminal_note(std::string_view utf8, bool cover)
{
    Terminal& t = term();
    if (!t.active || t.suspended) return;
    if (!cover && LINES <= screen_rows) return;
    int row = LINES > screen_rows ? screen_rows : screen_rows - 1;
    if (row >= LINES) row = LINES - 1;
    if (utf8.empty()) {
        for (int r = screen_rows; r < LINES; ++r) {
            move(r, 0);
            clrtoeol();
        }
        t.note_row = -1;
        // The covered row comes back as the screen holds it now.
        video_damage_all();
        terminal_repaint();
        refresh();
        return;
    }
    if (row >= screen_rows) {
        note_below(utf8);
        return;
    }
    t.note_row = row;
    std::string line(utf8.substr(0, static_cast<std::size_t>(std::min(COLS, screen_cols))));
    attr_t saved_attr;
    short saved_pair;
    attr_get(&saved_attr, &saved_pair, nullptr);
    move(row, 0);
    attrset(A_REVERSE);
    addnstr(line.c_str(), -1);
    int y, x;
    getyx(stdscr, y, x);
    if (y == row)
        for (; x < std::min(COLS, screen_cols); ++x) addch(' ');
    attr_set(saved_attr, saved_pair, nullptr);
    int cr, cc;
    video_get_cursor(cr, cc);
    if (cr >= 0 && cr < LINES && cc >= 0 && cc < COLS) move(cr, cc);
    refresh();
}

// ---------------------------------------------------------------------------
// Keys

namespace {

// One byte of an escape sequence, waiting briefly: the rest of a sequence
// follows at once, a lone ESC is followed by nothing.
int next_byte(int wait_ms)
{
    wtimeout(stdscr, wait_ms);
    wint_t w;
    int r = wget_wch(stdscr, &w);
    nodelay(stdscr, TRUE);
    if (r == ERR || r == KEY_CODE_YES) return -1;
    return static_cast<int>(w);
}

void read_escape()
{
    int c = next_byte(40);
    if (c < 0) {
        push_char(27);
        return;
    }
    if (c == '[' || c == 'O') {
        char seq[16];
        int n = 0;
        seq[n++] = static_cast<char>(c);
        for (;;) {
            int b = next_byte(40);
            if (b < 0) return;  // cut short: dropped
            if (n < static_cast<int>(sizeof seq)) seq[n++] = static_cast<char>(b);
            if (b >= 0x40 && b <= 0x7E && !(n == 2 && c == '[' && b == '[')) break;
        }
        if (auto k = translate_escape_sequence(seq, n)) push_key(*k);
        return;
    }
    if (auto k = translate_alt_key(c)) {
        push_key(*k);
        return;
    }
    push_char(27);
    if (auto k = translate_curses_key(c)) push_key(*k);
}

}  // namespace

void terminal_read_keys()
{
    Terminal& t = term();
    if (!t.active || t.suspended) return;
    pollfd p{t.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN)) {
        lose_terminal();
        return;
    }
    for (;;) {
        wint_t w;
        int r = wget_wch(stdscr, &w);
        if (r == ERR) break;
        if (r == KEY_CODE_YES) {
            if (w == KEY_RESIZE) {
                clearok(curscr, TRUE);
                video_damage_all();
                check_size(t);
                continue;
            }
            if (auto k = translate_curses_key(static_cast<int>(w))) push_key(*k);
            continue;
        }
        if (w == 27) {
            read_escape();
        } else if (w < 128) {
            if (auto k = translate_curses_key(static_cast<int>(w))) push_key(*k);
        } else if (int b = unicode_to_cp437(static_cast<char32_t>(w)); b > 0) {
            push_char(static_cast<std::uint8_t>(b));
        }
    }
}

// ---------------------------------------------------------------------------
// Sysop text in headless mode

namespace {
// The headless log's text not yet written: a display would otherwise cost a
// write per line. It goes out before the door waits, before anything else
// writes to stderr or a program runs, when it grows large, and at the end.
std::string log_pending;
constexpr std::size_t log_pending_max = 32768;
}  // namespace

bool sysop_text_to_stderr()
{
    if (term().active) return false;
    // Text waiting in the log came through this same question, and what
    // answers it (the line settings, the standard descriptors) stays for the
    // run: a display asks once a line, so the answer stands until the log
    // is written.
    if (!log_pending.empty()) return true;
    // Some hosts hand the caller's socket over as all three standard
    // descriptors; the sysop's messages must not reach the caller then.
    if (stdio_is_caller_line() && (same_file(2, 0) || same_file(2, 1))) return false;
    return true;
}

namespace {
bool log_line_open = false;  // the sysop's log holds a line not yet ended

void write_log(const char* p, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(2, p + done, n - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
}
}  // namespace

void flush_sysop_log()
{
    if (log_pending.empty()) return;
    write_log(log_pending.data(), log_pending.size());
    log_pending.clear();
}

void sysop_bell()
{
    // With a terminal the repaint beeps (it counts the console's bells).
    if (!sysop_text_to_stderr()) return;
    log_pending += '\a';
    flush_sysop_log();  // the bell is meant to call the sysop now
}

void sysop_line_out(std::string_view line)
{
    if (!sysop_text_to_stderr()) return;
    std::string l(log_line_open ? "\n" : "");
    l += line;
    l += '\n';
    sysop_text_out(l);
}

void sysop_text_out(std::string_view bytes)
{
    if (!sysop_text_to_stderr()) return;
    if (!bytes.empty()) log_line_open = bytes.back() != '\n';
    std::string& out = log_pending;
    for (char c : bytes) {
        auto b = static_cast<std::uint8_t>(c);
        // Line structure and the bell (it is meant to call the sysop) stay;
        // CR and BS have no place in a log; every other byte is shown as the
        // glyph the screen shows (ESC included, so nothing in a message can
        // drive the terminal the log is read on).
        if ((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\t' || b == 7) out += c;
        else if (b == '\r' || b == 8 || b == 0) continue;
        else out += cp437_glyph_utf8(b);
    }
    if (out.size() >= log_pending_max) flush_sysop_log();
}

// Constant-initialized: keys and the bell work before (and without) a start.
TerminalLink terminal_link{terminal_read_keys, terminal_repaint, terminal_fd, sysop_bell, flush_sysop_log};

}  // namespace pc
