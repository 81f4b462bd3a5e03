/*
 * Builds the fixed-layout files of a PCBoard host from a text description, or one door drop file
 * in their place, and prints such a directory back as text. parse_into splits the text into
 * settings and apply_setting takes the one-line form; both end in apply, which stores values in a
 * Description. write_host works on a copy of it, fills in the fields that follow from others, then
 * writes the files. Field tables drive both directions: set_field packs a value by offset, width
 * and Kind, and describe unpacks records for show_host. Input that is refused is reported by
 * throwing Error.
 */
#include "hostsim.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace hostsim {

namespace {

std::string lower(std::string_view s)
{
    std::string r(s);
    // The inner cast is needed because tolower is undefined for negative values, which bytes above
    // 127 are where char is signed.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Strips blanks, tabs and CR from both ends, so description lines ending in CR LF read like those
// ending in LF. A newline isn't stripped; parse_into has already split on it.
std::string trim(std::string_view s)
{
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
    return std::string(s.substr(a, b - a));
}

// Accepts a decimal number with blanks around it and nothing else: "12x" fails because strtol
// stops before the end. A number too big for long is pinned to the limit by strtol and then fails
// the range test. lo and hi are both allowed values.
long parse_int(std::string_view key, std::string_view v, long lo, long hi)
{
    std::string t = trim(v);
    if (t.empty()) throw Error("empty number for " + std::string(key));
    char* end = nullptr;
    long n = std::strtol(t.c_str(), &end, 10);
    if (*end != '\0' || n < lo || n > hi) throw Error("bad number '" + t + "' for " + std::string(key));
    return n;
}

// Case and outer blanks don't matter. Anything outside the two lists, an empty value included,
// throws instead of counting as off.
bool parse_bool(std::string_view key, std::string_view v)
{
    std::string t = lower(trim(v));
    if (t == "on" || t == "yes" || t == "y" || t == "-1" || t == "true" || t == "1") return true;
    if (t == "off" || t == "no" || t == "n" || t == "0" || t == "false") return false;
    throw Error("bad switch '" + std::string(v) + "' for " + std::string(key));
}

// Unquoted values are trimmed; "quoted" ones keep blanks and take escapes.
std::string unquote(std::string_view v)
{
    std::string t = trim(v);
    // A value needs both quotes to count as quoted; with only one, the quote stays as an ordinary
    // character.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return t;
    std::string out;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        char c = t[i];
        // The bound keeps the closing quote from being taken as the escaped character, so a
        // backslash right before it stays a backslash.
        if (c == '\\' && i + 2 < t.size()) {
            char n = t[++i];
            // Exactly two hex digits are read: \x41 gives one byte, 0x41. Without two digits the x
            // falls to the last branch and is kept as a plain letter, so \x4 gives "x4".
            if (n == 'x' && i + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
                out += static_cast<char>(std::stoi(t.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else if (n == 'r') {
                out += '\r';
            } else if (n == 'n') {
                out += '\n';
            } else {
                out += n;
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Quotes and backslashes are written as \xNN too, so the result put between quotes goes back
// through unquote to the same bytes.
std::string printable(std::string_view s)
{
    std::string out;
    char buf[8];
    for (unsigned char c : s) {
        if (c < 32 || c >= 127 || c == '"' || c == '\\') {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Overwrites exactly width bytes, cutting a longer value and padding a shorter one with blanks, so
// the record keeps its length. The record must already reach off + width.
void put_text(std::string& rec, int off, int width, std::string_view v)
{
    for (int i = 0; i < width; ++i) rec[off + i] = i < static_cast<int>(v.size()) ? v[i] : ' ';
}

const std::map<std::string, std::string>& sys_aliases()
{
    // apply swaps these short names for the field names before storing, so write_host's checks for
    // keys such as "name_full" also see a value given as "name".
    static const std::map<std::string, std::string> m = {
        {"name", "name_full"},     {"first", "name_first"}, {"connect", "connect_speed"},
        {"record", "user_record"}, {"speed", "port_speed"},
    };
    return m;
}

const std::vector<Field>& node_fields()
{
    // encode_node writes the last three of these fields by literal offset, so a change here has to
    // be made there too.
    static const std::vector<Field> f = {
        {"status", 0, 1, Kind::chr},
        {"number", 2, 2, Kind::text},
        {"name", 4, 25, Kind::text},
        {"city", 29, 24, Kind::text},
    };
    return f;
}

std::string find_ci(const std::string& dir, const std::string& name)
{
    // A directory that can't be opened gives an empty loop through ec. The fallback is then the
    // plain joined path, which lets callers name the missing file in their output.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (lower(e.path().filename().string()) == lower(name)) return e.path().string();
    return (fs::path(dir) / name).string();
}

void write_bytes(const std::string& path, std::string_view bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw Error("can't write " + path);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked again after the write, because a stream that opened can still fail while taking the
    // data.
    if (!f) throw Error("write failed: " + path);
}

}  // namespace

// ---- layouts ---------------------------------------------------------------

const std::vector<Field>& sys_fields()
{
    // Offsets count from 0. Bytes between the rows, such as 40 to 51, belong to no field and keep
    // the blanks of default_sys. write_host and encode_drop also read some fields by literal
    // offset (11, 23, 61, 84 and others), so moving a row here means changing them as well.
    static const std::vector<Field> f = {
        {"display", 0, 2, Kind::flag},
        {"printer", 2, 2, Kind::flag},
        {"page_bell", 4, 2, Kind::flag},
        {"caller_alarm", 6, 2, Kind::flag},
        {"sysop_flag", 8, 1, Kind::chr},
        {"error_corrected", 9, 2, Kind::flag},
        {"graphics", 11, 1, Kind::chr},
        {"port_speed", 13, 5, Kind::text},
        {"connect_speed", 18, 5, Kind::text},
        {"user_record", 23, 2, Kind::u16},
        {"name_first", 25, 15, Kind::text},
        {"logon_minute", 52, 2, Kind::i16},
        {"time_adjust", 54, 2, Kind::i16},
        {"logon_time", 56, 5, Kind::text},
        {"time_allowed", 61, 2, Kind::i16},
        {"conference", 65, 1, Kind::u8},
        {"conference_time", 76, 2, Kind::i16},
        {"credit_minutes", 78, 2, Kind::i16},
        {"language", 80, 4, Kind::text},
        {"name_full", 84, 25, Kind::text},
        {"minutes_remaining", 109, 2, Kind::i16},
    };
    return f;
}

const std::vector<Field>& user_fields()
{
    // As with the system record, some offsets are repeated as numbers elsewhere: encode_drop reads
    // 107, 108, 110, 111 and 113 straight from the record.
    static const std::vector<Field> f = {
        {"name", 0, 25, Kind::text},
        {"city", 25, 24, Kind::text},
        {"password", 49, 12, Kind::secret},
        {"phone1", 61, 13, Kind::text},
        {"phone2", 74, 13, Kind::text},
        {"last_date_on", 87, 6, Kind::text},
        {"last_time_on", 93, 5, Kind::text},
        {"security", 107, 1, Kind::u8},
        {"times_on", 108, 2, Kind::i16},
        {"page_length", 110, 1, Kind::u8},
        {"uploads", 111, 2, Kind::i16},
        {"downloads", 113, 2, Kind::i16},
        {"comment1", 123, 30, Kind::text},
        {"comment2", 153, 30, Kind::text},
        {"elapsed_today", 183, 2, Kind::i16},
        {"expiry_date", 185, 6, Kind::text},
        {"expired_security", 191, 1, Kind::u8},
        {"last_conference", 192, 1, Kind::u8},
        {"bytes_down", 208, 8, Kind::mbf},
        {"bytes_up", 216, 8, Kind::mbf},
        {"kit_flags", 392, 1, Kind::u8},
        {"kit_conference", 393, 1, Kind::u8},
        {"scratch_number", 394, 1, Kind::u8},
    };
    return f;
}

// Low byte first: 720 is 0x02D0 and is stored as D0 02. Negative values store their two's
// complement bits, so -1 becomes FF FF, which get_le16 reads back as -1 and get_leu16 as 65535.
void put_le16(std::string& rec, int off, int v)
{
    rec[off] = static_cast<char>(v & 0xFF);
    rec[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}

unsigned get_leu16(std::string_view rec, int off)
{
    // The casts stop a byte above 127 from being sign-extended and spoiling the other half of the
    // word.
    return static_cast<unsigned char>(rec[off]) | (static_cast<unsigned char>(rec[off + 1]) << 8);
}

int get_le16(std::string_view rec, int off) { return static_cast<std::int16_t>(get_leu16(rec, off)); }

// Value = 1.fraction * 2^(exponent - 129); byte 7 is the exponent, the top
// bit of byte 6 the sign, the 55 bits below it the fraction.
std::string encode_mbf(double v)
{
    std::string b(8, '\0');
    // Eight zero bytes stand for zero, since decode_mbf takes a zero exponent byte as 0. Infinity
    // and NaN are stored as zero too.
    if (v == 0 || !std::isfinite(v)) return b;
    bool neg = v < 0;
    int e = 0;
    double f = std::frexp(std::fabs(v), &e);  // f in [0.5, 1)
    // frexp gives a fraction from 0.5 up to 1, while the format counts from 1, hence 128 here
    // against 129 in decode_mbf. For 10, frexp gives 0.625 and 4, so the exponent byte is 132.
    int exp = e + 128;
    if (exp < 1 || exp > 255) throw Error("number out of range for the host's format");
    auto m = static_cast<std::uint64_t>(std::ldexp(f * 2.0, 55));  // 1.x * 2^55
    // The leading 1 is implied and is taken off. For 10, 1.25 leaves 0.25 * 2^55 = 2^53, so byte 6
    // is 0x20 and bytes 0 to 5 are zero. What remains is below 2^55, which leaves the top bit of
    // byte 6 free for the sign.
    m -= std::uint64_t(1) << 55;
    for (int i = 0; i < 7; ++i) b[i] = static_cast<char>((m >> (8 * i)) & 0xFF);
    if (neg) b[6] = static_cast<char>(static_cast<unsigned char>(b[6]) | 0x80);
    b[7] = static_cast<char>(exp);
    return b;
}

double decode_mbf(const unsigned char* b)
{
    if (b[7] == 0) return 0;
    std::uint64_t m = 0;
    for (int i = 0; i < 7; ++i) m |= std::uint64_t(b[i]) << (8 * i);
    bool neg = (b[6] & 0x80) != 0;
    // Masks off the sign bit, which was read in with byte 6. Bytes 0 to 5 zero, then 0x20 and 132,
    // give 1.25 * 2^3 = 10 again.
    m &= (std::uint64_t(1) << 55) - 1;
    double v = std::ldexp(1.0 + std::ldexp(static_cast<double>(m), -55), b[7] - 129);
    return neg ? -v : v;
}

void set_field(std::string& rec, const std::vector<Field>& fields, std::string_view key,
               std::string_view value)
{
    // The match is exact and fields use lower case, so callers pass a key that is already lowered,
    // as apply does. Every Kind overwrites bytes in place, so rec must already have its full size
    // and keeps it.
    auto it = std::find_if(fields.begin(), fields.end(), [&](const Field& f) { return key == f.name; });
    if (it == fields.end()) throw Error("unknown field '" + std::string(key) + "'");
    const Field& f = *it;
    std::string v(value);
    switch (f.kind) {
    case Kind::text:
    case Kind::secret: put_text(rec, f.offset, f.width, v); break;
    case Kind::raw: put_text(rec, f.offset, f.width, v); break;
    case Kind::flag:
        // Two characters that aren't a plain word go in as they are, so a test can store odd flag
        // bytes such as "10". "on" and "no" also have two characters, but they start with a letter
        // and go to parse_bool.
        if (v.size() == 2 && (v == "-1" || v == " 0" || trim(v) != v || !std::isalpha(v[0]))) {
            // Two raw characters, as the host stores them.
            put_text(rec, f.offset, 2, v);
        } else {
            put_text(rec, f.offset, 2, parse_bool(key, v) ? "-1" : " 0");
        }
        break;
    case Kind::chr:
        // An empty value isn't an error; it stores a blank.
        if (v.size() > 1) throw Error("one character expected for " + std::string(key));
        rec[f.offset] = v.empty() ? ' ' : v[0];
        break;
    case Kind::u8: rec[f.offset] = static_cast<char>(parse_int(key, v, 0, 255)); break;
    case Kind::i16: put_le16(rec, f.offset, static_cast<int>(parse_int(key, v, -32768, 32767))); break;
    case Kind::u16:
        // The host marks "nobody" with the characters "-1" or two blanks.
        if (v == "-1" || (v.size() == 2 && v == "  ")) {
            put_text(rec, f.offset, 2, v);
        } else {
            // An ordinary number is stored in binary, so 300 becomes 2C 01. This differs from the
            // two-character markers above, which go in as text.
            put_le16(rec, f.offset, static_cast<int>(parse_int(key, v, 0, 65535)));
        }
        break;
    case Kind::mbf: {
        std::string t = trim(v);
        char* end = nullptr;
        double d = std::strtod(t.c_str(), &end);
        // strtod has to use up the whole trimmed text, so "12 KB" is refused and not read as 12.
        if (t.empty() || *end != '\0') throw Error("bad number '" + t + "' for " + std::string(key));
        std::string b = encode_mbf(d);
        rec.replace(f.offset, 8, b);
        break;
    }
    }
}

std::string field_value(std::string_view rec, const Field& f)
{
    // The record must reach the end of the field; describe checks that before calling.
    std::string_view b = rec.substr(f.offset, f.width);
    char buf[64];
    switch (f.kind) {
    case Kind::text:
    case Kind::raw: return "\"" + printable(b) + "\"";
    // The content of a secret field is never printed, only whether it holds anything but blanks.
    case Kind::secret: return b.find_first_not_of(' ') == std::string_view::npos ? "(empty)" : "(set)";
    // Only the first character decides: a leading '-' is on. The raw bytes are shown beside it, so
    // an unusual flag stays visible.
    case Kind::flag: return "\"" + printable(b) + "\" (" + (b[0] == '-' ? "on" : "off") + ")";
    case Kind::chr: return "'" + printable(b) + "'";
    case Kind::u8: return std::to_string(static_cast<unsigned char>(b[0]));
    case Kind::i16: return std::to_string(get_le16(rec, f.offset));
    case Kind::u16: {
        unsigned w = get_leu16(rec, f.offset);
        std::string s = std::to_string(w);
        // These are the two markers read as a number, low byte first: two blanks give 0x2020, and
        // '-' (0x2D) with '1' (0x31) gives 0x312D.
        if (w == 0x2020 || w == 0x312D) s += " (\"" + printable(b) + "\": no caller)";
        return s;
    }
    case Kind::mbf:
        std::snprintf(buf, sizeof buf, "%.0f", decode_mbf(reinterpret_cast<const unsigned char*>(b.data())));
        return buf;
    }
    return {};
}

std::string describe(std::string_view rec, const std::vector<Field>& fields)
{
    std::string out;
    char buf[40];
    for (const Field& f : fields) {
        std::snprintf(buf, sizeof buf, "  %-18s ", f.name);
        out += buf;
        // Checked for each field, so a cut-off record still shows the fields it has, and
        // field_value isn't asked to read past the end.
        if (static_cast<int>(rec.size()) < f.offset + f.width) out += "(missing: record is short)";
        else out += field_value(rec, f);
        out += "\n";
    }
    return out;
}

std::string default_sys()
{
    // Starts from blanks, so the fields not set below (sysop_flag, language) read as blank text.
    // The numeric fields need an explicit value, because a 16-bit field of two blanks would read
    // as 8224.
    std::string r(sys_size, ' ');
    const auto& f = sys_fields();
    set_field(r, f, "display", "on");
    set_field(r, f, "printer", "off");
    set_field(r, f, "page_bell", "off");
    set_field(r, f, "caller_alarm", "on");
    set_field(r, f, "error_corrected", "off");
    set_field(r, f, "graphics", "Y");
    set_field(r, f, "port_speed", "19200");
    set_field(r, f, "connect_speed", "2400");
    set_field(r, f, "user_record", "1");
    set_field(r, f, "name_first", "JOHN");
    set_field(r, f, "name_full", "JOHN DOE");
    set_field(r, f, "logon_minute", "720");
    set_field(r, f, "logon_time", "12:00");
    set_field(r, f, "time_adjust", "0");
    set_field(r, f, "time_allowed", "60");
    set_field(r, f, "conference", "0");
    set_field(r, f, "conference_time", "0");
    set_field(r, f, "credit_minutes", "0");
    set_field(r, f, "minutes_remaining", "60");
    return r;
}

std::string default_user()
{
    // The zeros below are needed for the same reason: a blank byte field would read as 32. City,
    // password, phones and comments may stay blank.
    std::string r(user_size, ' ');
    const auto& f = user_fields();
    set_field(r, f, "name", "JOHN DOE");
    set_field(r, f, "last_date_on", "000000");
    set_field(r, f, "last_time_on", "00:00");
    set_field(r, f, "security", "10");
    set_field(r, f, "times_on", "1");
    set_field(r, f, "page_length", "23");
    set_field(r, f, "uploads", "0");
    set_field(r, f, "downloads", "0");
    set_field(r, f, "elapsed_today", "0");
    set_field(r, f, "expiry_date", "000000");
    set_field(r, f, "expired_security", "0");
    set_field(r, f, "last_conference", "0");
    set_field(r, f, "bytes_down", "0");
    set_field(r, f, "bytes_up", "0");
    set_field(r, f, "kit_flags", "0");
    set_field(r, f, "kit_conference", "0");
    set_field(r, f, "scratch_number", "0");
    return r;
}

// Builds a whole record at once, and longer texts are cut to their fields. write_host passes empty
// texts to fill a gap between nodes, which leaves the node number blank as well.
std::string encode_node(char status, std::string_view node, std::string_view name, std::string_view city)
{
    std::string r(node_size, ' ');
    r[0] = status;
    put_text(r, 2, 2, node);
    put_text(r, 4, 25, name);
    put_text(r, 29, 24, city);
    return r;
}

// ---- PCBOARD.DAT -------------------------------------------------------------

const std::map<std::string, int>& dat_aliases()
{
    // Maps setting names to line numbers, counted from 1. Some lines have two names, such as users
    // of "caller_log" and "caller_log_path", and the setting applied last wins.
    static const std::map<std::string, int> m = [] {
        std::map<std::string, int> a = {
            {"version", 1},
            {"sysop_name", 2},
            {"local_graphics", 5},
            {"users_path", 29},
            {"caller_log", 30},
            {"caller_log_path", 30},
            {"node_status", 41},
            {"node_status_path", 41},
            {"farewell_file", 47},
            {"com_port", 52},
            {"offhook_command", 56},
            {"ignore_cts", 57},
            {"offhook_on_logoff", 61},
            {"allow_all_chars", 71},
            {"mark_sysop_exit", 78},
            {"use_expiry", 81},
            {"kbd_limit", 89},
            {"multi_node", 90},
            {"node_id", 91},
            {"archive_ext", 96},
            {"color_second", 110},
            {"color_first", 111},
            {"event_active", 112},
            {"event_time", 113},
            {"event_margin", 114},
            {"event_no_cut", 116},
            {"printer_port", 119},
        };
        for (int i = 1; i <= 10; ++i) a["fkey" + std::to_string(i)] = 96 + i;
        return a;
    }();
    return m;
}

std::vector<std::string> default_dat(const std::string& dir)
{
    std::vector<std::string> l(150, "");
    // Lets the code below use line numbers counted from 1, as dat_aliases does; l itself counts
    // from 0.
    auto at = [&](int n) -> std::string& { return l[n - 1]; };
    auto path = [&](const char* name) { return (fs::path(dir) / name).string(); };
    // Characters 21 and 22 carry the host's major version.
    at(1) = "*** PCBoard Version 14.5";
    at(2) = "SYSOP";
    for (int n : {4, 5, 54, 57, 58, 61, 71, 72, 77, 78, 81, 82, 84, 86, 87, 90, 112, 115, 116, 118})
        at(n) = "0";
    for (int n : {53, 89, 92, 109, 114, 120, 149}) at(n) = "0";
    at(29) = path("USERS");
    at(30) = path("CALLER");
    at(41) = path("NODES");
    at(47) = path("FAREWELL");
    at(52) = "COM1";
    at(56) = "ATH1M0";
    at(91) = "1";
    at(96) = ".ZIP";
    at(110) = "37";
    at(111) = "0;40";
    at(113) = "00:00";
    at(119) = "1";
    return l;
}

std::string encode_dat(const std::vector<std::string>& lines)
{
    std::string out;
    // The last line gets its CR LF too, so an empty list gives an empty file. EVENT.SYS lines go
    // through here as well.
    for (const auto& s : lines) out += s + "\r\n";
    return out;
}

// ---- description -------------------------------------------------------------

namespace {

int section_number(std::string_view section, std::string_view word)
{
    // word includes its trailing blank, so "user 3" leaves "3". Zero is refused, since records
    // count from 1.
    std::string n = trim(section.substr(word.size()));
    return static_cast<int>(parse_int(section, n, 1, 65535));
}

}  // namespace

void apply(Description& d, std::string_view section_in, std::string_view key_in, std::string_view value_in)
{
    // Section and key lose case and outer blanks, but the value keeps its case and goes through
    // unquote, so blanks can be kept by quoting. This is the single way in for description text
    // and for --set, so both follow the same rules.
    std::string section = lower(trim(section_in));
    std::string key = lower(trim(key_in));
    std::string value = unquote(value_in);
    if (section == "pcboard.sys") {
        if (key == "absent") {
            d.write_sys = !parse_bool(key, value);
            return;
        }
        auto a = sys_aliases().find(key);
        // The alias is resolved before storing, and sys_set is filled only after set_field has
        // accepted the value. write_host relies on sys_set to tell a given value from a default.
        if (a != sys_aliases().end()) key = a->second;
        set_field(d.sys, sys_fields(), key, value);
        d.sys_set[key] = value;
    } else if (section.rfind("user ", 0) == 0) {
        int n = section_number(section, "user ");
        // The first setting for a record creates it from default_user; later ones change that same
        // record. Merely naming the section creates nothing, as apply runs only for a setting.
        auto [it, fresh] = d.users.try_emplace(n, default_user());
        set_field(it->second, user_fields(), key, value);
        d.user_set[n][key] = value;
    } else if (section == "users") {
        if (key == "file") d.users_file = value;
        else if (key == "records") d.users_records = static_cast<int>(parse_int(key, value, 0, 65535));
        else throw Error("unknown users setting '" + key + "'");
    } else if (section == "pcboard.dat") {
        if (key == "file") d.dat_file = value;
        else if (key == "lines") d.dat_line_count = static_cast<int>(parse_int(key, value, 0, 100000));
        else if (key == "absent") d.write_dat = !parse_bool(key, value);
        else if (!key.empty() && std::all_of(key.begin(), key.end(), ::isdigit))
            d.dat_lines[static_cast<int>(parse_int(key, key, 1, 100000))] = value;
        else if (auto a = dat_aliases().find(key); a != dat_aliases().end()) d.dat_lines[a->second] = value;
        else throw Error("unknown PCBOARD.DAT setting '" + key + "'");
    } else if (section.rfind("node ", 0) == 0) {
        int n = section_number(section, "node ");
        // A new node starts with its own number filled in, so "in_use = yes" has nothing to do on
        // a new record, and "no" blanks the number.
        auto [it, fresh] = d.nodes.try_emplace(n, encode_node(' ', std::to_string(n), "", ""));
        if (key == "in_use") {
            if (!parse_bool(key, value)) put_text(it->second, 2, 2, "");
        } else {
            set_field(it->second, node_fields(), key, value);
        }
    } else if (section == "nodes") {
        if (key == "file") d.nodes_file = value;
        else throw Error("unknown nodes setting '" + key + "'");
    } else if (section == "event.sys") {
        // Any setting in this section turns the file on. parse_into does the same for a bare
        // [event.sys] header, which gives an empty file.
        d.write_event = true;
        if (key == "line") d.event_lines.push_back(value);
        else if (key == "file") d.event_file = value;
        else throw Error("unknown event.sys setting '" + key + "'");
    } else if (section == "drop") {
        bool known = false;
        // The drop_keys table decides which names are accepted, so a new setting read by
        // encode_drop must be listed there first. Values aren't checked until encode_drop uses
        // them.
        for (const auto& [k, what] : drop_keys()) known = known || k == key;
        if (!known) throw Error("unknown drop setting '" + key + "'");
        d.drop[key] = value;
    } else {
        throw Error("unknown section [" + section + "]");
    }
}

// "user.3.city=X" -> section "user 3", key "city".
void apply_setting(Description& d, const std::string& s)
{
    // Splits at the first '=', so the value may contain more of them.
    std::size_t eq = s.find('=');
    if (eq == std::string::npos) throw Error("--set needs SECTION.KEY=VALUE: " + s);
    std::string left = s.substr(0, eq), value = s.substr(eq + 1);
    // These names are matched as whole prefixes because two of them contain a dot themselves:
    // "pcboard.sys.name=X" must give section "pcboard.sys" and key "name".
    for (const char* sec : {"pcboard.sys.", "pcboard.dat.", "event.sys.", "users.", "nodes.", "drop."}) {
        std::string p(sec);
        if (left.rfind(p, 0) == 0) {
            apply(d, p.substr(0, p.size() - 1), left.substr(p.size()), value);
            return;
        }
    }
    for (const char* sec : {"user.", "node."}) {
        std::string p(sec);
        if (left.rfind(p, 0) == 0) {
            // The second dot ends the number. Without one, as in "user.3=X", the loop is left and
            // the error below is thrown.
            std::size_t dot = left.find('.', p.size());
            if (dot == std::string::npos) break;
            apply(d, p.substr(0, p.size() - 1) + " " + left.substr(p.size(), dot - p.size()),
                           left.substr(dot + 1), value);
            return;
        }
    }
    throw Error("unknown section in --set " + s);
}

void parse_into(Description& d, std::string_view text)
{
    // The section lasts only for this call, so a second text applied to the same Description must
    // open its own section before any setting.
    std::string section;
    int lineno = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // Stepping past the end when no newline is left makes the loop stop, so a last line
        // without a newline is still read.
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        ++lineno;
        std::string line = trim(raw);
        // Comments are recognised only at the start of a line; a '#' or ';' after a value is part
        // of the value.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        try {
            if (line.front() == '[') {
                if (line.back() != ']') throw Error("section header without ]");
                section = line.substr(1, line.size() - 2);
                std::string s = lower(trim(section));
                if (s == "event.sys") d.write_event = true;
                continue;
            }
            std::size_t eq = line.find('=');
            if (eq == std::string::npos) throw Error("expected key = value");
            if (section.empty()) throw Error("setting outside a [section]");
            apply(d, section, line.substr(0, eq), line.substr(eq + 1));
        } catch (const Error& e) {
            // Errors thrown by apply and the helpers below it don't know where they are, so the
            // line number, counted from 1, is added here.
            throw Error("line " + std::to_string(lineno) + ": " + e.what());
        }
    }
}

Description parse_description(std::string_view text)
{
    Description d;
    parse_into(d, text);
    return d;
}

std::vector<std::string> write_host(const Description& in, const std::string& dir)
{
    // The derived fields go into this copy, so the caller's description stays as it was and a
    // later call works out the logon time afresh.
    Description d = in;
    std::vector<std::string> written;
    std::error_code ec;
    // The error code isn't looked at; if the directory can't be made, write_bytes throws when it
    // tries to open the first file.
    fs::create_directories(dir, ec);
    // Paths based on this go into PCBOARD.DAT, so they are made absolute and don't depend on the
    // reader's current directory.
    std::string adir = fs::absolute(dir).lexically_normal().string();
    if (!adir.empty() && adir.back() == '/') adir.pop_back();

    if (!d.drop.empty()) {
        // A board of today writes its drop file and none of the PCBoard files.
        auto [name, bytes] = encode_drop(d);
        std::string p = (fs::path(adir) / name).string();
        write_bytes(p, bytes);
        written.push_back(p);
        return written;
    }

    // Fields that follow from others unless given.
    const auto& sf = sys_fields();
    if (d.sys_set.count("name_full") && !d.sys_set.count("name_first")) {
        std::string full = d.sys_set["name_full"];
        // The first name is what stands before the first blank, so "JANE Q ROE" gives "JANE"; a
        // name without blanks is used whole.
        set_field(d.sys, sf, "name_first", full.substr(0, full.find(' ')));
    }
    if (!d.sys_set.count("logon_time") && !d.sys_set.count("logon_minute")) {
        // A caller who has just logged on, unless the description says when.
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char hhmm[8];
        std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", tm.tm_hour, tm.tm_min);
        // Recorded as if the description had given it, so the next step works out logon_minute
        // from the same clock reading.
        d.sys_set["logon_time"] = hhmm;
        set_field(d.sys, sf, "logon_time", hhmm);
    }
    // The minute of the day follows from the time: "14:05" gives 14 * 60 + 5 = 845. A given
    // logon_minute is left alone even if the two disagree.
    if (d.sys_set.count("logon_time") && !d.sys_set.count("logon_minute")) {
        std::string t = d.sys_set["logon_time"];
        if (t.size() >= 5 && std::isdigit(static_cast<unsigned char>(t[0])) && t[2] == ':') {
            int m = std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(3, 2));
            set_field(d.sys, sf, "logon_minute", std::to_string(m));
        }
    }
    if (d.sys_set.count("time_allowed") && !d.sys_set.count("minutes_remaining"))
        set_field(d.sys, sf, "minutes_remaining", d.sys_set["time_allowed"]);

    if (d.write_sys) {
        std::string p = (fs::path(adir) / "PCBOARD.SYS").string();
        write_bytes(p, d.sys);
        written.push_back(p);
    }

    // The caller's own record exists unless the description says otherwise.
    unsigned rec = get_leu16(d.sys, 23);
    // The markers for no caller read as 8224 and 12589, above the upper limit, so they don't lead
    // to a file with thousands of filler records.
    if (d.write_sys && rec >= 1 && rec <= 4096) {
        int r = static_cast<int>(rec);
        auto [it, fresh] = d.users.try_emplace(r, default_user());
        // Byte 84 is name_full, and both name fields are 25 wide, so the padded text fits exactly.
        // Reading it from d.sys also covers the default name.
        if (!d.user_set[r].count("name"))
            set_field(it->second, user_fields(), "name", std::string_view(d.sys).substr(84, 25));
    }
    if (!d.users.empty() || d.users_records > 0) {
        // A record is found by its position alone, so the file runs up to the highest number and
        // gaps get default records. With users 1 and 3 described, record 2 is written as a default
        // one.
        int count = std::max(d.users_records, d.users.empty() ? 0 : d.users.rbegin()->first);
        std::string bytes;
        for (int i = 1; i <= count; ++i) {
            auto it = d.users.find(i);
            bytes += it != d.users.end() ? it->second : default_user();
        }
        std::string p = (fs::path(adir) / d.users_file).string();
        write_bytes(p, bytes);
        written.push_back(p);
    }

    if (d.write_dat) {
        std::vector<std::string> lines = default_dat(adir);
        lines[28] = (fs::path(adir) / d.users_file).string();
        lines[40] = (fs::path(adir) / d.nodes_file).string();
        int count = d.dat_line_count;
        for (const auto& [n, v] : d.dat_lines) {
            if (n > static_cast<int>(lines.size())) lines.resize(n, "");
            lines[n - 1] = v;
        }
        // The line count only shortens the file, and it is applied last, so it also cuts off lines
        // that were set explicitly beyond it.
        if (count < static_cast<int>(lines.size())) lines.resize(count);
        std::string p = (fs::path(adir) / d.dat_file).string();
        write_bytes(p, encode_dat(lines));
        written.push_back(p);
    }

    if (!d.nodes.empty()) {
        std::string bytes;
        // As in USERS, position is the node number, so unused numbers below the highest need a
        // blank record.
        for (int i = 1; i <= d.nodes.rbegin()->first; ++i) {
            auto it = d.nodes.find(i);
            bytes += it != d.nodes.end() ? it->second : encode_node(' ', "", "", "");
        }
        std::string p = (fs::path(adir) / d.nodes_file).string();
        write_bytes(p, bytes);
        written.push_back(p);
    }

    if (d.write_event) {
        std::string p = (fs::path(adir) / d.event_file).string();
        write_bytes(p, encode_dat(d.event_lines));
        written.push_back(p);
    }
    return written;
}

// ---- drop files ----------------------------------------------------------------

const std::vector<std::pair<std::string, std::string>>& drop_keys()
{
    static const std::vector<std::pair<std::string, std::string>> k = {
        {"format", "door32, door.sys (52 lines), door.sys31 (31 lines) or dorinfo"},
        {"file", "file name (default DOOR32.SYS, DOOR.SYS, DORINFOn.DEF with n the node)"},
        {"comm", "DOOR32 comm type: 0 local, 1 serial, 2 telnet (default 2; 0 for a Local connect)"},
        {"handle", "DOOR32 comm handle: the socket's descriptor (default 3)"},
        {"port", "DOOR.SYS / DORINFO port: COM0 local, COM1 ... (default COM1; COM0 for a Local connect)"},
        {"alias", "the caller's handle (default none)"},
        {"node", "node number (default [pcboard.dat] node_id, else 1)"},
        {"minutes", "minutes left (default [pcboard.sys] time_allowed)"},
        {"emulation", "DOOR32 emulation 0-4 (default 1 with graphics, else 0)"},
        {"password", "DOOR.SYS line 14 (default blank)"},
        {"board", "board name (DOOR32 line 4, DORINFO line 1)"},
        {"event", "DOOR.SYS line 37, next event HH:MM (default blank)"},
        {"lines", "write only the first N lines"},
        {"line_end", "crlf (default) or lf"},
    };
    return k;
}

std::pair<std::string, std::string> encode_drop(const Description& d)
{
    if (d.drop.empty()) return {};
    // Settings from [drop] go before anything derived from the other sections. A key given with an
    // empty value counts as given, so it can blank a line.
    auto get = [&](const char* k, std::string def) {
        auto it = d.drop.find(k);
        return it == d.drop.end() ? def : it->second;
    };
    const auto& sf = sys_fields();
    auto sys_text = [&](const char* name) {
        for (const Field& f : sf)
            if (std::string_view(f.name) == name)
                return trim(std::string_view(d.sys).substr(f.offset, f.width));
        return std::string();
    };
    // The caller's USERS record, when the description has one.
    unsigned recno = get_leu16(d.sys, 23);
    // Without a matching record the user's fields come from default_user, so every line still gets
    // a value.
    std::string user = default_user();
    if (auto it = d.users.find(static_cast<int>(recno)); it != d.users.end()) user = it->second;
    const auto& uf = user_fields();
    auto user_text = [&](const char* name) {
        for (const Field& f : uf)
            if (std::string_view(f.name) == name)
                return trim(std::string_view(user).substr(f.offset, f.width));
        return std::string();
    };
    auto user_num = [&](int off) { return std::to_string(static_cast<unsigned char>(user[off])); };
    // Sees only lines the description has set, not the values of default_dat, so each use passes
    // its own default.
    auto dat = [&](int line, std::string def) {
        auto it = d.dat_lines.find(line);
        return it == d.dat_lines.end() ? def : it->second;
    };

    std::string format = lower(get("format", "door32"));
    std::string real = sys_text("name_full");
    std::string connect = sys_text("connect_speed");
    // A connect speed starting with L means a local caller, which turns the speed into "0" and
    // changes the default comm type and port.
    bool local = !connect.empty() && (connect[0] == 'L' || connect[0] == 'l');
    std::string speed = local ? "0" : connect;
    bool graphics = d.sys[11] == 'Y';
    std::string minutes = get("minutes", std::to_string(get_le16(d.sys, 61)));
    std::string node = get("node", dat(91, "1"));
    std::string alias = get("alias", "");
    std::string sysop = dat(2, "SYSOP");
    std::string board = get("board", "HOSTSIM BBS");
    std::string port = get("port", local ? "COM0" : "COM1");
    std::string security = user_num(107);
    // MM/DD/YY from the record's YYMMDD.
    std::string ymd = user_text("last_date_on");
    // "950312" becomes "03/12/95". A blank date, or one of another length once trimmed, gives an
    // empty line.
    std::string last =
        ymd.size() == 6 ? ymd.substr(2, 2) + "/" + ymd.substr(4, 2) + "/" + ymd.substr(0, 2) : "";

    std::vector<std::string> lines;
    std::string name;
    if (format == "door32") {
        name = "DOOR32.SYS";
        // The format has no labels: a value's position is its meaning, so these eleven entries
        // must keep their order.
        lines = {get("comm", local ? "0" : "2"),
                 get("handle", "3"),
                 speed,
                 board,
                 std::to_string(recno),
                 real,
                 alias,
                 security,
                 minutes,
                 get("emulation", graphics ? "1" : "0"),
                 node};
    } else if (format == "door.sys" || format == "door.sys31" || format == "doorsys") {
        name = "DOOR.SYS";
        std::string g = d.sys[11] == '7' ? "7E" : graphics ? "GR" : "NG";
        std::string p = port;
        // The first line carries the port with a colon, so "COM1" becomes "COM1:"; a port given
        // with one isn't changed.
        if (p.find(':') == std::string::npos) p += ":";
        // The seconds line is worked out from the minutes, so the two agree: 60 gives 3600.
        long secs = std::strtol(minutes.c_str(), nullptr, 10) * 60;
        lines = {p,
                 speed,
                 "8",
                 node,
                 sys_text("port_speed"),
                 d.sys[0] == '-' ? "Y" : "N",
                 d.sys[2] == '-' ? "Y" : "N",
                 d.sys[4] == '-' ? "Y" : "N",
                 d.sys[6] == '-' ? "Y" : "N",
                 real,
                 user_text("city"),
                 user_text("phone1"),
                 user_text("phone2"),
                 get("password", ""),
                 security,
                 std::to_string(get_le16(user, 108)),
                 last,
                 std::to_string(secs),
                 minutes,
                 g,
                 user_num(110),
                 "N",
                 "1",
                 "1",
                 "01/01/99",
                 std::to_string(recno),
                 "Z",
                 std::to_string(get_le16(user, 111)),
                 std::to_string(get_le16(user, 113)),
                 "0",
                 "9999"};
        if (format != "door.sys31") {
            std::vector<std::string> more = {"01/01/80",
                                             "",
                                             "",
                                             sysop,
                                             alias,
                                             get("event", ""),
                                             d.sys[9] == '-' ? "Y" : "N",
                                             "N",
                                             "Y",
                                             "7",
                                             "0",
                                             last,
                                             "",
                                             "",
                                             "9999",
                                             "0",
                                             "0",
                                             "0",
                                             user_text("comment1"),
                                             "0",
                                             "0"};
            lines.insert(lines.end(), more.begin(), more.end());
        }
    } else if (format == "dorinfo") {
        name = "DORINFO" + node + ".DEF";
        std::string first = real.substr(0, real.find(' '));
        // Everything after the first blank goes into the second name line, so "JOHN VAN DOE"
        // splits into "JOHN" and "VAN DOE", and a single name leaves it empty. The sysop's name is
        // split the same way.
        std::string rest = real.find(' ') == std::string::npos ? "" : trim(real.substr(real.find(' ') + 1));
        std::string s_first = sysop.substr(0, sysop.find(' '));
        std::string s_last =
            sysop.find(' ') == std::string::npos ? "" : trim(sysop.substr(sysop.find(' ') + 1));
        lines = {board,
                 s_first,
                 s_last,
                 port,
                 speed + " BAUD,N,8,1",
                 "0",
                 first,
                 rest,
                 user_text("city"),
                 graphics ? "1" : "0",
                 security,
                 minutes,
                 "-1"};
    } else {
        throw Error("unknown drop format '" + format + "' (door32, door.sys, door.sys31, dorinfo)");
    }
    // The settings below apply to all formats. "lines" can only shorten the file, and 0 leaves it
    // empty.
    name = get("file", name);
    if (auto n = get("lines", ""); !n.empty()) {
        long count = parse_int("lines", n, 0, 1000);
        if (count < static_cast<long>(lines.size())) lines.resize(static_cast<std::size_t>(count));
    }
    // Any value but "lf" gives CR LF. The ending follows each line, the last one included.
    std::string end = lower(get("line_end", "crlf")) == "lf" ? "\n" : "\r\n";
    std::string out;
    for (const auto& l : lines) out += l + end;
    return {name, out};
}

// ---- reading back --------------------------------------------------------------

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) throw Error("can't read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Splits at LF, drops a CR before it, and keeps the last n lines. A negative n keeps them all,
// which is how show_host reads PCBOARD.DAT. A newline at the end of the text doesn't add an empty
// line.
std::vector<std::string> tail_lines(std::string_view text, int n)
{
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string l(text.substr(pos, end - pos));
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
        pos = end + 1;
    }
    if (n >= 0 && static_cast<int>(lines.size()) > n) lines.erase(lines.begin(), lines.end() - n);
    return lines;
}

std::string show_host(const std::string& dir, std::optional<int> record, int log_lines,
                      std::optional<std::string> users_path, std::optional<std::string> log_path)
{
    std::ostringstream out;
    std::string sys_path = find_ci(dir, "PCBOARD.SYS");
    std::string sys;
    // Each file has its own try block, so a missing one is reported and the rest are still shown.
    // If this read fails, sys stays empty and the tests on its size below choose the defaults.
    try {
        sys = read_file(sys_path);
        out << "PCBOARD.SYS " << sys_path << " (" << sys.size() << " bytes)\n";
        out << describe(sys, sys_fields());
        if (sys.size() >= 109 && sys.find_first_not_of(' ', 9) == std::string::npos)
            out << "  (bytes 9..127 blank: the caller was logged off)\n";
    } catch (const Error&) {
        out << "PCBOARD.SYS " << sys_path << ": missing\n";
    }

    std::vector<std::string> dat;
    try {
        // Failure is ignored here: dat stays empty, dat_line returns empty strings, and the
        // default file names are used.
        dat = tail_lines(read_file(find_ci(dir, "PCBOARD.DAT")), -1);
    } catch (const Error&) {}
    auto dat_line = [&](int n) { return n <= static_cast<int>(dat.size()) ? dat[n - 1] : std::string(); };
    // A host path from PCBOARD.DAT: as it stands when it exists here, else
    // its file name inside dir (DOS paths such as C:\PCB\USERS).
    auto host_path = [&](std::string p, const char* fallback) {
        // For C:\PCB\USERS, which normally doesn't exist here, the part after the last separator
        // is looked up in dir whatever its case. If that fails too, the fallback name is used.
        if (!p.empty() && fs::exists(p)) return p;
        std::size_t cut = p.find_last_of("\\/:");
        std::string base = cut == std::string::npos ? p : p.substr(cut + 1);
        if (!base.empty() && fs::exists(find_ci(dir, base))) return find_ci(dir, base);
        return find_ci(dir, fallback);
    };

    std::string up = users_path.value_or("");
    if (up.empty()) {
        up = host_path(dat_line(29), "USERS");
    }
    // An explicit record wins. Otherwise bytes 23 and 24 name the caller, which takes at least 25
    // bytes of PCBOARD.SYS; with fewer, record 1 is shown.
    int recno = record.value_or(sys.size() >= 25 ? static_cast<int>(get_leu16(sys, 23)) : 1);
    try {
        std::string users = read_file(up);
        out << "USERS " << up << " record " << recno;
        std::size_t off = static_cast<std::size_t>(recno - 1) * user_size;
        // recno is tested first, because for values below 1 the unsigned offset has wrapped round.
        // A blanked PCBOARD.SYS gives 8224, which lands here when the file has fewer records.
        if (recno < 1 || off + user_size > users.size()) {
            std::size_t count = users.size() / user_size;
            out << ": not in the file (" << count << " records)\n";
            // PCBOARD.SYS no longer names the caller (logged off): show them all.
            if (!record && count <= 10) {
                for (std::size_t i = 0; i < count; ++i) {
                    out << "USERS " << up << " record " << i + 1 << " (offset " << i * user_size << ")\n";
                    out << describe(std::string_view(users).substr(i * user_size, user_size), user_fields());
                }
            }
        } else {
            out << " (offset " << off << ")\n";
            out << describe(std::string_view(users).substr(off, user_size), user_fields());
        }
    } catch (const Error&) {
        out << "USERS " << up << ": missing\n";
    }

    std::string lp = log_path.value_or("");
    if (lp.empty()) {
        std::string l30 = dat_line(30);
        if (!l30.empty() && !dat_line(90).empty() && (dat_line(90)[0] == '-' || dat_line(90)[0] == 'Y'))
            l30 += dat_line(91);
        lp = host_path(l30, "CALLER");
    }
    try {
        std::string log = read_file(lp);
        auto lines = tail_lines(log, log_lines);
        out << "Caller log " << lp << " (last " << lines.size() << " lines)\n";
        // Log lines go through printable, so control and high bytes appear as \xNN, and the bars
        // make trailing blanks visible.
        for (const auto& l : lines) out << "  |" << printable(l) << "|\n";
    } catch (const Error&) {
        out << "Caller log " << lp << ": missing\n";
    }
    return out.str();
}

}  // namespace hostsim
