// Player statistics in vorlane.usr and the two bulletins built from it.
//
// vorlane.usr is shared by every node of the board. Each step opens it
// deny-none and closes it again, and holds a lock only for what must not
// interleave: the bulletins' read of every record under a readers' lock (a
// record being written is never read half-way), an append under a lock of
// the file's end (two new players never take the same number), a saved
// record under its own lock, the caller's found record read whole under a
// readers' lock of its own; looking for the caller's name takes none.
// Bulletins are put in place by one node at a time under a lock of their
// own, past the records, that no find or save waits for; and a node
// finishing while another waits to put them in place leaves it to that one,
// whose table is read after its save.
#include "game/stats.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "screen/local_screen.h"
#include "game/visit.h"
#include "game/settings.h"
#include "host/fatal.h"
#include "host/user_record.h"
#include "io/output.h"
#include "pc/dos.h"
#include "pc/file_watch.h"
#include "pc/runtime.h"
#include "support/dos_file.h"
#include "support/utils.h"

namespace game {

StatsEntry player_record{};
std::int32_t player_index = 0;
LeaderTable leader_table;
std::uint32_t bulletin_records_read = 0;

namespace {

constexpr std::uint16_t record_size = sizeof(StatsEntry);
// Records read at a time: 256K, in one read past DOS's 64K (a larger one
// no longer fits the processor's cache beside the scan).
constexpr std::size_t chunk_records = 262143 / sizeof(StatsEntry);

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
    void lock(std::uint32_t offset, std::uint32_t length)
    {
        pc::DosResult r = pc::dos_lock(handle_, offset, length, true);
        if (!r.ok()) pc::run_error(r.error);
    }
    // One record, shared with other readers when `shared`.
    void lock_record(std::uint32_t offset, bool shared) { range(offset, record_size, shared); }
    void unlock_record(std::uint32_t offset) { pc::dos_unlock_range(handle_, offset, record_size); }
    // Every record, present and appended, shared with other readers.
    void lock_records() { range(0, records_span, true); }
    void unlock_records() { pc::dos_unlock_range(handle_, 0, records_span); }
    // From `offset` to past every record: one appender at a time, and no
    // reader while a record is half-way onto the end. The publishing byte
    // stays free, so a new player never waits for another's bulletins.
    void lock_end(std::uint64_t offset) { range(offset, records_span - offset, false); }
    // A byte past every record: the node putting bulletins in place.
    void lock_publishing() { range(records_span, 1, false); }
    // The byte after it: the one node waiting to put them in place next.
    // False when another holds it.
    bool take_next_seat()
    {
        pc::DosResult r = pc::dos_lock_range(handle_, records_span + 1, 1, false, false);
        if (r.ok()) return true;
        if (r.error != pc::dos_lock_violation) pc::run_error(r.error);
        return false;
    }
    void leave_next_seat() { pc::dos_unlock_range(handle_, records_span + 1, 1); }
    std::uint64_t size()
    {
        std::uint64_t n = 0;
        pc::DosResult r = pc::dos_file_size(handle_, n);
        if (!r.ok()) pc::run_error(r.error);
        return n;
    }
    void seek(std::uint32_t offset)
    {
        pc::DosResult r = pc::dos_seek(handle_, static_cast<std::int32_t>(offset), 0);
        if (!r.ok()) pc::run_error(r.error);
    }
    void read_exact(void* buf, std::uint32_t count)
    {
        pc::DosResult r = pc::dos_read_large(handle_, buf, count);
        if (!r.ok() || static_cast<std::uint32_t>(r.value) != count)
            pc::run_error(fail_code(r, disk_read_error));
    }
    void write_exact(const void* buf, std::uint16_t count)
    {
        pc::DosResult r = pc::dos_write(handle_, buf, count);
        if (!r.ok() || r.value != count) pc::run_error(fail_code(r, disk_write_error));
    }

private:
    // Records lie far below this: the locks of records end here and leave
    // the bulletins' two bytes free.
    static constexpr std::uint64_t records_span = std::uint64_t{1} << 40;

