// Saved strings on the door's 14,000-byte heap, and large buffers taken
// straight from DOS memory.
//
// The heap is small on purpose: what the door leaves free of conventional
// memory is what the sysop's shell gets.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/short_str.h"

namespace support {

// A saved string: a heap block of length byte, characters, and a trailer
// copy of the length (n + 2 bytes), or nil. Copies share the block.
struct SavedStr {
    std::uint8_t* block = nullptr;

    bool is_nil() const { return block == nullptr; }
    // The saved text; nil reads as the empty text.
    std::string_view view() const
    {
        if (!block) return {};
        return {reinterpret_cast<const char*>(block + 1), block[0]};
    }
    operator std::string_view() const { return view(); }
    Text text() const { return Text(view()); }
    std::size_t size() const { return block ? block[0] : 0; }
    bool empty() const { return size() == 0; }
};

// Frees the old block and stores the text (cut to 255) in a new one.
// Warns on the local screen when the largest free heap block is below
// n + 100 bytes; run-time error 203 when the heap cannot hold n + 2.
void savestr(SavedStr& var, std::string_view text);
// Frees the block (run-time error 200 when its trailer was overwritten) and
// sets the variable to nil; nil does nothing.
void free_text(SavedStr& var);
// The saved text followed by the text (cut to 128), saved again.
void append_text(SavedStr& var, std::string_view text);

// A block of DOS memory: its segment (offset 0), or nil (segment 0).
struct DosBlock {
    std::uint16_t segment = 0;

    bool is_nil() const { return segment == 0; }
    // The block's bytes (nullptr for nil).
    char* data() const;
};

// Takes at least size bytes ((size + 15) div 16 paragraphs) from DOS; when
// DOS refuses, says so on the local screen and ends the program with exit
// code 99.
void dos_getmem(DosBlock& var, std::uint16_t size);
// Gives the block back and sets the variable to nil; nil does nothing. A
// refusal ends the program with exit code 99.
void dos_freemem(DosBlock& var);

// Paragraphs asked of DOS for a size. The sum is not kept to 16 bits: sizes
// of 65,521 and up would wrap to a block far smaller than asked for.
constexpr std::uint16_t paragraphs_for(std::uint16_t size)
{
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(size) + 15) / 16);
}

}  // namespace support
