#include "io/input.h"

#include <algorithm>
#include <string>

#include "io/hooks.h"
#include "io/output.h"
#include "io/serial.h"
#include "pc/line_fd.h"
#include "pc/transport.h"
#include "screen/local_screen.h"
#include "support/dos_file.h"
#include "support/run_flags.h"
#include "support/utils.h"

namespace io {

bool last_key_remote = false;
namespace {
bool from_file = false;
bool local_only = false;
}  // namespace
const bool& input_from_file = from_file;
const bool& local_keys_only = local_only;
std::int16_t last_warning = 99;
ShortStr<80> hotkey_set;
NamedKey last_key_name = NamedKey::none;

namespace {

// Bytes of the caller's line read while looking for the end of a key
// sequence that turned out to belong to the next keys.
std::string line_held;

ShortStr<80> make_default_hotkey_set()
{
    ShortStr<80> s;
    for (int c = 33; c <= 44; ++c) s += static_cast<char>(c);
    s += ' ';
    for (int c = 45; c <= 47; ++c) s += static_cast<char>(c);
    s += ' ';
    s += ':';
    for (int c = 60; c <= 96; ++c) s += static_cast<char>(c);
    return s;
}

// The sysop's input file, read in small blocks and handed out a byte at a time.
struct InputFile {
    int handle = -1;
    std::uint8_t buf[128];
    int filled = 0;
    int pos = 0;
} in_file;

// Next byte of the input file, or -1 at its end (the file is then closed).
int read_input_byte()
{
    if (in_file.pos >= in_file.filled) {
        int n =
            in_file.handle < 0 ? -1 : support::block_read(in_file.handle, in_file.buf, sizeof in_file.buf);
        if (n <= 0) {
            // A failed read was reported by the file layer; it ends the file too.
            close_input_file();
            return -1;
        }
        in_file.filled = n;
        in_file.pos = 0;
    }
    return in_file.buf[in_file.pos++];
}

std::uint8_t take_type_ahead()
{
    auto k = static_cast<std::uint8_t>(type_ahead[0]);
    type_ahead = type_ahead.view().substr(1);
    return k;
}

// What a look at one source of keys found: a key to hand back, or nothing.
struct Poll {
    bool got = false;
    std::uint8_t key = 0;
};
constexpr Poll nothing{};
constexpr Poll found(std::uint8_t k) { return Poll{true, k}; }

// Keys read ahead come before every other source.
Poll from_type_ahead()
{
    if (type_ahead.empty()) return nothing;
    return found(take_type_ahead());
}

// The sysop's input file, unless the sysop alone answers now.
Poll from_input_file()
{
    if (!input_from_file || local_keys_only) return nothing;
    int c = read_input_byte();
    if (c < 0) return nothing;
    last_key_remote = false;
    return found(static_cast<std::uint8_t>(c));
}

// The local keyboard: a key, or key_none for a function key (handled here)
// and for a typed 227, which is no key.
Poll from_local_keyboard()
{
    if (!screen::local_key_waiting()) return nothing;
    last_key_remote = false;
    std::uint8_t k = screen::local_read_key();
    if (k == 0) {
        sysop_key();
        k = key_none;
    } else if (k == key_no_more) {
        k = key_none;
    }
    return found(k);
}

// Without a local copy the driver echoes nothing; tidy what the console
// shows of the caller's typing.
void tidy_console_echo(std::uint8_t k)
{
    if (k >= 32) screen::stdout_console.write("\b \b");
    else if (k == 8) screen::stdout_console.write(" ");
}

// The next byte of a key sequence: held, or off the line within the wait;
// -1 when none came (or the carrier went).
int next_sequence_byte()
{
    if (!line_held.empty()) {
        auto b = static_cast<std::uint8_t>(line_held.front());
        line_held.erase(0, 1);
        return b;
    }
    // Real time: a terminal sends a sequence in one go whatever the door's
    // clock says, and the door's clock may be slowed down (tests).
    long start = pc::real_time_ms();
    for (;;) {
        if (com_char_ready()) {
            std::uint8_t b = com_read();
            return b == key_no_more ? -1 : b;
        }
        if (!com_carrier() || pc::real_time_ms() - start >= key_sequence_wait_ms) return -1;
        pc::real_wait_input(-1, 5);
    }
}

std::uint8_t key_for(NamedKey k)
{
    switch (k) {
    case NamedKey::del: return 127;
    case NamedKey::left: return 8;
    default: return key_unused;
    }
}

// After an ESC from the caller: the Esc key, or the one key of a sequence.
std::uint8_t read_key_sequence()
{
    std::string seq("\x1b");
    for (;;) {
        KeyMatch m = match_key_sequence(seq);
        if (m.state == SeqState::not_sequence) {
            line_held.insert(0, seq.substr(1));
            return 27;
        }
        if (m.state == SeqState::complete) {
            line_held.insert(0, seq.substr(m.length));
            last_key_name = m.key;
            return key_for(m.key);
        }
        int b = next_sequence_byte();
        if (b < 0) {
            if (seq.size() == 1) return 27;
            // Cut off: still one key, so none of its digits is ever played.
            last_key_name = NamedKey::unknown;
            return key_unused;
        }
        seq += static_cast<char>(b);
    }
}

// The caller's line: a key, or key_no_more once the carrier stays away.
Poll from_line()
{
    if (run::local_mode) return nothing;
    last_key_remote = true;
    if (!com_carrier()) {
        check_carrier();
        if (!com_carrier()) return found(key_no_more);
    }
    if (local_keys_only) return nothing;
    std::uint8_t k;
    if (!line_held.empty()) {
        k = static_cast<std::uint8_t>(line_held.front());
        line_held.erase(0, 1);
    } else {
        if (!com_char_ready()) return nothing;
        k = com_read();
        if (k == key_no_more) return nothing;
    }
    if (k == 27) k = read_key_sequence();
    if (!run::local_display) tidy_console_echo(k);
    return found(k);
}

// Seconds of silence in this wait.
struct Silence {
    std::int32_t start = support::seconds_of_day();
    std::int32_t last = 0;  // the second last handled