    void range(std::uint64_t offset, std::uint64_t length, bool shared)
    {
        pc::DosResult r = pc::dos_lock_range(handle_, offset, length, shared, true);
        if (!r.ok()) pc::run_error(r.error);
    }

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
// a name nobody can guess or plant a link at, and renamed into place without
// replacing, so a node that loses the race to create it leaves the winner's
// file (and any player already appended to it) alone.
void create_stats_file()
{
    pc::AsideFile aside;
    pc::DosResult c = pc::dos_create_aside(stats_file_name, false, aside);
    if (!c.ok()) pc::run_error(c.error);
    {
        StatsFile f(aside.handle);
        aside.handle = -1;
        StatsEntry e = sysop_record();
        f.write_exact(&e, record_size);
        f.close();
    }
    pc::DosResult r = pc::dos_put_aside_in_place(aside, false);
    if (!r.ok()) {
        pc::DosResult again = pc::dos_open(stats_file_name, shared_rw);
        if (!again.ok()) pc::run_error(r.error);
        pc::dos_close(again.value);
    }
}

// Record numbers reach as far as a 32-bit offset does: record 97,612,893
// starts at 4,294,967,292. A file holding more was not written by the door;
// reading it by wrapped offsets would overwrite players.
constexpr std::uint32_t max_records = std::numeric_limits<std::uint32_t>::max() / record_size + 1;

[[noreturn]] void too_many_records(std::uint64_t size)
{
    host::fatal_error(std::string(stats_file_name) + " is too large (" + std::to_string(size) +
                      " bytes): it can hold " + std::to_string(max_records) + " records");
}

std::uint32_t record_count(StatsFile& f)
{
    const std::uint64_t size = f.size();
    if (size / record_size > max_records) too_many_records(size);
    return static_cast<std::uint32_t>(size / record_size);
}

int open_stats_file()
{
    pc::DosResult r = pc::dos_open(stats_file_name, shared_rw);
    if (!r.ok()) pc::run_error(r.error);
    return r.value;
}

// Calls `each` with the bytes of every whole record from record `first`;
// stops early when it returns false. Gives the number of whole records in the
// file. The records are looked at where they lie: a large file is mostly
// records the caller passes over.
template <typename F>
std::uint32_t scan_records(StatsFile& f, std::uint32_t first, F&& each)
{
    const std::uint32_t records = record_count(f);
    if (first >= records) return records;
    f.seek(first * record_size);
    // No larger than what is there: a scan of the few records appended
    // since, under the end's lock, costs no allocation of a whole read.
    std::vector<char> buf(std::min<std::size_t>(chunk_records, records - first) * record_size);
    for (std::uint32_t done = first; done < records;) {
        const std::uint32_t n = std::min<std::uint32_t>(chunk_records, records - done);
        f.read_exact(buf.data(), n * record_size);
        const char* rec = buf.data();
        for (std::uint32_t i = 0; i < n; ++i, rec += record_size) {
            if (!each(done + i, rec)) return records;
        }
        done += n;
    }
    return records;
}

// The name of a stored record equals `want` (at most 24 characters): the
// stored length, cut to the field as name() cuts it, and the bytes.
bool name_is(const char* rec, std::string_view want)
{
    const std::size_t len = std::min<std::size_t>(static_cast<std::uint8_t>(rec[0]), 24);
    return len == want.size() && std::memcmp(rec + 1, want.data(), len) == 0;
}

std::int32_t stored_games_won(const char* rec)
{
    std::int32_t won;
    std::memcpy(&won, rec + offsetof(StatsEntry, games_won), sizeof won);
    return won;
}

// The table's rows are the entries with the most games won, a later record
// before an earlier one with as many: those whose (games won, record number)
// are greatest. Candidates keep just that many records, given in record
// order; put into the table in record order they leave it as the whole file
// one by one would.
class TableCandidates {
public:
    // One more than the table holds: an earlier scan keeps the caller's own
    // old record among them, to be left out.
    static constexpr int most = std::tuple_size_v<decltype(LeaderTable::rows)> + 1;

