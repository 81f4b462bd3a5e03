/*
 * Carves fixed buffers into blocks by first fit, keeping the bookkeeping in maps beside the
 * buffer, so a program that overruns a block cannot damage it. Two arenas are built on first use:
 * a byte heap with a granule of 8, and DOS memory counted in paragraphs and addressed by segment
 * number. The DOS functions convert between segments and arena offsets, then leave allocation,
 * merging and validity checks to the arena. The last two functions are separate: they turn the
 * distance from a marked stack address into a DOS-like stack offset.
 */
#include "pc/arena.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

namespace pc {

// Together the maps cover the whole arena without gaps or overlaps, and no two free blocks touch,
// because release merges neighbours.
struct Arena::Impl {
    // calloc, not a zero-filled vector: a large block comes as fresh zero
    // pages, touched only where used, so the 460 KiB of DOS memory costs
    // no page faults at start-up.
    void* store = nullptr;
    unsigned char* base = nullptr;
    std::map<std::size_t, std::size_t> free_blocks;  // offset -> size
    std::map<std::size_t, std::size_t> used_blocks;  // offset -> size
};

Arena::Arena(std::size_t size, std::size_t granule)
    : impl_(new Impl), size_(size / granule * granule), granule_(granule)
{
    // Rounds up to whole alignment units and adds one, so an arena of size 0 still gets a real
    // base address.
    impl_->store = std::calloc((size_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t) + 1,
                               sizeof(std::max_align_t));
    if (!impl_->store) {
        // The destructor does not run when a constructor throws, so impl_ must be deleted here.
        delete impl_;
        throw std::bad_alloc();
    }
    impl_->base = static_cast<unsigned char*>(impl_->store);
    reset();
}

Arena::~Arena()
{
    std::free(impl_->store);
    delete impl_;
}

// Forgets every block but leaves the bytes as they are; pointers handed out earlier must not be
// used again.
void Arena::reset()
{
    impl_->used_blocks.clear();
    impl_->free_blocks.clear();
    if (size_) impl_->free_blocks[0] = size_;
}

void* Arena::allocate(std::size_t size)
{
    // With a granule of 8, 13 bytes become (13 + 7) / 8 * 8 = 16; a request for 0 takes one
    // granule, so each live block has its own address.
    std::size_t need = size == 0 ? granule_ : (size + granule_ - 1) / granule_ * granule_;
    if (need < size) return nullptr;  // overflow of the rounding
    for (auto it = impl_->free_blocks.begin(); it != impl_->free_blocks.end(); ++it) {
        if (it->second < need) continue;
        std::size_t off = it->first;
        std::size_t rest = it->second - need;
        impl_->free_blocks.erase(it);
        // The remainder stays free: taking 16 from a free block 0:64 leaves 16:48.
        if (rest) impl_->free_blocks[off + need] = rest;
        impl_->used_blocks[off] = need;
        return impl_->base + off;
    }
    return nullptr;
}

// Takes only the exact start of a live block; null, an inner pointer or a second release gives
// false and changes nothing.
bool Arena::release(void* p)
{
    if (!owns(p)) return false;
    auto off = static_cast<std::size_t>(static_cast<unsigned char*>(p) - impl_->base);
    auto u = impl_->used_blocks.find(off);
    if (u == impl_->used_blocks.end()) return false;
    std::size_t size = u->second;
    impl_->used_blocks.erase(u);
    // The first free block above this one. With 0:16 and 32:16 free, releasing 16:16 first absorbs
    // 32:16, then extends the block at 0 to 48.
    auto next = impl_->free_blocks.lower_bound(off);
    if (next != impl_->free_blocks.end() && off + size == next->first) {
        size += next->second;
        next = impl_->free_blocks.erase(next);
    }
    if (next != impl_->free_blocks.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == off) {
            prev->second += size;
            return true;
        }
    }
    impl_->free_blocks[off] = size;
    return true;
}

std::size_t Arena::largest_free() const
{
    std::size_t best = 0;
    for (const auto& [off, sz] : impl_->free_blocks) best = std::max(best, sz);
    return best;
}

std::size_t Arena::total_free() const
{
    std::size_t total = 0;
    for (const auto& [off, sz] : impl_->free_blocks) total += sz;
    return total;
}

// 0 means no live block starts at p, since live blocks are at least one granule long.
std::size_t Arena::block_size(const void* p) const
{
    if (!owns(p)) return 0;
    auto off = static_cast<std::size_t>(static_cast<const unsigned char*>(p) - impl_->base);
    auto u = impl_->used_blocks.find(off);
    return u == impl_->used_blocks.end() ? 0 : u->second;
}

