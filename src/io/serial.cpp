#include "io/serial.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>

#include "io/hooks.h"
#include "io/pacing.h"
#include "io/visit.h"
#include "pc/line_signals.h"
#include "pc/runtime.h"
#include "pc/slice.h"
#include "pc/sysop_terminal.h"
#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "support/utils.h"

namespace io {

ComPort com;
bool strip_high_bit = false;

namespace {

constexpr std::uint8_t ctrl_k = 11;
constexpr std::uint8_t carrier_lost = 227;

void ring_put(Ring& r, std::uint8_t c)
{
    r.data[r.head] = c;
    r.head = static_cast<std::int16_t>(r.head >= ring_size ? 1 : r.head + 1);
    ++r.count;
}

std::uint8_t ring_get(Ring& r)
{
    std::uint8_t c = r.data[r.tail];
    r.tail = static_cast<std::int16_t>(r.tail >= ring_size ? 1 : r.tail + 1);
    --r.count;
    return c;
}

// As much of `n` bytes as the ring has room for, at its head.
void ring_store(Ring& r, const std::uint8_t* p, std::size_t n)
{
    n = std::min<std::size_t>(n, static_cast<std::size_t>(ring_size - r.count));
    const std::size_t first = std::min<std::size_t>(n, static_cast<std::size_t>(ring_size - r.head + 1));
    std::memcpy(&r.data[r.head], p, first);
    if (n > first) std::memcpy(&r.data[1], p + first, n - first);
    const std::size_t head = static_cast<std::size_t>(r.head) + n;
    r.head = static_cast<std::int16_t>(head > ring_size ? head - ring_size : head);
    r.count = static_cast<std::int16_t>(r.count + n);
}

void ring_skip(Ring& r, int n)
{
    const int tail = r.tail + n;
    r.tail = static_cast<std::int16_t>(tail > ring_size ? tail - ring_size : tail);
    r.count = static_cast<std::int16_t>(r.count - n);
}

// The line the driver works (interrupt way, DTR), and the one the BIOS
// service reaches by port number (COM1 and COM2 only).
pc::Line* driver_line() { return com.line_index < 0 ? nullptr : pc::com_line(com.line_index); }
bool bios_has_port() { return com.port == 0 || com.port == 1; }
pc::Line* bios_line() { return bios_has_port() ? pc::com_line(com.port) : nullptr; }

// Bytes to the line until it refuses; with no line they go nowhere.
std::size_t hand_over(pc::Line* l, const std::uint8_t* p, std::size_t n)
{
    if (!l) return n;
    std::size_t taken = 0;
    while (taken < n) {
        const std::size_t k = l->send(p + taken, n - taken);
        if (k == 0) break;
        taken += k;
    }
    return taken;
}

// The held byte first; false while the line still refuses it.
bool move_held(pc::Line* l)
{
    if (com.held < 0) return true;
    const auto b = static_cast<std::uint8_t>(com.held);
    if (hand_over(l, &b, 1) == 0) return false;
    com.held = -1;
    return true;
}

// The transmit side of the interrupt way: the ring goes to the line while
// the caller has not paused it and CTS is up (unless ignored); a byte the
// line refuses is held and ends the run.
void transmit(pc::Line* l)
{
    if (!move_held(l)) return;
    Ring& r = com.tx_ring;
    while (r.count > 0 && !com.xoff_received && (host_config.ignore_cts || (l && l->cts()))) {
        const int run = std::min<int>(r.count, ring_size - r.tail + 1);
        const auto k = static_cast<int>(hand_over(l, &r.data[r.tail], static_cast<std::size_t>(run)));
        if (k < run) {
            com.held = r.data[r.tail + k > ring_size ? r.tail + k - ring_size : r.tail + k];
            ring_skip(r, k + 1);
            break;
        }
        ring_skip(r, k);
    }
    pc::watch_output();
}

void receive(pc::Line* l, std::uint8_t c);

// The main line's servicing: one received byte, then the ring.
void service(pc::Line* l)
{
    if (com.tx_ring.count == 0 || run::local_mode) return;
    if (l && l->waiting() > 0) receive(l, l->take());
    transmit(l);
}

// One byte from the caller in the interrupt way.
void receive(pc::Line* l, std::uint8_t c)
{
    if (com.xoff_received) {
        // Any character resumes output, and is not a key.
        com.xoff_received = false;
        service(l);
        return;
    }
    if (c == com.xoff_char) {
        com.xoff_received = true;
        return;
    }
    if (c == ctrl_k) {
        cancel_output();
        return;
    }
    if (c == carrier_lost) return;  // reserved key value: never from the line
    if (com.rx_ring.count >= ring_size) return;
    ring_put(com.rx_ring, c);
}

// What the caller sent since the driver last looked, taken in byte by
// byte, and a byte the line had refused handed over with the ring behind
// it: the interrupt way's work since the last time slice, done before
// anything reads its results.
void catch_up(pc::Line* l)
{
    if (!l) return;
    while (l->waiting() > 0) receive(l, l->take());
    if (com.held >= 0 && move_held(l)) transmit(l);
}

// Queued output for a caller who is gone can never be sent; dropping it ends
// the wait instead of holding the door until someone notices.
void drop_output() { ring_reset(com.tx_ring); }

// ---- the BIOS way ----

long real_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The line's input is read anew only where the BIOS status would find it
// changed: after 1 KiB sent since the line was last asked (by a status or
// a time slice), or when nothing was sent since (a prompt). A display asks
// the status once a line; each look is a system call.
constexpr std::size_t look_every = 1024;
std::uint64_t asked_at_look = 0;

// Bytes sent since the line was last asked for input.
std::size_t sent_since_ask()
{
    if (asked_at_look != pc::lines_asked()) {
        asked_at_look = pc::lines_asked();
        com.sent_since_look = 0;
    }
    return com.sent_since_look;
}

void note_sent(std::size_t n)
{
    sent_since_ask();
    com.sent_since_look += n;
}

void bios_look(pc::Line* l)
{
    l->pump();
    com.sent_since_look = 0;
    asked_at_look = pc::lines_asked();
}

struct BiosStatus {
    bool data_ready = false;
    bool carrier = false;
};

BiosStatus bios_status()
{
    pc::Line* l = bios_line();
    if (!l) return {};
    const std::size_t sent = sent_since_ask();
    if (sent == 0 || sent >= look_every) bios_look(l);
    move_held(l);
    return {l->waiting() > 0, l->dcd()};
}

// One character from the line into the receive ring, unchanged.
void bios_receive()
{
    pc::Line* l = bios_line();
    if (!l) return;
    bios_look(l);
    if (l->waiting() == 0) return;
    const std::uint8_t c = l->take();
    if (com.rx_ring.count < ring_size) ring_put(com.rx_ring, c);
}

void bios_poll()
{
    if (bios_status().data_ready) bios_receive();
}

// The BIOS send waits for the holding register with a time-out; the far
// end's buffer stands in for the modem's pace. A dead line times out at
// once, and a character that times out is lost.
constexpr long send_timeout_ms = 10000;

void bios_send_waiting(pc::Line* l, std::uint8_t c)
{
    const long until = real_ms() + send_timeout_ms;
    pc::flush_sysop_log();  // the door may wait here for a slow caller
    bios_look(l);
    while (!move_held(l)) {
        if (!l->dcd() || real_ms() >= until) return;
        pollfd pf{l->output_fd(), POLLOUT, 0};
        ::poll(&pf, 1, 50);
        bios_look(l);
    }
    note_sent(1);
    if (hand_over(l, &c, 1) == 0) com.held = c;
}

// Each character by the BIOS send, the result unexamined; the send never
// looks at what the caller types.
void bios_send(const std::uint8_t* p, std::size_t n)
{
    if (!bios_has_port()) return;  // each call would report a time-out at once
    pc::Line* l = bios_line();
    if (!l) return;  // a port without a line: the bytes go nowhere
    std::size_t i = 0;
    while (i < n) {
        if (move_held(l)) {
            const std::size_t k = hand_over(l, p + i, n - i);
            if (k < n - i) {
                com.held = p[i + k];
                note_sent(k + 1);
                i += k + 1;
            } else {
                note_sent(k);
                i = n;
            }
            continue;
        }
        bios_send_waiting(l, p[i++]);
    }
    pc::watch_output();
}

// With the local mirror off, the sysop's screen still shows the caller's
// escape sequences as glyphs; each one is rubbed out as it completes.
int escape_count = 0;

// The characters to rub out for the sequences a text completes, all at
// once: nothing else reaches the screen between their rub-outs.
int follow_escapes(std::string_view text)
{
    int rub = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (escape_count == 0) {
            // Outside a sequence only the next ESC matters.
            p = static_cast<const char*>(std::memchr(p, 27, static_cast<std::size_t>(end - p)));
            if (!p) break;
            escape_count = 1;
            ++p;
            continue;
        }
        const auto c = static_cast<std::uint8_t>(*p++);
        if (c == 27) {
            escape_count = 1;
            continue;
        }
        ++escape_count;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            rub += escape_count;
            escape_count = 0;
        }
    }
    return rub;
}

