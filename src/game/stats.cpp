// Player statistics in vorlane.usr and the two bulletins built from it.
//
// vorlane.usr is shared by every node of the board. Each step opens it
// deny-none and closes it again; the find-or-append and the record write run
// under a POSIX record lock, so two nodes adding new players at the same
// moment never take the same record number.
#include "game/stats.h"

#include <cstring>
#include <string>
#include <vector>

#include "game/main_flow.h"
#include "game/settings.h"
#include "host/user_record.h"
#include "io/output.h"
#include "pc/dos.h"
#include "pc/process.h"
#include "pc/runtime.h"
#include "support/utils.h"

namespace game {

StatsEntry player_record{};
std::int32_t player_index = 0;
LeaderTable leader_table;

namespace {

constexpr std::uint16_t record_size = sizeof(StatsEntry);
// Records read at a time (a DOS read moves at most 64K).
constexpr std::size_t chunk_records = 1024;

// Run-time error numbers for the game's own files.
constexpr std::uint16_t disk_read_error = 100;
constexpr std::uint16_t disk_write_error = 101;

constexpr std::uint8_t shared_rw = pc::open_read_write | pc::share_deny_none;

std::uint16_t fail_code(const pc::DosResult& r, std::uint16_t fallback)
{
    return r.error ? r.error : fallback;
}

// An open vorlane.usr, closed (and so unlocked) however the scope is left.
class StatsFile {
public:
    explicit StatsFile(int handle) : handle_(handle) {}
    StatsFile(const StatsFile&) = delete;
    StatsFile& operator=(const StatsFile&) = delete;
    ~StatsFile()
    {
        if (handle_ >= 0) pc::dos_close(handle_);
    }
    int handle() const { return handle_; }
    void close()
    {
        int h = handle_;
        handle_ = -1;
        pc::DosResult r = pc::dos_close(h);
        if (!r.ok()) pc::run_error(r.error);
    }
    // Exclusive lock of the whole file, present and future records.
    void lock_all() { lock(0, 0); }
    void lock(std::uint32_t offset, std::uint32_t length)
    {
        pc::DosResult r = pc::dos_lock(handle_, offset, length, true);
        if (!r.ok()) pc::run_error(r.error);
    }
    std::uint32_t size()
    {
        pc::DosResult r = pc::dos_seek(handle_, 0, 2);
        if (!r.ok()) pc::run_error(r.error);
        return static_cast<std::uint32_t>(r.value);
    }
    void seek(std::uint32_t offset)
    {
        pc::DosResult r = pc::dos_seek(handle_, static_cast<std::int32_t>(offset), 0);
        if (!r.ok()) pc::run_error(r.error);
    }
    void read_exact(void* buf, std::uint16_t count)
    {
        pc::DosResult r = pc::dos_read(handle_, buf, count);
        if (!r.ok() || r.value != count) pc::run_error(fail_code(r, disk_read_error));
    }
    void write_exact(const void* buf, std::uint16_t count)
    {
        pc::DosResult r = pc::dos_write(handle_, buf, count);
        if (!r.ok() || r.value != count) pc::run_error(fail_code(r, disk_write_error));
    }

private:
    int handle_;
};

// A stored length beyond its field (an edited or damaged file) must never
// make a text reach past its bytes.
void sanitize(StatsEntry& e)
{
    if (e.name_length > 24) e.name_length = 24;
    if (e.date_length > 8) e.date_length = 8;
}

StatsEntry decode(const char* bytes)
{
    StatsEntry e;
    std::memcpy(&e, bytes, record_size);
    sanitize(e);
    return e;
}

StatsEntry sysop_record()
{
    StatsEntry e;
    std::memset(&e, 0, sizeof e);
    e.set_name("SYSOP");
    return e;
}

// Creates vorlane.usr holding the SYSOP record. The file is made aside, under
// a name of this process alone, and renamed into place without replacing, so
// a node that loses the race to create it leaves the winner's file (and any
// player already appended to it) alone.
void create_stats_file()
{
    const std::string aside = std::string(stats_file_name) + "." + std::to_string(pc::process_id());
    pc::DosResult c = pc::dos_create(aside);
    if (!c.ok()) pc::run_error(c.error);
    {
        StatsFile f(c.value);
        StatsEntry e = sysop_record();
        f.write_exact(&e, record_size);
        f.close();
    }
    pc::DosResult r = pc::dos_rename(aside, stats_file_name);
    if (!r.ok()) {
        pc::dos_delete(aside);
        pc::DosResult again = pc::dos_open(stats_file_name, shared_rw);
        if (!again.ok()) pc::run_error(r.error);
        pc::dos_close(again.value);
    }
}

int open_stats_file()
{
    pc::DosResult r = pc::dos_open(stats_file_name, shared_rw);
    if (!r.ok()) pc::run_error(r.error);
    return r.value;
}

// Calls `each` for every whole record from the first; stops early when it
// returns false. Gives the number of whole records in the file.
template <typename F>
std::uint32_t scan_records(StatsFile& f, F&& each)
{
    const std::uint32_t records = f.size() / record_size;
    f.seek(0);
    std::vector<char> buf(chunk_records * record_size);
    for (std::uint32_t done = 0; done < records;) {
        const std::uint32_t n = std::min<std::uint32_t>(chunk_records, records - done);
        f.read_exact(buf.data(), static_cast<std::uint16_t>(n * record_size));
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!each(done + i, decode(buf.data() + i * record_size))) return records;
        }
        done += n;
    }
    return records;
}

