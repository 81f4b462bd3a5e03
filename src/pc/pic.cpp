#include "pc/pic.h"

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
        for (int i = 0; i < 8; ++i)
            if (isr & (1u << i)) {
                isr &= static_cast<std::uint8_t>(~(1u << i));
                break;
            }
        ++eoi_count;
    } else if ((value & 0xE0) == 0x60) {  // specific EOI
        isr &= static_cast<std::uint8_t>(~(1u << (value & 7)));
        ++eoi_count;
    }
}

int Pic::next_irq() const
{
    std::uint8_t ready = irr & static_cast<std::uint8_t>(~imr);
    if (!ready) return -1;
    for (int i = 0; i < 8; ++i) {
        if (isr & (1u << i)) return -1;  // same or higher priority still in service
        if (ready & (1u << i)) return i;
    }
    return -1;
}

void Pic::acknowledge(int irq)
{
    auto bit = static_cast<std::uint8_t>(1u << irq);
    irr &= static_cast<std::uint8_t>(~bit);
    isr |= bit;
}

}  // namespace pc
