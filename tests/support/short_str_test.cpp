/*
 * Checks that a string of fixed capacity cuts silently, whether text arrives by assignment,
 * appending or resizing.
 */
#include "support/short_str.h"

#include <gtest/gtest.h>

TEST(ShortStr, AssignmentCutsToCapacity)
{
    ShortStr<8> s = "Local connection";
    EXPECT_EQ(s.view(), "Local co");
    EXPECT_EQ(s.size(), 8u);
    ShortStr<20> name;
    name = std::string(30, 'x');
    EXPECT_EQ(name.size(), 20u);
    ShortStr<3> from_longer = ShortStr<50>("C:\\PCB");
    EXPECT_EQ(from_longer, "C:\\");
}

TEST(ShortStr, ConcatenationCutsToCapacity)
{
    ShortStr<10> s = "DEBUG";
    s += "1234.OUT";
    EXPECT_EQ(s, "DEBUG1234.");
    s += 'X';
    EXPECT_EQ(s, "DEBUG1234.");

    // An expression is a 255-character temporary, then cut on assignment.
    ShortStr<255> long_text(std::string(250, 'a'));
    Text t = long_text + std::string(10, 'b');
    EXPECT_EQ(t.size(), 255u);
    // The sum is not bound by the 4 of its left operand; all eight characters exist until the cut
    // to 6.
    ShortStr<6> cut = ShortStr<4>("abcd") + "efgh";
    EXPECT_EQ(cut, "abcdef");
    EXPECT_EQ(("x" + ShortStr<5>("yz")).view(), "xyz");
}

TEST(ShortStr, HoldsEveryByteOfThePcCharacterSet)
{
    // The values run from 0 to 254, exactly filling the capacity. The zero byte at the front shows
    // that length does not depend on a terminator.
    std::string all;
    for (int c = 0; c < 255; ++c) all.push_back(static_cast<char>(c));
    ShortStr<255> s = all;
    ASSERT_EQ(s.size(), 255u);
    for (int c = 0; c < 255; ++c) EXPECT_EQ(static_cast<unsigned char>(s[c]), c);
}

TEST(ShortStr, ResizePadsAndCuts)
{
    ShortStr<5> s = "ab";
    s.resize(4);
    EXPECT_EQ(s, "ab  ");
    s.resize(9, '.');
    EXPECT_EQ(s, "ab  .");
    s.resize(1);
    EXPECT_EQ(s, "a");
}
