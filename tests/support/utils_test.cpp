/*
 * Tables of inputs and expected results for the small helpers: numbers and texts, bits, paths,
 * environment switches and the clock. Most helpers return a short string of fixed capacity, so
 * many cases look at where a result is cut. The clock tests set a test clock that the whole
 * process shares, and their fixture puts the real one back.
 */
#include "support/utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "pc/clock.h"
#include "pc/slice.h"

namespace {

using namespace support;

// Digits are gathered and everything else is skipped, so signs, commas and decimal points vanish
// and "3.50" gives 350. A value above 2,147,483,647 gives 0, but leading zeros do not count
// against it. In the last case 127 blanks leave room for only the 1.
TEST(Numbers, DigitsValue)
{
    struct Case {
        std::string text;
        std::int32_t value;
    } cases[] = {
        {"-12", 12},
        {"1,234", 1234},
        {"  4 5 x6", 456},
        {"3.50", 350},
        {"abc", 0},
        {"", 0},
        {"99999999999", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"000000000000007", 7},
        // Only the first 128 characters are looked at.
        {std::string(127, ' ') + "12", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(digits_value(c.text), c.value);
    }
}

// 70000 - 65536 = 4464 in both views. 40000 fits an unsigned word, but read as signed it is 40000
// - 65536 = -25536.
TEST(Numbers, SixteenBitViewsKeepTheLowBits)
{
    EXPECT_EQ(text_to_number("70000"), 4464);
    EXPECT_EQ(text_to_word("70000"), 4464u);
    EXPECT_EQ(text_to_number("40000"), -25536);
    EXPECT_EQ(text_to_word("40000"), 40000u);
    EXPECT_EQ(text_to_number("-5"), 5);
}

TEST(Numbers, Texts)
{
    EXPECT_EQ(int_text(0).view(), "0");
    EXPECT_EQ(int_text(-32768).view(), "-32768");
    EXPECT_EQ(int_text(1234).view(), "1234");
    // Long numbers are cut to 8 characters and the sign counts as one, so the last digit is lost
    // here and in -12345678.
    EXPECT_EQ(long_text(123456789).view(), "12345678");
    EXPECT_EQ(long_text(-1234567).view(), "-1234567");
    EXPECT_EQ(long_text(-12345678).view(), "-1234567");
    EXPECT_EQ(hex4_text(43981).view(), "ABCD");
    EXPECT_EQ(hex4_text(10).view(), "000A");
    EXPECT_EQ(hex4_text(0xFFFF).view(), "FFFF");
    EXPECT_EQ(two_digits(7).view(), "07");
    EXPECT_EQ(two_digits(5).view(), "05");
    // Only the last two digits are kept.
    EXPECT_EQ(two_digits(123).view(), "23");
    EXPECT_EQ(two_digits(0).view(), "00");
}

TEST(Numbers, HostRealToLong)
{
    // The last byte is the exponent plus 128, and 0 there means zero whatever the other bytes
    // hold. The top bit of the byte before it is the sign, and a leading 1 is implied in its
    // place. For 1234, 0x8B gives 11 bits, and 0x1A 0x40 with the implied bit is 0x9A40, whose top
    // 11 bits are 1234.
    struct Case {
        const char* name;
        std::uint8_t v[8];
        std::int32_t value;
    } cases[] = {
        {"zero exponent", {1, 2, 3, 4, 5, 6, 7, 0}, 0},
        {"one", {0, 0, 0, 0, 0, 0, 0x00, 0x81}, 1},
        {"half truncates", {0, 0, 0, 0, 0, 0, 0x00, 0x80}, 0},
        {"2.75", {0, 0, 0, 0, 0, 0, 0x30, 0x82}, 2},
        {"1234", {0, 0, 0, 0, 0, 0x40, 0x1A, 0x8B}, 1234},
        {"-1234", {0, 0, 0, 0, 0, 0x40, 0x9A, 0x8B}, -1234},
        // 2^31 - 1 needs all 31 bits: exponent 128 + 31.
        {"largest", {0, 0, 0, 0xFE, 0xFF, 0xFF, 0x7F, 0x9F}, 2147483647},
        // 1,000,000 = 0xF4240: 20 bits.
        {"million", {0, 0, 0, 0, 0, 0x24, 0x74, 0x94}, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host_real_to_long(c.v), c.value);
    }
}

TEST(Bits, TestAndSet)
{
    std::uint8_t b = 0x10;
    EXPECT_TRUE(bit_test(b, 0x10));
    EXPECT_FALSE(bit_test(b, 0x01));
    set_bits(b, 0x05, true);
    EXPECT_EQ(b, 0x15);
    // Only the named bits are cleared: 0x15 without 0x11 leaves 0x04.
    set_bits(b, 0x11, false);
    EXPECT_EQ(b, 0x04);
}

TEST(Texts, CaseAndTrim)
{
    // Only the letters a to z change; the byte 0x84 from the upper half stays as it is.
    ShortStr<20> t("ab\x84z09 Q");
    upper_case(t);
    EXPECT_EQ(t.view(), "AB\x84Z09 Q");
    // The length is given because the text ends in a zero byte, which a plain literal would lose.
    // Trimming removes blanks and control characters alike, but not the blank inside.
    ShortStr<20> s(std::string_view(" \t\x01 mid dle \r\n\0", 15));
    trim_right(s);
    EXPECT_EQ(s.view(), " \t\x01 mid dle");
    trim_left(s);
    EXPECT_EQ(s.view(), "mid dle");
    ShortStr<5> blank("   ");
    trim_left(blank);
    EXPECT_TRUE(blank.empty());
}

TEST(Texts, PadText)
{
    // The width is held between 0 and 80, so 200 gives 80 columns and -4 gives an empty text.
    struct Case {
        std::string text;
        int width;
        std::string out;
    } cases[] = {
        {"ab", 5, "ab   "},
        {"abcdef", 3, "abc"},
        {"ab", 0, ""},
        {"ab", -4, ""},
        {"x", 200, "x" + std::string(79, ' ')},
        {std::string(90, 'z'), 85, std::string(80, 'z')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + "/" + std::to_string(c.width));
        EXPECT_EQ(pad_text(c.text, c.width).view(), c.out);
    }
}

TEST(Texts, JoinPath)
{
    // A backslash is added unless the directory ends in one, even when the directory is empty. The
    // result holds 50 characters: 48 plus "\\N".
    struct Case {
        std::string dir, name, out;
    } cases[] = {
        {"C:\\PCB", "PCBOARD.SYS", "C:\\PCB\\PCBOARD.SYS"},
        {"C:\\PCB\\", "PCBOARD.SYS", "C:\\PCB\\PCBOARD.SYS"},
        {"", "PCBOARD.SYS", "\\PCBOARD.SYS"},
        {std::string(48, 'd'), "NAME.EXT", std::string(48, 'd') + "\\N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir + "|" + c.name);
        EXPECT_EQ(join_path(c.dir, c.name).view(), c.out);
    }
    // Unlike join_path, join3 puts nothing between its parts, so they must bring their own
    // backslashes.
    EXPECT_EQ(join3("C:\\", "DIR\\", "F.TXT").view(), "C:\\DIR\\F.TXT");
    EXPECT_EQ(join3(std::string(60, 'a'), "b", "c").view(), std::string(50, 'a'));
}

TEST(Texts, ReplaceAll)
{
    // Searching covers text just put in, so "a" to "aa" would never finish without the limit of
    // ten: 1 + 10 = 11 letters. An empty search text changes nothing.
    struct Case {
        std::string text, old_text, new_text, out;
    } cases[] = {
        {"a-b-c", "-", "+", "a+b+c"},   {"a", "a", "aa", std::string(11, 'a')},  // stops after ten
        {"xyz", "q", "r", "xyz"},       {"xyz", "", "r", "xyz"},
        {"one two", "two", "", "one "}, {"@@@@@@@@@@@@", "@", "#", "##########@@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + "|" + c.old_text + "|" + c.new_text);
        Text t(c.text);
        replace_all(t, c.old_text, c.new_text);
        EXPECT_EQ(t.view(), c.out);
    }
    // The result is cut to 255.
    Text big(std::string(250, 'x') + "AB");
    // 250 + 20 = 270 characters would be needed.
    replace_all(big, "AB", std::string(20, 'y'));
    EXPECT_EQ(big.size(), 255u);
}

TEST(Environment, SwitchOn)
{
    // Case does not matter but blanks do: "ON " is off, and so is a variable that is not set.
    struct Case {
        const char* value;  // nullptr: unset
        bool on;
    } cases[] = {
        {"ON", true},   {"on", true},   {"On", true}, {"ON ", false},
        {" ON", false}, {"OFF", false}, {"", false},  {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value) ::setenv("TAV_TEST_SWITCH", c.value, 1);
        else ::unsetenv("TAV_TEST_SWITCH");
        EXPECT_EQ(env_switch_on("TAV_TEST_SWITCH"), c.on);
    }
    ::unsetenv("TAV_TEST_SWITCH");
}

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { pc::use_real_clock(); }
};

TEST_F(ClockTest, DateAndTimeTexts)
{
    pc::set_test_clock(2024, 7, 4, 9, 5, 30, 50);
    EXPECT_EQ(time_text().view(), "09:05");
    EXPECT_EQ(date_text().view(), "07-04-24");
    EXPECT_EQ(day_text().view(), "04");
    EXPECT_EQ(month_text().view(), "07");
    EXPECT_EQ(year_text().view(), "24");
    EXPECT_EQ(seconds_of_day(), 9 * 3600 + 5 * 60 + 30);
    EXPECT_EQ(minutes_of_day(), 9 * 60 + 5);
    // The clock's last argument is in hundredths, so 50 adds 500 milliseconds.
    EXPECT_EQ(millis_of_day(), (9 * 3600 + 5 * 60 + 30) * 1000 + 500);

    pc::set_test_clock(2000, 12, 31, 23, 59, 0);
    EXPECT_EQ(date_text().view(), "12-31-00");
    EXPECT_EQ(time_text().view(), "23:59");
}

TEST_F(ClockTest, DelayWaitsPastTheEnd)
{
    pc::set_test_clock(2024, 3, 1, 12, 0, 0, 0);
    std::int32_t start = millis_of_day();
    delay_ms(1000);
    std::int32_t now = millis_of_day();
    // Strictly greater: the wait ends at a reading past the target, not at the target itself.
    EXPECT_GT(now, start + 1000);
    EXPECT_LT(now, start + 1100);
}

TEST_F(ClockTest, DelayOfZeroStillGivesUpASlice)
{
    pc::set_test_clock(2024, 3, 1, 12, 0, 0, 0);
    // The counter runs for the whole process, so only its increase is checked.
    auto before = pc::slices_released();
    delay_ms(0);
    EXPECT_GT(pc::slices_released(), before);
    EXPECT_EQ(multitasker_kind, 0);  // detected on the first slice
}

TEST_F(ClockTest, DelayEndsWhenTheClockPassesMidnight)
{
    // The day is at 86,399,900 ms and the target would be 86,459,900, but the count starts again
    // at 86,400,000. The wait must therefore also end when the time jumps back.
    pc::set_test_clock(2024, 3, 1, 23, 59, 59, 90);
    delay_ms(60000);
    // Returned at the first reading after midnight, not a minute later.
    EXPECT_LT(millis_of_day(), 1000);
    EXPECT_EQ(pc::get_date().day, 2);
}

}  // namespace
