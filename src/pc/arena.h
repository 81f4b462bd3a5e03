// Bounded memory arenas, so that "largest free block" and running out of
// memory are real: the program's 14,000-byte heap of saved strings, and the
// conventional memory from which DOS hands out blocks in 16-byte paragraphs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// A first-fit allocator over a fixed buffer; freed neighbours merge. Each
// block costs its size rounded up to `granule` plus nothing else (the block
// list is kept apart from the buffer, so a block overwritten past its end
// cannot wreck the allocator).
class Arena {
public:
    Arena(std::size_t size, std::size_t granule);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // nullptr when no free block is large enough (size 0 takes one granule).
    void* allocate(std::size_t size);
    // False (and nothing done) for a pointer that is not a live block.
    bool release(void* p);
    std::size_t largest_free() const;
    std::size_t total_free() const;
    std::size_t size() const { return size_; }
    std::size_t granule() const { return granule_; }
    // Size as allocated (rounded) of a live block, 0 otherwise.
    std::size_t block_size(const void* p) const;
    bool owns(const void* p) const;
    // First byte of the arena.
    void* base() const;
    // Everything free again.
    void reset();

private:
    struct Impl;
    Impl* impl_;
    std::size_t size_;
    std::size_t granule_;
};

// The program's heap: 14,000 bytes, blocks in 8-byte steps as a DOS
// compiler's heap manager hands them out.
constexpr std::size_t heap_bytes = 14000;
Arena& program_heap();
void* heap_alloc(std::size_t size);
void heap_free(void* p);          // false-free is ignored
std::size_t heap_largest_free();  // MaxAvail
std::size_t heap_total_free();    // MemAvail

// Conventional memory left to DOS blocks: 640 KiB less what DOS, the host's
// resident parts and this program would hold (about 180 KiB), 471,040 bytes
// = 29,440 paragraphs.
constexpr std::size_t paragraph_bytes = 16;
constexpr std::size_t dos_memory_bytes = 471040;

// Int 21h 48h: a block of `paragraphs` paragraphs. On failure the error is 8
// (insufficient memory) and `largest` the largest block DOS could give, in paragraphs.
struct DosBlock {
    std::uint16_t error = 0;
    std::uint16_t segment = 0;  // 0 on failure
    std::uint16_t largest = 0;
    void* address = nullptr;
};
DosBlock dos_allocate(std::uint16_t paragraphs);
// Int 21h 49h: error 9 (invalid memory block) for a segment not handed out.
std::uint16_t dos_free(std::uint16_t segment);
// The address of a block's first byte (segment:0000), nullptr for none.
void* dos_block_address(std::uint16_t segment);
// Paragraphs for a size as the door asks, (size + 15) div 16 in 16 bits.
std::uint16_t paragraphs_for(std::uint16_t bytes);
std::size_t dos_largest_free_paragraphs();
// Back to all free (tests).
void dos_memory_reset();

// The stack figure of the sysop's memory key: bytes left of a 6,000-byte stack,
// measured from the deepest frame seen at start-up (set_command_line); falls as
// the stack fills, 0 beyond.
constexpr std::size_t stack_bytes = 6000;
std::uint16_t stack_offset();
// Marks the stack's top (set_command_line does; tests may).
void mark_stack_top();

}  // namespace pc