    explicit TableCandidates(int capacity = 0) { reset(capacity); }
    void reset(int capacity)
    {
        capacity_ = std::clamp(capacity, 0, most);
        count_ = 0;
    }
    bool could_enter(std::int32_t won) const
    {
        if (won == 0 || capacity_ == 0) return false;
        return count_ < capacity_ || won >= keys_[count_ - 1].won;
    }
    // After every candidate with more wins; a full set drops its last. The
    // entry's record comes after every candidate's.
    void add(std::uint32_t index, const StatsEntry& e)
    {
        if (!could_enter(e.games_won)) return;
        const int slot = count_ < capacity_ ? count_++ : keys_[count_ - 1].slot;
        int at = 0;
        while (at < count_ - 1 && keys_[at].won > e.games_won) ++at;
        for (int i = count_ - 1; i > at; --i) keys_[i] = keys_[i - 1];
        keys_[at] = Key{e.games_won, index, slot};
        entries_[slot] = e;
    }
    template <typename F>
    void in_record_order(F&& each)
    {
        std::array<Key, most> keys = keys_;
        std::sort(keys.begin(), keys.begin() + count_,
                  [](const Key& a, const Key& b) { return a.index < b.index; });
        for (int i = 0; i < count_; ++i) each(keys[i].index, entries_[keys[i].slot]);
    }

private:
    struct Key {
        std::int32_t won;
        std::uint32_t index;
        int slot;
    };
    int capacity_ = 0;
    int count_ = 0;
    std::array<Key, most> keys_{};
    std::array<StatsEntry, most> entries_{};
};

// What the caller's find learnt of vorlane.usr, kept for the bulletins at the
// end of the visit: the leaders among the records it read, and a watch that
// says whether anybody else has written the file since. While nobody has,
// the bulletins need only the caller's record as saved and the records the
// find did not reach, not a second pass over the whole file.
struct EarlierScan {
    pc::FileWatch watch;
    TableCandidates leaders;
    std::uint32_t read_to = 0;  // records [0, read_to) were looked at
    std::uint32_t records = 0;  // whole records once the find was done
    bool complete = false;      // the find ran to its end (an append included)
    bool saved = false;         // and the caller's record was written since
    StatsEntry own{};           // as saved