std::string fixed_width(std::string_view s, std::size_t width)
{
    std::string out(s.substr(0, width));
    out.resize(width, ' ');
    return out;
}

std::string right_aligned(std::string s, std::size_t width)
{
    if (s.size() < width) s.insert(0, width - s.size(), ' ');
    return s;
}

std::string percent_text(const StatsEntry& e)
{
    if (e.games_won == 0) return "0";
    // Only an edited file has wins without games; show them as none.
    if (e.games_played == 0) return right_aligned("0.0", 6);
    // Tenths of a percent, rounded half away from zero in exact arithmetic:
    // a binary floating format would round 1 of 16 (6.25) down to 6.2.
    std::int64_t num = static_cast<std::int64_t>(e.games_won) * 1000;
    std::int64_t den = e.games_played;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const bool negative = num < 0;
    const std::int64_t tenths = ((negative ? -num : num) * 2 + den) / (den * 2);
    std::string text = (negative && tenths != 0 ? "-" : "") + std::to_string(tenths / 10) + "." +
                       std::to_string(tenths % 10);
    return right_aligned(text, 6);
}

std::string leader_line(const StatsEntry& e)
{
    std::string line = fixed_width(e.name().view(), 24);
    line.append(7, ' ');
    line += right_aligned(std::to_string(e.games_played), 6);
    line.append(8, ' ');
    line += right_aligned(std::to_string(e.games_won), 6);
    line.append(5, ' ');
    line += percent_text(e);
    line += '%';
    return line;
}

// Writes `content` beside `name` and renames it over, so a host showing the
// bulletin sees either the old file or the new one, never half of one.
void write_whole_file(const std::string& name, const std::string& content)
{
    const std::string aside = name + ".$$$";
    pc::DosResult c = pc::dos_create(aside);
    if (!c.ok()) pc::run_error(c.error);
    {
        StatsFile f(c.value);
        for (std::size_t at = 0; at < content.size();) {
            const std::size_t n = std::min<std::size_t>(32768, content.size() - at);
            f.write_exact(content.data() + at, static_cast<std::uint16_t>(n));
            at += n;
        }
        f.close();
    }
    pc::DosResult r = pc::dos_replace(aside, name);
    if (!r.ok()) {
        pc::dos_delete(aside);
        pc::run_error(r.error);
    }
}

}  // namespace

void clear_leader_table()
{
    for (StatsEntry& row : leader_table.rows) {
        std::memset(&row, 0, sizeof row);
    }
    leader_table.count = 0;
    leader_table.capacity = 20;
}

