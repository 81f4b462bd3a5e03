// The caller's serial port: the interrupt-driven driver with 3000-byte
// receive and transmit rings, or the BIOS serial service one character per
// call (chosen at start-up by `run::use_bios_serial`), both over the port's
// pc::Line. The line settings stay as the host left them. A lost carrier
// reads as 227.
//
// Flags read here and set by start-up: io::host_config.com_port and
// .ignore_cts, run::local_mode, strip_high_bit, run::use_bios_serial,
// run::local_display.
#pragma once

#include <cstdint>
#include <string_view>

#include "pc/com_ports.h"
#include "support/run_flags.h"
#include "support/short_str.h"

namespace io {

constexpr int ring_size = 3000;
// com_send waits while more than this is queued ...
constexpr int ring_high_mark = 2700;
// ... until no more than this is, so a whole 255-character text fits.
constexpr int ring_low_mark = 2400;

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
    // The machine port the driver works: COM1 for port -1 as well, as the
    // DOS driver's addresses were; -1 until set up, and for COM3 and above.
    int line_index = -1;
    bool installed = false;  // the interrupt driver is open (until com_close)
    bool dtr = true;         // as the host leaves the port
    std::uint8_t xoff_char = 19;  // 19 while sending, 255 while a key is awaited
    bool xoff_received = false;
    // A byte the line refused, as the holding register keeps it: it goes
    // before anything else, and cancelling the ring does not reach it.
    int held = -1;
    // Bytes sent since the BIOS status last read the line's input.
    std::size_t sent_since_look = 0;
    Ring rx_ring;
    Ring tx_ring;
};

extern ComPort com;
// Received bytes cut to 7 bits (PCBOARD.SYS graphics '7').
extern bool strip_high_bit;
void set_strip_high_bit(bool on);

// Kit core start-up: both rings to zeros (positions and counts 0).
void com_reset_rings();

void com_open();
void com_close();
void com_send(std::string_view text);
// `n` more bytes could be sent now, in one call or several, without a send
// waiting for room in the ring.
inline bool com_takes_without_wait(std::size_t n);
void com_drain();
void com_wait_room();
bool com_char_ready();
std::uint8_t com_read();
bool com_carrier();
void com_lower_dtr();
void com_raise_dtr();
// The main line's servicing in the interrupt way: what the caller sent is
// taken in (pause, Ctrl-K), then the ring goes to the line as far as the
// pause, CTS and the line allow.
void com_service();
// The interrupt way's work since the last time slice: what the caller sent
// is taken in (a pause, a resume, Ctrl-K) and a byte the line had refused
// goes with the ring behind it. Every driver call does it first; a wait
// that reads what it leaves (type-ahead after a Ctrl-K) calls it after
// each slice.
void com_catch_up();

// Ctrl-K, from the caller, the sysop or the line editor: what has not gone
// to the line is dropped, listings stop at their next More check, and a
// waiting prompt ends.
void cancel_output();

// The modem's off-hook sequence: CTS ignored from now on, DTR dropped for
// 800 ms and raised, a CR, then `command` and a CR, DTR dropped at the end.
void com_off_hook(std::string_view command);

// Before the first screen: lets the caller's line find out what it must (the
// character set, the window size) and says what it found.
pc::LineFacts com_settle();
// A pause of real time for the caller to read a notice (the line serviced).
void com_pause(int ms);

inline bool com_takes_without_wait(std::size_t n)
{
    return run::use_bios_serial || com.tx_ring.count + static_cast<long>(n) <= ring_high_mark;
}

}  // namespace io
