// Player statistics (vorlane.usr, shared between nodes) and the two bulletins.
#pragma once

#include <array>
#include <cstdint>

#include "support/short_str.h"

namespace game {

// One record of vorlane.usr, exactly as stored: 44 bytes, little-endian,
// texts as a length byte followed by their fill.
struct __attribute__((packed)) StatsEntry {
    ShortStr<24> name;           // offset 0
    std::int32_t games_played;   // offset 25
    std::int32_t games_won;      // offset 29
    ShortStr<8> last_date;       // offset 33, MM-DD-YY of the plays-today count
    std::int16_t plays_today;    // offset 42
};
static_assert(sizeof(StatsEntry) == 44, "vorlane.usr records are 44 bytes");

inline constexpr const char* stats_file_name = "vorlane.usr";

// The caller's record and its record number (from 0) in vorlane.usr.
extern StatsEntry player_record;
extern std::int16_t player_index;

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
// bulletins; each appears whole (written aside, then renamed into place).
void write_bulletins();

}  // namespace game
