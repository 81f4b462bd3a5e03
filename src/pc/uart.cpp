#include "pc/uart.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <stdexcept>

#include "pc/interrupts.h"
#include "pc/line_fd.h"
#include "pc/pic.h"
#include "pc/runtime.h"
#include "pc/slice.h"
#include "pc/sysop_terminal.h"

namespace pc {

namespace {

constexpr std::uint8_t lsr_dr = 0x01, lsr_errors = 0x1E, lsr_thre = 0x20, lsr_temt = 0x40;
constexpr std::uint8_t mcr_dtr = 0x01, mcr_rts = 0x02, mcr_out2 = 0x08;
constexpr std::uint8_t msr_cts = 0x10, msr_dsr = 0x20, msr_dcd = 0x80;
constexpr std::uint8_t ier_rx = 0x01, ier_thre = 0x02, ier_line = 0x04, ier_modem = 0x08;

}  // namespace

void Uart::reset()
{
    line_.reset();
    modem_steady_ = false;
    modem_seen_ = -1;
    sent_since_look_ = 0;
    rbr_ = thr_ = ier_ = scr_ = 0;
    lcr_ = 0x03;
    // As the host leaves a port it used: DTR, RTS and OUT2 up, interrupts off.
    mcr_ = mcr_dtr | mcr_rts | mcr_out2;
    lsr_ = lsr_thre | lsr_temt;
    msr_ = 0;
    divisor_ = 12;
    thr_full_ = false;
    pending_ = 0;
    if (irq_line_) pic().set_line(irq_, false);
    irq_line_ = false;
}

void Uart::attach(std::unique_ptr<Line> line)
{
    line_ = std::move(line);
    modem_steady_ = line_ && line_->modem_lines_steady();
    modem_seen_ = -1;
    service_line();
}

namespace {

// IIR by the datasheet's priority: line status, received data, THR empty,
// modem status; indexed by the raised sources in their IER layout.
constexpr std::array<std::uint8_t, 16> iir_by_sources = [] {
    std::array<std::uint8_t, 16> t{};
    for (unsigned s = 0; s < 16; ++s)
        t[s] = (s & Uart::src_line)    ? 0x06
               : (s & Uart::src_rx)    ? 0x04
               : (s & Uart::src_thre)  ? 0x02
               : (s & Uart::src_modem) ? 0x00
                                       : 0x01;
    return t;
}();

}  // namespace

inline std::uint8_t Uart::iir_value() const { return iir_by_sources[pending_ & ier_ & 0x0F]; }

inline void Uart::compute_interrupts()
{
    // On the PC the chip's INTRPT pin reaches the bus only through OUT2.
    bool level = (mcr_ & mcr_out2) && iir_value() != 0x01;
    if (level != irq_line_) {
        irq_line_ = level;
        pic().set_line(irq_, level);
    }
}

void Uart::load_rbr()
{
    if ((lsr_ & lsr_dr) || !line_ || line_->waiting() == 0) return;
    rbr_ = line_->take();
    lsr_ |= lsr_dr;
    pending_ |= src_rx;
}

void Uart::move_thr()
{
    if (!thr_full_) return;
    if (line_ && line_->send(&thr_, 1) == 0) return;  // the far end is full: THR stays busy
    thr_full_ = false;
    lsr_ |= lsr_thre | lsr_temt;
    pending_ |= src_thre;  // the byte has gone: THR empty again
}

void Uart::refresh_modem_status()
{
    std::uint8_t now = 0;
    if (Line* l = line_.get()) {
        if (modem_seen_ >= 0 && modem_seen_ == line_events()) {
            now = modem_now_;
        } else {
            // Counted before the look: a change during it shows at the next.
            const int seen = line_events();
            const unsigned m = l->modem_lines();
            if (m & Line::modem_dcd) now |= msr_dsr | msr_dcd;
            if (m & Line::modem_cts) now |= msr_cts;
            if (modem_steady_) {
                modem_now_ = now;
                modem_seen_ = seen;
            }
        }
    }
    // DCTS, DDSR and DDCD sit four bits below the lines they follow.
    const auto delta = static_cast<std::uint8_t>(((now ^ msr_) >> 4) & 0x0B);
    msr_ = static_cast<std::uint8_t>(now | (msr_ & 0x0F) | delta);
    if (msr_ & 0x0F) pending_ |= src_modem;
}

void Uart::report_line_error(std::uint8_t lsr_bits)
{
    lsr_ |= lsr_bits & lsr_errors;
    if (lsr_bits & lsr_errors) pending_ |= src_line;
    compute_interrupts();
}

void Uart::service_line()
{
    sent_since_look_ = 0;
    if (line_) line_->pump();
    service_chip();
}

void Uart::service_chip()
{
    load_rbr();
    move_thr();
    refresh_modem_status();
    compute_interrupts();
}

std::uint8_t Uart::read(int offset)
{
    std::uint8_t v = 0;
    const std::uint8_t before = pending_;
    switch (offset & 7) {
    case 0:
        if (lcr_ & 0x80) return static_cast<std::uint8_t>(divisor_ & 0xFF);
        v = rbr_;
        lsr_ &= static_cast<std::uint8_t>(~lsr_dr);
        pending_ &= static_cast<std::uint8_t>(~src_rx);
        load_rbr();  // the next byte waiting on the line comes in at once
        break;
    case 1:
        if (lcr_ & 0x80) return static_cast<std::uint8_t>(divisor_ >> 8);
        return ier_;
    case 2:
        v = iir_value();
        if (v != 0x02) return v;
        pending_ &= static_cast<std::uint8_t>(~src_thre);  // reading IIR clears THRE
        break;
    case 3: return lcr_;
    case 4: return mcr_;
    case 5:
        if (thr_full_) move_thr();
        v = lsr_;
        lsr_ &= static_cast<std::uint8_t>(~lsr_errors);
        pending_ &= static_cast<std::uint8_t>(~src_line);
        break;
    case 6:
        refresh_modem_status();
        v = msr_;
        msr_ &= 0xF0;
        pending_ &= static_cast<std::uint8_t>(~src_modem);
        break;
    default: return scr_;
    }
    if (pending_ != before) compute_interrupts();  // IER and MCR do not change on a read
    return v;
}

void Uart::write(int offset, std::uint8_t value)
{
    switch (offset & 7) {
    case 0:
        if (lcr_ & 0x80) {
            divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
            return;
        }
        thr_ = value;
        thr_full_ = true;
        ++sent_since_look_;
        lsr_ &= static_cast<std::uint8_t>(~(lsr_thre | lsr_temt));
        pending_ &= static_cast<std::uint8_t>(~src_thre);
        move_thr();
        break;
    case 1: {
        if (lcr_ & 0x80) {
            divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
            return;
        }
        std::uint8_t old = ier_;
        ier_ = value & 0x0F;
        // Enabling the THRE interrupt with the holding register empty raises it.
        if ((ier_ & ier_thre) && !(old & ier_thre) && (lsr_ & lsr_thre)) pending_ |= src_thre;
        break;
    }
    case 3: lcr_ = value; return;
    case 4: {
        std::uint8_t old = mcr_;
        mcr_ = value & 0x1F;
        if (line_ && ((old ^ mcr_) & mcr_dtr)) line_->set_dtr(mcr_ & mcr_dtr);
        if (line_ && ((old ^ mcr_) & mcr_rts)) line_->set_rts(mcr_ & mcr_rts);
        if ((old ^ mcr_) & (mcr_dtr | mcr_rts)) modem_seen_ = -1;  // the line may answer anew
        break;
    }
    case 7: scr_ = value; return;
    default: return;  // FCR, LSR and MSR writes: nothing on an 8250
    }
    compute_interrupts();
}

bool uart_runs = true;

std::size_t Uart::write_thr_run(const std::uint8_t* data, std::size_t n)
{
    if (n == 0) return 0;
    const bool chain = uart_runs && n > 1 && !(lcr_ & 0x80) && !thr_full_ && (ier_ & ier_thre) &&
                       (mcr_ & mcr_out2) && !(pending_ & (src_line | src_rx));
    if (!chain) {
        write(0, data[0]);
        return 1;
    }
    return write_thr_bytes(data, n);
}

std::size_t Uart::write_thr_bytes(const std::uint8_t* data, std::size_t n)
{
    if (n == 0 || (lcr_ & 0x80) || thr_full_) return 0;
    // Each byte leaves THR as it is written, so the whole run is the line's
    // at once; a byte the line refuses stays in THR and the run ends there.
    const std::size_t taken = run_to_line(data, n);
    if (taken < n) {
        thr_ = data[taken];
        thr_full_ = true;
        lsr_ &= static_cast<std::uint8_t>(~(lsr_thre | lsr_temt));
        pending_ &= static_cast<std::uint8_t>(~src_thre);
        compute_interrupts();
        return taken + 1;
    }
    lsr_ |= lsr_thre | lsr_temt;
    pending_ |= src_thre;
    compute_interrupts();
    return n;
}

// ---- the machine's two ports ----

namespace {

struct Port {
    explicit Port(int irq) : uart(irq) {}
    Uart uart;
    bool configured = false;
    std::string error;
    int wait_state = -1;  // -1 not registered; bit 0 output waits, bit 1 input wanted
};

Port ports[2] = {Port(4), Port(3)};
bool hooks_added = false;

long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void shutdown_lines()
{
    // What the handler already handed to the line reaches the caller before
    // the process ends, unless there is no one left to read it.
    drain_lines(line_gone() ? 0 : 2000);
}

// The slice's poll watches the line's input, and its output only while
// something is batched, so a waiting door sleeps. Asked after every text
// sent; it seldom changes, so the change is kept out of line.
[[gnu::noinline]] void wait_changed(Port& p, Line* l, int state)
{
    const bool output = state & 1;
    const bool input = state & 2;
    p.wait_state = state;
    int in = l->input_fd(), out = l->output_fd();
    if (out == in) {
        add_wait_fd(in, static_cast<short>((input ? POLLIN : 0) | (output ? POLLOUT : 0)));
        return;
    }
    add_wait_fd(in, static_cast<short>(input ? POLLIN : 0));
    if (out < 0) return;
    if (output) add_wait_fd(out, POLLOUT);
    else remove_wait_fd(out);
}

inline void update_wait(Port& p)
{
    Line* l = p.uart.line();
    if (!l) return;
    // A line without an input descriptor keeps wait_state at -1, so the
    // state differs and the descriptor is looked at only then.
    int state = l->wait_hint();
    if (state < 0) state = l->wait_wanted();
    if (state == p.wait_state || l->input_fd() < 0) return;
    wait_changed(p, l, state);
}

void register_port(Port& p)
{
    if (!hooks_added) {
        hooks_added = true;
        add_slice_hook(service_lines);
        at_shutdown(shutdown_lines);
    }
    p.wait_state = -1;
    update_wait(p);
}

}  // namespace

namespace {

// A port's first use builds its line; kept out of uart(), which the BIOS
// service calls for every character.
[[gnu::noinline]] void configure_port(Port& p, int index)
{
    {
        p.configured = true;
        std::string setting = line_setting(index);
        try {
            p.uart.attach(make_line(setting, index));
            register_port(p);
        } catch (const std::exception& e) {
            // The port stays without a line: no carrier, so the visit ends
            // the ordinary way and the host's files are written back.
            p.error = e.what();
            terminal_suspend();  // the line must not land inside the painted screen
            std::fprintf(stderr, "Tavrin: COM%d (%s): %s\n", index + 1, line_source(index).c_str(), e.what());
            std::fflush(stderr);
            terminal_resume();
        }
    }
}

}  // namespace

Uart& uart(int index)
{
    Port& p = ports[index == 1 ? 1 : 0];
    if (!p.configured) [[unlikely]]
        configure_port(p, index);
    return p.uart;
}

Uart* uart_at(std::uint16_t port, int* offset)
{
    int index;
    if ((port & 0xFFF8) == com1_base) index = 0;
    else if ((port & 0xFFF8) == com2_base) index = 1;
    else return nullptr;
    *offset = port & 7;
    Port& p = ports[index];
    return p.configured ? &p.uart : &uart(index);
}

void attach_line(int index, std::unique_ptr<Line> line)
{
    Port& p = ports[index == 1 ? 1 : 0];
    p.configured = true;
    p.error.clear();
    p.uart.attach(std::move(line));
    register_port(p);
}

LineFacts settle_line(int index)
{
    LineFacts f;
    Line* l = uart(index).line();
    if (!l) return f;
    l->settle();
    f.report = l->settle_report();
    f.rows = l->window_rows();
    f.cols = l->window_cols();
    f.utf8 = l->utf8();
    return f;
}

void pause_line(int index, int ms)
{
    Line* l = uart(index).line();
    if (!l) return;
    long until = real_time_ms() + ms;
    for (;;) {
        service_lines();
        long left = until - real_time_ms();
        if (left <= 0 || !l->dcd()) break;
        real_wait_input(l->input_fd(), static_cast<int>(std::min(left, 50L)));
    }
}

const std::string& line_error(int index) { return ports[index == 1 ? 1 : 0].error; }

void service_lines()
{
    for (Port& p : ports)
        if (p.uart.attached()) p.uart.service_line();
    deliver_interrupts();
    flush_lines();
    watch_output();
}

void flush_lines()
{
    for (Port& p : ports) {
        Line* l = p.uart.line();
        if (!l || !l->output_pending()) continue;
        l->flush();
        update_wait(p);
    }
}

namespace {

[[gnu::noinline]] void watch_each_port()
{
    for (Port& p : ports)
        if (p.uart.attached()) update_wait(p);
}

bool wait_as_registered(const Port& p)
{
    const Line* l = p.uart.line();
    return !l || (l->wait_hint() >= 0 && l->wait_hint() == p.wait_state);
}

}  // namespace

void watch_output()
{
    // After every text sent: mostly each line's kept answer is what the
    // slice already waits for.
    if (wait_as_registered(ports[0]) && wait_as_registered(ports[1])) return;
    watch_each_port();
}

void drain_lines(int max_ms)
{
    flush_sysop_log();
    long until = now_ms() + max_ms;
    for (Port& p : ports) {
        Line* l = p.uart.line();
        if (!l) continue;
        for (;;) {
            l->flush();
            if (!l->output_pending()) break;
            long left = until - now_ms();
            if (left <= 0 || hangup_signalled()) break;
            pollfd pf{l->output_fd(), POLLOUT, 0};
            ::poll(&pf, 1, static_cast<int>(left < 100 ? left : 100));
        }
    }
}

std::uint64_t port_accesses = 0;

std::uint8_t port_in(std::uint16_t port)
{
    ++port_accesses;
    if ((port & 0xFFF8) == com1_base && ports[0].configured) [[likely]]
        return ports[0].uart.read(port & 7);
    if (port == 0x20 || port == 0x21) return pic().read(port);
    int offset = 0;
    if (Uart* u = uart_at(port, &offset)) return u->read(offset);
    if (port == 0x20 || port == 0x21) return pic().read(port);
    return 0xFF;
}

void port_out(std::uint16_t port, std::uint8_t value)
{
    ++port_accesses;
    if ((port & 0xFFF8) == com1_base && ports[0].configured) [[likely]] {
        ports[0].uart.write(port & 7, value);
        return;
    }
    if (port == 0x20 || port == 0x21) {
        pic().write(port, value);
        return;
    }
    int offset = 0;
    if (Uart* u = uart_at(port, &offset)) {
        u->write(offset, value);
        return;
    }
    if (port == 0x20 || port == 0x21) pic().write(port, value);
}

std::size_t port_out_run(std::uint16_t port, const std::uint8_t* data, std::size_t n)
{
    if (n == 0) return 0;
    ++port_accesses;
    if (port == com1_base && ports[0].configured) [[likely]]
        return ports[0].uart.write_thr_run(data, n);
    int offset = 0;
    Uart* u = uart_at(port, &offset);
    if (u && offset == 0) return u->write_thr_run(data, n);
    port_out(port, data[0]);
    --port_accesses;
    return 1;
}

void reset_ports()
{
    for (Port& p : ports) {
        if (p.uart.line() && p.uart.line()->input_fd() >= 0) {
            remove_wait_fd(p.uart.line()->input_fd());
            if (p.uart.line()->output_fd() != p.uart.line()->input_fd())
                remove_wait_fd(p.uart.line()->output_fd());
        }
        p.uart.reset();
        p.configured = true;
        p.error.clear();
        p.wait_state = -1;
    }
}

}  // namespace pc
