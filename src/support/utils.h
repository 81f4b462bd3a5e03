// Small shared routines: numbers and text, the date and time texts, clock
// readings, delays that give the processor away while they wait.
// Every result has a fixed capacity; longer results are cut to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/short_str.h"

namespace support {

// ---- numbers and text ------------------------------------------------------

// Decimal value of the text's digits in order, all else skipped (text cut to
// 128); 0 without digits or above 2,147,483,647.
std::int32_t digits_value(std::string_view text);
// Low 16 bits of digits_value.
std::int16_t text_to_number(std::string_view text);
std::uint16_t text_to_word(std::string_view text);

ShortStr<8> int_text(std::int16_t n);
// Longer than 8 characters: the first 8 are kept.
ShortStr<8> long_text(std::int32_t n);
// Exactly four upper-case hexadecimal digits.
ShortStr<8> hex4_text(std::uint16_t n);
// Tens digit ((n div 10) mod 10) and units digit: 5 -> "05", 123 -> "23".
ShortStr<2> two_digits(long n);

// An 8-byte Microsoft Binary Format double, as the host keeps byte counts,
// truncated toward zero.
std::int32_t host_real_to_long(const std::uint8_t* value8);

inline bool bit_test(std::uint8_t byte, std::uint8_t mask) { return (byte & mask) != 0; }
inline void set_bits(std::uint8_t& byte, std::uint8_t mask, bool on)
{
    if (on) byte |= mask;
    else byte &= static_cast<std::uint8_t>(~mask);
}

// In place: a..z to A..Z, every other byte left alone.
template <std::size_t N>
void upper_case(ShortStr<N>& t)
{
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] >= 'a' && t[i] <= 'z') t[i] = static_cast<char>(t[i] - 32);
}
// Removes trailing / leading characters with codes 0 to 32.
template <std::size_t N>
void trim_right(ShortStr<N>& t)
{
    while (!t.empty() && static_cast<unsigned char>(t.back()) <= 32) t.pop_back();
}
template <std::size_t N>
void trim_left(ShortStr<N>& t)
{
    std::size_t i = 0;
    while (i < t.size() && static_cast<unsigned char>(t[i]) <= 32) ++i;
    if (i) t = t.view().substr(i);
}

// The text (cut to 80) followed by blanks, cut to exactly the width; a width
// above 80 counts as 80, one of 0 or less gives the empty text.
ShortStr<80> pad_text(std::string_view text, int width);
// Directory, a backslash unless it already ends with one, then the name
// (each cut to 50, the result to 50).
ShortStr<50> join_path(std::string_view dir, std::string_view name);
ShortStr<50> join3(std::string_view a, std::string_view b, std::string_view c);

// Replaces the first occurrence of old by new, searching again from the
// start each time, at most ten times (old and new cut to 65, result to 255,
// then to the variable's capacity). An empty old text replaces nothing.
Text replaced_all(std::string_view text, std::string_view old_text, std::string_view new_text);
template <std::size_t N>
void replace_all(ShortStr<N>& text, std::string_view old_text, std::string_view new_text)
{
    text = replaced_all(text.view(), old_text, new_text);
}

// True when the environment variable's value, cut to 20 and upper-cased, is
// exactly "ON".
bool env_switch_on(std::string_view var_name);

// ---- date and time, from the DOS clock --------------------------------------

ShortStr<2> day_text();
ShortStr<2> month_text();
// Year minus 1900, two digits: 2024 -> "24".
ShortStr<2> year_text();
// MM-DD-YY
ShortStr<8> date_text();
// HH:MM
ShortStr<8> time_text();

std::int32_t seconds_of_day();
std::uint16_t minutes_of_day();
std::int32_t millis_of_day();

// Waits until the clock reads past start + ms, or at once when it passes
// midnight; gives up at least one time slice.
void delay_ms(std::int32_t ms);
// The same, but a hang-up or termination signal (the board taking the node
// back) ends the wait at once: a pause for the sysop must never hold the
// node past the board's kill window.
void delay_ms_unless_stopped(std::int32_t ms);
// Ends early only on a termination signal (waits that serve a modem after a
// hang-up still run; the board's "finish now" ends them).
void delay_ms_unless_terminated(std::int32_t ms);

// Multitasker found by the first give_up_slice: 3 not yet detected,
// 0 TopView-compatible, 1 answered DOS function E4h, 2 none.
extern std::uint8_t multitasker_kind;
// Hands the rest of the time slice away while the door waits.
void give_up_slice();
// The same, but the wait may last until the time of day reaches its next
// whole second (a key wait with nothing due before then), unless input
// comes first.
void give_up_slice_until_next_second();
// The same, for at most `ms` milliseconds (a wait with its own deadline).
void give_up_slice_for(std::int32_t ms);

}  // namespace support
