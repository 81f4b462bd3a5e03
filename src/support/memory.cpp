#include "support/memory.h"

#include <cstring>
#include <string>

#include "pc/arena.h"
#include "pc/runtime.h"
#include "support/sink.h"

namespace support {

namespace {

// Warn while there is still room for a line or two more.
constexpr std::size_t heap_warning_margin = 100;

[[noreturn]] void end_for_memory(std::string_view message)
{
    sysop_line(message);
    // Every way out releases the serial port first.
    if (sink.release) sink.release();
    pc::halt(99);
}

}  // namespace

void savestr(SavedStr& var, std::string_view text)
{
    // Copied first: the text may be the very block about to be freed.
    Text t(text);
    const std::size_t n = t.size();
    free_text(var);
    if (pc::heap_largest_free() < n + heap_warning_margin) {
        // Not a counted text: the message may run past 255 characters.
        std::string warn("out of heap, savestr: [");
        warn += t.view();
        warn += "]";
        sysop_line(warn);
    }
    auto* block = static_cast<std::uint8_t*>(pc::heap_alloc(n + 2));
    if (!block) pc::run_error(203);
    block[0] = static_cast<std::uint8_t>(n);
    if (n) std::memcpy(block + 1, t.data(), n);
    block[n + 1] = static_cast<std::uint8_t>(n);
    var.block = block;
}

void free_text(SavedStr& var)
{
    if (!var.block) return;
    std::uint8_t* block = var.block;
    if (block[block[0] + 1] != block[0]) {
        // Overwritten: the block is not handed back to the heap.
        var.block = nullptr;
        pc::run_error(200);
    }
    pc::heap_free(block);
    var.block = nullptr;
}

void append_text(SavedStr& var, std::string_view text)
{
    Text t(var.view());
    t += ShortStr<128>(text).view();
    savestr(var, t.view());
}

char* DosBlock::data() const { return static_cast<char*>(pc::dos_block_address(segment)); }

void dos_getmem(DosBlock& var, std::uint16_t size)
{
    auto r = pc::dos_allocate(paragraphs_for(size));
    if (r.error != 0 || r.segment == 0) {
        end_for_memory("dos_getmem: can't allocate " + std::to_string(size) + " bytes.");
    }
    var.segment = r.segment;
}

void dos_freemem(DosBlock& var)
{
    if (var.is_nil()) return;
    if (pc::dos_free(var.segment) != 0) end_for_memory("dos_freemem: dispose failure");
    var.segment = 0;
}

}  // namespace support
