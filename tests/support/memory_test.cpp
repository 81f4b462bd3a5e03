/*
 * Checks two allocators: saved strings on the program heap, and DOS blocks counted in 16-byte
 * paragraphs. Both draw on state shared by the whole process, so the tests reset it first and then
 * compare free space before and after. Heap failures surface as pc::RunError with a code, while
 * refused DOS calls end the process with exit code 99 and need death tests.
 */
#include "support/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/arena.h"
#include "pc/runtime.h"
#include "support/support_fixtures.h"

using support_test::WindowCapture;

namespace {

using support::SavedStr;

// Starts and ends with an empty heap, so blocks a test leaves behind cannot change the free space
// another one measures.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { pc::program_heap().reset(); }
    void TearDown() override { pc::program_heap().reset(); }

    // Leaves exactly `bytes` of the heap free, in one block at its end.
    void leave_free(std::size_t bytes)
    {
        // The pointer is dropped on purpose, since the next reset takes the block back. The size
        // must fit the heap's rounding, which the second check confirms.
        ASSERT_NE(pc::heap_alloc(pc::heap_bytes - bytes), nullptr);
        ASSERT_EQ(pc::heap_largest_free(), bytes);
    }
};

TEST_F(HeapTest, BlockHoldsLengthTextAndTrailer)
{
    struct Case {
        std::string text;
    } cases[] = {{""}, {"abc"}, {std::string(255, 'q')}, {std::string(300, 'r')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        SavedStr s;
        support::savestr(s, c.text);
        ASSERT_FALSE(s.is_nil());
        // The length is kept in one byte, so 300 characters are stored as 255.
        std::size_t n = std::min<std::size_t>(c.text.size(), 255);
        EXPECT_EQ(s.block[0], n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s.block + 1), n), c.text.substr(0, n));
        // The length is repeated right behind the text: "abc" is stored as 3, a, b, c, 3.
        EXPECT_EQ(s.block[n + 1], n);
        EXPECT_EQ(s.view(), c.text.substr(0, n));
        // The heap's own rounding on top of the n + 2 bytes asked for.
        EXPECT_GE(pc::program_heap().block_size(s.block), n + 2);
        EXPECT_LT(pc::program_heap().block_size(s.block), n + 2 + pc::program_heap().granule());
        support::free_text(s);
    }
}

TEST_F(HeapTest, ReplacingFreesTheOldBlockFirst)
{
    // Both texts have 11 characters and take blocks of the same size, so free space must be
    // unchanged after 2000 replacements; a block left behind each time would show up here.
    SavedStr s;
    support::savestr(s, "first value");
    std::size_t free_after_one = pc::heap_total_free();
    for (int i = 0; i < 2000; ++i) support::savestr(s, "other value");
    EXPECT_EQ(pc::heap_total_free(), free_after_one);
    EXPECT_EQ(s.view(), "other value");

    // Saving a variable's own text into it.
    support::savestr(s, s.view());
    // The view passed in points into the block being replaced, so the text has to be taken out
    // before that block is released.
    EXPECT_EQ(s.view(), "other value");
}

TEST_F(HeapTest, FreeTwiceAndAppend)
{
    SavedStr s;
    support::savestr(s, "C:\\PCB");
    support::append_text(s, "\\MAIN");
    EXPECT_EQ(s.view(), "C:\\PCB\\MAIN");
    support::append_text(s, std::string(200, 'x'));  // appended part cut to 128, whole to 255
    // 6 + 5 characters were there before, and 128 of the 200 are added, giving 139.
    EXPECT_EQ(s.size(), 11u + 128u);
    support::free_text(s);
    EXPECT_TRUE(s.is_nil());
    // The first call left the variable nil, which makes another one harmless.
    support::free_text(s);
    EXPECT_TRUE(s.is_nil());
    // The whole heap is free again, so append_text also gave back the blocks it replaced.
    EXPECT_EQ(pc::heap_total_free(), pc::heap_bytes);
}

