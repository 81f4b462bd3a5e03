// Player statistics (vorlane.usr, shared between nodes) and the two bulletins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/short_str.h"

namespace game {

// One record of vorlane.usr, exactly as stored: 44 bytes, little-endian,
// texts as a length byte followed by their bytes and fill.
struct __attribute__((packed)) StatsEntry {
    std::uint8_t name_length;   // offset 0, 0..24
    char name_bytes[24];        // offset 1
    std::int32_t games_played;  // offset 25
    std::int32_t games_won;     // offset 29
    std::uint8_t date_length;   // offset 33, 0..8
    char date_bytes[8];         // offset 34, MM-DD-YY of the plays-today count
    std::int16_t plays_today;   // offset 42

    // A stored length beyond its field (a damaged file) reads as the whole field.
    ShortStr<24> name() const
    {
        return ShortStr<24>(std::string_view(name_bytes, name_length > 24 ? 24 : name_length));
    }
    ShortStr<8> last_date() const
    {
        return ShortStr<8>(std::string_view(date_bytes, date_length > 8 ? 8 : date_length));
    }
    // Cut to the field; the bytes after the text keep their fill.
    void set_name(std::string_view s)
    {
        name_length = static_cast<std::uint8_t>(s.size() > 24 ? 24 : s.size());
        for (std::size_t i = 0; i < name_length; ++i) name_bytes[i] = s[i];
    }
    void set_last_date(std::string_view s)
    {
        date_length = static_cast<std::uint8_t>(s.size() > 8 ? 8 : s.size());
        for (std::size_t i = 0; i < date_length; ++i) date_bytes[i] = s[i];
    }
};
static_assert(sizeof(StatsEntry) == 44, "vorlane.usr records are 44 bytes");

inline constexpr const char* stats_file_name = "vorlane.usr";

// The caller's record and its record number (from 0) in vorlane.usr.
extern StatsEntry player_record;
// 32-bit: a board may keep more players than a 16-bit record number reaches.
extern std::int32_t player_index;

// The best players by games won, largest first; rows 1..count in use
// (index 0 of `rows` is row 1).
struct LeaderTable {
    std::array<StatsEntry, 20> rows{};
    std::int16_t count = 0;
    std::int16_t capacity = 20;
};
extern LeaderTable leader_table;

// Empties every row, count 0, capacity 20.
void clear_leader_table();

// Finds the caller's record in vorlane.usr (creating the file with a SYSOP
// record when missing) or appends a new one; sets `player_record` and
// `player_index`. An empty `caller_name` becomes "SYSOP". Safe against
// other nodes appending at the same time.
void find_player();

// Adds this visit's games to the caller's record and writes it back in place.
void save_player();

// Puts an entry with at least one win into `leader_table` in order.
void add_to_leader_table(const StatsEntry& entry);

// Rebuilds `leader_table` from vorlane.usr and writes the plain and ANSI
// bulletins; each appears whole (written aside, then renamed into place),
// and the table put in place last is never older than the one before it.
// While another node waits to put them in place, that node does it for
// this one too (its table is read after this visit's save): nothing is
// read or written here then.
void write_bulletins();
// Says on the sysop's console, before the visit, when the bulletins' place
// takes no file: otherwise that is found out only after the caller's games.
void check_bulletin_place();
// Records the last write_bulletins read from vorlane.usr: only those the
// caller's find did not reach when nobody else has written the file since.
extern std::uint32_t bulletin_records_read;

}  // namespace game
