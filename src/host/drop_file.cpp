/*
 * Starts the door from a board's DOOR32.SYS, DOOR.SYS or DORINFO file by filling the
 * PCBoard-shaped globals (pcb_sys, pcb_config, user_rec) with what that file says. The finding
 * functions settle the path and the kind, load_drop_file reads the file whole, and parse_drop_file
 * splits it into lines for one parser per format, each giving a DropCall. Parsers report trouble
 * through an error string and return early; ending the program is left to load_drop_file and
 * read_whole. For a caller who is not local, the last step names where the port's bytes go.
 */
#include "host/drop_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/run_flags.h"
#include "host/caller_log.h"
#include "host/fatal.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/user_record.h"
#include "io/display_files.h"
#include "io/output.h"
#include "pc/dos.h"
#include "pc/transport.h"
#include "support/utils.h"

namespace host {

namespace {

// A drop file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t max_drop_size = 65536;

// Changes a to z only, whatever the locale, so bytes above 127 in a name pass through as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string upper_text(std::string_view s)
{
    std::string r(s);
    for (char& c : r) c = upper(c);
    return r;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Lines end in CR LF or a bare LF; a Ctrl-Z ends the file. Every value is
// taken without the blanks around it.
std::vector<std::string> split_lines(std::string_view text)
{
    if (auto z = text.find('\x1a'); z != std::string_view::npos) text = text.substr(0, z);
    // Some Linux editors and boards start a text file with a UTF-8 mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> lines;
    // Values are found by line number, so empty lines in the middle are kept. A final newline adds
    // no line of its own: "a\nb\n" gives two.
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        // A name is printed on the sysop's screen and in logs: no controls.
        std::string v(trim(l));
        for (char& c : v)
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        lines.push_back(v);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// The leading digits of a value ("38400 BAUD,N,8,1" gives 38400); `fallback`
// when there are none. Kept within what the kit's fields can hold.
long number_of(std::string_view v, long fallback, long lo = 0, long hi = 1000000000)
{
    v = trim(v);
    bool neg = !v.empty() && v[0] == '-';
    if (neg || (!v.empty() && v[0] == '+')) v.remove_prefix(1);
    // The fallback comes back without the clamp, so a caller may pass -1 with lo 0 to tell a
    // missing number from a real one. A written "-5" with lo 0 gives 0 instead.
    if (v.empty() || v[0] < '0' || v[0] > '9') return fallback;
    long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        // Past this bound further digits are read but no longer added, so with a 64-bit long no
        // length of input overflows; the clamp to hi then brings the value down.
        if (n < 100000000000L) n = n * 10 + (c - '0');
    }
    if (neg) n = -n;
    return std::clamp(n, lo, hi);
}

// Only the first letter counts, so "yes" is 'Y'. Zero means the file gave no answer, which
// set_switch replaces with its own default.
char yes_no(std::string_view v)
{
    v = trim(v);
    if (v.empty()) return 0;
    char c = upper(v[0]);
    return c == 'Y' ? 'Y' : c == 'N' ? 'N' : 0;
}

// "COM0:", "COM2", "com1" -> 0, 2, 1; -1 when it names no port.
int com_number(std::string_view v)
{
    std::string u = upper_text(trim(v));
    if (u.rfind("COM", 0) != 0) return -1;
    // Reading stops at the colon, so "COM2:" gives 2. "COM" with no digit after it gets the
    // fallback -1 and counts as no port.
    long n = number_of(std::string_view(u).substr(3), -1, 0, 99);
    return static_cast<int>(n);
}

// MM/DD/YY, MM-DD-YY or with a four-digit year -> YYMMDD; empty when it is no date.
std::string date_yymmdd(std::string_view v)
{
    v = trim(v);
    std::string digits[3];
    int part = 0;
    // A third separator falls through to the last branch and rejects the text, so part stays
    // within 0..2 and digits is not indexed past its end.
    for (char c : v) {
        if (c >= '0' && c <= '9') {
            digits[part] += c;
        } else if ((c == '/' || c == '-' || c == '.') && part < 2) {
            ++part;
        } else {
            return {};
        }
    }
    if (part != 2) return {};
    // One digit is padded and four are cut to the last two; none, three or more than four are
    // refused. "3/7/1995" becomes 03, 07 and 95, and the function returns "950307".
    auto two = [](const std::string& d) -> std::string {
        if (d.empty() || d.size() > 4 || d.size() == 3) return {};
        return d.size() == 1 ? "0" + d : d.substr(d.size() - 2);
    };
    std::string mm = two(digits[0]), dd = two(digits[1]), yy = two(digits[2]);
    if (mm.empty() || dd.empty() || yy.empty()) return {};
    // stoi cannot throw here, because two lets through nothing but two-digit texts.
    int m = std::stoi(mm), d = std::stoi(dd);
    if (m < 1 || m > 12 || d < 1 || d > 31) return {};
    return yy + mm + dd;
}

// HH:MM of a next event; empty for a blank line, "none" or anything else.
std::string event_hhmm(std::string_view v)
{
    v = trim(v);
    if (v.size() < 4 || v.size() > 5) return {};
    std::size_t colon = v.find(':');
    // Wants one or two characters before the colon and exactly two after it. In "7:05" the size is
    // 4 and the colon is at 1, so the difference is 3 and the result is "07:05".
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || v.size() - colon != 3) return {};
    long h = number_of(v.substr(0, colon), -1, -1, 99), m = number_of(v.substr(colon + 1), -1, -1, 99);
    if (h < 0 || h > 23 || m < 0 || m > 59) return {};
    char buf[6] = {static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10), ':',
                   static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), 0};
    return buf;
}

