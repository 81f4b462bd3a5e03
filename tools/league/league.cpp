/*
 * Defines the league's data: board addresses, the packet format, the table of best-known rows and
 * the bulletins made from it. encode and decode mirror each other field by field, and the Reader
 * below decode turns an overrun into a flag instead of a read past the end. Decoded rows go into a
 * Table, which keeps one row per board and name; its sorted rows feed leaders, and the result is
 * laid out as a plain or a coloured bulletin.
 */
#include "league.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <set>

namespace league {

std::string Address::text() const
{
    std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
    // Point 0 is left out: 1:2/3, but 1:2/3.4. parse_address reads both forms back to the same
    // address.
    if (point) s += "." + std::to_string(point);
    return s;
}

namespace {

bool take_number(std::string_view& s, std::uint16_t& out)
{
    const char* end = s.data() + s.size();
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data(), end, v);
    // The value is read into a wider type and then checked, so 70000 is refused instead of
    // wrapping to 4464.
    if (ec != std::errc() || p == s.data() || v > 65535) return false;
    out = static_cast<std::uint16_t>(v);
    s.remove_prefix(static_cast<std::size_t>(p - s.data()));
    return true;
}

bool take_char(std::string_view& s, char c)
{
    // A mismatch leaves s untouched, which lets parse_address probe for the optional point.
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

void put16(std::string& b, std::uint16_t v)
{
    // Low byte first: 0x1234 is stored as 34 12.
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
void put32(std::string& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_address(std::string& b, const Address& a)
{
    put16(b, a.zone);
    put16(b, a.net);
    put16(b, a.node);
    put16(b, a.point);
}

// Reads little-endian fields, failing once past the end.
struct Reader {
    std::string_view b;
    std::size_t at = 0;
    bool ok = true;
    bool need(std::size_t n)
    {
        // at moves forward only after this test, so it can't pass the end and the subtraction
        // can't wrap. Once ok is false it stays false and the number reads give 0, so decode can
        // read a whole record and check once.
        if (!ok || b.size() - at < n) ok = false;
        return ok;
    }
    std::uint8_t u8()
    {
        if (!need(1)) return 0;
        return static_cast<std::uint8_t>(b[at++]);
    }
    std::uint16_t u16()
    {
        // The low byte is read in a statement of its own because the two sides of | may be
        // evaluated in either order.
        std::uint16_t lo = u8();
        return static_cast<std::uint16_t>(lo | (u8() << 8));
    }
    std::uint32_t u32()
    {
        std::uint32_t lo = u16();
        return lo | (static_cast<std::uint32_t>(u16()) << 16);
    }
    Address address()
    {
        Address a;
        a.zone = u16();
        a.net = u16();
        a.node = u16();
        a.point = u16();
        return a;
    }
    std::string text(std::size_t n)
    {
        if (!need(n)) return {};
        std::string s(b.substr(at, n));
        at += n;
        return s;
    }
};

std::uint32_t checksum(std::string_view head, std::string_view payload)
{
    uLong c = crc32(0L, Z_NULL, 0);
    // Feeding the header and then the payload gives the same sum as one pass over both joined
    // together.
    c = crc32(c, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
    // zlib takes at most 4 GiB a call; packets are far smaller.
    c = crc32(c, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size()));
    return static_cast<std::uint32_t>(c);
}

}  // namespace

std::optional<Address> parse_address(std::string_view s)
{
    Address a;
    if (!take_number(s, a.zone) || !take_char(s, ':') || !take_number(s, a.net) ||
        !take_char(s, '/') || !take_number(s, a.node))
        return std::nullopt;
    // Once a dot is there a number has to follow, so "1:2/3." is refused.
    if (take_char(s, '.') && !take_number(s, a.point)) return std::nullopt;
    // Text left over, as in "1:2/3x", makes the address invalid, and so does zone 0; net and node
    // may be 0.
    if (!s.empty() || a.zone == 0) return std::nullopt;
    return a;
}

std::string encode(const Packet& p)
{
    std::string payload;
    for (const Row& r : p.rows) {
        put_address(payload, r.board);
        put32(payload, r.seq);
        put32(payload, r.index);
        put32(payload, static_cast<std::uint32_t>(r.played));
        put32(payload, static_cast<std::uint32_t>(r.won));
        // The length takes one byte. decode accepts 1 to 24 characters for a name and up to 8 for
        // a date.
        payload += static_cast<char>(r.name.size());
        payload += r.name;
        payload += static_cast<char>(r.date.size());
        payload += r.date;
    }
    // The header comes to 44 bytes with its checksum, and header_size has to match. Changing a
    // field here means changing decode in the same order.
    std::string head = "VLGP";
    head += '\x01';
    head += p.kind;
    put16(head, p.part);
    put16(head, p.parts);
    put16(head, 0);
    put_address(head, p.from);
    put_address(head, p.to);
    put32(head, p.seq);
    put32(head, static_cast<std::uint32_t>(p.rows.size()));
    put32(head, static_cast<std::uint32_t>(payload.size()));
    // The sum is worked out before it is appended, so it covers the rest of the header and the
    // payload but not itself; decode leaves out the header's last 4 bytes for the same reason.
    put32(head, checksum(head, payload));
    return head + payload;
}

// Returns the reason for a refusal, or an empty string on success. out is assigned at the very
// end, so a refused packet leaves it unchanged.
std::string decode(std::string_view bytes, Packet& out, std::size_t limit)
{
    if (bytes.size() > limit) return "larger than " + std::to_string(limit) + " bytes";
    if (bytes.size() < header_size) return "shorter than a header";
    if (bytes.substr(0, 4) != "VLGP") return "not a league packet";
    Reader h{bytes.substr(0, header_size)};
    h.at = 4;
    const std::uint8_t version = h.u8();
    if (version != 1) return "packet version " + std::to_string(version) + " is not known";
    Packet p;
    p.kind = static_cast<char>(h.u8());
    if (p.kind != kind_state && p.kind != kind_table && p.kind != kind_local)
        return "unknown packet kind";
    p.part = h.u16();
    p.parts = h.u16();
    // Steps over the two bytes encode writes as zero; their value is not checked.
    h.u16();
    p.from = h.address();
    p.to = h.address();
    p.seq = h.u32();
    const std::uint32_t count = h.u32();
    const std::uint32_t length = h.u32();
    const std::uint32_t sum = h.u32();
    // Also catches a total of 0 parts, since any part from 1 up is then too high.
    if (p.part == 0 || p.part > p.parts) return "part number out of range";
    if (length != bytes.size() - header_size) return "length does not match the file";
    const std::string_view payload = bytes.substr(header_size);
    if (checksum(bytes.substr(0, header_size - 4), payload) != sum) return "checksum does not match";

    Reader r{payload};
    std::set<std::pair<Address, std::string>> keys;
    // count comes from the header and reserves no memory; if it is too high, the loop ends at the
    // first record that runs out of bytes.
    for (std::uint32_t i = 0; i < count; ++i) {
        Row row;
        row.board = r.address();
        row.seq = r.u32();
        row.index = r.u32();
        // A stored value above 2147483647 turns negative here and is refused below.
        row.played = static_cast<std::int32_t>(r.u32());
        row.won = static_cast<std::int32_t>(r.u32());
        const std::uint8_t n = r.u8();
        row.name = r.text(n);
        const std::uint8_t d = r.u8();
        row.date = r.text(d);
        if (!r.ok) return "records run past the end";
        if (n == 0 || n > 24 || d > 8) return "a record's text is out of range";
        if (row.played < 0 || row.won < 0) return "a record has negative games";
        // The same key as in Table, so no row of a packet can displace another.
        if (!keys.insert({row.board, row.name}).second) return "a player appears twice";
        p.rows.push_back(std::move(row));
    }
    if (r.at != payload.size()) return "bytes after the last record";
    out = std::move(p);
    return {};
}

bool Table::apply(const Row& r)
{
    auto [it, inserted] = rows_.try_emplace({r.board, r.name}, r);
    if (inserted) return true;
    // With sequence 5 held, 4 and 5 change nothing and 6 replaces the whole row. Totals are never
    // added up, so receiving a packet twice is harmless.
    if (r.seq <= it->second.seq) return false;
    it->second = r;
    return true;
}

std::vector<Row> Table::rows() const
{
    std::vector<Row> out;
    out.reserve(rows_.size());
    for (const auto& [key, row] : rows_) out.push_back(row);
    // The map orders by board and name; this sort puts each board's rows in record order instead,
    // which leaders depends on for ties.
    std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
        return std::tuple(a.board, a.index, a.name) < std::tuple(b.board, b.index, b.name);
    });
    return out;
}

std::vector<Row> leaders(const std::vector<Row>& rows, std::size_t capacity)
{
    // The local bulletins' insertion: the first row whose wins are at most
    // the new row's is pushed down, so equal wins put the later row first.
    std::vector<Row> table;
    for (const Row& r : rows) {
        if (r.won == 0) continue;
        // Wins of A 3, B 5, C 3 in that order give A, then B A, then B C A.
        auto at = std::find_if(table.begin(), table.end(), [&](const Row& t) { return t.won <= r.won; });
        if (at == table.end() && table.size() >= capacity) continue;
        table.insert(at, r);
        if (table.size() > capacity) table.pop_back();
    }
    return table;
}

namespace {

constexpr std::size_t inner = 64;  // between the frame's bars

std::string padded(std::string_view s, std::size_t width)
{
    std::string out(s);
    // Longer text is not cut, so it pushes the later columns to the right.
    if (out.size() < width) out.resize(width, ' ');
    return out;
}

std::string right(std::string s, std::size_t width)
{
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

// Tenths of a percent rounded half away from zero, as the local bulletins.
std::string percent(const Row& r)
{
    if (r.won == 0) return "0";
    if (r.played == 0) return right("0.0", 6);
    // Adding half the divisor rounds: 2 wins of 3 give (4000 + 3) / 6 = 667, shown as 66.7. The
    // 64-bit type is needed because wins times 2000 passes the int limit at a little over a
    // million wins.
    const std::int64_t tenths = (static_cast<std::int64_t>(r.won) * 2000 + r.played) / (2 * static_cast<std::int64_t>(r.played));
    return right(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10), 6);
}

std::string line_of(const Row& r)
{
    // The widths match the heading in bulletin, so change both together.
    return padded(r.name, 24) + " " + padded(r.board.text(), 16) + " " + right(std::to_string(r.played), 6) +
           "   " + right(std::to_string(r.won), 6) + "  " + percent(r) + "%";
}

const std::string crlf = "\r\n";
const std::string esc = "\x1b";

std::string bulletin(const std::vector<Row>& rows, bool ansi)
{
    // Without ansi the colour strings are empty; the frame, heading and rows are the same text in
    // both forms.
    const std::string red = ansi ? esc + "[1;31m" : "", white = ansi ? esc + "[1;37m" : "",
                      green = ansi ? esc + "[1;32m" : "", yellow = ansi ? esc + "[1;33m" : "";
    const std::string title = "Vorlane League Standings";
    // The title has 24 characters, which leaves 20 spaces on each side; with an odd length the
    // right side gets the extra one.
    const std::size_t before = (inner - title.size()) / 2;
    std::string b = esc + "[40m" + esc + "[2J" + esc + "[0m" + crlf;
    b += red + "\xC9" + std::string(inner, '\xCD') + "\xBB" + crlf;
    b += "\xBA" + std::string(before, ' ') + title + std::string(inner - before - title.size(), ' ') + "\xBA " + crlf;
    b += "\xC8" + std::string(inner, '\xCD') + "\xBC" + crlf;
    b += white + "User Name                Board            Played      Won  Percent" + crlf;
    bool first = true;
    for (const Row& r : rows) {
        // The colour stays on until another is set, so setting it on the first row colours the
        // rest as well.
        b += (first ? green : "") + line_of(r) + crlf;
        first = false;
    }
    if (rows.empty()) b += std::string(15, ' ') + yellow + "No Winners yet!!!!";
    return b;
}

}  // namespace

std::string plain_bulletin(const std::vector<Row>& leaders) { return bulletin(leaders, false); }
std::string ansi_bulletin(const std::vector<Row>& leaders) { return bulletin(leaders, true); }

}  // namespace league
