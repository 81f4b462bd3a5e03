#include "io/serial.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "io/hooks.h"
#include "io/pacing.h"
#include "io/visit.h"
#include "pc/bios_serial.h"
#include "pc/pic.h"
#include "pc/slice.h"
#include "pc/transport.h"
#include "pc/runtime.h"
#include "pc/uart.h"
#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "support/utils.h"

namespace io {

ComPort com;
bool strip_high_bit = false;
bool com_quick_path = true;

namespace {

// 8250 register offsets.
constexpr std::uint16_t reg_data = 0, reg_ier = 1, reg_iir = 2, reg_lcr = 3, reg_mcr = 4, reg_lsr = 5,
                        reg_msr = 6;
constexpr std::uint16_t pic_command = 0x20, pic_mask = 0x21;
constexpr std::uint8_t eoi = 0x20;
constexpr std::uint8_t ctrl_k = 11;
constexpr std::uint8_t carrier_lost = 227;

// Straight to the chip once it is known: what the bus would pick for `base`.
std::uint8_t reg_in(std::uint16_t off)
{
    if (!com.uart) return pc::port_in(static_cast<std::uint16_t>(com.base + off));
    ++pc::port_accesses;
    return com.uart->read(off);
}
void reg_out(std::uint16_t off, std::uint8_t v)
{
    if (!com.uart) return pc::port_out(static_cast<std::uint16_t>(com.base + off), v);
    ++pc::port_accesses;
    com.uart->write(off, v);
}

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

bool have_base() { return com.base != 0xFFFF; }

// Queued output for a caller who is gone can never be sent; dropping it ends
// the wait instead of holding the door until someone notices.
void drop_output()
{
    bool was = pc::interrupts_enabled();
    pc::cli();
    ring_reset(com.tx_ring);
    if (was) pc::sti();
}

void set_up(std::int16_t p)
{
    com.port = p;
    com.xoff_received = false;
    if (p == -1 || p == 0) {
        com.base = 0x3F8;
        com.vector = 0x0C;
        com.irq_mask = 0x10;
    } else if (p == 1) {
        com.base = 0x2F8;
        com.vector = 0x0B;
        com.irq_mask = 0x08;
    }
    ring_reset(com.rx_ring);
    ring_reset(com.tx_ring);
    com.uart = nullptr;
    if (!run::local_mode && have_base()) {
        reg_out(reg_mcr, static_cast<std::uint8_t>(reg_in(reg_mcr) | 3));
        int offset = 0;
        com.uart = pc::uart_at(com.base, &offset);
    }
}

// The handler is installed and its IRQ unmasked: every byte that leaves THR
// brings the next transmit step at once.
bool chain_follows()
{
    return pc::get_vector(static_cast<std::uint8_t>(com.vector)) == com_interrupt &&
           !(pc::port_in(pic_mask) & com.irq_mask);
}

void transmit_step()
{
    if (com.tx_busy) return;
    com.tx_busy = true;
    if (!(reg_in(reg_lsr) & 0x20)) {  // THR still full: the UART is sending
        com.tx_busy = false;
        return;
    }
    if (com.tx_ring.count > 0 && !com.xoff_received && (host_config.ignore_cts || (reg_in(reg_msr) & 0x10))) {
        if (chain_follows()) {
            // The THRE interrupt after each byte would send the next one; the
            // chip takes that run in one step, up to the ring's wrap.
            Ring& r = com.tx_ring;
            std::size_t run = std::min<std::size_t>(static_cast<std::size_t>(r.count),
                                                    static_cast<std::size_t>(ring_size - r.tail + 1));
            std::size_t k =
                pc::port_out_run(static_cast<std::uint16_t>(com.base + reg_data), &r.data[r.tail], run);
            r.tail = static_cast<std::int16_t>(r.tail + k > ring_size ? r.tail + k - ring_size : r.tail + k);
            r.count = static_cast<std::int16_t>(r.count - k);
        } else {
            reg_out(reg_data, ring_get(com.tx_ring));
        }
    }
    com.tx_busy = false;
}

// What com_service, and the THRE interrupt its run raises, do while the
// chip, the controller and the driver are quiet, taken without the register
// reads that would find nothing to do: the same bytes to the line, the same
// state left in chip, controller and rings. False, with nothing done, when
// anything could make the steps differ.
bool quick_transmit()
{
    pc::Uart* u = com.uart;
    if (!com_quick_path || !u || com.xoff_received || com.tx_busy || !u->quiet() ||
        !pc::irq_goes_straight_to(u->irq(), com_interrupt))
        return false;
    const bool check_cts = !host_config.ignore_cts;
    auto cts = [u] {
        ++pc::port_accesses;
        return (u->read_msr_quietly() & 0x10) != 0;
    };
    if (check_cts && !cts()) return true;  // the ring waits for CTS
    Ring& r = com.tx_ring;
    bool in_service = false;
    for (;;) {
        // The chain runs up to the ring's wrap; the handler's next step goes on.
        const int run = std::min<int>(r.count, ring_size - r.tail + 1);
        ++pc::port_accesses;
        const int k = static_cast<int>(u->write_thr_quietly(&r.data[r.tail], static_cast<std::size_t>(run)));
        const int tail = r.tail + k;
        r.tail = static_cast<std::int16_t>(tail > ring_size ? tail - ring_size : tail);
        r.count = static_cast<std::int16_t>(r.count - k);
        if (!u->irq_line()) break;  // the line stopped taking bytes: one waits in THR, no interrupt
        if (!in_service) pc::pic().acknowledge(u->irq());
        in_service = true;
        ++pc::port_accesses;
        u->take_thre_quietly();  // the handler's IIR read
        if (r.count == 0 || (check_cts && !cts())) break;
    }
    if (in_service) {
        ++pc::port_accesses;
        pc::pic().eoi();     // the handler's EOI
        pc::watch_output();  // as the delivery does after its handlers
    }
    return true;
}

void receive_step()
{
    if (!(reg_in(reg_lsr) & 0x01)) return;
    std::uint8_t c = reg_in(reg_data);
    if (com.xoff_received) {
        // Any character resumes output, and is not a key.
        com.xoff_received = false;
        com_service();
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

// BIOS poll: one character from the BIOS service into the receive ring.
void bios_receive()
{
    std::uint8_t c = static_cast<std::uint8_t>(pc::int14(2, 0, static_cast<std::uint16_t>(com.port)) & 0xFF);
    if (com.rx_ring.count < ring_size) ring_put(com.rx_ring, c);
}

void bios_poll()
{
    std::uint16_t st = pc::int14(3, 0, static_cast<std::uint16_t>(com.port));
    if ((st >> 8) & 0x01) bios_receive();
}

bool bios_carrier() { return pc::int14(3, 0, static_cast<std::uint16_t>(com.port)) & 0x80; }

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
    if (run::local_mode || com.port < 0 || com.port > 1) return {};
    return pc::settle_line(com.port);
}

void com_pause(int ms)
{
    if (run::local_mode || com.port < 0 || com.port > 1) return;
    com_drain();
    pc::pause_line(com.port, ms);
}

void com_open()
{
    pc::install_line_signals();
    if (run::local_mode) {
        host_config.com_port = -1;
        pc::add_slice_hook(end_local_visit_on_signal);
    }
    std::int16_t p = host_config.com_port;
    set_up(p);
    // A line setting the door cannot use is the sysop's mistake, not a
    // caller who dropped: say so (the port has printed why on stderr), log
    // no caller, and leave with a code of its own.
    if (!run::local_mode && have_base()) {
        int index = com.base == 0x2F8 ? 1 : 0;
        if (!pc::line_error(index).empty()) {
            screen::window_console.writeln("No caller line on COM" + std::to_string(index + 1) +
                                           ": ending with exit code " + std::to_string(exit_no_line));
            pc::halt(exit_no_line);
        }
    }
    if (!run::local_mode && p != -1 && p != 0 && p != 1) {
        // COM3 and above: set-up knows no address or IRQ for the UART, and
        // the machine's BIOS service has only COM1 and COM2. Without a port
        // there is no carrier, so the visit ends the ordinary way.
        run::use_bios_serial = true;
        screen::window_console.writeln("COM" + std::to_string(p + 1) +
                                       " is not available: use COM1 or COM2 (TAV_COM1, TAV_COM2)");
        return;
    }
    if (run::use_bios_serial) return;
    com.saved_vector = pc::get_vector(static_cast<std::uint8_t>(com.vector));
    pc::set_vector(static_cast<std::uint8_t>(com.vector), com_interrupt);
    pc::cli();
    com.saved_lcr = reg_in(reg_lcr);
    com.saved_mcr = reg_in(reg_mcr);
    com.saved_ier = reg_in(reg_ier);
    com.saved_pic_mask = pc::port_in(pic_mask);
    reg_out(reg_mcr, static_cast<std::uint8_t>(com.saved_mcr | 0x08));  // OUT2 gates INTRPT onto the bus
    reg_out(reg_ier, 0x03);                                             // received data, THR empty
    pc::port_out(pic_mask, static_cast<std::uint8_t>(pc::port_in(pic_mask) & ~com.irq_mask));
    pc::sti();
    pc::cli();
    ring_reset(com.rx_ring);
    pc::sti();
}

void com_close()
{
    if (!run::use_bios_serial && have_base() && com.saved_vector) {
        com_drain();
        pc::cli();
        pc::set_vector(static_cast<std::uint8_t>(com.vector), com.saved_vector);
        reg_out(reg_lcr, static_cast<std::uint8_t>(com.saved_lcr));
        reg_out(reg_mcr, static_cast<std::uint8_t>(com.saved_mcr));
        reg_out(reg_ier, static_cast<std::uint8_t>(com.saved_ier));
        std::uint8_t m = pc::port_in(pic_mask);
        m = static_cast<std::uint8_t>((m & ~com.irq_mask) | (com.saved_pic_mask & com.irq_mask));
        pc::port_out(pic_mask, m);
        pc::sti();
        com.saved_vector = nullptr;
    }
    run::use_bios_serial = true;
}

void com_interrupt()
{
    std::uint8_t iir = reg_in(reg_iir);
    while (!(iir & 0x01)) {
        switch (iir & 0x06) {
        case 0x02: transmit_step(); break;
        case 0x04: receive_step(); break;
        case 0x06:
            reg_in(reg_lsr);  // line status: reading LSR clears it
            break;
        default:
            reg_in(reg_msr);  // modem status: reading MSR clears it
            break;
        }
        iir = reg_in(reg_iir);
    }
    pc::port_out(pic_command, eoi);
}

void com_service()
{
    if (com.tx_ring.count == 0 || run::local_mode) return;
    if (quick_transmit()) return;
    // The handler must not run between the receive and transmit steps of
    // the main line: both touch the rings and the pause state.
    bool was = pc::interrupts_enabled();
    pc::cli();
    receive_step();
    transmit_step();
    if (was) pc::sti();
}

void com_send(std::string_view text)
{
    com.xoff_char = 19;
    if (run::use_bios_serial) {
        // The BIOS send for each character (function 1, the port in DX).
        pc::bios_com_send_text(static_cast<std::uint16_t>(com.port),
                               reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        if (!run::local_display) {
            if (int rub = follow_escapes(text)) screen::local_rub_out(rub);
        }
        return;
    }
    if (com.tx_ring.count > 2700) com_wait_room();
    Ring& r = com.tx_ring;
    if (!pc::interrupt_pending() && r.count + text.size() <= ring_size) {
        // With no interrupt waiting, the sti after each byte would run
        // nothing: the bytes are stored in one go.
        pc::cli();
        const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
        std::size_t n = text.size();
        std::size_t first = std::min<std::size_t>(n, static_cast<std::size_t>(ring_size - r.head + 1));
        std::memcpy(&r.data[r.head], p, first);
        if (n > first) std::memcpy(&r.data[1], p + first, n - first);
        std::size_t head = static_cast<std::size_t>(r.head) + n;
        r.head = static_cast<std::int16_t>(head > ring_size ? head - ring_size : head);
        r.count = static_cast<std::int16_t>(r.count + n);
        pc::sti();
    } else {
        for (char ch : text) {
            pc::cli();
            ++r.count;
            r.data[r.head] = static_cast<std::uint8_t>(ch);
            r.head = static_cast<std::int16_t>(r.head >= ring_size ? 1 : r.head + 1);
            pc::sti();
        }
    }
    com_service();
}

void com_wait_room()
{
    while (com.tx_ring.count > 2400) {
        if (!com_carrier()) {
            drop_output();
            return;
        }
        com_service();
        support::give_up_slice();
    }
}

void com_drain()
{
    // The line side batches what the UART sends; a drain hands the batch to
    // the system too, so a caller sees everything before the door goes quiet.
    if (run::use_bios_serial) {
        pc::flush_lines();
        return;
    }
    pc::sti();
    while (com.tx_ring.count != 0) {
        if (!com_carrier()) {
            drop_output();
            return;
        }
        com_service();
        support::give_up_slice();
    }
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
            if (com.rx_ring.count == 0 && !bios_carrier()) break;
        }
        if (com.rx_ring.count == 0) return carrier_lost;
        return ring_get(com.rx_ring);
    }
    for (;;) {
        if (com_char_ready()) {
            pc::cli();
            std::uint8_t c = ring_get(com.rx_ring);
            pc::sti();
            if (strip_high_bit) c &= 0x7F;
            return c;
        }
        support::give_up_slice();
        if (reg_in(reg_msr) & 0x80) continue;
        com.xoff_received = false;
        com_service();
        return carrier_lost;
    }
}

bool com_carrier()
{
    if (run::use_bios_serial) {
        // The status that found no character has just looked at the line:
        // its carrier bit is the answer a second status call would give.
        std::uint16_t st = pc::int14(3, 0, static_cast<std::uint16_t>(com.port));
        if (!((st >> 8) & 0x01)) return st & 0x80;
        bios_receive();
        return bios_carrier();
    }
    return reg_in(reg_msr) & 0x80;
}

void com_lower_dtr()
{
    if (run::local_mode || !have_base()) return;
    reg_out(reg_mcr, static_cast<std::uint8_t>(reg_in(reg_mcr) & ~0x01));
}

void com_raise_dtr()
{
    if (run::local_mode || !have_base()) return;
    reg_out(reg_mcr, static_cast<std::uint8_t>(reg_in(reg_mcr) | 0x03));
}

}  // namespace io