TEST_F(HeapTest, WarningWhenLargestFreeBlockBelowNPlus100)
{
    struct Case {
        std::size_t free_bytes;
        std::size_t length;
        bool warns;
    } cases[] = {
        // A 255-character text warns below 355 bytes (the heap hands out 8-byte steps).
        {360, 255, false},
        {352, 255, true},
        {352, 252, false},
        {352, 253, true},
    };
    // The last two cases sit on the limit: 252 + 100 = 352 equals the free block and stays silent,
    // 253 + 100 = 353 is more than there is and warns.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.free_bytes) + "/" + std::to_string(c.length));
        pc::program_heap().reset();
        leave_free(c.free_bytes);
        WindowCapture cap;
        SavedStr s;
        std::string text(c.length, 'w');
        support::savestr(s, text);
        // The warning does not stop the save; the text is stored in full.
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(WindowCapture::text(), c.warns ? "out of heap, savestr: [" + text + "]\r\n" : "");
    }
}

TEST_F(HeapTest, FullHeapIsRunTimeError203)
{
    leave_free(16);
    SavedStr s;
    // 10 characters need 12 bytes, rounded up to the 16 that are left. The 40 characters below
    // need 42, too many even if this block is freed first.
    support::savestr(s, "fits in 16");
    try {
        support::savestr(s, std::string(40, 'n'));
        FAIL() << "no run-time error";
    } catch (const pc::RunError& e) {
        EXPECT_EQ(e.code, 203);
    }
}

TEST_F(HeapTest, OverwrittenTrailerIsRunTimeError200)
{
    SavedStr s;
    support::savestr(s, "abc");
    // Index 4 is the repeated length behind "abc". Freeing compares it with the first one, so text
    // that ran over its block is noticed at that point.
    s.block[4] = 'X';
    try {
        support::free_text(s);
        FAIL() << "no run-time error";
    } catch (const pc::RunError& e) {
        EXPECT_EQ(e.code, 200);
    }
}

// Sizes are rounded up to whole paragraphs: 17 bytes take 2. For 65535 the usual size + 15 is
// 65,550, which in 16 bits would wrap to 14 and give 0 paragraphs.
TEST(DosMemory, ParagraphsAskedFor)
{
    struct Case {
        std::uint16_t size, paragraphs;
    } cases[] = {{8704, 544},
                 {61440, 3840},
                 {1, 1},
                 {16, 1},
                 {17, 2},
                 {65520, 4095},
                 // Past 65,520 the count still covers the size.
                 {65535, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(support::paragraphs_for(c.size), c.paragraphs);
    }
}

TEST(DosMemory, GetAndFreeBlocks)
{
    pc::dos_memory_reset();
    std::size_t before = pc::dos_largest_free_paragraphs();
    support::DosBlock a, b;
    // DOS keeps one paragraph of its own in front of every block.
    support::dos_getmem(a, 8704);
    ASSERT_FALSE(a.is_nil());
    // 8704 / 16 = 544, with one more allowed for DOS itself.
    std::size_t after_a = pc::dos_largest_free_paragraphs();
    EXPECT_GE(before - after_a, 544u);
    EXPECT_LE(before - after_a, 545u);
    support::dos_getmem(b, 61440);
    EXPECT_GE(after_a - pc::dos_largest_free_paragraphs(), 3840u);
    EXPECT_LE(after_a - pc::dos_largest_free_paragraphs(), 3841u);
    // The whole block is usable.
    a.data()[0] = 1;
    a.data()[8703] = 2;
    b.data()[61439] = 3;
    support::dos_freemem(b);
    support::dos_freemem(a);
    EXPECT_TRUE(a.is_nil());
    EXPECT_TRUE(b.is_nil());
    // The largest block is back to its old size, so the freed pieces were joined again and not
    // merely marked free.
    EXPECT_EQ(pc::dos_largest_free_paragraphs(), before);
    support::dos_freemem(a);  // nil: nothing
}

using DosMemoryDeathTest = ::testing::Test;

TEST_F(DosMemoryDeathTest, RefusedAllocationEndsWithCode99)
{
    // In this style the child process runs the test binary afresh, so the used-up memory and the
    // exit do not touch the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            pc::dos_memory_reset();
            while (pc::dos_allocate(4096).error == 0) {}
            support::DosBlock blk;
            support::dos_getmem(blk, 65000);
        },
        ::testing::ExitedWithCode(99), "dos_getmem: can't allocate 65000 bytes\\.");
}

TEST_F(DosMemoryDeathTest, RefusedFreeEndsWithCode99)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            support::DosBlock blk;
            blk.segment = 0x1234;  // never handed out
            support::dos_freemem(blk);
        },
        ::testing::ExitedWithCode(99), "dos_freemem: dispose failure");
}

}  // namespace
