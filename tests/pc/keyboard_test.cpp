/*
 * Checks how terminal input becomes PC key events and how those events wait to be read. The
 * translation calls take a curses code, an Alt letter or an escape sequence and return an optional
 * event, so they are tested from tables without a terminal. The key buffer is shared by the whole
 * process, so both buffer tests empty it with clear_keys before pushing keys and reading them back
 * in order.
 */
#include "pc/keyboard.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using pc::KeyEvent;

// An extended key has character 0, so its scan code alone tells which key it is.
KeyEvent ext(std::uint8_t s) { return KeyEvent{0, s}; }

TEST(Keys, CursesCodesToPcKeys)
{
    struct Case {
        int code;
        KeyEvent key;
    } cases[] = {
        {KEY_F(1), ext(0x3B)},
        {KEY_F(10), ext(0x44)},
        {KEY_F(11), ext(0x85)},
        {KEY_F(12), ext(0x86)},
        {KEY_F(13), ext(0x54)},
        {KEY_F(15), ext(0x56)},
        {KEY_F(22), ext(0x5D)},
        {KEY_F(25), ext(0x5E)},
        {KEY_F(49), ext(0x68)},
        {KEY_UP, ext(0x48)},
        {KEY_DOWN, ext(0x50)},
        {KEY_LEFT, ext(0x4B)},
        {KEY_RIGHT, ext(0x4D)},
        {KEY_HOME, ext(0x47)},
        {KEY_END, ext(0x4F)},
        {KEY_PPAGE, ext(0x49)},
        {KEY_NPAGE, ext(0x51)},
        {KEY_IC, ext(0x52)},
        {KEY_DC, ext(0x53)},
        {'a', KeyEvent{'a', 0}},
        {3, KeyEvent{3, 0}},
        {127, KeyEvent{8, 0x0E}},
        {KEY_BACKSPACE, KeyEvent{8, 0x0E}},
        {'\n', KeyEvent{13, 0x1C}},
        {'\r', KeyEvent{13, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto k = pc::translate_curses_key(c.code);
        ASSERT_TRUE(k.has_value());
        EXPECT_EQ(k->ch, c.key.ch);
        // A character expected with scan 0, such as 'a', leaves the scan code unchecked. Code 127
        // is compared in full and must give character 8 with scan 0x0E.
        if (c.key.ch == 0 || c.key.scan) {
            EXPECT_EQ(k->scan, c.key.scan);
        }
    }
    // A code without a PC key gives an empty optional, not an event of two zeros.
    EXPECT_FALSE(pc::translate_curses_key(KEY_MOUSE).has_value());
}

TEST(Keys, AltLettersCarryTheLetterScanCode)
{
    struct Case {
        int ch;
        std::uint8_t scan;
    } cases[] = {
        {'x', 0x2D}, {'X', 0x2D}, {'b', 0x30}, {'f', 0x21}, {'i', 0x17}, {'m', 0x32}, {'n', 0x31},
        {'p', 0x19}, {'q', 0x10}, {'z', 0x2C}, {'a', 0x1E}, {'1', 0x78}, {'0', 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ch);
        auto k = pc::translate_alt_key(c.ch);
        ASSERT_TRUE(k.has_value());
        EXPECT_EQ(*k, ext(c.scan));
    }
    // Neither '[', which also begins sequences such as "[A", nor a second Escape counts as an Alt
    // key.
    EXPECT_FALSE(pc::translate_alt_key('[').has_value());
    EXPECT_FALSE(pc::translate_alt_key(27).has_value());
}

TEST(Keys, EscapeSequencesTheTerminalDescriptionMissed)
{
    // The sequences come without their leading Escape. A number after the semicolon picks the
    // modified key: "[21~" gives 0x44 but "[21;2~" gives 0x5D. A modifier without a key of its own
    // falls back to the plain arrow in "[1;9A", while a third number makes the sequence unknown.
    struct Case {
        const char* seq;
        std::optional<KeyEvent> key;
    } cases[] = {
        {"[A", ext(0x48)},      {"OB", ext(0x50)},    {"[C", ext(0x4D)},    {"OD", ext(0x4B)},
        {"[H", ext(0x47)},      {"[F", ext(0x4F)},    {"[5~", ext(0x49)},   {"[6~", ext(0x51)},
        {"OP", ext(0x3B)},      {"[21~", ext(0x44)},  {"[1;2R", ext(0x56)}, {"[21;2~", ext(0x5D)},
        {"[15~", ext(0x3F)},    {"[1;5P", ext(0x5E)}, {"[1;3S", ext(0x6B)}, {"[3~", ext(0x53)},
        {"[99~", std::nullopt}, {"[1;9A", ext(0x48)}, {"[Z", std::nullopt}, {"[1;2;3A", std::nullopt},
        {"X", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seq);
        auto k = pc::translate_escape_sequence(c.seq, static_cast<int>(std::strlen(c.seq)));
        EXPECT_EQ(k.has_value(), c.key.has_value());
        if (k && c.key) {
            EXPECT_EQ(*k, *c.key);
        }
    }
}

TEST(Keys, BufferKeepsOrderAndIsBounded)
{
    pc::clear_keys();
    EXPECT_FALSE(pc::key_waiting());
    pc::push_char('A');
    pc::push_scan(0x44);
    EXPECT_TRUE(pc::key_waiting());
    EXPECT_TRUE(pc::key_waiting());  // testing removes nothing
    EXPECT_EQ(pc::read_key(), (KeyEvent{'A', 0}));
    EXPECT_EQ(pc::read_key(), ext(0x44));
    EXPECT_FALSE(pc::poll_key().has_value());
    for (int i = 0; i < 1000; ++i) pc::push_char(static_cast<std::uint8_t>('0' + i % 10));
    int n = 0;
    while (auto k = pc::poll_key()) {
        // The oldest keys stay; the ones beyond the bound are dropped.
        EXPECT_EQ(k->ch, '0' + n % 10);
        ++n;
    }
    // Of the 1000 digits pushed, numbers 0 to 255 were kept, so the last one read is '5'.
    EXPECT_EQ(n, 256);
}

TEST(Keys, BufferKeepsOrderAcrossItsWrap)
{
    // Taking and adding in turns moves the oldest key round the buffer
    // many times over, with 50 to 150 keys held.
    pc::clear_keys();
    int pushed = 0, taken = 0;
    // These 50 keys stay as a base under the 100 that each round adds and takes. The values repeat
    // after 251, not 256, so a key read one full buffer length off would show a different value.
    for (int i = 0; i < 50; ++i) pc::push_char(static_cast<std::uint8_t>(pushed++ % 251));
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 100; ++i) pc::push_char(static_cast<std::uint8_t>(pushed++ % 251));
        for (int i = 0; i < 100; ++i) {
            auto k = pc::poll_key();
            ASSERT_TRUE(k.has_value());
            EXPECT_EQ(k->ch, taken++ % 251);
        }
    }
    while (auto k = pc::poll_key()) EXPECT_EQ(k->ch, taken++ % 251);
    EXPECT_EQ(taken, pushed);
    pc::push_char('x');
    pc::clear_keys();
    EXPECT_FALSE(pc::key_waiting());
}

}  // namespace
