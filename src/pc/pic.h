// The master 8259 programmable interrupt controller, as the PC wires it:
// mask register (OCW1) at 21h, end-of-interrupt command (OCW2, 20h) at 20h.
// Edge-triggered: a rising IRQ line sets its request bit; IRQ 0 has the
// highest priority; an IRQ in service blocks itself and lower ones until EOI.
#pragma once

#include <bit>
#include <cstdint>

namespace pc {

class Pic {
public:
    // The device's line to the controller. Only a low-to-high change makes a
    // request, so a device must drop its line before it can interrupt again.
    void set_line(int irq, bool level)
    {
        auto bit = static_cast<std::uint8_t>(1u << irq);
        if (level) {
            if (!(lines & bit)) irr |= bit;  // edge-triggered: only the rising edge requests
            lines |= bit;
        } else {
            lines &= static_cast<std::uint8_t>(~bit);
            // A request must still be held at acknowledge time; one that went
            // away before it is forgotten rather than delivered late.
            irr &= static_cast<std::uint8_t>(~bit);
        }
    }
    // Some unmasked request is waiting (it may still be blocked by one in service).
    bool has_request() const { return (irr & static_cast<std::uint8_t>(~imr)) != 0; }

    std::uint8_t read(std::uint16_t port) const;
    void write(std::uint16_t port, std::uint8_t value);
    // A non-specific EOI (20h to port 20h): the highest priority in service
    // ends; IRQ 0 ranks first, so the lowest bit set goes.
    void eoi()
    {
        isr &= static_cast<std::uint8_t>(isr - 1);
        ++eoi_count;
    }

    // The highest-priority request that may be acknowledged now, or -1: a
    // request behind one in service of the same or a higher priority waits.
    int next_irq() const
    {
        const unsigned ready = irr & static_cast<std::uint8_t>(~imr);
        if (!ready) return -1;
        const int first = std::countr_zero(ready | isr);
        return (isr >> first) & 1u ? -1 : first;
    }
    // Moves the request into service (the CPU's acknowledge cycle).
    void acknowledge(int irq)
    {
        auto bit = static_cast<std::uint8_t>(1u << irq);
        irr &= static_cast<std::uint8_t>(~bit);
        isr |= bit;
    }

    std::uint8_t imr = 0xB8;  // as the BIOS leaves it: IRQ 3, 4, 5 and 7 masked
    std::uint8_t irr = 0;
    std::uint8_t isr = 0;
    std::uint8_t lines = 0;
    // A write of 20h to port 20h clears the highest-priority in-service bit.
    std::uint32_t eoi_count = 0;

    void reset();
};

inline Pic the_pic;
inline Pic& pic() { return the_pic; }

}  // namespace pc