    void forget()
    {
        watch.stop();
        leaders.reset(0);
        complete = saved = false;
    }
};
EarlierScan earlier;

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

// A bulletin that could not be written is the sysop's to mend; the visit
// goes on and the host still gets its files back.
void bulletin_not_written(std::uint16_t error, const std::string& name)
{
    screen::window_console.writeln(support::dos_error_line(error, name));
    screen::window_console.writeln("Bulletin not rewritten: " + name);
}

// Writes all of `content` at the handle's position; the DOS error, or
// disk_write_error for a short write.
std::uint16_t write_content(int handle, const std::string& content)
{
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t n = std::min<std::size_t>(32768, content.size() - at);
        pc::DosResult r = pc::dos_write(handle, content.data() + at, static_cast<std::uint16_t>(n));
        if (!r.ok() || r.value != static_cast<std::int32_t>(n)) return fail_code(r, disk_write_error);
        at += n;
    }
    return 0;
}

// A directory that takes no new file: the bulletin is rewritten where it is,
// still under the lock that orders the nodes' bulletins.
bool rewrite_in_place(const std::string& name, const std::string& content)
{
    // Another user's link is never written through.
    if (pc::dos_is_foreign_link(name)) {
        bulletin_not_written(pc::dos_access_denied, name);
        return false;
    }
    pc::DosResult o = pc::dos_open(name, pc::open_write | pc::share_deny_none);
    if (!o.ok() && o.error == pc::dos_file_not_found) o = pc::dos_create(name);
    if (!o.ok()) {
        bulletin_not_written(o.error, name);
        return false;
    }
    std::uint16_t err = write_content(o.value, content);
    if (err == 0) {
        pc::DosResult t = pc::dos_write(o.value, nullptr, 0);  // the file ends where the text does
        if (!t.ok()) err = t.error;
    }
    pc::dos_close(o.value);
    if (err) bulletin_not_written(err, name);
    return err == 0;
}

// Writes `content` beside `name` and renames it over, so a host showing the
// bulletin sees either the old file or the new one, never half of one. A
// bulletin that is a link is replaced at the file the link names.
bool write_whole_file(const std::string& name, const std::string& content)
{
    pc::AsideFile aside;
    if (!pc::dos_create_aside(name, true, aside).ok()) return rewrite_in_place(name, content);
    std::uint16_t err = write_content(aside.handle, content);
    pc::DosResult c = pc::dos_close(aside.handle);
    aside.handle = -1;
    if (err == 0 && !c.ok()) err = c.error;
    if (err == 0) {
        pc::DosResult r = pc::dos_put_aside_in_place(aside, true);
        if (r.ok()) return true;
        err = r.error;
    }
    pc::dos_drop_aside(aside);
    bulletin_not_written(err, name);
    return false;
}

struct Bulletins {
    std::string plain;
    std::string ansi;
};

// Reads the leaders out of vorlane.usr under the readers' lock into
// `leader_table`; gives the number of whole records. The caller's find may
// have kept what it read.
std::uint32_t read_table(StatsFile& f)
{
    TableCandidates leaders(leader_table.capacity);
    f.lock_records();
    std::uint32_t records = 0;
    // Only records that can enter the table are taken apart: one with no
    // win, or with fewer than every candidate, changes nothing.
    auto take = [&](std::uint32_t index, const char* rec) {
        if (leaders.could_enter(stored_games_won(rec))) leaders.add(index, decode(rec));
        return true;
    };
    const auto own = static_cast<std::uint32_t>(player_index);
    if (earlier.saved && (earlier.read_to == own || earlier.read_to == own + 1) &&
        earlier.watch.watches(f.handle()) && earlier.watch.untouched() && record_count(f) == earlier.records) {
        // Nobody else has written the file since the find read it up to the
        // caller's record: what it kept, the record as saved, and the rest.
        earlier.leaders.in_record_order([&](std::uint32_t index, const StatsEntry& e) {
            if (index != own) leaders.add(index, e);
        });
        leaders.add(own, earlier.own);
        records = scan_records(f, own + 1, take);
        bulletin_records_read = records - (own + 1);
    } else {
        records = scan_records(f, 0, take);
        bulletin_records_read = records;
    }
    earlier.forget();
    f.unlock_records();
    leaders.in_record_order([](std::uint32_t, const StatsEntry& e) { add_to_leader_table(e); });
    return records;
}

// Both bulletins of `leader_table`.
Bulletins render()
{
    const std::string crlf = "\r\n";
    const std::string first = "\x1b[40m\x1b[2J\x1b[0m" + crlf;
    Bulletins b{first, first};
    auto line = [&](const std::string& text, std::string_view prefix) {
        b.plain += text + crlf;
        b.ansi += std::string(prefix) + text + crlf;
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
        b.plain += std::string(15, ' ') + "No Winners yet!!!!";
        b.ansi += std::string(15, ' ') + std::string(io::yellow().view()) + "No Winners yet!!!!";
    }
    return b;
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
    earlier.forget();
    // Watched only where a second pass would be more than one read: every
    // write in the directory signals every door watching it, which costs
    // nodes finishing together more than reading a small file again.
    if (record_count(f) > chunk_records) earlier.watch.start(f.handle());
    earlier.leaders.reset(leader_table.capacity + 1);

    bool found = false;
    const std::string_view want = wanted.view();
    std::uint32_t read_to = 0;
    auto look = [&](std::uint32_t index, const char* rec) {
        read_to = index + 1;
        if (earlier.leaders.could_enter(stored_games_won(rec))) earlier.leaders.add(index, decode(rec));
        if (!name_is(rec, want)) return true;
        player_index = static_cast<std::int32_t>(index);
        player_record = decode(rec);
        found = true;
        return false;
    };
    // The names are read with no lock: a record's name never changes where
    // it lies (a save writes the same name back), and a record half-way
    // onto the end is not yet a whole one. What the scan keeps of the
    // counts serves only while the watch sees nobody else write.
    std::uint32_t records = scan_records(f, 0, look);
    if (found) {
        // The caller's own counts, though, whole: another session of the
        // same caller may be saving them.
        const std::uint32_t at = static_cast<std::uint32_t>(player_index) * record_size;
        f.lock_record(at, true);
        char rec[record_size];
        f.seek(at);
        f.read_exact(rec, record_size);
        f.unlock_record(at);
        player_record = decode(rec);
    } else {
        // Whoever appended since is looked at once more under the end's
        // lock, so a player who came on two nodes at once gets one record.
        f.lock_end(std::uint64_t{records} * record_size);
        records = scan_records(f, records, look);
    }
    earlier.read_to = read_to;
    earlier.records = records;
    earlier.complete = true;
    if (!found) {
        if (records >= max_records) too_many_records(f.size());
        StatsEntry e;
        std::memset(&e, ' ', sizeof e);
        e.set_name(wanted);
        e.games_played = 0;
        e.games_won = 0;
        e.set_last_date(support::date_text());
        e.plays_today = 0;
        // A torn record at the end (a damaged file) is written over.
        f.seek(records * record_size);
        earlier.watch.untouched();  // a write before this one is not ours
        f.write_exact(&e, record_size);
        earlier.watch.own_write();
        earlier.records = records + 1;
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
    const bool watched = earlier.complete && earlier.watch.watches(f.handle()) && earlier.watch.untouched();
    player_record.set_name(host::caller_name);
    player_record.games_played = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(player_record.games_played) + static_cast<std::uint32_t>(games_played));
    player_record.games_won = static_cast<std::int32_t>(static_cast<std::uint32_t>(player_record.games_won) +
                                                        static_cast<std::uint32_t>(games_won));
    f.seek(offset);
    f.write_exact(&player_record, record_size);
    if (watched) {
        earlier.watch.own_write();
        earlier.own = player_record;
        sanitize(earlier.own);
        earlier.saved = true;
    } else {
        earlier.forget();
    }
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

void check_bulletin_place()
{
    const std::string name(game_settings.bulletin_file.view());
    const std::string why = pc::dos_cannot_create(name);
    if (!why.empty())
        screen::window_console.writeln("Bulletins " + name + " and " + name + "g will not be written: " + why);
}

void write_bulletins()
{
    bulletin_records_read = 0;
    StatsFile f(open_stats_file());
    // Another node waiting to put the bulletins in place will read the file
    // after this visit's save: its table has this caller in it already.
    // (Should that node be killed while it waits, the bulletins show this
    // save from the next visit that ends.)
    if (!f.take_next_seat()) {
        earlier.forget();
        f.close();
        return;
    }
    f.lock_publishing();
    // Seated before the read: whoever comes from here on is read as well.
    f.leave_next_seat();
    const std::uint32_t records = read_table(f);
    if (records == 0) pc::run_error(disk_read_error);
    const Bulletins made = render();
    const std::string name(game_settings.bulletin_file.view());
    write_whole_file(name, made.plain);
    write_whole_file(name + "g", made.ansi);
    f.close();
}

}  // namespace game