// Without a caller's line nothing drops a carrier, so a hang-up signal (the
// sysop's terminal closed) or a request to finish must end the visit here:
// the door then leaves the ordinary way, its files complete and the terminal
// restored, instead of dying wherever the signal finds it.
void end_local_visit_on_signal()
{
    if (run::local_mode && pc::hangup_signalled()) {
        end_visit(EndReason::carrier_lost);
    }
}

void set_dtr(bool on)
{
    if (com.dtr == on) return;
    com.dtr = on;
    if (pc::Line* l = driver_line()) l->set_dtr(on);
}

void set_up(std::int16_t p)
{
    com.port = p;
    com.xoff_received = false;
    if (p == -1 || p == 0) com.line_index = 0;
    else if (p == 1) com.line_index = 1;
    ring_reset(com.rx_ring);
    ring_reset(com.tx_ring);
    // DTR and RTS up, as they are: the line is built here.
    if (!run::local_mode && com.line_index >= 0) driver_line();
}

}  // namespace

void ring_reset(Ring& r)
{
    r.head = 1;
    r.tail = 1;
    r.count = 0;
}

void com_reset_rings()
{
    com.rx_ring = Ring{};
    com.tx_ring = Ring{};
}

void cancel_output()
{
    ring_reset(com.tx_ring);
    line_count = 2000;
    type_ahead = "\r";
}