// The value of a 1-based line; missing trailing lines read as empty.
struct Lines {
    std::vector<std::string> v;
    const std::string& operator[](std::size_t n) const
    {
        // Static, because operator[] hands out a reference: one to a local empty string would
        // dangle as soon as the call returned.
        static const std::string none;
        return n >= 1 && n <= v.size() ? v[n - 1] : none;
    }
    bool has(std::size_t n) const { return n >= 1 && n <= v.size(); }
};

// On an error the DropCall comes back partly filled, so error has to be checked before any of its
// fields is used.
DropCall parse_door32(const Lines& l, std::string& error)
{
    DropCall c;
    long type = number_of(l[1], -1, -1, 99);
    switch (type) {
    case 0: c.line = DropLine::local; break;
    case 1: c.line = DropLine::serial; break;
    case 2: c.line = DropLine::telnet; break;
    default:
        error = "DOOR32.SYS line 1: comm type \"" + l[1] + "\" is not 0 (local), 1 (serial) or 2 (telnet)";
        return c;
    }
    // Kept as text, since line_for may find a descriptor number, a COM name or a device path in
    // it.
    c.handle = l[2];
    if (c.line != DropLine::local && c.handle.empty()) {
        error = "DOOR32.SYS line 2: no comm handle for comm type " + l[1];
        return c;
    }
    c.speed = number_of(l[3], 0);
    c.user_record = static_cast<unsigned>(number_of(l[5], 1, 0, 65535));
    c.real_name = l[6];
    c.handle_name = l[7];
    c.security = static_cast<int>(number_of(l[8], 0, 0, 32767));
    c.minutes_left = number_of(l[9], 0, 0, 32767);
    // 0 ASCII; ANSI, Avatar, RIP and "max graphics" terminals all take ANSI.
    c.graphics = number_of(l[10], 1, 0, 99) == 0 ? 'N' : 'Y';
    // A written number is clamped to 0 or more, so -1 can only be the fallback. node_given is
    // therefore false just when the line holds no number; node 1 is then provisional and
    // load_drop_file looks at the path.
    c.node = static_cast<int>(number_of(l[11], -1, 0, 65535));
    c.node_given = c.node >= 0;
    if (!c.node_given) c.node = 1;
    return c;
}

