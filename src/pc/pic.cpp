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
    if (value == 0x20) {
        eoi();
    } else if ((value & 0xE0) == 0x60) {  // specific EOI
        isr &= static_cast<std::uint8_t>(~(1u << (value & 7)));
        ++eoi_count;
    }
}

}  // namespace pc
