/*
 * Turns numbers into short texts and back, edits and joins texts, reads the clock, and waits on
 * it. Joined texts grow in a 255-character Text before the cut to their final capacity. The waits
 * compare successive millis_of_day readings and call give_up_slice between them. That call asks
 * once which multitasker is present and keeps the answer in multitasker_kind, which all later
 * slice releases share until reset_support sets it back to 3.
 */
#include "support/utils.h"

#include "support/dos_file.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/slice.h"
#include "pc/transport.h"

namespace support {

std::uint8_t multitasker_kind = 3;

// Forgets the last file and error state as well as the detected multitasker, so the next
// give_up_slice detects it afresh.
void reset_support()
{
    last_file_name.clear();
    file_result = 0;
    last_dos_error = 0;
    multitasker_kind = 3;
}

std::int32_t digits_value(std::string_view text)
{
    text = text.substr(0, std::min<std::size_t>(text.size(), 128));
    bool any = false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        any = true;
        v = v * 10 + (c - '0');
        // Testing after each digit keeps v small enough for 64 bits even with 128 digits. Signs
        // are skipped like any other non-digit: "-1a2" gives 12.
        if (v > std::numeric_limits<std::int32_t>::max()) return 0;
    }
    return any ? static_cast<std::int32_t>(v) : 0;
}

std::int16_t text_to_number(std::string_view text)
{
    // Values above 32767 wrap to negative: "40000" is 9C40h and comes back as -25536, while
    // "65536" gives 0.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(digits_value(text) & 0xFFFF));
}

std::uint16_t text_to_word(std::string_view text)
{
    return static_cast<std::uint16_t>(digits_value(text) & 0xFFFF);
}

ShortStr<8> int_text(std::int16_t n) { return ShortStr<8>(std::to_string(n)); }

ShortStr<8> long_text(std::int32_t n) { return ShortStr<8>(std::to_string(n)); }

ShortStr<8> hex4_text(std::uint16_t n)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    char s[4];
    // Filled from the right, lowest four bits first, so leading zeros appear by themselves: 1Ah
    // gives "001A".
    for (int i = 3; i >= 0; --i) {
        s[i] = digits[n & 0xF];
        n = static_cast<std::uint16_t>(n >> 4);
    }
    return ShortStr<8>(std::string_view(s, 4));
}

ShortStr<2> two_digits(long n)
{
    // Only counts are shown this way; a negative one shows its magnitude
    // rather than characters that are not digits.
    unsigned long u = n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    char s[2] = {static_cast<char>('0' + (u / 10) % 10), static_cast<char>('0' + u % 10)};
    return ShortStr<2>(std::string_view(s, 2));
}

std::int32_t host_real_to_long(const std::uint8_t* v)
{
    const int exponent = v[7];
    // In this format a zero exponent byte means the value 0, whatever the mantissa holds.
    if (exponent == 0) return 0;
    const bool negative = (v[6] & 0x80) != 0;
    // Bytes 2..6 of the mantissa with the implied leading 1 in place of the
    // sign: 0.1mmm... (base 2) x 2^(exponent - 128). Bytes 0 and 1 change
    // nothing below 2^31.
    std::uint64_t m = (static_cast<std::uint64_t>(v[6] | 0x80) << 32) |
                      (static_cast<std::uint64_t>(v[5]) << 24) | (static_cast<std::uint64_t>(v[4]) << 16) |
                      (static_cast<std::uint64_t>(v[3]) << 8) | v[2];
    // m is a 40-bit integer standing for a fraction, hence the extra 40. For 10.0 the exponent is
    // 132 and m is A0h shifted left by 32; the shift is -36, and m >> 36 gives 10.
    const int shift = exponent - 128 - 40;
    std::uint64_t mag;
    if (shift >= 0) {
        // 2^31 or more: beyond what byte totals reach; held at the limit.
        if (shift > 23) mag = std::uint64_t{1} << 63;
        else mag = m << shift;
    } else if (shift <= -64) {
        // Shifting a 64-bit value by 64 or more is undefined, so tiny values are set to 0 here.
        // The left shift stops at 23 for a like reason: 40 + 23 bits still fit.
        mag = 0;
    } else {
        mag = m >> -shift;
    }
    constexpr std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
    if (mag > limit)
        return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    return negative ? -static_cast<std::int32_t>(mag) : static_cast<std::int32_t>(mag);
}

ShortStr<80> pad_text(std::string_view text, int width)
{
    if (width <= 0) return {};
    if (width > 80) width = 80;
    ShortStr<80> t(text);
    t.resize(static_cast<std::size_t>(width), ' ');
    return t;
}

ShortStr<50> join_path(std::string_view dir, std::string_view name)
{
    ShortStr<50> d(dir), n(name);
    Text t(d.view());
    // The empty test must come first, because back() on an empty text would index before the
    // buffer. An empty directory therefore gives "\NAME".
    if (d.empty() || d.back() != '\\') t += '\\';
    t += n.view();
    return ShortStr<50>(t.view());
}