DropCall parse_door_sys(const Lines& l, std::string& error)
{
    DropCall c;
    int com = com_number(l[1]);
    if (com < 0) {
        error = "DOOR.SYS line 1: \"" + l[1] + "\" is no port (COM0: for local, COM1: ...)";
        return c;
    }
    // Port 0 is how this format says there is no line at all, so it selects local and not a serial
    // port.
    c.line = com == 0 ? DropLine::local : DropLine::com;
    c.com = com;
    c.speed = number_of(l[2], 0);
    c.node = static_cast<int>(number_of(l[4], -1, 0, 65535));
    c.node_given = c.node >= 0;
    if (!c.node_given) c.node = 1;
    c.port_speed = number_of(l[5], 0);  // older files: a Y/N locked flag
    c.display = yes_no(l[6]);
    c.printer = yes_no(l[7]);
    c.page_bell = yes_no(l[8]);
    c.caller_alarm = yes_no(l[9]);
    c.real_name = l[10];
    c.city = l[11];
    c.phone1 = l[12];
    c.phone2 = l[13];
    // Line 14 is a password: never kept.
    c.security = static_cast<int>(number_of(l[15], 0, 0, 32767));
    c.times_on = static_cast<int>(number_of(l[16], 0, 0, 32767));
    c.last_date = date_yymmdd(l[17]);
    long seconds = number_of(l[18], -1, -1, 1000000000);
    c.minutes_left = number_of(l[19], seconds >= 0 ? seconds / 60 : 0, 0, 32767);
    std::string g = upper_text(l[20]);
    // There are three outcomes: '7' leaves graphics off, as only 'Y' turns them on, and also makes
    // load_drop_file set strip_high_bit.
    c.graphics = g.rfind("GR", 0) == 0 || g.rfind("RIP", 0) == 0 ? 'Y' : g.rfind("7E", 0) == 0 ? '7' : 'N';
    c.page_length = static_cast<int>(number_of(l[21], 23, 0, 255));
    // Held to 255 because load_drop_file stores it in one byte; conference 300 becomes 255 and
    // does not wrap to 44.
    c.conference = static_cast<int>(number_of(l[24], 0, 0, 255));
    c.user_record = static_cast<unsigned>(number_of(l[26], 1, 0, 65535));
    c.uploads = static_cast<int>(number_of(l[28], 0, 0, 32767));
    c.downloads = static_cast<int>(number_of(l[29], 0, 0, 32767));
    c.sysop_name = l[35];
    c.handle_name = l[36];
    c.event_time = event_hhmm(l[37]);
    c.error_corrected = yes_no(l[38]);
    c.kb_up = number_of(l[48], 0);
    c.kb_down = number_of(l[49], 0);
    c.comment = l[50];
    return c;
}

DropCall parse_dorinfo(const Lines& l, int name_node, std::string& error)
{
    DropCall c;
    int com = com_number(l[4]);
    if (com < 0) {
        error = "DORINFO line 4: \"" + l[4] + "\" is no port (COM0 for local, COM1 ...)";
        return c;
    }
    c.line = com == 0 ? DropLine::local : DropLine::com;
    c.com = com;
    c.speed = number_of(l[5], 0);
    std::string sysop = l[2];
    // The blank goes in only when both halves are present, so a lone last name gets no blank in
    // front. The caller's name below is joined the same way.
    if (!l[3].empty()) sysop += (sysop.empty() ? "" : " ") + l[3];
    c.sysop_name = sysop;
    c.real_name = l[7];
    if (!l[8].empty()) c.real_name += (c.real_name.empty() ? "" : " ") + l[8];
    c.city = l[9];
    // A missing value means no graphics here, while parse_door32 falls back to 1 and so to
    // graphics on.
    c.graphics = number_of(l[10], 0, 0, 99) == 0 ? 'N' : 'Y';
    c.security = static_cast<int>(number_of(l[11], 0, 0, 32767));
    c.minutes_left = number_of(l[12], 0, 0, 32767);
    // DORINFO0.DEF gives a name_node of 0, which is taken as node 1.
    c.node = name_node > 0 ? name_node : 1;
    return c;
}