void* Arena::base() const { return impl_->base; }

bool Arena::owns(const void* p) const
{
    auto* b = static_cast<const unsigned char*>(p);
    return b >= impl_->base && b < impl_->base + size_;
}

// --- The program's heap. ---------------------------------------------------

Arena& program_heap()
{
    static Arena heap(heap_bytes, 8);
    return heap;
}

void* heap_alloc(std::size_t size) { return program_heap().allocate(size); }
void heap_free(void* p) { program_heap().release(p); }
std::size_t heap_largest_free() { return program_heap().largest_free(); }
std::size_t heap_total_free() { return program_heap().total_free(); }

// --- Conventional memory. --------------------------------------------------
//
// Each block is preceded by its one-paragraph memory control block, as DOS
// keeps them, so a block of n paragraphs costs n + 1. The arena ends at
// segment A000h, where video memory begins.

namespace {

constexpr std::uint16_t top_segment = 0xA000;
// For 460 KiB, or 7300h paragraphs, this is 2D00h.
constexpr std::uint16_t base_segment =
    static_cast<std::uint16_t>(top_segment - dos_memory_bytes / paragraph_bytes);

Arena& conventional()
{
    static Arena mem(dos_memory_bytes, paragraph_bytes);
    return mem;
}

}  // namespace

std::uint16_t paragraphs_for(std::uint16_t bytes)
{
    // In 32 bits: 65,521 bytes and more must not wrap to a tiny block.
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(bytes) + 15) / 16);
}

std::size_t dos_largest_free_paragraphs()
{
    // One paragraph goes to the control block; the test for 0 keeps the subtraction from wrapping.
    std::size_t p = conventional().largest_free() / paragraph_bytes;
    return p ? p - 1 : 0;
}

DosBlock dos_allocate(std::uint16_t paragraphs)
{
    DosBlock b;
    Arena& mem = conventional();
    std::size_t bytes = (static_cast<std::size_t>(paragraphs) + 1) * paragraph_bytes;
    auto* mcb = static_cast<unsigned char*>(mem.allocate(bytes));
    if (!mcb) {
        b.error = 8;  // insufficient memory
        b.largest = static_cast<std::uint16_t>(dos_largest_free_paragraphs());
        return b;
    }
    std::memset(mcb, 0, paragraph_bytes);
    auto off = static_cast<std::size_t>(mcb - static_cast<unsigned char*>(mem.base()));
    // The control block at offset 0 has segment base_segment, so the lowest segment a caller gets
    // is base_segment + 1.
    b.segment = static_cast<std::uint16_t>(base_segment + off / paragraph_bytes + 1);
    b.address = mcb + paragraph_bytes;
    return b;
}

std::uint16_t dos_free(std::uint16_t segment)
{
    // Also keeps the subtraction below from going negative.
    if (segment <= base_segment || segment >= top_segment) return 9;  // invalid memory block
    auto* mcb = static_cast<unsigned char*>(conventional().base()) +
                static_cast<std::size_t>(segment - base_segment - 1) * paragraph_bytes;
    return conventional().release(mcb) ? 0 : 9;
}

void* dos_block_address(std::uint16_t segment)
{
    if (segment <= base_segment || segment >= top_segment) return nullptr;
    Arena& mem = conventional();
    auto* mcb = static_cast<unsigned char*>(mem.base()) +
                static_cast<std::size_t>(segment - base_segment - 1) * paragraph_bytes;
    if (!mem.block_size(mcb)) return nullptr;
    return mcb + paragraph_bytes;
}

void dos_memory_reset() { conventional().reset(); }

namespace {
std::uintptr_t g_stack_top = 0;
}

void mark_stack_top()
{
    volatile char here = 0;
    g_stack_top = reinterpret_cast<std::uintptr_t>(&here);
}

// Assumes a stack that grows downward: 1000 bytes below the mark gives stack_bytes - 1000, and 0
// once the allowance is used up. Without a mark, or when called from above it, the mark moves
// here.
std::uint16_t stack_offset()
{
    volatile char here = 0;
    auto sp = reinterpret_cast<std::uintptr_t>(&here);
    if (!g_stack_top || sp > g_stack_top) g_stack_top = sp;
    std::uintptr_t used = g_stack_top - sp;
    return static_cast<std::uint16_t>(used >= stack_bytes ? 0 : stack_bytes - used);
}

}  // namespace pc