void find_player()
{
    if (host::caller_name.empty()) host::caller_name = "SYSOP";
    const ShortStr<24> wanted(host::caller_name);
    player_index = 0;

    pc::DosResult r = pc::dos_open(stats_file_name, shared_rw);
    if (!r.ok()) {
        if (r.error != pc::dos_file_not_found) pc::run_error(r.error);
        create_stats_file();
        r.value = open_stats_file();
    }
    StatsFile f(r.value);
    // Held from the scan to the append: another node adding a player waits,
    // then finds this one's record instead of taking the same number.
    f.lock_all();

    bool found = false;
    const std::uint32_t records = scan_records(f, [&](std::uint32_t index, const StatsEntry& e) {
        if (e.name() != wanted) return true;
        player_index = static_cast<std::int32_t>(index);
        player_record = e;
        found = true;
        return false;
    });
    if (!found) {
        StatsEntry e;
        std::memset(&e, ' ', sizeof e);
        e.set_name(wanted);
        e.games_played = 0;
        e.games_won = 0;
        e.set_last_date(support::date_text());
        e.plays_today = 0;
        // A torn record at the end (a damaged file) is written over.
        f.seek(records * record_size);
        f.write_exact(&e, record_size);
        player_index = static_cast<std::int32_t>(records);
        player_record = e;
    }
    f.close();
}

void save_player()
{
    StatsFile f(open_stats_file());
    const std::uint32_t offset = static_cast<std::uint32_t>(player_index) * record_size;
    f.lock(offset, record_size);
    player_record.set_name(host::caller_name);
    player_record.games_played = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(player_record.games_played) + static_cast<std::uint32_t>(games_played));
    player_record.games_won = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(player_record.games_won) + static_cast<std::uint32_t>(games_won));
    f.seek(offset);
    f.write_exact(&player_record, record_size);
    f.close();
}

void add_to_leader_table(const StatsEntry& entry)
{
    LeaderTable& t = leader_table;
    const std::int32_t w = entry.games_won;
    if (w == 0) return;
    if (t.count == 0) {
        t.count = 1;
        t.rows[0] = entry;
        return;
    }
    int position = 0;
    for (int i = 1; i <= t.count; ++i) {
        if (t.rows[i - 1].games_won <= w) {
            position = i;
            break;
        }
    }
    if (position != 0) {
        if (t.count < t.capacity) ++t.count;
    } else if (t.count < t.capacity) {
        ++t.count;
        position = t.count;
    } else {
        return;
    }
    for (int i = t.count; i > position; --i) t.rows[i - 1] = t.rows[i - 2];
    t.rows[position - 1] = entry;
}

void write_bulletins()
{
    StatsFile f(open_stats_file());
    // The lock keeps the records still while they are read, and makes nodes
    // finishing together write the bulletins one after the other.
    f.lock_all();
    const std::uint32_t records = scan_records(f, [](std::uint32_t, const StatsEntry& e) {
        add_to_leader_table(e);
        return true;
    });
    if (records == 0) pc::run_error(disk_read_error);

    const std::string crlf = "\r\n";
    const std::string first = "\x1b[40m\x1b[2J\x1b[0m" + crlf;
    std::string plain = first;
    std::string ansi = first;
    auto line = [&](const std::string& text, std::string_view prefix) {
        plain += text + crlf;
        ansi += std::string(prefix) + text + crlf;
    };

    const std::string bars(63, static_cast<char>(205));
    std::string title = std::string(22, ' ') + "Vorlane Statistics";
    title.resize(63, ' ');
    line(static_cast<char>(201) + bars + static_cast<char>(187), io::red().view());
    line(static_cast<char>(186) + title + static_cast<char>(186) + " ", io::red().view());
    line(static_cast<char>(200) + bars + static_cast<char>(188), io::red().view());
    line("User Name                     Games Played   Games Won  Percent", io::white().view());

    for (const StatsEntry& row : leader_table.rows) {
        if (row.name_length == 0) continue;
        line(leader_line(row), io::green().view());
    }
    if (leader_table.count == 0) {
        plain += std::string(15, ' ') + "No Winners yet!!!!";
        ansi += std::string(15, ' ') + std::string(io::yellow().view()) + "No Winners yet!!!!";
    }

    const std::string name(game_settings.bulletin_file.view());
    write_whole_file(name, plain);
    write_whole_file(name + "g", ansi);
    f.close();
}

}  // namespace game