// Microsoft Binary Format double, as the USERS record keeps byte totals.
void put_mbf(std::uint8_t (&b)[8], double v)
{
    std::memset(b, 0, sizeof b);
    // Written as !(v > 0) so that a NaN is caught too. The bytes are already cleared, and a zero
    // exponent byte is how this format writes zero.
    if (!(v > 0) || !std::isfinite(v)) return;
    int e = 0;
    double f = std::frexp(v, &e);  // [0.5, 1)
    // The exponent byte must lie in 1..255, as 0 is kept for the value zero; a number outside that
    // range is left as zero.
    if (e + 128 < 1 || e + 128 > 255) return;
    // f * 2 lies in [1, 2), so scaling by 2^55 puts the leading one at bit 55. Subtracting 2^55
    // removes it, because the format implies that bit and keeps the sign there, 0 for positive.
    // For 1024, f is 0.5 and e is 11: m is 0 and the exponent byte is 139.
    auto m = static_cast<std::uint64_t>(std::ldexp(f * 2.0, 55)) - (std::uint64_t(1) << 55);
    for (int i = 0; i < 7; ++i) b[i] = static_cast<std::uint8_t>((m >> (8 * i)) & 0xFF);
    b[7] = static_cast<std::uint8_t>(e + 128);
}

// A missing speed has been read as 0 by now; it becomes 38400, so that no speed field says 0.
std::string speed_text(long speed) { return std::to_string(speed > 0 ? speed : 38400); }

// The line a drop file names for the door's port, and where that came from
// (for the sysop's messages). TAV_COMn, when set, wins.
std::pair<std::string, std::string> line_for(const DropCall& c)
{
    // A variable set to nothing counts as unset, so it cannot replace the board's line with an
    // empty setting.
    auto env = [](int n) -> std::optional<std::string> {
        auto v = pc::get_env("TAV_COM" + std::to_string(n));
        if (v && !v->empty()) return v;
        return std::nullopt;
    };
    switch (c.line) {
    case DropLine::telnet:
        if (auto v = env(1)) return {*v, "TAV_COM1=" + *v};
        // A board that hands over a terminal (a pty) under comm type 2 has
        // done the telnet itself.
        if (pc::descriptor_is_terminal(c.handle))
            return {"fd:" + c.handle, "DOOR32.SYS terminal " + c.handle};
        return {"telnet:fd:" + c.handle, "DOOR32.SYS telnet socket " + c.handle};
    case DropLine::serial: {
        // TAV_COM1 is asked first even when the handle names another port. With "COM3" and no
        // TAV_COM1, TAV_COM3 is tried next and stdio is the last resort.
        if (auto v = env(1)) return {*v, "TAV_COM1=" + *v};
        int com = com_number(c.handle);
        if (com > 0) {
            if (auto v = env(com)) return {*v, "TAV_COM" + std::to_string(com) + "=" + *v};
            return {"stdio", "DOOR32.SYS COM" + std::to_string(com) + " (stdio)"};
        }
        // A leading slash marks a device path, used as it stands; whatever remains is passed on as
        // an open descriptor.
        if (!c.handle.empty() && c.handle[0] == '/') return {c.handle, "DOOR32.SYS serial " + c.handle};
        return {"serial:fd:" + c.handle, "DOOR32.SYS serial handle " + c.handle};
    }
    case DropLine::com:
        if (auto v = env(c.com)) return {*v, "TAV_COM" + std::to_string(c.com) + "=" + *v};
        return {"stdio", "COM" + std::to_string(c.com) + " (stdio)"};
    case DropLine::local: break;
    }
    return {"", ""};
}

