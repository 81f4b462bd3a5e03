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

bool yes_no_value(std::string_view line) { return !line.empty() && (line[0] == '-' || line[0] == 'Y'); }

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

namespace {

// How a line of PCBOARD.DAT is read. Only `skip` and the two marked "passing
// comments" let a '#' line stand in front of theirs without counting it; the
// typed readers take the next line as it is.
enum class Kind : std::uint8_t {
    version,      // passing comments; the door was tested with 14.x
    skip,         // passing comments; kept as the line last dropped
    com_port,     // passing comments: COM1, COM2 or NONE, only the fourth character counts
    text,         // into a configuration text (first 254 characters)
    unused_text,  // read as a text all the same: the heap holds what the host's configuration takes
    unused,       // a yes/no, number or short text this door does not use
    yes_no,
    number,
    line_yes_no,  // into what io keeps of the configuration
    line_number,
    archive_ext,   // first 4 characters
    fkey_macro,    // Shift-F1..F10, one line each
    color_second,  // the host's default colour: line 111, ";", line 110
    color_first,
    event_time,  // passing comments; first 7 characters
};

struct DatRow {
    int first, last;  // line numbers, from 1
    Kind kind;
    ConfigText PcbConfig::*text = nullptr;
    bool PcbConfig::*flag = nullptr;
    std::int16_t PcbConfig::*number = nullptr;
    bool io::HostConfig::*line_flag = nullptr;
    std::int16_t io::HostConfig::*line_number = nullptr;
};

constexpr DatRow rows(int first, int last, Kind k) { return DatRow{first, last, k}; }
constexpr DatRow row(int line, Kind k) { return DatRow{line, line, k}; }
constexpr DatRow text(int line, ConfigText PcbConfig::*f) { return DatRow{line, line, Kind::text, f}; }
constexpr DatRow yes_no(int line, bool PcbConfig::*f) { return DatRow{line, line, Kind::yes_no, nullptr, f}; }
constexpr DatRow number(int line, std::int16_t PcbConfig::*f)
{
    return DatRow{line, line, Kind::number, nullptr, nullptr, f};
}

constexpr DatRow line_yes_no(int line, bool io::HostConfig::*f)
{
    return DatRow{line, line, Kind::line_yes_no, nullptr, nullptr, nullptr, f};
}
constexpr DatRow line_number(int line, std::int16_t io::HostConfig::*f)
{
    return DatRow{line, line, Kind::line_number, nullptr, nullptr, nullptr, nullptr, f};
}

constexpr DatRow dat_rows[] = {
    row(1, Kind::version),
    text(2, &PcbConfig::sysop_name),
    row(3, Kind::skip),
    row(4, Kind::unused),
    yes_no(5, &PcbConfig::local_graphics),
    rows(6, 24, Kind::skip),
    rows(25, 26, Kind::unused_text),
    row(27, Kind::skip),
    row(28, Kind::unused_text),
    text(29, &PcbConfig::users_path),
    text(30, &PcbConfig::caller_log_path),
    rows(31, 38, Kind::unused_text),
    rows(39, 40, Kind::skip),
    text(41, &PcbConfig::node_status_path),
    row(42, Kind::unused_text),
    rows(43, 45, Kind::skip),
    row(46, Kind::unused_text),
    text(47, &PcbConfig::farewell_file),
    rows(48, 51, Kind::skip),
    row(52, Kind::com_port),
    row(53, Kind::unused),
    row(54, Kind::unused),
    row(55, Kind::unused_text),
    text(56, &PcbConfig::offhook_command),
    line_yes_no(57, &io::HostConfig::ignore_cts),
    row(58, Kind::unused),
    rows(59, 60, Kind::skip),
    yes_no(61, &PcbConfig::offhook_on_logoff),
    rows(62, 70, Kind::skip),
    line_yes_no(71, &io::HostConfig::allow_all_chars),
    row(72, Kind::unused),
    rows(73, 76, Kind::skip),
    row(77, Kind::unused),
    yes_no(78, &PcbConfig::mark_sysop_exit),
    rows(79, 80, Kind::skip),
    yes_no(81, &PcbConfig::use_expiry),
    row(82, Kind::unused),
    row(83, Kind::skip),
    row(84, Kind::unused),
    row(85, Kind::skip),
    rows(86, 87, Kind::unused),
    row(88, Kind::skip),
    line_number(89, &io::HostConfig::kbd_limit),
    yes_no(90, &PcbConfig::multi_node),
    text(91, &PcbConfig::node_id),
    row(92, Kind::unused),
    row(93, Kind::skip),
    row(94, Kind::unused_text),
    row(95, Kind::skip),
    row(96, Kind::archive_ext),
    rows(97, 106, Kind::fkey_macro),
    row(107, Kind::unused),
    row(108, Kind::skip),
    row(109, Kind::unused),
    row(110, Kind::color_second),
    row(111, Kind::color_first),
    yes_no(112, &PcbConfig::event_active),
    row(113, Kind::event_time),
    number(114, &PcbConfig::event_margin),
    row(115, Kind::unused),
    yes_no(116, &PcbConfig::event_no_cut),
    row(117, Kind::skip),
    row(118, Kind::unused),
    text(119, &PcbConfig::printer_port),
    row(120, Kind::unused),
    rows(121, 148, Kind::skip),
    row(149, Kind::unused),
    row(150, Kind::skip),
};

// Every line from 1 to 150 has exactly one row, in order.
constexpr bool rows_follow_on()
{
    int next = 1;
    for (const DatRow& r : dat_rows) {
        if (r.first != next || r.last < r.first) return false;
        next = r.last + 1;
    }
    return next == 151;
}
static_assert(rows_follow_on());

}  // namespace

