#include "host/pcboard_dat.h"

#include <algorithm>

#include "screen/local_screen.h"
#include "support/run_flags.h"
#include "host/fatal.h"
#include "host/pcboard_sys.h"
#include "io/output.h"
#include "support/dos_file.h"
#include "support/memory.h"
#include "support/utils.h"

namespace host {

PcbConfig pcb_config;

void ConfigText::set(std::string_view s) { support::savestr(saved_, s); }

void ConfigText::release() { support::free_text(saved_); }

void ConfigText::append(std::string_view s)
{
    if (saved_.is_nil()) support::savestr(saved_, {});
    support::append_text(saved_, s);
}

namespace {

// Lines up to 255 characters; the file layer splits anything longer.
constexpr std::uint16_t line_max = 256;
constexpr std::uint16_t dat_buffer_size = 8704;

support::TextFile dat_file;
Text last_dropped;
// Texts read in their place but not used by this door; kept so the heap
// holds what the host's configuration really takes.
std::array<ConfigText, 20> unused_texts;

Text raw_line() { return support::read_text_line(dat_file, line_max); }

// A line whose first character is '#' does not count; the next one is taken.
Text line_passing_comments()
{
    Text t = raw_line();
    while (!t.empty() && t[0] == '#') t = raw_line();
    return t;
}

Text cut(Text t, std::size_t n)
{
    if (t.size() > n) t.resize(n);
    return t;
}

void read_text_into(ConfigText& v) { v.set(text_line().view()); }

}  // namespace

bool yes_no_value(std::string_view line)
{
    return !line.empty() && (line[0] == '-' || line[0] == 'Y');
}

std::int16_t number_value(std::string_view line)
{
    line = line.substr(0, 9);
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    bool neg = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) neg = line[i++] == '-';
    if (i == line.size()) return 0;
    long v = 0;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    if (neg) v = -v;
    if (v < -32768 || v > 32767) return 0;
    return static_cast<std::int16_t>(v);
}

void reset_pcboard_dat()
{
    pcb_config = PcbConfig{};
    for (ConfigText& t : unused_texts) t.release();
}

Text text_line() { return cut(raw_line(), 254); }
bool yes_no_line() { return yes_no_value(raw_line().view()); }
std::int16_t number_line() { return number_value(raw_line().view()); }

void skip_lines(int n)
{
    for (int i = 0; i < n; ++i) last_dropped = line_passing_comments();
}

DatFacts load_pcboard_dat()
{
    PcbConfig& c = pcb_config;
    support::last_file_name = support::join_path(run::system_dir.view(), "PCBOARD.DAT");
    support::assign_text(dat_file, support::last_file_name.view());
    if (dat_file.reset() != 0) cant_open();
    support::DosBlock block;
    support::dos_getmem(block, dat_buffer_size);
    dat_file.set_buffer(block.data(), dat_buffer_size);

    std::size_t u = 0;
    auto unused_text = [&] { read_text_into(unused_texts[u++ % unused_texts.size()]); };
    auto unused_yes_no = [] { yes_no_line(); };
    auto unused_number = [] { number_line(); };

    // 1: version; the door was tested with 14.x.
    Text version = line_passing_comments();
    if (version.size() < 22 || version[20] != '1' || version[21] != '4')
        screen::window_console.write("Warning: DOOR not tested with this version of PCBoard!\r\n");

    read_text_into(c.sysop_name);         // 2
    skip_lines(1);                        // 3
    unused_yes_no();                      // 4
    c.local_graphics = yes_no_line();     // 5
    skip_lines(19);                       // 6..24
    unused_text();                        // 25
    unused_text();                        // 26
    skip_lines(1);                        // 27
    unused_text();                        // 28
    read_text_into(c.users_path);         // 29
    read_text_into(c.caller_log_path);    // 30
    for (int i = 31; i <= 38; ++i) unused_text();
    skip_lines(2);                        // 39, 40
    read_text_into(c.node_status_path);   // 41
    unused_text();                        // 42
    skip_lines(3);                        // 43..45
    unused_text();                        // 46
    read_text_into(c.farewell_file);      // 47
    skip_lines(5);                        // 48..52
    // 52: COM1, COM2, or NONE; only the fourth character counts.
    if (last_dropped.size() < 4 || last_dropped[3] == 'E')
        c.com_port = -1;
    else
        c.com_port = static_cast<std::int16_t>(last_dropped[3] - '1');

    unused_number();                      // 53
    unused_yes_no();                      // 54
    unused_text();                        // 55
    read_text_into(c.offhook_command);    // 56
    c.ignore_cts = yes_no_line();         // 57
    unused_yes_no();                      // 58
    skip_lines(2);                        // 59, 60
    c.offhook_on_logoff = yes_no_line();  // 61
    skip_lines(9);                        // 62..70
    c.allow_all_chars = yes_no_line();    // 71
    unused_yes_no();                      // 72
    skip_lines(4);                        // 73..76
    unused_yes_no();                      // 77
    c.mark_sysop_exit = yes_no_line();    // 78
    skip_lines(2);                        // 79, 80
    c.use_expiry = yes_no_line();         // 81
    unused_yes_no();                      // 82
    skip_lines(1);                        // 83
    unused_yes_no();                      // 84
    skip_lines(1);                        // 85
    unused_yes_no();                      // 86
    unused_yes_no();                      // 87
    skip_lines(1);                        // 88
    c.kbd_limit = number_line();          // 89
    c.multi_node = yes_no_line();         // 90
    read_text_into(c.node_id);            // 91
    unused_number();                      // 92
    skip_lines(1);                        // 93
    unused_text();                        // 94
    skip_lines(1);                        // 95
    c.archive_ext = cut(raw_line(), 4);   // 96
    for (auto& m : c.fkey_macros) read_text_into(m);  // 97..106
    cut(raw_line(), 40);                  // 107
    skip_lines(1);                        // 108
    unused_number();                      // 109
    Text color2 = text_line();            // 110
    Text color1 = text_line();            // 111
    DatFacts facts;
    facts.default_color = color1 + ";" + color2;
    c.event_active = yes_no_line();       // 112
    c.event_time = cut(line_passing_comments(), 7);  // 113
    c.event_margin = number_line();       // 114
    unused_yes_no();                      // 115
    c.event_no_cut = yes_no_line();       // 116
    skip_lines(1);                        // 117
    unused_yes_no();                      // 118
    read_text_into(c.printer_port);       // 119
    unused_number();                      // 120
    skip_lines(28);                       // 121..148
    unused_number();                      // 149
    skip_lines(1);                        // 150

    dat_file.close();
    support::dos_freemem(block);

    // No caller-log name means no log, on a multi-node host too (not a file
    // named after the node).
    const std::string_view log = c.caller_log_path.view();
    // What the file layer would trim away (blanks, the end-of-file mark) names nothing.
    const bool log_named =
        std::any_of(log.begin(), log.end(), [](char ch) { return static_cast<unsigned char>(ch) > ' '; });
    if (c.multi_node && log_named) c.caller_log_path.append(ShortStr<128>(c.node_id.view()).view());
    facts.strip_high_bit = pcb_sys.graphics == '7';
    return facts;
}

}  // namespace host
