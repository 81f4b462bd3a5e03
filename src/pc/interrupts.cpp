#include "pc/interrupts.h"

#include <array>

#include "pc/pic.h"

namespace pc {

using cpu::delivering;
using cpu::if_flag;

namespace {

// What the BIOS leaves in the hardware vectors: end the interrupt, nothing more.
void default_irq_handler() { port_out(0x20, 0x20); }

std::array<InterruptHandler, 256> power_on_vectors()
{
    std::array<InterruptHandler, 256> v{};
    for (int irq = 0; irq < 8; ++irq) v[irq_vector(irq)] = default_irq_handler;
    return v;
}

}  // namespace

std::array<InterruptHandler, 256> cpu::vectors = power_on_vectors();
using cpu::vectors;

void deliver_interrupts()
{
    if (!if_flag || delivering) return;
    if (!pic().has_request()) return;  // the common case, on every sti
    delivering = true;
    // A handler that keeps its device busy could re-request forever; a bound
    // keeps the main flow moving (what is left goes at the next point).
    for (int rounds = 0; rounds < 64; ++rounds) {
        int irq = pic().next_irq();
        if (irq < 0) break;
        pic().acknowledge(irq);
        InterruptHandler h = vectors[irq_vector(irq)];
        if_flag = false;  // the CPU clears IF on entry; IRET restores it
        if (h) h();
        else pic().write(0x20, 0x20);  // no handler: end the interrupt as a dummy one would
        if_flag = true;
    }
    delivering = false;
    // What the handlers handed to the lines goes out at the next slice (or
    // when a batch fills); the slice wakes as soon as the far end can take it.
    watch_output();
}

InterruptHandler get_vector(std::uint8_t vector) { return vectors[vector]; }

void set_vector(std::uint8_t vector, InterruptHandler handler) { vectors[vector] = handler; }

// port_in and port_out live with the UARTs (uart.cpp): the transmit path
// makes five port accesses per byte.

void reset_machine()
{
    if_flag = true;
    delivering = false;
    vectors = power_on_vectors();
    pic().reset();
    reset_ports();
    port_accesses = 0;
}

}  // namespace pc
