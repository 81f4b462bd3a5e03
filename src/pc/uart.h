// Model of the 8250-family UART, one read and one write entry per register.
//
// Registers (offset from base): 0 RBR/THR (DLL with DLAB), 1 IER (DLM with
// DLAB), 2 IIR (read), 3 LCR (bit 7 DLAB), 4 MCR (0 DTR, 1 RTS, 2 OUT1,
// 3 OUT2, 4 LOOP), 5 LSR (0 DR, 1 OE, 5 THRE, 6 TEMT), 6 MSR (0 DCTS, 1 DDSR,
// 2 TERI, 3 DDCD, 4 CTS, 5 DSR, 6 RI, 7 DCD), 7 SCR.
//
// Pending interrupt sources are bits; `compute_interrupts` picks the IIR by
// the datasheet's priority (line status > received data > THR empty > modem
// status) from IER and the pending bits and drives the IRQ line, gated by
// MCR OUT2 as the PC's bus wiring does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pc/line_signals.h"
#include "pc/pic.h"
#include "pc/transport.h"

namespace pc {

class Uart {
public:
    explicit Uart(int irq) : irq_(irq) {}

    std::uint8_t read(int offset);
    void write(int offset, std::uint8_t value);

    // The line side; null means nothing is connected (DCD and CTS low, sent
    // bytes vanish). A line comes up as the host left it (DTR and RTS on);
    // only later MCR changes reach it.
    void attach(std::unique_ptr<Line> line);
    Line* line() const { return line_.get(); }
    bool attached() const { return line_ != nullptr; }

    // Moves bytes between chip and line and re-reads the modem lines:
    // received bytes into RBR, a waiting THR byte out, DCD/CTS changes into
    // MSR deltas. Called at time slices and by the BIOS service.
    void service_line();
    // The same without asking the line for new input (no system call): what
    // arrived before is taken in, output and modem lines as service_line.
    void service_chip();
    // Bytes written to THR since service_line last asked the line for input.
    std::size_t sent_since_look() const { return sent_since_look_; }

    // Bytes for THR, each written as soon as the one before has gone to the
    // line: what a chain of THR-empty interrupts does while no other source
    // is pending, taken in one step. Where the chain would stop after one
    // byte (THRE interrupt off or not reaching the bus, a received byte or a
    // line status waiting first, DLAB set, THR busy) only one is written.
    // Returns how many bytes were written; when the line stops taking them
    // the last one stays in THR, as it would.
    std::size_t write_thr_run(const std::uint8_t* data, std::size_t n);
    // Bytes for THR, each written once LSR shows the one before has gone (a
    // polling sender's loop, as the BIOS send does). Returns how many were
    // written: none while THR is busy or DLAB set; when the line stops
    // taking them the last one stays in THR.
    std::size_t write_thr_bytes(const std::uint8_t* data, std::size_t n);

    // A break, framing or parity error seen by the line (LSR bits 1-4).
    void report_line_error(std::uint8_t lsr_bits);

    // Nothing would interrupt a driver's THRE chain: THR and the line status
    // empty (LSR only THRE and TEMT), no byte received, only the receive and
    // THRE interrupts enabled and none raised, OUT2 up. A driver may then
    // take its chain's steps without the reads that would find nothing to do,
    // with the two below for those that do something.
    bool quiet() const
    {
        return !(lcr_ & 0x80) && !thr_full_ && lsr_ == 0x60 && ier_ == 0x03 && (mcr_ & 0x08) &&
               !(pending_ & (src_line | src_rx | src_thre)) && !irq_line_;
    }
    // An MSR read while the modem interrupt is off and nothing else is raised:
    // the deltas it clears change no IIR.
    std::uint8_t read_msr_quietly()
    {
        // Modem lines as last seen and no delta: the refresh would change nothing.
        if (!(modem_seen_ == line_events() && msr_ == modem_now_)) refresh_modem_status();
        const std::uint8_t v = msr_;
        msr_ &= 0xF0;
        pending_ &= static_cast<std::uint8_t>(~src_modem);
        return v;
    }
    // An IIR read while THRE is the only interrupt raised: it takes it, and
    // the IRQ line drops.
    void take_thre_quietly()
    {
        pending_ &= static_cast<std::uint8_t>(~src_thre);
        irq_line_ = false;
        pic().set_line(irq_, false);
    }
    // A THR run while quiet(), or after the THRE interrupt the last run
    // raised was taken: what write_thr_bytes does then.
    std::size_t write_thr_quietly(const std::uint8_t* data, std::size_t n)
    {
        const std::size_t taken = run_to_line(data, n);
        if (taken < n) {
            thr_ = data[taken];
            thr_full_ = true;
            lsr_ = 0;  // THRE and TEMT off, nothing else was on
            return taken + 1;
        }
        pending_ |= src_thre;
        irq_line_ = true;  // THRE is enabled and OUT2 up
        pic().set_line(irq_, true);
        return n;
    }
    int irq() const { return irq_; }

