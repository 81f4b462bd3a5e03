// BIOS serial service (interrupt 14h) over the same UART model.
// Functions: 1 send the character in AL, 2 receive into AL, 3 status. DX is
// the port index (0 COM1, 1 COM2). The result is AX: AH the line status
// (bit 7 set on a time-out, bit 0 data ready, bit 5 THR empty), AL the
// received character (function 2) or the modem status (function 3).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

std::uint16_t int14(std::uint8_t ah, std::uint8_t al, std::uint16_t dx);

// The same, by name.
std::uint16_t bios_com_send(std::uint16_t port, std::uint8_t c);
std::uint16_t bios_com_receive(std::uint16_t port);
std::uint16_t bios_com_status(std::uint16_t port);

// Function 1 for each byte of a text, the results unexamined (how a door
// sends through the BIOS). Bytes that find the holding register free go
// to the line in one step; a byte that waits waits as function 1 does.
void bios_com_send_text(std::uint16_t port, const std::uint8_t* data, std::size_t n);

}  // namespace pc
