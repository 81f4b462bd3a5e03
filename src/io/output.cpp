#include "io/output.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "io/hooks.h"
#include "io/serial.h"
#include "io/visit.h"
#include "pc/line_signals.h"
#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "support/utils.h"

namespace io {

namespace {
const ColorText start_colors[9] = {"0", "1;31", "1;32", "1;33", "1;34", "1;35", "1;36", "1;37", "0"};
}  // namespace

ColorText color_table[9] = {start_colors[0], start_colors[1], start_colors[2],
                            start_colors[3], start_colors[4], start_colors[5],
                            start_colors[6], start_colors[7], start_colors[8]};
ColorText last_color = "none";
namespace {
bool graphics = false;
}  // namespace
const bool& graphics_mode = graphics;

namespace {
struct Echoes {
    bool printer = false;
    bool debug = false;
    unsigned printer_switched = 0;
    unsigned debug_switched = 0;
};
Echoes echoes;
}  // namespace

const bool& printer_echo = echoes.printer;
const bool& debug_echo = echoes.debug;

void set_printer_echo(bool on) { echoes.printer = on; }
void set_debug_echo(bool on) { echoes.debug = on; }

void switch_printer_echo()
{
    ++echoes.printer_switched;
    echoes.printer = !echoes.printer;
}

void count_debug_echo_switch() { ++echoes.debug_switched; }

EchoesHeld::EchoesHeld()
    : printer_(echoes.printer), debug_(echoes.debug), printer_switched_(echoes.printer_switched),
      debug_switched_(echoes.debug_switched)
{
    echoes.printer = false;
}

void EchoesHeld::hold_debug()
{
    if (echoes.debug_switched == debug_switched_) echoes.debug = false;
}

EchoesHeld::~EchoesHeld()
{
    if (echoes.printer_switched == printer_switched_) echoes.printer = printer_;
    if (echoes.debug_switched == debug_switched_) echoes.debug = debug_;
}

namespace {

// Takes at most one local key per call so the sysop's Ctrl-K and function
// keys act while long output runs. False when no key was waiting: then
// nothing moved on the local screen either.
// A local key, when one waits: `before` runs first (the caller's bytes held
// back go out), so the key finds the output where it always did.
template <typename Before>
bool keyboard_look(Before before)
{
    if (!screen::local_key_waiting()) return false;
    before();
    std::uint8_t k = screen::local_read_key();
    switch (k) {
    case 0: sysop_key(); break;
    case 11: cancel_output(); break;
    case 227: break;
    default: add_type_ahead(static_cast<char>(k)); break;
    }
    return true;
}

bool keyboard_look()
{
    return keyboard_look([] {});
}

// The local copy and the echoes of a piece; the caller's bytes go separately.
// Inlined: called once per piece, its prologue would cost as much as its body.
[[gnu::always_inline]] inline void echo_and_copy(std::string_view t, int x, int y)
{
    if (debug_echo || printer_echo) {
        if (debug_echo) debug_write(t);
        if (printer_echo) print_text(t);
    }
    if (!local_copy() || !run::local_display) return;

    if (y > 23 && screen::status_shown) {
        // Keep the copy out of the status rows: scroll the window instead.
        screen::local_goto(static_cast<std::uint8_t>(x), 23);
        screen::local_line_feed();
    }
    std::string_view v = t;
    if (v.front() == '\n') {
        screen::local_line_feed();
        return;
    }
    if (v.front() == '\a' && !caller_alarm()) v.remove_prefix(1);
    if (!v.empty()) screen::stdout_console.write(v);
}

void disp_looked(std::string_view t);

// `t` is the caller's text in a copy of disp's own (or a character of its
// own), which no sysop key can change.
void disp_own(std::string_view t)
{
    keyboard_look();
    disp_looked(t);
}

// The caller's bytes of a text written in pieces: held back while the pieces
// go to the local copy, and sent in one call before any key is taken and at
// the end. Only where no piece's send could have waited for room, so the
// line gets the same bytes in the same order, and nothing in between could
// have looked at them.
class CallerBytes {
public:
    CallerBytes(std::string_view t) : next_(t.data()), hold_(!run::local_mode && com_takes_without_wait(t.size())) {}
    ~CallerBytes() { send(); }
    void piece(std::string_view p)
    {
        if (run::local_mode) return;
        if (!hold_) {
            com_send(p);
            next_ = p.data() + p.size();
            return;
        }
        n_ += p.size();
    }
    void send()
    {
        if (n_ == 0) return;
        com_send(std::string_view(next_, n_));
        next_ += n_;
        n_ = 0;
    }
    // Bytes sent by someone else (a nested display of the same text).
    void skip(std::size_t n) { next_ += n; }

private:
    const char* next_;
    std::size_t n_ = 0;
    bool hold_;
};

// The rest of disp_own, after its look at the keyboard.
void disp_looked(std::string_view t)
{
    CallerBytes out(t);
    auto look = [&out] { return keyboard_look([&out] { out.send(); }); };
    while (!t.empty()) {
        // The column counts only near the bottom: for the split, and for the
        // copy kept out of the status rows.
        const int y = screen::local_row();
        const bool may_split = y > 20 && t.size() > 1;
        const int x = may_split || y > 23 ? screen::local_col() : 0;
        if (may_split && static_cast<int>(t.size()) + x > 80) {
            // Near the bottom a text crossing column 80 would scroll the
            // window under the status rows: write it in row-sized pieces,
            // each after its own look.
            std::size_t n = x >= 80 ? 0 : static_cast<std::size_t>(80 - x);
            // A look that took no key left the cursor where it was read, so
            // the piece, ending at column 80, goes out whole.
            if (look()) {
                disp_looked(t.substr(0, n));
                out.skip(n);
            } else if (n != 0) {
                out.piece(t.substr(0, n));
                echo_and_copy(t.substr(0, n), x, y);
            }
            // One character never splits.
            look();
            const int y1 = screen::local_row();
            out.piece(t.substr(n, 1));
            echo_and_copy(t.substr(n, 1), y1 > 23 ? screen::local_col() : 0, y1);
            t = t.substr(n + 1);
            continue;
        }
        out.piece(t);
        out.send();
        echo_and_copy(t, x, y);
        break;
    }
}

}  // namespace

void reset_output()
{
    for (int i = 0; i < 9; ++i) color_table[i] = start_colors[i];
    last_color = "none";
    type_ahead.clear();
    line_count = 0;
    graphics = false;
    echoes = Echoes{};
}

void disp(std::string_view text)
{
    // A copy of at most 255 characters, as a counted text holds: what the
    // caller passed may change under a sysop key taken below.
    char copy[Text::capacity];
    const std::size_t len = std::min(text.size(), Text::capacity);
    if (len) std::memcpy(copy, text.data(), len);
    disp_own(std::string_view(copy, len));
}

void disp_unshared(std::string_view text) { disp_own(text.substr(0, Text::capacity)); }

void disp_char(char c) { disp_own(std::string_view(&c, 1)); }

void displn(std::string_view text)
{
    disp(text);
    newline();
}

void newline()
{
    com_wait_room();
    // disp_char of the CR and of the LF, their two sends made one.
    static constexpr char crlf[] = "\r\n";
    {
        CallerBytes out(std::string_view(crlf, 2));
        for (int i = 0; i < 2; ++i) {
            keyboard_look([&out] { out.send(); });
            const int y = screen::local_row();
            const std::string_view c(crlf + i, 1);
            out.piece(c);
            echo_and_copy(c, y > 23 ? screen::local_col() : 0, y);
        }
    }
    ++line_count;
    check_carrier();
}

void bell() { disp_char('\a'); }

void spaces(std::uint8_t n) { disp(std::string(n, ' ')); }

void space() { spaces(1); }

void erase_line(std::uint8_t n)
{
    if (graphics_mode) {
        disp("\r\x1b[K");
    } else {
        disp_char('\r');
        spaces(n);
        disp_char('\r');
    }
    disp_reset_color();
}

void position(std::uint8_t x, std::uint8_t y)
{
    disp("\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "f");
}

void clear_screen() { disp("\x1b[2J"); }

void clear_eol() { disp("\x1b[K"); }

ColorCode color_code(int index)
{
    ColorCode code;
    if (index < 0 || index > 8) return code;
    if (graphics_mode) {
        code = "\x1b[";
        code += color_table[index];
        code += "m";
    }
    if (code == last_color) return ColorCode();
    last_color = code;
    return code;
}

ColorCode red() { return color_code(1); }
ColorCode green() { return color_code(2); }
ColorCode yellow() { return color_code(3); }
ColorCode magenta() { return color_code(5); }
ColorCode cyan() { return color_code(6); }
ColorCode white() { return color_code(7); }
ColorCode default_color() { return color_code(8); }

namespace {
void disp_colored(int index, std::string_view text)
{
    Text t(color_code(index));
    t += text;
    disp(t);
}
}  // namespace

void disp_red(std::string_view text) { disp_colored(1, text); }
void disp_green(std::string_view text) { disp_colored(2, text); }
void disp_yellow(std::string_view text) { disp_colored(3, text); }
void disp_magenta(std::string_view text) { disp_colored(5, text); }
void disp_cyan(std::string_view text) { disp_colored(6, text); }
void disp_white(std::string_view text) { disp_colored(7, text); }

void disp_reset_color() { disp(color_code(0)); }

void restart_line_count(std::int16_t lines) { line_count = lines; }

void end_waiting_prompt()
{
    line_count = 2000;
    type_ahead = "\r";
}

void forget_color() { last_color.clear(); }

void set_graphics_mode(bool on) { graphics = on; }

void set_default_color(const ColorText& code) { color_table[0] = code; }

void assume_color(const ColorText& code) { last_color = code; }

namespace {
bool run_mode_shows_messages() { return run::run_mode == '-' || run::run_mode == 'N'; }
}  // namespace

void log_message(std::string_view text, bool show)
{
    if (host_hooks.log_message) {
        host_hooks.log_message(text, show);
    } else if (show) {
        disp_white(text);
        newline();
    }
}

void check_carrier()
{
    Reentry guard(Nested::carrier_check);
    if (!guard.entered()) return;
    if (!run::local_mode && !com_carrier() && !visit_ending && run::exit_state != -77) {
        // A short drop of the carrier line does not end the visit; the
        // board's hang-up or termination is no drop and gets no grace.
        if (!pc::hangup_signalled()) support::delay_ms_unless_stopped(2000);
        if (!com_carrier()) {
            if (run_mode_shows_messages()) {
                newline();
                log_message("Carrier Lost ...", true);
            }
            end_visit(EndReason::carrier_lost);
        }
    }
}

}  // namespace io
