#include "pc/interrupts.h"

#include <array>

#include "pc/pic.h"
#include "pc/uart.h"

namespace pc {

namespace {
bool if_flag = true;
bool delivering = false;

// What the BIOS leaves in the hardware vectors: end the interrupt, nothing more.
void default_irq_handler() { port_out(0x20, 0x20); }

std::array<InterruptHandler, 256> power_on_vectors()
{
    std::array<InterruptHandler, 256> v{};
    for (int irq = 0; irq < 8; ++irq) v[irq_vector(irq)] = default_irq_handler;
    return v;
}

std::array<InterruptHandler, 256> vectors = power_on_vectors();
}  // namespace

std::uint64_t port_accesses = 0;

void cli() { if_flag = false; }

void sti()
{
    if_flag = true;
    deliver_interrupts();
}

bool interrupts_enabled() { return if_flag; }

void deliver_interrupts()
{
    if (!if_flag || delivering) return;
    delivering = true;
    // A handler that keeps its device busy could re-request forever; a bound
    // keeps the main flow moving (what is left goes at the next point).
    for (int rounds = 0; rounds < 64; ++rounds) {
        int irq = pic().next_irq();
        if (irq < 0) break;
        pic().acknowledge(irq);
        InterruptHandler h = vectors[irq_vector(irq)];
        if_flag = false;  // the CPU clears IF on entry; IRET restores it
        if (h)
            h();
        else
            pic().write(0x20, 0x20);  // no handler: end the interrupt as a dummy one would
        if_flag = true;
    }
    delivering = false;
    flush_lines();
}

InterruptHandler get_vector(std::uint8_t vector) { return vectors[vector]; }

void set_vector(std::uint8_t vector, InterruptHandler handler) { vectors[vector] = handler; }

std::uint8_t port_in(std::uint16_t port)
{
    ++port_accesses;
    if (port == 0x20 || port == 0x21) return pic().read(port);
    int offset = 0;
    if (Uart* u = uart_at(port, &offset)) return u->read(offset);
    return 0xFF;
}

void port_out(std::uint16_t port, std::uint8_t value)
{
    ++port_accesses;
    if (port == 0x20 || port == 0x21) {
        pic().write(port, value);
        return;
    }
    int offset = 0;
    if (Uart* u = uart_at(port, &offset)) u->write(offset, value);
}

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