ShortStr<50> join3(std::string_view a, std::string_view b, std::string_view c)
{
    Text t(ShortStr<50>(a).view());
    t += ShortStr<50>(b).view();
    t += ShortStr<50>(c).view();
    return ShortStr<50>(t.view());
}

Text replaced_all(std::string_view text, std::string_view old_text, std::string_view new_text)
{
    ShortStr<65> o(old_text), n(new_text);
    Text t(text);
    if (o.empty()) return t;
    // The limit ends the loop when the new text contains the old one: "x" replaced by "xx" finds a
    // match every time and stops at eleven x's.
    for (int i = 0; i < 10; ++i) {
        auto at = t.view().find(o.view());
        if (at == std::string_view::npos) break;
        // Built in a separate text, since both remaining pieces are still read from t.
        Text r(t.view().substr(0, at));
        r += n.view();
        r += t.view().substr(at + o.size());
        t = r;
    }
    return t;
}

bool env_switch_on(std::string_view var_name)
{
    ShortStr<20> name(var_name);
    auto value = pc::get_env(name.view());
    if (!value) return false;
    ShortStr<20> v(*value);
    upper_case(v);
    return v.view() == "ON";
}

ShortStr<2> day_text() { return two_digits(pc::get_date().day); }
ShortStr<2> month_text() { return two_digits(pc::get_date().month); }
ShortStr<2> year_text() { return two_digits(static_cast<long>(pc::get_date().year) - 1900); }

ShortStr<8> date_text()
{
    Text t(month_text().view());
    t += '-';
    t += day_text().view();
    t += '-';
    t += year_text().view();
    return ShortStr<8>(t.view());
}

ShortStr<8> time_text()
{
    // One reading supplies both fields, so the hour and the minute belong to the same moment.
    auto now = pc::get_time();
    Text t(two_digits(now.hour).view());
    t += ':';
    t += two_digits(now.minute).view();
    return ShortStr<8>(t.view());
}

std::int32_t seconds_of_day()
{
    auto t = pc::get_time();
    return t.hour * 3600L + t.minute * 60L + t.second;
}

std::uint16_t minutes_of_day()
{
    auto t = pc::get_time();
    return static_cast<std::uint16_t>(t.hour * 60 + t.minute);
}

std::int32_t millis_of_day()
{
    auto t = pc::get_time();
    // The clock counts hundredths, so results move in steps of 10; the day's highest, 86,399,990,
    // fits in 32 bits.
    return t.hour * 3600000L + t.minute * 60000L + t.second * 1000L + t.hundredths * 10L;
}

void delay_ms(std::int32_t ms)
{
    const std::int64_t start = millis_of_day();
    // Summed in 64 bits, so a large ms cannot overflow. The end must be passed, not just reached:
    // even with ms 0 the loop runs until the clock reading changes.
    const std::int64_t end = start + ms;
    std::int64_t now;
    do {
        give_up_slice();
        now = millis_of_day();
    } while (!(now > end || now < start));
}

namespace {

void delay_until(std::int32_t ms, bool (*stop)())
{
    const std::int64_t start = millis_of_day();
    const std::int64_t end = start + ms;
    std::int64_t now;
    do {
        // Asked before each slice is given up, so a signal already present returns without any
        // wait.
        if (stop()) return;
        give_up_slice();
        now = millis_of_day();
    } while (!(now > end || now < start));
}

}  // namespace

void delay_ms_unless_stopped(std::int32_t ms) { delay_until(ms, pc::hangup_signalled); }
void delay_ms_unless_terminated(std::int32_t ms) { delay_until(ms, pc::finish_now); }

namespace {

bool multitasker_answers()
{
    // Only kind 3 triggers the queries. A result of 2 is stored too, so a machine without a
    // multitasker is not asked again on every pass of a wait loop.
    if (multitasker_kind == 3) {
        if (pc::topview_version() != 0) {
            multitasker_kind = 0;
        } else {
            std::uint8_t al = pc::dos_e4_query();
            multitasker_kind = (al == 1 || al == 2) ? 1 : 2;
        }
    }
    return multitasker_kind == 0 || multitasker_kind == 1;
}

}  // namespace

void give_up_slice()
{
    // Both multitaskers are reached through the one platform wait.
    if (multitasker_answers()) pc::release_time_slice();
}

void give_up_slice_until_next_second()
{
    // Past the boundary by a millisecond, so the next second is there on waking.
    give_up_slice_for(pc::ms_to_next_second() + 1);
}

void give_up_slice_for(std::int32_t ms)
{
    // A deadline already reached can give 0 or less; at least 1 ms is requested then.
    if (multitasker_answers()) pc::release_time_slice(std::max<std::int32_t>(ms, 1));
}

}  // namespace support