DatFacts load_pcboard_dat()
{
    PcbConfig& c = pcb_config;
    support::last_file_name = support::join_path(run::system_dir.view(), "PCBOARD.DAT");
    support::assign_text(dat_file, support::last_file_name.view());
    dat_file.file_only = true;
    if (dat_file.reset() != 0) cant_open();
    support::DosBlock block;
    support::dos_getmem(block, dat_buffer_size);
    dat_file.set_buffer(block.data(), dat_buffer_size);

    DatFacts facts;
    std::size_t u = 0;
    Text color_first, color_second;
    for (const DatRow& r : dat_rows) {
        for (int line = r.first; line <= r.last; ++line) {
            switch (r.kind) {
            case Kind::version: {
                Text version = line_passing_comments();
                if (version.size() < 22 || version[20] != '1' || version[21] != '4')
                    screen::window_console.write(
                        "Warning: DOOR not tested with this version of PCBoard!\r\n");
                break;
            }
            case Kind::skip: skip_lines(1); break;
            case Kind::com_port:
                skip_lines(1);
                if (last_dropped.size() < 4 || last_dropped[3] == 'E') facts.line.com_port = -1;
                else facts.line.com_port = static_cast<std::int16_t>(last_dropped[3] - '1');
                break;
            case Kind::text: read_text_into(c.*r.text); break;
            case Kind::unused_text: read_text_into(unused_texts[u++ % unused_texts.size()]); break;
            case Kind::unused: raw_line(); break;
            case Kind::yes_no: c.*r.flag = yes_no_line(); break;
            case Kind::number: c.*r.number = number_line(); break;
            case Kind::line_yes_no: facts.line.*r.line_flag = yes_no_line(); break;
            case Kind::line_number: facts.line.*r.line_number = number_line(); break;
            case Kind::archive_ext: c.archive_ext = cut(raw_line(), 4); break;
            case Kind::fkey_macro:
                read_text_into(c.fkey_macros[static_cast<std::size_t>(line - r.first)]);
                break;
            case Kind::color_second: color_second = text_line(); break;
            case Kind::color_first: color_first = text_line(); break;
            case Kind::event_time: c.event_time = cut(line_passing_comments(), 7); break;
            }
        }
    }

    dat_file.close();
    support::dos_freemem(block);

    // No caller-log name means no log, on a multi-node host too (not a file
    // named after the node).
    const std::string_view log = c.caller_log_path.view();
    // What the file layer would trim away (blanks, the end-of-file mark) names nothing.
    const bool log_named =
        std::any_of(log.begin(), log.end(), [](char ch) { return static_cast<unsigned char>(ch) > ' '; });
    if (c.multi_node && log_named) c.caller_log_path.append(ShortStr<128>(c.node_id.view()).view());
    facts.default_color = color_first + ";" + color_second;
    facts.strip_high_bit = pcb_sys.graphics == '7';
    return facts;
}

}  // namespace host