    std::int32_t seconds(std::int32_t now)
    {
        std::int32_t elapsed = now - start;
        if (elapsed < 0 || elapsed > 9999) {
            // Midnight passed (or a jump of the clock): count afresh.
            elapsed = 0;
            start = now;
        }
        return elapsed;
    }
};

// A new second of silence: the keyboard time limit, then the status redraw
// and the bells of the schedule. key_no_more when the limit has run out.
Poll on_new_second(Silence& quiet, std::int32_t now, std::int32_t elapsed)
{
    auto limit = host_config.kbd_limit;
    if (limit > 0 && elapsed / 60 >= limit) {
        inactivity_expired();
        return found(key_no_more);
    }
    int s = elapsed % 60;
    if (s == 2 || s == 30 || s == 55 || s == 58) {
        idle_redraw();
        if (elapsed >= 55) {
            if (in_chat) {
                // Chat never times the caller out.
                quiet.start = now;
                elapsed = 0;
            } else {
                set_activity('0');
                bell();
            }
        }
    }
    quiet.last = elapsed;
    return nothing;
}

// The wait itself; get_key wraps it to restore the activity code. Each pass
// runs the time check, then looks at the sources in turn; the first key wins.
std::uint8_t wait_for_key()
{
    for (Poll (*source)() : {from_type_ahead, from_input_file})
        if (Poll p = source(); p.got) return p.key;

    // The caller's modem must have the prompt before silence is counted; and
    // the debug echo's file, for a sysop who reads it while the caller waits
    // (else up to a buffer's worth of the screen, the prompt, is not in it yet).
    com_drain();
    debug_write_out();
    // While waiting, a Ctrl-S from the caller is an answer, not a pause.
    com.xoff_char = 255;

    Silence quiet;
    for (;;) {
        com_catch_up();
        time_check();
        if (visit_ending) return key_no_more;
        // The interrupt driver takes a caller's Ctrl-K while this waits; its
        // CR in type-ahead answers the prompt now.
        for (Poll (*source)() : {from_type_ahead, from_local_keyboard, from_line})
            if (Poll p = source(); p.got) return p.key;

        std::int32_t now = support::seconds_of_day();
        std::int32_t elapsed = quiet.seconds(now);
        if (elapsed == quiet.last) {
            // Nothing in this wait can happen before the next second (the
            // bells, the status redraw, the inactivity and time limits, the
            // event all fall on one): sleep until then unless a key, a line
            // byte or a signal comes first.
            support::give_up_slice_until_next_second();
            continue;
        }
        // A wake can come late (a loaded machine, a fast test clock): every
        // second passed since the last one handled still has its checks, in
        // order. Beyond a minute late only the last minute's are run, so a
        // door held up for long does not ring a minute's bells per minute.
        std::int32_t from = elapsed > quiet.last ? std::max(quiet.last + 1, elapsed - 59) : elapsed;
        for (std::int32_t second = from; second <= elapsed; ++second) {
            if (Poll p = on_new_second(quiet, now, second); p.got) return p.key;
            // Chat restarted the count, or the second's checks ended the visit.
            if (quiet.last != second || visit_ending) break;
        }
    }
}

// A key is ready for get_key without waiting.
bool key_ready()
{
    com_catch_up();
    if (visit_ending || !type_ahead.empty() || (input_from_file && !local_keys_only)) return true;
    if (screen::local_key_waiting()) return true;
    if (run::local_mode) return false;
    return !com_carrier() || (!local_keys_only && (!line_held.empty() || com_char_ready()));
}

// Hot-key wait: a shaded mark while up to 2 seconds pass; 255 when none came.
std::uint8_t timed_key()
{
    disp("\xB0\b");
    std::uint8_t k = key_none;
    std::int32_t start = support::millis_of_day();
    for (;;) {
        if (key_ready()) {
            k = get_key();
            break;
        }
        // Nothing but a key or the end of the two seconds can end this wait.
        std::int32_t waited = support::millis_of_day() - start;
        support::give_up_slice_for(waited < 0 ? 1 : std::min<std::int32_t>(2000 - waited, 1000));
        std::int32_t now = support::millis_of_day();
        if (now < start || now - start >= 2000) break;
    }
    disp(" \b");
    return k;
}

void erase_last(Text& line)
{
    line.pop_back();
    disp("\b \b");
}

// Adds a typed character (or a tab's space) to the line and echoes it;
// false when it was refused or the line is full.
bool add_char(Text& line, std::uint8_t c, int max)
{
    filter_key(c);
    if (c == 0) return false;
    if (static_cast<int>(line.size()) >= max) {
        disp("\a\x18\b \b");
        return false;
    }
    if (screen::local_col() >= 80) newline();
    line += static_cast<char>(c);
    disp_char(static_cast<char>(c));
    return true;
}

}  // namespace

const ShortStr<80> default_hotkey_set = make_default_hotkey_set();

void reset_input()
{
    reset_visit();
    last_key_remote = false;
    close_input_file();
    local_only = false;
    last_warning = 99;
    hotkey_set.clear();
    last_key_name = NamedKey::none;
    line_held.clear();
}

std::uint8_t get_key()
{
    char code = activity();
    last_key_name = NamedKey::none;
    std::uint8_t k = wait_for_key();
    set_activity(code);
    return k;
}


void inactivity_expired()
{
    newline();
    log_message("Keyboard Time Expired!", true);
    end_visit(EndReason::inactivity);
}

void redo_prompt()
{
    type_ahead = "\r";
    line_count = 2000;
}

void filter_key(std::uint8_t& c)
{
    if (host_config.allow_all_chars) return;
    bool refused = c <= 7 || (c >= 10 && c <= 12) || (c >= 14 && c <= 26) || c == 30 ||
                   (c >= 128 && c <= 168) || (c >= 224 && c <= 246) || c >= 251;
    if (refused) c = 0;
}

void reset_hotkey_set() { hotkey_set = default_hotkey_set; }

LocalKeysOnly::LocalKeysOnly() : was_(local_only) { local_only = true; }

LocalKeysOnly::~LocalKeysOnly() { local_only = was_; }

void replace_type_ahead(std::string_view keys) { type_ahead = keys; }

bool open_input_file(std::string_view name)
{
    close_input_file();
    in_file.handle = support::file_open(name, support::mode_read);
    in_file.filled = in_file.pos = 0;
    from_file = in_file.handle >= 0;
    return from_file;
}

void close_input_file()
{
    if (in_file.handle >= 0) support::file_close(in_file.handle);
    in_file.handle = -1;
    in_file.filled = in_file.pos = 0;
    from_file = false;
}

void input_line_text(Text& line, int max)
{
    if (max > static_cast<int>(Text::capacity)) max = Text::capacity;
    line.clear();
    disp_reset_color();

    bool hot = hot_keys() && !(hotkey_set == default_hotkey_set);
    int budget = host_config.kbd_limit > 0 ? host_config.kbd_limit * 60 : 32767;

    if (line_count > 1000) type_ahead.clear();  // the CR of a cancel is spent
    line_count = 1;
    disp(line);

    std::uint8_t key = 0;
    do {
        if (hot) {
            key = timed_key();
            if (key == key_none && !line.empty()) key = 13;
            budget -= 2;
            if (budget <= 0) {
                inactivity_expired();
                key = key_no_more;
            } else if (budget < 30) {
                bell();
            }
        } else {
            key = get_key();
        }

        switch (key) {
        case 13:
        case 10:
        case key_none: break;
        case 27:
            while (!line.empty()) erase_last(line);
            break;
        case 9:
            // One space as if typed (a full line rings), then up to the next
            // multiple of 8 without passing max.
            if (add_char(line, ' ', max))
                while (static_cast<int>(line.size()) < max && line.size() % 8 != 0) add_char(line, ' ', max);
            break;
        case 8:
        case 127:
            if (!line.empty()) erase_last(line);
            break;
        case 11: cancel_output(); break;
        case key_no_more:
            check_carrier();
            line = std::string_view("\xE3", 1);
            return;
        default:
            if (key >= 32) {
                std::uint8_t c = key;
                if (!add_char(line, c, max)) break;
                if (c == ';') hot = false;
                if (hot) {
                    char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
                    Text keys("0123456789;");
                    keys += hotkey_set;
                    if (keys.view().find(u) == std::string_view::npos) key = 13;
                }
            } else {
                disp(std::string_view("\x18\x18\x18\b\b\b   \b\b\b", 12));
            }
            break;
        }
    } while (key != 13 && !visit_ending);

    disconnect_warning();
}

void disconnect_warning()
{
    std::int16_t n = minutes_left();
    if (n != last_warning && run::run_mode == '-') {
        last_warning = n;
        if (n < 5) {
            newline();
            warn_disconnect(n);
            bell();
        }
    }
}

}  // namespace io
