#include "pc/bios_serial.h"

#include <ctime>
#include <poll.h>

#include "pc/transport.h"
#include "pc/interrupts.h"
#include "pc/sysop_terminal.h"
#include "pc/uart.h"

namespace pc {

namespace {

constexpr std::uint8_t lsr_dr = 0x01, lsr_thre = 0x20, timeout_bit = 0x80;

long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

Uart* port_uart(std::uint16_t port)
{
    if (port > 1) return nullptr;  // the BIOS data area knows no COM3 base here
    return &uart(port);
}

// The BIOS send waits for the holding register with a time-out; the far
// end's buffer stands in for the modem's pace. A dead line times out at once.
constexpr long send_timeout_ms = 10000;

// While text goes out, a status call asks the line for input once per KiB
// sent rather than every time (a display makes one per line, and each ask
// is a system call): the caller's keys, Ctrl-S included, are seen as often
// as the interrupt driver's time slices see them. With nothing sent since
// the line was last asked, as at a prompt, every status call asks.
constexpr std::size_t look_every = 1024;

void service_for_status(Uart& u)
{
    std::size_t sent = u.sent_since_look();
    if (sent == 0 || sent >= look_every) u.service_line();
    else u.service_chip();
}

}  // namespace

std::uint16_t bios_com_send(std::uint16_t port, std::uint8_t c)
{
    Uart* u = port_uart(port);
    if (!u) return static_cast<std::uint16_t>((timeout_bit << 8) | c);
    // The send never looks at what the caller types, so the line's input is
    // left for the status and receive calls: most bytes find the holding
    // register empty and cost no system call.
    if (u->read(5) & lsr_thre) {
        Line* l = u->line();
        const bool was_pending = l && l->output_pending();
        u->write(0, c);
        // The slice's wait changes only when output starts or stops waiting.
        if (l && l->output_pending() != was_pending) watch_output();
        return static_cast<std::uint16_t>((u->read(5) << 8) | c);
    }
    long until = now_ms() + send_timeout_ms;
    flush_sysop_log();  // the door may wait here for a slow caller
    u->service_line();
    while (!(u->read(5) & lsr_thre)) {
        Line* l = u->line();
        if (!l || !l->dcd() || now_ms() >= until)
            return static_cast<std::uint16_t>(((u->read(5) | timeout_bit) << 8) | c);
        pollfd pf{l->output_fd(), POLLOUT, 0};
        ::poll(&pf, 1, 50);
        u->service_line();
    }
    u->write(0, c);
    watch_output();
    return static_cast<std::uint16_t>((u->read(5) << 8) | c);
}

void bios_com_send_text(std::uint16_t port, const std::uint8_t* data, std::size_t n)
{
    Uart* u = port_uart(port);
    if (!u) return;  // each call would report a time-out at once
    std::size_t i = 0;
    while (i < n) {
        if (u->read(5) & lsr_thre) {
            i += u->write_thr_bytes(data + i, n - i);
            continue;
        }
        bios_com_send(port, data[i++]);
    }
    watch_output();
}

std::uint16_t bios_com_receive(std::uint16_t port)
{
    Uart* u = port_uart(port);
    if (!u) return static_cast<std::uint16_t>(timeout_bit << 8);
    u->service_line();
    // The BIOS waits for a character; with none there after the poll it
    // reports a time-out, which the door never reaches (it asks status first).
    std::uint8_t lsr = u->read(5);
    if (!(lsr & lsr_dr)) return static_cast<std::uint16_t>((lsr | timeout_bit) << 8);
    std::uint8_t c = u->read(0);
    return static_cast<std::uint16_t>((lsr << 8) | c);
}

std::uint16_t bios_com_status(std::uint16_t port)
{
    Uart* u = port_uart(port);
    if (!u) return static_cast<std::uint16_t>(timeout_bit << 8);
    service_for_status(*u);
    std::uint8_t lsr = u->read(5);
    std::uint8_t msr = u->read(6);
    return static_cast<std::uint16_t>((lsr << 8) | msr);
}

std::uint16_t int14(std::uint8_t ah, std::uint8_t al, std::uint16_t dx)
{
    switch (ah) {
    case 1: return bios_com_send(dx, al);
    case 2: return bios_com_receive(dx);
    case 3: return bios_com_status(dx);
    default: return bios_com_status(dx);  // function 0 (initialise): the host's settings stay
    }
}

}  // namespace pc
