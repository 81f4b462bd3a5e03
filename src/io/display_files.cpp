#include "io/display_files.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/hooks.h"
#include "io/input.h"
#include "io/output.h"
#include "screen/local_screen.h"
#include "support/dos_file.h"
#include "support/run_flags.h"
#include "support/utils.h"

namespace io {

Text answer_line;
Text answer_word;
Text flagged_files;
bool offer_flag = true;
ShortStr<4> language_ext;

void set_language_ext(std::string_view ext) { language_ext = ext; }

void prompts_at_start()
{
    answer_line.clear();
    answer_word.clear();
    offer_flag = false;
}

void clear_answer_line() { answer_line.clear(); }

void reset_display_files()
{
    answer_line.clear();
    answer_word.clear();
    flagged_files.clear();
    offer_flag = true;
    language_ext.clear();
}

namespace {

void upper(Text& t)
{
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i] >= 'a' && t[i] <= 'z') t[i] = static_cast<char>(t[i] - 32);
}

constexpr int display_block = 16384;

// LF, CR and Ctrl-Z: the bytes the display loop acts on.
constexpr std::array<bool, 256> make_line_end()
{
    std::array<bool, 256> t{};
    t[10] = t[13] = t[26] = true;
    return t;
}
constexpr std::array<bool, 256> line_end = make_line_end();

// The first line end in [p, end), or end. Bytes up to 26 are rare in a
// display file (ESC is 27): they are found 32 at a time, and only those
// are looked at one by one.
const std::uint8_t* first_line_end(const std::uint8_t* p, const std::uint8_t* end)
{
#if defined(__SSE2__)
    if (end - p >= 16) {
        const __m128i top = _mm_set1_epi8(26);
        auto low = [&](const std::uint8_t* at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
        };
        auto first_in = [](const std::uint8_t* at, unsigned bits) -> const std::uint8_t* {
            for (; bits != 0; bits &= bits - 1)
                if (const std::uint8_t* q = at + __builtin_ctz(bits); line_end[*q]) return q;
            return nullptr;
        };
        for (; end - p >= 32; p += 32)
            if (unsigned bits = low(p) | low(p + 16) << 16)
                if (const std::uint8_t* q = first_in(p, bits)) return q;
        if (end - p >= 16) {
            if (const std::uint8_t* q = first_in(p, low(p))) return q;
            p += 16;
        }
        if (p == end) return end;
        // The last 16 bytes again, without the ones already looked at.
        const std::uint8_t* last = end - 16;
        const std::uint8_t* q = first_in(p, low(last) >> (p - last));
        return q ? q : end;
    }
#endif
    for (; p != end; ++p)
        if (line_end[*p]) return p;
    return end;
}

// Sends one piece of a display-file line: macros expanded, and a screen
// clear gives the file the whole local screen and starts a new page.
void flush_line(Text& line)
{
    expand_macros(line);
    if (line.size() > 3 && line[0] == '\x1b' && line[1] == '[' && (line[3] == 'J' || line[2] == 'u')) {
        screen::set_window_full();
        screen::status_shown = false;
        line_count = 0;
    }
    disp_unshared(line);
    line.clear();
}

}  // namespace

void display_file(std::string_view name) { show_text_file(name, style_expanded); }

namespace {

// The variant of a display name that exists, tried in the order below.
bool choose_variant(std::string_view name, ShortStr<50>& chosen, bool graphics = graphics_mode)
{
    ShortStr<50> base(name);
    bool found = false;
    auto try_name = [&](std::string_view a, std::string_view b) {
        if (found) return;
        ShortStr<50> candidate(base);
        candidate += a;
        candidate += b;
        if (support::file_exists(candidate)) {
            chosen = candidate;
            found = true;
        }
    };
    // Without a language the two names of each pair are one: looked up once
    // (a missing name costs a directory scan).
    const bool language = !language_ext.empty();
    if (graphics) {
        if (language) try_name("G", language_ext);
        try_name("G", "");
    }
    if (language) try_name(language_ext, "");
    try_name("", "");
    return found;
}

}  // namespace

bool display_file_exists(std::string_view name)
{
    ShortStr<50> chosen;
    return choose_variant(name, chosen);
}

bool display_file_exists_with_graphics(std::string_view name)
{
    ShortStr<50> chosen;
    return choose_variant(name, chosen, true);
}

void show_text_file(std::string_view name, std::uint8_t style)
{
    if (check_more()) return;

    ShortStr<50> chosen;
    if (!choose_variant(name, chosen)) return;

    int handle = support::file_open(chosen, support::mode_read);
    if (handle < 0) return;

    disp_reset_color();
    Text line;
    // Large blocks: a long file costs few reads. Nested displays (a sysop
    // key in the middle of one) each have their own.
    std::uint8_t buffer[display_block];
    int position = 1;
    int filled = 0;
    do {
        last_color.clear();
        if (position > filled) {
            // At the end of the file (or after a failed read) nothing comes
            // in and the Ctrl-Z placed here ends the display.
            buffer[0] = 26;
            int n = support::block_read(handle, buffer, sizeof buffer);
            filled = n > 0 ? n : 0;
            position = 1;
        }
        std::uint8_t c = buffer[position - 1];
        if (!line_end[c]) {
            // The ordinary characters up to the next line end, or as many as
            // fill the line to 128, in one step.
            const std::uint8_t* from = buffer + position - 1;
            const std::uint8_t* limit =
                from +
                std::min<std::size_t>(static_cast<std::size_t>(filled - position + 1), 128 - line.size());
            const std::uint8_t* q = first_line_end(from + 1, limit);
            line += std::string_view(reinterpret_cast<const char*>(from), static_cast<std::size_t>(q - from));
            position += static_cast<int>(q - from);
            if (line.size() >= 128) flush_line(line);
            continue;
        }
        ++position;
        if (c == 10) continue;
        if (c == 13) {
            if (style == style_verbatim) {
                if (!line.empty() && line[0] == ';') line[0] = ' ';
                disp_unshared(line);
                newline();
                line.clear();
            } else {
                flush_line(line);
                newline();
            }
            if (check_more()) filled = 0;
            // The LF after it, when in this block, needs no turn of its own.
            else if (position <= filled && buffer[position - 1] == 10) ++position;
        } else {  // 26: Ctrl-Z
            flush_line(line);
            filled = 0;
        }
    } while (filled != 0);

    flush_line(line);
    support::file_close(handle);
    idle_redraw();
}

