#include "pc/arena.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ArenaTest, LargestFreeBlockAfterFragmentation)
{
    pc::Arena a(1000, 8);
    std::vector<void*> blocks;
    for (int i = 0; i < 10; ++i) blocks.push_back(a.allocate(100));  // 104 bytes each
    // 1000 bytes hold nine blocks of 104: the tenth failed.
    EXPECT_EQ(blocks[9], nullptr);
    EXPECT_EQ(a.largest_free(), 1000u - 9 * 104u);
    // Free every other block: lots free, but no large piece.
    for (int i = 0; i < 9; i += 2) EXPECT_TRUE(a.release(blocks[static_cast<std::size_t>(i)]));
    EXPECT_EQ(a.total_free(), 1000u - 4 * 104u);
    EXPECT_EQ(a.largest_free(), 104u + 64u);  // the last block joined the free tail
    EXPECT_EQ(a.allocate(200), nullptr);
    // Freeing a neighbour merges the three pieces.
    EXPECT_TRUE(a.release(blocks[1]));
    EXPECT_EQ(a.largest_free(), 3 * 104u);
    EXPECT_NE(a.allocate(300), nullptr);
}

TEST(ArenaTest, RoundingAndBadFrees)
{
    pc::Arena a(64, 8);
    void* p = a.allocate(2);  // an empty saved string: 2 bytes
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a.block_size(p), 8u);
    void* z = a.allocate(0);
    EXPECT_EQ(a.block_size(z), 8u);
    EXPECT_FALSE(a.release(static_cast<char*>(p) + 1));  // not a block
    int outside;
    EXPECT_FALSE(a.release(&outside));
    EXPECT_TRUE(a.release(p));
    EXPECT_FALSE(a.release(p));  // twice
    EXPECT_EQ(a.total_free(), 56u);
    a.reset();
    EXPECT_EQ(a.largest_free(), 64u);
}

TEST(ProgramHeap, FourteenThousandBytes)
{
    auto& h = pc::program_heap();
    h.reset();
    EXPECT_EQ(pc::heap_total_free(), 14000u);
    EXPECT_EQ(pc::heap_largest_free(), 14000u);
    std::vector<void*> v;
    while (void* p = pc::heap_alloc(257)) v.push_back(p);  // 255-character texts, 264 bytes each
    EXPECT_EQ(v.size(), 14000u / 264u);
    EXPECT_LT(pc::heap_largest_free(), 264u);
    for (void* p : v) pc::heap_free(p);
    EXPECT_EQ(pc::heap_largest_free(), 14000u);
}

TEST(DosMemory, ParagraphsAndBlocks)
{
    struct Case {
        std::uint16_t bytes, paragraphs;
    } cases[] = {{8704, 544}, {61440, 3840}, {1, 1}, {16, 1}, {17, 2}, {65520, 4095}, {65535, 4096}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(pc::paragraphs_for(c.bytes), c.paragraphs);
    }

    pc::dos_memory_reset();
    std::size_t all = pc::dos_largest_free_paragraphs();
    EXPECT_EQ(all, pc::dos_memory_bytes / 16 - 1);
    pc::DosBlock a = pc::dos_allocate(544);
    ASSERT_EQ(a.error, 0);
    EXPECT_NE(a.segment, 0);
    EXPECT_EQ(pc::dos_block_address(a.segment), a.address);
    // The whole block is usable.
    static_cast<char*>(a.address)[544 * 16 - 1] = 'x';
    pc::DosBlock b = pc::dos_allocate(3840);
    ASSERT_EQ(b.error, 0);
    EXPECT_EQ(b.segment, a.segment + 545);  // its control block sits between
    // Too much: error 8 and the largest block DOS has.
    pc::DosBlock c = pc::dos_allocate(0xFFFF);
    EXPECT_EQ(c.error, 8);
    EXPECT_EQ(c.segment, 0);
    EXPECT_EQ(c.largest, all - 545 - 3841);
    EXPECT_EQ(pc::dos_free(a.segment), 0);
    EXPECT_EQ(pc::dos_free(a.segment), 9);      // already given back
    EXPECT_EQ(pc::dos_free(0x1234), 9);         // never handed out
    EXPECT_EQ(pc::dos_free(b.segment + 1), 9);  // inside a block
    EXPECT_EQ(pc::dos_free(b.segment), 0);
    EXPECT_EQ(pc::dos_largest_free_paragraphs(), all);
}

TEST(DosMemory, ExhaustionIsReal)
{
    pc::dos_memory_reset();
    int n = 0;
    while (pc::dos_allocate(4096).error == 0) ++n;
    // 29,440 paragraphs hold seven blocks of 4,096 (+1 each).
    EXPECT_EQ(n, 7);
    pc::dos_memory_reset();
}

[[gnu::noinline]] std::uint16_t offset_deeper()
{
    volatile char pad[512];
    pad[0] = 1;
    std::uint16_t r = pc::stack_offset();
    pad[1] = pad[0];
    return r;
}

TEST(Stack, OffsetFallsAsTheStackFills)
{
    pc::mark_stack_top();
    std::uint16_t here = pc::stack_offset();
    std::uint16_t deeper = offset_deeper();
    EXPECT_LE(here, pc::stack_bytes);
    EXPECT_LT(deeper, here);
}

}  // namespace