    void reset();

    // Interrupt sources (bit values of `pending_`), laid out as their IER
    // enable bits.
    enum : std::uint8_t { src_rx = 1, src_thre = 2, src_line = 4, src_modem = 8 };

    // Exposed for tests.
    std::uint8_t ier() const { return ier_; }
    std::uint8_t lcr() const { return lcr_; }
    std::uint8_t mcr() const { return mcr_; }
    std::uint16_t divisor() const { return divisor_; }
    bool irq_line() const { return irq_line_; }
    std::uint8_t pending() const { return pending_; }
    std::uint8_t lsr() const { return lsr_; }
    std::uint8_t msr() const { return msr_; }
    bool thr_busy() const { return thr_full_; }
    std::uint8_t thr() const { return thr_; }

private:
    // Register reads come several times for every text sent: the common
    // path of each is short, the line's work kept out of line.
    [[gnu::always_inline]] inline void compute_interrupts();
    [[gnu::noinline]] void refresh_modem_status();
    [[gnu::noinline]] void load_rbr();
    [[gnu::noinline]] void move_thr();
    [[gnu::always_inline]] inline std::uint8_t iir_value() const;

    // A THR run handed to the line: how many bytes it took. A line may take
    // a run in parts (a wrapper converting in blocks): it has refused only
    // when it takes nothing. A refused byte stays in THR, and counts as sent.
    std::size_t run_to_line(const std::uint8_t* data, std::size_t n)
    {
        std::size_t taken = line_ ? 0 : n;
        while (taken < n) {
            std::size_t k = line_->send(data + taken, n - taken);
            if (k == 0) break;
            taken += k;
        }
        sent_since_look_ += taken < n ? taken + 1 : n;
        return taken;
    }

    int irq_;
    std::unique_ptr<Line> line_;
    std::uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0x0B, lsr_ = 0x60, msr_ = 0, scr_ = 0;
    std::uint16_t divisor_ = 12;  // 9600 bps, as the host usually leaves it
    bool thr_full_ = false;
    std::uint8_t pending_ = 0;
    bool irq_line_ = false;
    std::size_t sent_since_look_ = 0;
    // The line's DCD/DSR/CTS bits as last asked, valid while line_events()
    // is `modem_seen_` (-1: ask the line), for a line whose modem lines are steady.
    bool modem_steady_ = false;
    int modem_seen_ = -1;
    std::uint8_t modem_now_ = 0;
};

// The two serial ports of the machine: index 0 COM1 (3F8h, IRQ 4), 1 COM2
// (2F8h, IRQ 3). On first use a port builds its line from TAV_COM1/TAV_COM2;
// a port whose line cannot be built stays unattached and the reason is kept
// in `line_error`.
Uart& uart(int index);
// The port at a base address, or null.
Uart* uart_at(std::uint16_t base, int* offset);
// Connects a line explicitly (tests and tools); skips the setting.
void attach_line(int index, std::unique_ptr<Line> line);
// What the port's line found out before the first screen (Line::settle).
struct LineFacts {
    std::string report;      // one line for the debug echo; empty when nothing to say
    int rows = 0, cols = 0;  // the caller's window; 0 while unknown
    bool utf8 = false;       // the caller's terminal takes UTF-8
};
LineFacts settle_line(int index);
// Lets the caller read a notice: `ms` of real time, the line kept serviced;
// ends early when the carrier goes.
void pause_line(int index, int ms);
// Why the line of a port could not be built ("" when it could).
const std::string& line_error(int index);

constexpr std::uint16_t com1_base = 0x3F8;
constexpr std::uint16_t com2_base = 0x2F8;

// Writes up to `n` bytes to a UART's THR as Uart::write_thr_run does;
// returns how many were written (one for any other port).
std::size_t port_out_run(std::uint16_t port, const std::uint8_t* data, std::size_t n);
// Off: write_thr_run writes one byte, so a run goes byte by byte through the
// THRE interrupts (tests compare both ways).
extern bool uart_runs;

// Services both ports' lines (flush, read, modem status) and delivers
// interrupts; the slice hook.
void service_lines();
// Writes out what the ports' lines have batched, without waiting.
void flush_lines();
// Writes out batched output, waiting up to `max_ms` for a slow far end
// (before a hang-up and at shutdown, so the last words reach the caller).
void drain_lines(int max_ms);

}  // namespace pc