bool check_more()
{
    time_check();
    if (visit_ending || line_count >= 2000) return true;
    if (run::no_paging) return false;

    bool stop = false;
    int page = page_length();
    if (page > 10 && line_count > page) {
        // Only the prompt changes the answer being worked on.
        Text saved_line = answer_line;
        ShortStr<128> saved_word = answer_word;
        for (;;) {
            hotkey_set = "N";
            show_time_left();
            prompt_answer("More:", offer_flag ? "(Enter) or (Y)es, (N)o, (F)lag, (NS)non-stop? "
                                              : "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
            line_count = 1;
            take_word();
            if ((!answer_word.empty() && answer_word[0] == 'N') || visit_ending) {
                if (answer_word.size() > 1 && answer_word[1] == 'S') {
                    line_count = -30000;
                    stop = false;
                } else {
                    stop = true;
                    line_count = 2000;
                }
                break;
            }
            if (answer_word.empty() || answer_word[0] == 'Y') {
                stop = false;
                break;
            }
            if (answer_word[0] == 'F') flag_files();
        }
        answer_line = saved_line;
        answer_word = saved_word;
    }
    return stop;
}

void show_prompt(std::string_view prompt, std::string_view hint)
{
    disp_yellow(ShortStr<80>(prompt));
    space();
    disp_green(ShortStr<80>(hint));
}

void read_answer(int n)
{
    answer_line.clear();
    input_line(answer_line, 255);
    upper(answer_line);
    if (n > 0) erase_line(static_cast<std::uint8_t>(answer_line.size() + n));
    else newline();

    auto v = answer_line.view();
    auto p = v.find(" NS");
    if (p == std::string_view::npos) p = v.find(";NS");
    // Only as the end of the answer does it ask for non-stop output.
    if (p != std::string_view::npos && p + 3 == v.size()) {
        answer_line.resize(p);
        line_count = -30000;
    }
}

void prompt_answer(std::string_view prompt, std::string_view hint)
{
    // Prompts and answers stay off the printer's paper, and answers out of
    // the debug file (an answer may be private); the debug file keeps the
    // prompt, or a visit's record would lack what the caller was asked. A
    // switch the sysop changes meanwhile stands.
    EchoesHeld held;
    ShortStr<80> p(prompt), h(hint);
    show_prompt(p, h);
    held.hold_debug();
    read_answer(static_cast<int>(p.size() + h.size() + 12));
    line_count = 1;
}

void ask(std::string_view prompt, std::string_view hint)
{
    do {
        show_prompt(prompt, hint);
        read_answer(0);
    } while (line_count >= 2000 && !visit_ending);
}

void ask_or_none(std::string_view prompt, std::string_view hint)
{
    reset_hotkey_set();
    ShortStr<80> h(hint);
    h += "(Enter)=none? ";
    ask(prompt, h);
}

void press_enter()
{
    newline();
    prompt_answer("Press (Enter) to continue:", "");
    answer_line.clear();
    answer_word.clear();
}

void take_word()
{
    answer_word.clear();
    answer_word = next_word(answer_line);
}

ShortStr<128> next_word(Text& text)
{
    std::string_view v = text.view();
    std::size_t start = 0;
    while (start < v.size() && static_cast<std::uint8_t>(v[start]) <= 32) ++start;
    v.remove_prefix(start);
    std::size_t i = 0;
    while (i < v.size() && static_cast<std::uint8_t>(v[i]) > 32 && v[i] != ';' && v[i] != ',') ++i;
    ShortStr<128> word(v.substr(0, i));
    // The word and the one separator after it go.
    text = v.substr(i < v.size() ? i + 1 : i);
    return word;
}

void flag_files()
{
    if (answer_line.empty()) {
        if (!flagged_files.empty()) displn("Flagged files: " + flagged_files);
        ask_or_none("Filename(s) to flag:", "(U)nflag, ");
    }
    if (answer_line.empty()) return;
    if (answer_line == "U") {
        flagged_files.clear();
    } else {
        if (!flagged_files.empty()) flagged_files += ' ';
        flagged_files += answer_line;
    }
    answer_line.clear();
}

ShortStr<8> yymmdd_to_mmddyy(std::string_view d)
{
    ShortStr<8> out("  -  -  ");
    auto at = [&](std::size_t i) { return i < d.size() ? d[i] : ' '; };
    out[0] = at(2);
    out[1] = at(3);
    out[3] = at(4);
    out[4] = at(5);
    out[6] = at(0);
    out[7] = at(1);
    return out;
}

ShortStr<8> today_yymmdd()
{
    ShortStr<8> s(support::year_text());
    s += support::month_text();
    s += support::day_text();
    return s;
}

ShortStr<8> kbytes_text(const std::uint8_t* stored)
{
    return ShortStr<8>(std::to_string(support::host_real_to_long(stored) / 1024));
}

std::uint16_t char_pos(char c, std::string_view text)
{
    auto p = text.find(c);
    return p == std::string_view::npos ? 0 : static_cast<std::uint16_t>(p + 1);
}

}  // namespace io
