// Display files, prompts and paging: the best variant of a named file shown
// with host macros expanded, the More prompt, and the kit's questions.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/short_str.h"

namespace io {

// The caller's last answer, upper-cased, consumed word by word.
extern Text answer_line;
// The word last taken from `answer_line` (at most 128 characters).
extern Text answer_word;
// File names flagged at the More prompt, separated by single spaces.
extern Text flagged_files;
// Offers (F)lag in the More prompt's hint.
extern bool offer_flag;
// Extension of the caller's language, tried on display files (PCBOARD.SYS).
extern ShortStr<4> language_ext;
void set_language_ext(std::string_view ext);
// Prompts as a visit starts: no answer, no (F)lag offered at the More prompt.
void prompts_at_start();
// The answer is used up (the sysop's input-file name).
void clear_answer_line();

// The answers and names as at start (part of reset_io).
void reset_display_files();

inline constexpr std::uint8_t style_expanded = 1;
inline constexpr std::uint8_t style_verbatim = 2;

// Whether a variant of the name exists (as show_text_file chooses it).
bool display_file_exists(std::string_view name);
// The same for a caller with graphics on: what the game's screens are shown
// with, whatever the caller came in with.
bool display_file_exists_with_graphics(std::string_view name);
// `show_text_file` in the expanded style.
void display_file(std::string_view name);
// Tries name+"G"+language, name+"G" (graphics only), name+language, name.
void show_text_file(std::string_view name, std::uint8_t style);
// True when the current output must stop; asks "More:" past a page.
bool check_more();
void show_prompt(std::string_view prompt, std::string_view hint);
// Reads `answer_line`; erases the prompt line (n > 0) or starts a new line.
void read_answer(int n);
void prompt_answer(std::string_view prompt, std::string_view hint);
// Asks again while the answer was cancelled by Ctrl-K.
void ask(std::string_view prompt, std::string_view hint);
void ask_or_none(std::string_view prompt, std::string_view hint);
void press_enter();
void take_word();
// Splits off the first word (separators: blanks, control characters, ";", ",").
ShortStr<128> next_word(Text& text);
void flag_files();

// "YYMMDD" -> "MM-DD-YY".
ShortStr<8> yymmdd_to_mmddyy(std::string_view yymmdd);
ShortStr<8> today_yymmdd();
// An 8-byte host real number of bytes, in kilobytes.
ShortStr<8> kbytes_text(const std::uint8_t* stored);
// 1-based position of c in text, 0 when absent.
std::uint16_t char_pos(char c, std::string_view text);

}  // namespace io
