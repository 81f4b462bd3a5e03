#include "pc/pic.h"

#include <bit>

namespace pc {

void Pic::reset()
{
    imr = 0xB8;
    irr = isr = lines = 0;
    eoi_count = 0;
}

std::uint8_t Pic::read(std::uint16_t port) const
{
    return port == 0x21 ? imr : irr;  // OCW3 default: port 20h reads the request register
}

void Pic::write(std::uint16_t port, std::uint8_t value)
{
    if (port == 0x21) {
        imr = value;
        return;
    }
    if ((value & 0x18) != 0) return;  // ICW1 / OCW3: the BIOS set-up is kept
    if (value == 0x20) {              // non-specific EOI: highest priority in service
        isr &= static_cast<std::uint8_t>(isr - 1);  // IRQ 0 ranks first: the lowest bit set goes
        ++eoi_count;
    } else if ((value & 0xE0) == 0x60) {  // specific EOI
        isr &= static_cast<std::uint8_t>(~(1u << (value & 7)));
        ++eoi_count;
    }
}

int Pic::next_irq() const
{
    unsigned ready = irr & static_cast<std::uint8_t>(~imr);
    if (!ready) return -1;
    // The highest priority among requests and those in service: a request
    // behind one in service of the same or a higher priority waits.
    int first = std::countr_zero(ready | isr);
    return (isr >> first) & 1u ? -1 : first;
}

}  // namespace pc
