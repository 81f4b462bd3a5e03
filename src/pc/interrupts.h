// The PC's interrupt flag, interrupt vectors and I/O port bus.
//
// Interrupts are cooperative: a device raises its IRQ line at the 8259, and a
// pending, unmasked IRQ runs its vector's handler only at two points of the
// main flow: when it enables interrupts (`sti` after `cli`) or when it gives
// up its time slice. A handler therefore never runs inside another routine,
// exactly as the main flow's cli/sti brackets expect.
#pragma once

#include <array>
#include <cstdint>

#include "pc/pic.h"

namespace pc {

using InterruptHandler = void (*)();

// Runs the handlers of pending unmasked IRQs when the interrupt flag is on.
// Called by `sti` and at every time slice.
void deliver_interrupts();

// The processor's interrupt flag and whether a handler runs now; kept here
// so the flag's brackets, taken around every text sent, cost no call.
namespace cpu {
inline bool if_flag = true;
inline bool delivering = false;
// The interrupt vector table (get_vector/set_vector below).
extern std::array<void (*)(), 256> vectors;
}  // namespace cpu

// The processor's interrupt flag. `sti` delivers whatever became pending
// while interrupts were off. Both nest-safe: sti when already on is harmless.
inline void cli() { cpu::if_flag = false; }
inline void sti()
{
    cpu::if_flag = true;
    if (!cpu::delivering && pic().has_request()) deliver_interrupts();
}
inline bool interrupts_enabled() { return cpu::if_flag; }

// An unmasked IRQ waits to be delivered (an sti now would run a handler).
inline bool interrupt_pending() { return !cpu::delivering && pic().has_request(); }

// A request on `irq` now would run `handler` at the next sti and nothing
// else would: interrupts on, no handler running, no other request and none
// in service, the IRQ unmasked and `handler` in its vector.
// Asked before every text sent, so inline.
inline bool irq_goes_straight_to(int irq, InterruptHandler handler)
{
    const Pic& p = pic();
    return cpu::if_flag && !cpu::delivering && p.isr == 0 && !(p.irr & static_cast<std::uint8_t>(~p.imr)) &&
           !(p.imr & (1u << irq)) && cpu::vectors[static_cast<std::uint8_t>(8 + irq)] == handler;
}

// Interrupt vector table, 256 entries; null where nothing is installed. The
// hardware IRQ vectors start with a handler that only ends the interrupt.
// Hardware IRQ n of the master 8259 is vector 8 + n (IRQ 4 = 0Ch, IRQ 3 = 0Bh).
InterruptHandler get_vector(std::uint8_t vector);
void set_vector(std::uint8_t vector, InterruptHandler handler);
constexpr std::uint8_t irq_vector(int irq) { return static_cast<std::uint8_t>(8 + irq); }

// I/O ports: the 8259 at 20h/21h and the UARTs at 3F8h-3FFh (COM1) and
// 2F8h-2FFh (COM2). Unknown ports read FFh and ignore writes, as an empty bus.
std::uint8_t port_in(std::uint16_t port);
void port_out(std::uint16_t port, std::uint8_t value);

// Counts every port access (tests check that a local caller touches no port).
extern std::uint64_t port_accesses;

// The UARTs behind the ports (uart.cpp) also provide these, which the
// interrupt delivery and the machine reset need:
// asks the slice to wake when the lines can take their batched output;
void watch_output();
// both ports reset, lines detached and not built from the settings again
// (tests; part of reset_machine).
void reset_ports();

// Back to power-on state: vectors as at power-on, PIC masks all off, interrupts on,
// UARTs reset with their lines detached (tests).
void reset_machine();

}  // namespace pc