pc::LineFacts com_settle()
{
    if (run::local_mode || !bios_has_port()) return {};
    return pc::settle_line(com.port);
}

void com_pause(int ms)
{
    if (run::local_mode || !bios_has_port()) return;
    com_drain();
    pc::pause_line(com.port, ms);
}

void com_open()
{
    pc::install_line_signals();
    if (run::local_mode) pc::add_slice_hook(end_local_visit_on_signal);
    // The configured port stays as start-up handed it down; a local visit
    // opens none.
    const std::int16_t p = run::local_mode ? std::int16_t(-1) : host_config.com_port;
    set_up(p);
    // A line setting the door cannot use is the sysop's mistake, not a
    // caller who dropped: say so (the port has printed why on stderr), log
    // no caller, and leave with a code of its own.
    if (!run::local_mode && com.line_index >= 0 && !pc::line_error(com.line_index).empty()) {
        screen::window_console.writeln("No caller line on COM" + std::to_string(com.line_index + 1) +
                                       ": ending with exit code " + std::to_string(exit_no_line));
        pc::halt(exit_no_line);
    }
    if (!run::local_mode && p != -1 && p != 0 && p != 1) {
        // COM3 and above: the driver knows no port for them, and the
        // machine's BIOS service has only COM1 and COM2. Without a port
        // there is no carrier, so the visit ends the ordinary way.
        run::use_bios_serial = true;
        screen::window_console.writeln("COM" + std::to_string(p + 1) +
                                       " is not available: use COM1 or COM2 (TAV_COM1, TAV_COM2)");
        return;
    }
    if (run::use_bios_serial) return;
    com.installed = true;
    // What the caller typed before the driver took the port is taken in
    // (a pause or Ctrl-K acts) and then forgotten: no key comes before the
    // door has asked.
    catch_up(driver_line());
    ring_reset(com.rx_ring);
}

void com_close()
{
    if (!run::use_bios_serial && com.line_index >= 0 && com.installed) {
        com_drain();
        set_dtr(true);  // the modem lines as the host left them
        com.installed = false;
    }
    run::use_bios_serial = true;
}