Text label_of(const DropFileName& f) { return Text(drop_file_label(f)); }

std::string read_whole(const DropFileName& f)
{
    // A FIFO, device or directory in the drop file's place is refused, not waited on.
    pc::DosResult o = pc::dos_open(f.path, pc::open_read | pc::share_deny_none | pc::open_file_only);
    if (!o.ok()) error_exit(Text("Can't open: ") + ShortStr<100>(f.path).view() + not_a_file_note());
    std::string text;
    char buf[4096];
    for (;;) {
        // The handle is closed before either error_exit in this loop. Both count on error_exit not
        // returning, or the loop would go on with a closed handle.
        pc::DosResult r = pc::dos_read(o.value, buf, sizeof buf);
        if (!r.ok()) {
            pc::dos_close(o.value);
            error_exit(Text("Error reading ") + label_of(f));
        }
        if (r.value == 0) break;
        text.append(buf, static_cast<std::size_t>(r.value));
        // Checked after each block, so at most 4096 bytes beyond the limit are ever held.
        if (text.size() > max_drop_size) {
            pc::dos_close(o.value);
            error_exit(label_of(f) + " is too large for a drop file");
        }
    }
    pc::dos_close(o.value);
    return text;
}

// An explicit 'N' beats a fallback of true; the fallback decides only when yn is 0.
void set_switch(char (&flag)[2], char yn, bool fallback) { set_flag(flag, yn ? yn == 'Y' : fallback); }

}  // namespace

// For messages only, since files are opened by their path. The label is rebuilt from kind and
// node, so DORINFOB.DEF, node 11, is shown as DORINFO11.DEF.
std::string drop_file_label(const DropFileName& f)
{
    switch (f.kind) {
    case DropKind::door32: return "DOOR32.SYS";
    case DropKind::door_sys: return "DOOR.SYS";
    case DropKind::dorinfo: return "DORINFO" + (f.name_node > 0 ? std::to_string(f.name_node) : "") + ".DEF";
    }
    return "drop file";
}

