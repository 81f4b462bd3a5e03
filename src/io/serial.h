// The caller's serial port: an interrupt-driven driver for an 8250-family
// UART with 3000-byte receive and transmit rings, or the BIOS serial service
// one character per call (chosen at start-up by `run::use_bios_serial`).
// The line settings stay as the host left them. A lost carrier reads as 227.
//
// Flags read here and set by start-up: io::host_config.com_port and
// .ignore_cts, run::local_mode, strip_high_bit, run::use_bios_serial,
// run::local_display.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/interrupts.h"
#include "pc/uart.h"

namespace io {

constexpr int ring_size = 3000;

// Exit code when the caller's line (TAV_COM1, TAV_COM2 or the drop file's)
// cannot be opened: a bad word, a descriptor that is not open, a port in use.
constexpr int exit_no_line = 98;

// Positions run 1..3000; data[0] is unused so positions index directly.
struct Ring {
    std::int16_t head = 0;
    std::int16_t tail = 0;
    std::int16_t count = 0;
    std::uint8_t data[ring_size + 1] = {};
};

// Empty: head = tail = 1, count 0.
void ring_reset(Ring& r);

struct ComPort {
    // -1 none, 0 COM1, 1 COM2; the BIOS port index. 0 before com_open, so a
    // fatal message before the port is opened still reaches COM1 by the BIOS.
    std::int16_t port = 0;
    std::uint16_t base = 0xFFFF;  // UART base address; FFFFh until set up
    pc::Uart* uart = nullptr;     // the chip at `base` once a caller's port is set up
    std::uint16_t vector = 0;
    std::uint16_t irq_mask = 0;
    pc::InterruptHandler saved_vector = nullptr;  // null while not installed
    std::uint16_t saved_lcr = 0, saved_ier = 0, saved_mcr = 0, saved_pic_mask = 0;
    std::uint8_t xoff_char = 19;  // 19 while sending, 255 while a key is awaited
    volatile bool xoff_received = false;
    volatile bool tx_busy = false;
    Ring rx_ring;
    Ring tx_ring;
};

extern ComPort com;
// Received bytes cut to 7 bits (PCBOARD.SYS graphics '7').
extern bool strip_high_bit;

// Kit core start-up: both rings to zeros (positions and counts 0).
void com_reset_rings();

void com_open();
void com_close();
void com_send(std::string_view text);
void com_drain();
void com_wait_room();
bool com_char_ready();
std::uint8_t com_read();
bool com_carrier();
void com_lower_dtr();
void com_raise_dtr();

// Ctrl-K, from the caller, the sysop or the line editor: what has not gone
// to the line is dropped, listings stop at their next More check, and a
// waiting prompt ends. Safe to call from the serial interrupt handler.
void cancel_output();

// Before the first screen: lets the caller's line find out what it must (the
// character set, the window size) and says what it found.
pc::LineFacts com_settle();
// A pause of real time for the caller to read a notice (the line serviced).
void com_pause(int ms);

// The UART's interrupt handler and the main-line servicing.
void com_interrupt();
void com_service();

// Off: the main-line servicing always goes through the ports and the
// interrupt delivery, even where the quiet chip lets it take the same steps
// directly (tests compare both ways).
extern bool com_quick_path;

}  // namespace io