void com_catch_up()
{
    if (!run::use_bios_serial && !run::local_mode) catch_up(driver_line());
}

void com_service()
{
    pc::Line* l = driver_line();
    catch_up(l);
    service(l);
}

void com_send(std::string_view text)
{
    com.xoff_char = 19;
    if (run::use_bios_serial) {
        bios_send(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (!run::local_display) {
            if (int rub = follow_escapes(text)) screen::local_rub_out(rub);
        }
        return;
    }
    pc::Line* l = driver_line();
    catch_up(l);
    if (com.tx_ring.count > ring_high_mark) com_wait_room();
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    if (com.tx_ring.count == 0 && com.held < 0 && !com.xoff_received && !run::local_mode && l &&
        (host_config.ignore_cts || l->cts())) {
        // An empty ring and a line that takes bytes: what storing the text
        // and the transmit run would leave, without the copy through the ring.
        const std::size_t k = hand_over(l, p, n);
        if (k < n) {
            com.held = p[k];
            ring_store(com.tx_ring, p + k + 1, n - k - 1);
        }
        pc::watch_output();
        return;
    }
    ring_store(com.tx_ring, p, n);
    service(l);
}

namespace {

// The driver's waits for the ring: what the slice brought (a resume, a
// Ctrl-K, room on the line) counts before the ring is measured again.
void wait_for_ring(int most)
{
    for (;;) {
        com_catch_up();
        if (com.tx_ring.count <= most) return;
        if (!com_carrier()) {
            drop_output();
            return;
        }
        com_service();
        support::give_up_slice();
    }
}

}  // namespace

void com_wait_room() { wait_for_ring(ring_low_mark); }

void com_drain()
{
    // The line batches what the driver sends; a drain hands the batch to
    // the system too, so a caller sees everything before the door goes quiet.
    if (run::use_bios_serial) {
        pc::flush_lines();
        return;
    }
    wait_for_ring(0);
    pc::flush_lines();
}

bool com_char_ready()
{
    if (run::use_bios_serial) {
        bios_poll();
        return com.rx_ring.count != 0;
    }
    com_service();
    return com.rx_ring.count != 0;
}

std::uint8_t com_read()
{
    if (run::use_bios_serial) {
        while (com.rx_ring.count == 0) {
            bios_poll();
            if (com.rx_ring.count == 0 && !bios_status().carrier) break;
        }
        if (com.rx_ring.count == 0) return carrier_lost;
        return ring_get(com.rx_ring);
    }
    for (;;) {
        if (com_char_ready()) {
            std::uint8_t c = ring_get(com.rx_ring);
            if (strip_high_bit) c &= 0x7F;
            return c;
        }
        support::give_up_slice();
        pc::Line* l = driver_line();
        if (l && l->dcd()) continue;
        com.xoff_received = false;
        service(l);
        return carrier_lost;
    }
}

bool com_carrier()
{
    if (run::use_bios_serial) {
        // The status that found no character has just looked at the line:
        // its carrier is the answer a second status call would give.
        const BiosStatus st = bios_status();
        if (!st.data_ready) return st.carrier;
        bios_receive();
        return bios_status().carrier;
    }
    pc::Line* l = driver_line();
    catch_up(l);
    return l && l->dcd();
}

void com_lower_dtr()
{
    if (run::local_mode || com.line_index < 0) return;
    set_dtr(false);
}

void com_raise_dtr()
{
    if (run::local_mode || com.line_index < 0) return;
    set_dtr(true);  // RTS stays up: the driver never lowers it
}

void com_off_hook(std::string_view command)
{
    host_config.ignore_cts = true;  // the modem is no longer the caller's: its CTS may stay low
    com_lower_dtr();
    support::delay_ms_unless_terminated(800);
    com_raise_dtr();
    support::delay_ms_unless_terminated(200);
    com_send("\r");
    com_drain();
    support::delay_ms_unless_terminated(100);
    Text t(command);
    t += "\r";
    com_send(t);
    com_drain();
    support::delay_ms_unless_terminated(500);
    com_lower_dtr();
}

void set_strip_high_bit(bool on) { strip_high_bit = on; }

}  // namespace io