// Judges by the name alone, in any case of letters, and does not look at the disk, so a file that
// is missing still gets a kind.
std::optional<DropFileName> drop_file_kind(std::string_view path)
{
    std::string_view base = path;
    // The colon is a separator too, so "C:DOOR.SYS" is recognised.
    if (auto s = base.find_last_of("\\/:"); s != std::string_view::npos) base.remove_prefix(s + 1);
    std::string u = upper_text(base);
    if (u == "DOOR32.SYS") return DropFileName{DropKind::door32, std::string(path), 0};
    if (u == "DOOR.SYS") return DropFileName{DropKind::door_sys, std::string(path), 0};
    if (u.rfind("DORINFO", 0) == 0 && u.size() >= 11 && u.ends_with(".DEF")) {
        // The length test above covers "DORINFO" (7) and ".DEF" (4), so this subtraction cannot go
        // below zero. "DORINFO12.DEF" has 13 characters and leaves "12"; "DORINFO.DEF" leaves
        // nothing and stays node 1.
        std::string_view mid = std::string_view(u).substr(7, u.size() - 11);
        int node = 1;
        if (mid.size() == 1 && mid[0] >= 'A' && mid[0] <= 'Z') {
            node = 10 + (mid[0] - 'A');  // boards go on with letters after 9
        } else if (!mid.empty()) {
            if (!std::all_of(mid.begin(), mid.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            node = static_cast<int>(number_of(mid, 1, 0, 65535));
        }
        return DropFileName{DropKind::dorinfo, std::string(path), node};
    }
    return std::nullopt;
}

// An empty result means the start is not a drop-file one: no directory was given, nothing fitting
// is there, or a PCBOARD.SYS takes precedence.
std::optional<DropFileName> find_drop_file(std::string_view dir)
{
    if (dir.empty()) return std::nullopt;
    auto found = pc::dos_find_all(dir, pc::attr_directory);
    // A drop file named but missing is said as such, not as a missing
    // PCBOARD.SYS under a directory of that name.
    if (found.empty()) return drop_file_kind(dir);
    // Several matches come from a wildcard, which names no single place to look in.
    if (found.size() != 1) return std::nullopt;
    // A directory under a drop file's name is that drop file, refused by its
    // open, not a node directory to look in.
    if (!(found[0].attr & pc::attr_directory) || drop_file_kind(dir)) return drop_file_kind(dir);

    std::string base(dir);
    // Follows the style of the path given: a backslash anywhere in it, or a bare drive such as
    // "C:", is continued with a backslash, anything else with a slash.
    const char sep =
        base.find('\\') != std::string::npos || (base.size() == 2 && base[1] == ':') ? '\\' : '/';
    if (base.back() != '\\' && base.back() != '/') base += sep;
    auto file_in = [&](std::string_view name) -> std::optional<std::string> {
        auto f = pc::dos_find_all(base + std::string(name), 0);
        if (f.empty()) return std::nullopt;
        // Uses the name as the directory search returned it, not the one asked for, so the path
        // carries the spelling found on disk.
        return base + f.front().name;
    };
    // Must come before the other tests: a PCBOARD.SYS wins even with a DOOR.SYS beside it. After
    // it, DOOR32.SYS is preferred to DOOR.SYS, and both to DORINFO.
    if (file_in("PCBOARD.SYS")) return std::nullopt;
    if (auto p = file_in("DOOR32.SYS")) return DropFileName{DropKind::door32, *p, 0};
    if (auto p = file_in("DOOR.SYS")) return DropFileName{DropKind::door_sys, *p, 0};
    // The pattern also matches names such as DORINFOXY.DEF; drop_file_kind refuses those and the
    // search goes on. The first name accepted is taken, in the order the search lists them.
    for (const auto& f : pc::dos_find_all(base + "DORINFO*.DEF", 0))
        if (auto k = drop_file_kind(base + f.name)) return k;
    return std::nullopt;
}

// An empty result means there is nothing to say: the path is not a single directory, or it holds
// one of the files listed below.
std::string no_drop_file_text(std::string_view dir)
{
    if (dir.empty()) return {};
    auto found = pc::dos_find_all(dir, pc::attr_directory);
    if (found.size() != 1 || !(found[0].attr & pc::attr_directory)) return {};
    std::string base(dir);
    const char sep =
        base.find('\\') != std::string::npos || (base.size() == 2 && base[1] == ':') ? '\\' : '/';
    if (base.back() != '\\' && base.back() != '/') base += sep;
    // A PCBoard system directory keeps PCBOARD.DAT: its missing PCBOARD.SYS
    // is said the PCBoard way.
    for (const char* name : {"PCBOARD.SYS", "PCBOARD.DAT", "DOOR32.SYS", "DOOR.SYS", "DORINFO*.DEF"})
        if (!pc::dos_find_all(base + name, 0).empty()) return {};
    return "No DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or PCBOARD.SYS in " + std::string(dir);
}

DropCall parse_drop_file(DropKind kind, std::string_view text, int name_node, std::string& error)
{
    // Cleared first, because the tests below and in the caller take any text in it as a failure of
    // this parse.
    error.clear();
    Lines l{split_lines(text)};
    DropCall c;
    switch (kind) {
    case DropKind::door32: c = parse_door32(l, error); break;
    case DropKind::door_sys: c = parse_door_sys(l, error); break;
    case DropKind::dorinfo: c = parse_dorinfo(l, name_node, error); break;
    }
    // Runs only when the parser had no complaint, so the more exact message survives. Its opening
    // words matter: load_drop_file looks for them to put in the file's own label.
    if (error.empty() && c.real_name.empty() && c.handle_name.empty())
        error = "the drop file names no caller";
    return c;
}

// Takes the digits that end the last directory's name: "/bbs/node3/DOOR.SYS" gives "node3" and
// then 3. A path without a directory gives 1.
int node_from_path(std::string_view path)
{
    std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos) return 1;
    std::string_view dir = path.substr(0, cut);
    if (auto s = dir.find_last_of("\\/:"); s != std::string_view::npos) dir.remove_prefix(s + 1);
    std::size_t digits = dir.size();
    while (digits > 0 && dir[digits - 1] >= '0' && dir[digits - 1] <= '9') --digits;
    // No digits at the end, or more than five, gives node 1, so "temp1234567" is not read as a
    // node. Five digits can still pass 65535, and number_of cuts those down to it.
    if (digits == dir.size() || dir.size() - digits > 5) return 1;
    long n = number_of(dir.substr(digits), 1, 0, 65535);
    return static_cast<int>(n);
}

// The handle is the default and "REAL" asks for the other name. Either gives way when it is empty,
// and parse_drop_file has made sure that one of them is there.
std::string chosen_name(const DropCall& c, std::string_view setting)
{
    std::string s = upper_text(trim(setting));
    if (s == "REAL" && !c.real_name.empty()) return c.real_name;
    return c.handle_name.empty() ? c.real_name : c.handle_name;
}

DropFacts load_drop_file(const DropFileName& file)
{
    DropFacts facts;
    run::drop_file_start = true;
    // Set first, so that a file the door cannot use is reported there too.
    pcb_config.caller_log_path.set(pc::get_env("TAV_CALLER_LOG").value_or(""));
    std::string error;
    DropCall c = parse_drop_file(file.kind, read_whole(file), file.name_node, error);
    if (!error.empty()) {
        if (error.rfind("the drop file", 0) == 0) error = drop_file_label(file) + " names no caller";
        // Everything below relies on a DropCall that parsed, so error_exit must not come back.
        error_exit(error);
    }
    // Boards name the node's directory after it; a file without a node line
    // is most likely in "node3".
    if (!c.node_given) c.node = node_from_path(file.path);

    // --- PCBOARD.SYS image ---
    PcbSys& s = pcb_sys;
    // The third argument of these calls applies when the drop file gave no Y or N; of the parsers,
    // only parse_door_sys reads these switches.
    set_switch(s.display, c.display, true);
    set_switch(s.printer, c.printer, false);
    set_switch(s.page_bell, c.page_bell, false);
    set_switch(s.caller_alarm, c.caller_alarm, true);
    s.sysop_flag = ' ';
    set_switch(s.error_corrected, c.error_corrected, false);
    s.graphics = c.graphics;
    if (c.line == DropLine::local) {
        // The first letter decides local_mode further down. The text of a speed begins with a
        // digit, so the two cannot be confused.
        set_fixed_text(s.connect_speed, "Local");
    } else {
        // Equal speeds: hanging up needs no wait for a modem's buffer.
        std::string speed = speed_text(c.speed);
        set_fixed_text(s.connect_speed, speed);
        set_fixed_text(s.port_speed, c.port_speed > 0 ? speed_text(c.port_speed) : speed);
    }
    s.user_record = c.user_record;
    std::string name = chosen_name(c, pc::get_env("TAV_NAME").value_or(""));
    set_fixed_text(s.name_full, name);
    // Without a blank, find gives npos and substr takes the whole text, so a one-word handle is
    // its own first name.
    set_fixed_text(s.name_first, name.substr(0, name.find(' ')));
    // The visit's limit counts from the start of the door.
    s.logon_minute = support::minutes_of_day();
    set_fixed_text(s.logon_time, support::time_text().view());
    s.time_adjust = 0;
    s.time_allowed = static_cast<int>(c.minutes_left);
    s.conference = static_cast<std::uint8_t>(c.conference);
    s.conference_time = 0;
    s.credit_minutes = 0;
    set_fixed_text(s.language, "");
    s.minutes_remaining = static_cast<int>(c.minutes_left);

    facts.sys.local_mode = s.connect_speed[0] == 'L';
    connect_text = c.line == DropLine::local ? std::string("Local") : speed_text(c.speed);
    facts.sys.graphics = s.graphics == 'Y';
    first_name = fixed_text(s.name_first);
    facts.sys.language.clear();

    // --- the host's configuration: what a board does not say, sound defaults ---
    PcbConfig& cfg = pcb_config;
    cfg.sysop_name.set(c.sysop_name.empty() ? "SYSOP" : c.sysop_name);
    cfg.users_path.set("");
    cfg.node_status_path.set("");
    cfg.farewell_file.set("");
    cfg.offhook_command.set("");
    // A caller who walks away must not hold the node for ever.
    facts.dat.line.kbd_limit = 10;
    cfg.multi_node = true;
    cfg.node_id.set(std::to_string(c.node));
    // event_hhmm returns either a valid time or nothing, so the event is not marked active without
    // a time to go with it.
    cfg.event_active = !c.event_time.empty();
    cfg.event_time = c.event_time;
    cfg.printer_port.set("1");
    facts.dat.default_color = "0;40;37";
    facts.dat.strip_high_bit = s.graphics == '7';

    // --- the caller's record, never written anywhere ---
    UserRec& u = user_rec;
    // Blanks are the fill of the text fields, but they leave 0x20 bytes in the numeric ones. A
    // numeric field not assigned below would hold that instead of 0.
    std::memset(&u, ' ', sizeof u);
    set_fixed_text(u.name, name);
    set_fixed_text(u.city, c.city);
    set_fixed_text(u.phone1, c.phone1);
    set_fixed_text(u.phone2, c.phone2);
    // Without a usable date the caller counts as last on today, in the same YYMMDD form that
    // date_yymmdd returns.
    std::string last = c.last_date.empty() ? std::string(io::today_yymmdd().view()) : c.last_date;
    set_fixed_text(u.last_date_on, last);
    set_fixed_text(u.last_time_on, "00:00");
    // The record has one byte for this, so level 300 is stored as 255; security_level below keeps
    // the full 300.
    u.security = static_cast<std::uint8_t>(std::clamp(c.security, 0, 255));
    u.times_on = c.times_on;
    u.page_length = static_cast<std::uint8_t>(c.page_length);
    u.uploads = c.uploads;
    u.downloads = c.downloads;
    set_fixed_text(u.comment1, c.comment);
    set_fixed_text(u.comment2, "");
    u.elapsed_today = 0;
    set_fixed_text(u.expiry_date, "000000");
    u.expired_security = 0;
    u.last_conference = static_cast<std::uint8_t>(c.conference);
    // Converted to double before multiplying, so large totals do not overflow an integer: 3 KB
    // gives 3072 bytes.
    put_mbf(u.bytes_down, static_cast<double>(c.kb_down) * 1024.0);
    put_mbf(u.bytes_up, static_cast<double>(c.kb_up) * 1024.0);
    u.kit_flags = 0;
    u.kit_conference = 0;
    u.scratch_number = 0;
    std::memset(u.reserved_395, ' ', sizeof u.reserved_395);
    security_level = static_cast<std::int16_t>(c.security);
    // Read back from the fixed field and not taken from name, so a long name is cut here just as
    // the record holds it.
    caller_name = fixed_text(s.name_full);

    // A local call has no line to set. Otherwise the setting goes to index 0 whatever COM number
    // the board named, since line_for has already used that number to pick the variable.
    if (!facts.sys.local_mode) {
        auto [setting, source] = line_for(c);
        pc::set_line_override(0, setting, source);
    }
    return facts;
}

}  // namespace host
