// The league: boards' player rows carried between boards as packet files.
// Nothing here opens a network connection; binkd moves the files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace league {

// An FTN address, zone:net/node[.point].
struct Address {
    std::uint16_t zone = 0, net = 0, node = 0, point = 0;
    auto key() const { return std::tuple(zone, net, node, point); }
    bool operator==(const Address& o) const { return key() == o.key(); }
    bool operator<(const Address& o) const { return key() < o.key(); }
    std::string text() const;  // the point only when it is not 0
};
std::optional<Address> parse_address(std::string_view s);

// One player at one board, as that board last reported it.
struct Row {
    Address board;
    std::uint32_t seq = 0;    // the board's export that last changed the row
    std::uint32_t index = 0;  // record number in the board's vorlane.usr (orders ties)
    std::int32_t played = 0;
    std::int32_t won = 0;
    std::string name;  // the handle at that board, 1..24 bytes of the PC character set
    std::string date;  // last played, MM-DD-YY, 0..8 bytes
};

inline constexpr char kind_state = 'S';  // a board's rows, to the hub
inline constexpr char kind_table = 'T';  // the hub's table, to a member
inline constexpr char kind_local = 'L';  // a board's own league file, never sent
inline constexpr std::size_t header_size = 44;
inline constexpr std::size_t max_packet = 8u << 20;       // larger files are refused unread
// The board's own table grows with the league (about 45 bytes a player) and
// is split into packets only when sent, so it may pass a packet's bound.
inline constexpr std::size_t max_table = 1u << 30;
inline constexpr std::size_t part_payload = 1u << 20;     // export splits at this size

struct Packet {
    char kind = kind_state;
    std::uint16_t part = 1, parts = 1;
    Address from, to;
    std::uint32_t seq = 0;
    std::vector<Row> rows;
};

std::string encode(const Packet& p);
// Empty error: `out` holds the packet. Otherwise why it was refused.
std::string decode(std::string_view bytes, Packet& out, std::size_t limit = max_packet);

// Rows keyed by board and handle; a row from a later export wins, an equal
// or earlier one changes nothing, so replays and reordering are harmless.
class Table {
public:
    // Returns whether the table changed.
    bool apply(const Row& r);
    std::vector<Row> rows() const;  // by board, then record number
    std::size_t size() const { return rows_.size(); }

private:
    std::map<std::pair<Address, std::string>, Row> rows_;
};

// The twenty best by games won, largest first; equal wins put the row that
// comes later (board, then record number) above, as the local bulletins do.
std::vector<Row> leaders(const std::vector<Row>& rows, std::size_t capacity = 20);

// The plain and the ANSI bulletin texts.
std::string plain_bulletin(const std::vector<Row>& leaders);
std::string ansi_bulletin(const std::vector<Row>& leaders);

}  // namespace league
