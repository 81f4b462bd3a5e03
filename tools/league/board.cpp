/*
 * Runs the export, import, merge and show steps for one league board, driven by settings parsed
 * from a text file. Player rows start in the door's statistics file, travel as packet files
 * through per-link outboxes and inboxes, and gather in a table kept in the state directory, from
 * which the bulletins are made. The three steps that write take a lock on the state directory
 * first and hold it until they return. Progress is recorded last: packets or the table go to disk
 * before the counters that say so, and a received packet is deleted after its rows are saved. An
 * interrupted step therefore repeats work instead of losing it.
 */
#include "board.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "game/stats.h"

namespace league {

namespace {

void log(const std::string& line) { std::fprintf(stderr, "vorlane-league: %s\n", line.c_str()); }

// A name from another board shown in a log line: printable ASCII only.
std::string shown(std::string_view s)
{
    std::string out;
    // The unsigned type matters: as a signed char, a byte above 127 would be negative and would
    // print as a long sign-extended number instead of two hex digits.
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            // Room for a backslash, an x, two digits and the closing zero: byte 27 is shown as
            // \x1B.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// Appends to whatever out already holds, so callers hand in an empty string. On failure the bytes
// read so far stay in out and must not be used.
bool read_whole(int fd, std::string& out)
{
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal that arrives before any data is no failure; the read is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Missing is empty; any other failure is an error.
bool read_file(const std::string& path, std::string& out, bool& missing)
{
    out.clear();
    missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file returns true with missing set and out empty. Callers that must tell an
        // absent file from an empty one have to look at missing.
        missing = errno == ENOENT;
        return missing;
    }
    bool ok = read_whole(fd, out);
    ::close(fd);
    return ok;
}

// Written beside and renamed over, so a reader (the host showing a bulletin,
// binkd sending a box) sees the old file or the new one, never half of one.
// A name starting with a dot is skipped by binkd while it is being written.
bool write_file(const std::string& path, const std::string& bytes)
{
    const std::size_t slash = path.rfind('/');
    // For a path such as "/x" the directory part comes out empty, and join's slash turns it back
    // into the root.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file sits in the target's own directory because rename can't cross file
    // systems. The process number keeps two processes apart: "out/a.vlp" written by process 42
    // goes through "out/.a.vlp.42.tmp".
    const std::string tmp = join(dir, "." + base + "." + std::to_string(::getpid()) + ".tmp");
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        log(path + ": " + std::strerror(errno));
        return false;
    }
    // One write call may take fewer bytes than asked, so the loop goes on from where the last one
    // stopped.
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    // The data is forced to disk before the rename; otherwise a power loss could leave the new
    // name on a file whose contents never arrived.
    const bool ok = at == bytes.size() && ::fsync(fd) == 0;
    // Saved now because close may overwrite errno before the message below is built.
    const int err = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        // When the data went out well, the failure came from rename, whose errno is still current;
        // otherwise the saved one applies.
        log(path + ": " + std::strerror(ok ? errno : err));
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool make_dir(const std::string& path)
{
    // mkdir makes one level only, so the parent has to exist. A path that is already there counts
    // as success.
    if (::mkdir(path.c_str(), 0750) == 0 || errno == EEXIST) return true;
    log(path + ": " + std::strerror(errno));
    return false;
}

// One run at a time per board: the timer's steps may overlap.
class RunLock {
public:
    explicit RunLock(const std::string& state_dir)
    {
        // The state directory comes first because "bad" lies inside it. An early return leaves fd_
        // at -1, so held() is false and the caller gives up.
        if (!make_dir(state_dir) || !make_dir(join(state_dir, "bad"))) return;
        fd_ = ::open(join(state_dir, "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        if (fd_ < 0) {
            log(join(state_dir, "lock") + ": " + std::strerror(errno));
            return;
        }
        // Waits here until an overlapping run lets go; a signal just restarts the wait.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~RunLock()
    {
        // Closing the descriptor releases the lock. The kernel does the same when a process dies,
        // so the lock file can stay on disk between runs without blocking the next one.
        if (fd_ >= 0) ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A counter that was never written reads as 0, so the first export or merge gets number 1.
bool read_counter(const Settings& s, const char* name, std::uint32_t& out)
{
    std::string text;
    bool missing = false;
    out = 0;
    if (!read_file(join(s.state_dir, name), text, missing)) {
        log(join(s.state_dir, name) + ": cannot be read");
        return false;
    }
    if (missing) return true;
    // The conversion stops at the newline that write_counter adds.
    out = static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

bool write_counter(const Settings& s, const char* name, std::uint32_t v)
{
    return write_file(join(s.state_dir, name), std::to_string(v) + "\n");
}

const char* table_file = "league.dat";

// The board's copy of the league table. A damaged file stops the run rather
// than being replaced by what this run alone knows.
bool load_table(const Settings& s, Table& t)
{
    std::string bytes;
    bool missing = false;
    const std::string path = join(s.state_dir, table_file);
    if (!read_file(path, bytes, missing)) {
        log(path + ": cannot be read");
        return false;
    }
    // No table yet is the normal first run: t stays empty and the run goes on.
    if (missing) return true;
    Packet p;
    // The table is stored in packet format but may grow past the size allowed for a mailed packet,
    // hence the limit of its own.
    const std::string why = decode(bytes, p, max_table);
    // The kind test keeps an ordinary board or table packet, even a well-formed one, from being
    // loaded as the board's own copy.
    if (!why.empty() || p.kind != kind_local) {
        log(path + ": damaged (" + (why.empty() ? "wrong kind" : why) + "); left as it is");
        return false;
    }
    // decode has already refused two rows with the same board and name, so into an empty table
    // each row goes in once.
    for (const Row& r : p.rows) t.apply(r);
    return true;
}

// Writes the whole table as one packet of the local kind, with this board as both sender and
// receiver. Each row keeps its own sequence number, which later imports compare against.
bool save_table(const Settings& s, const Table& t)
{
    Packet p;
    p.kind = kind_local;
    p.from = p.to = s.address;
    p.rows = t.rows();
    return write_file(join(s.state_dir, table_file), encode(p));
}

bool write_bulletins(const Settings& s, const Table& t)
{
    // Bulletins are optional: without a path this counts as done, so the callers still exit with
    // 0.
    if (s.bulletin.empty()) return true;
    const std::vector<Row> top = leaders(t.rows());
    return write_file(s.bulletin, plain_bulletin(top)) && write_file(s.bulletin + "g", ansi_bulletin(top));
}

// vorlane.usr is found as the door finds it: case-blind in its directory.
std::string stats_path(const std::string& door_dir)
{
    // Used when the directory has no match, or can't be opened. Opening this path then fails with
    // ENOENT if the file is absent, which read_stats takes as no visit so far.
    std::string found = join(door_dir, game::stats_file_name);
    if (DIR* d = ::opendir(door_dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (::strcasecmp(e->d_name, game::stats_file_name) == 0) {
                found = join(door_dir, e->d_name);
                // An exact spelling ends the search at once; among other spellings the last one
                // the directory lists is used.
                if (std::strcmp(e->d_name, game::stats_file_name) == 0) break;
            }
        }
        ::closedir(d);
    }
    return found;
}

// The statistics as one consistent picture: a read lock over the whole file
// waits out any node's record or append lock.
bool read_stats(const Settings& s, std::string& out)
{
    const std::string path = stats_path(s.door_dir);
    // O_NONBLOCK keeps the open from hanging if the path is a FIFO without a writer; the file type
    // is checked right after.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            out.clear();
            return true;  // no visit yet
        }
        log(path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log(path + ": not a regular file");
        ::close(fd);
        return false;
    }
    // Start and length stay zero, and a zero length means up to the end of the file, however far
    // it grows.
    struct flock lk {};
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    while (::fcntl(fd, F_SETLKW, &lk) != 0 && errno == EINTR) {
    }
    out.clear();
    // The read has to come before the close, since closing the descriptor drops the lock.
    const bool ok = read_whole(fd, out);
    ::close(fd);
    if (!ok) {
        log(path + ": cannot be read");
        return false;
    }
    // Cuts off an incomplete last record: if an entry were 100 bytes, 250 bytes would become 200.
    // The comparison copy written after an export is therefore whole records too.
    out.resize(out.size() / sizeof(game::StatsEntry) * sizeof(game::StatsEntry));
    return true;
}

// Rows of the board's players who have played, one per handle (the first
// record of a name is the one the door finds), those `changed` picks.
template <typename Changed>
std::vector<Row> board_rows(const Settings& s, const std::string& stats, std::uint32_t seq, Changed changed)
{
    std::vector<Row> rows;
    std::set<std::string> seen;
    const std::size_t n = stats.size() / sizeof(game::StatsEntry);
    for (std::size_t i = 0; i < n; ++i) {
        game::StatsEntry e;
        // Copied out because bytes inside a string need not be aligned for a StatsEntry.
        std::memcpy(&e, stats.data() + i * sizeof e, sizeof e);
        const std::string name(e.name().view());
        // The name is noted before the games are looked at, so a later record of the same name is
        // passed over even when the first one has no games.
        if (name.empty() || !seen.insert(name).second) continue;
        // Negative wins are dropped here because decode refuses a packet that contains them, which
        // would cost all the other rows in it.
        if (e.games_played <= 0 || e.games_won < 0 || !changed(i)) continue;
        Row r;
        r.board = s.address;
        r.seq = seq;
        // The record's position in the statistics file; Table::rows sorts by it, so a board's
        // players keep the door's order.
        r.index = static_cast<std::uint32_t>(i);
        r.played = e.games_played;
        r.won = e.games_won;
        r.name = name;
        r.date = std::string(e.last_date().view());
        rows.push_back(std::move(r));
    }
    return rows;
}

// Packet files are named from numbers only: vl<zone>-<net>-<node>-<point>-<seq>-<part>.vlp.
std::string packet_prefix(const Address& a)
{
    // The closing dash matters to run_merge, which deletes old packets by this prefix: without it,
    // point 1 would also match the files of point 10.
    return "vl" + std::to_string(a.zone) + "-" + std::to_string(a.net) + "-" + std::to_string(a.node) + "-" +
           std::to_string(a.point) + "-";
}

std::string packet_name(const Packet& p)
{
    // Board 1:2/3 sending part 1 of sequence 7 gives "vl1-2-3-0-7-1.vlp". The same sequence and
    // part always give the same name, so a repeated step replaces its earlier file.
    return packet_prefix(p.from) + std::to_string(p.seq) + "-" + std::to_string(p.part) + ".vlp";
}

// Splits the rows into parts of at most part_payload bytes and writes each.
bool write_packets(const Link& to, char kind, const Address& from, std::uint32_t seq, const std::vector<Row>& rows)
{
    // Starting with one empty part means that no rows still make one packet, so a hub with an
    // empty table sends an empty table.
    std::vector<std::vector<Row>> parts(1);
    std::size_t size = 0;
    for (const Row& r : rows) {
        // encode writes 26 bytes per row besides the texts: 8 for the address, 16 for four numbers
        // and 2 length bytes. Counting 30 overestimates, so a part stays within the limit.
        const std::size_t n = 30 + r.name.size() + r.date.size();
        // The second test stops a row that is too large on its own from leaving an empty part in
        // front of it.
        if (size + n > part_payload && !parts.back().empty()) {
            parts.emplace_back();
            size = 0;
        }
        parts.back().push_back(r);
        size += n;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Packet p;
        p.kind = kind;
        // Parts are numbered from 1; decode refuses part 0.
        p.part = static_cast<std::uint16_t>(i + 1);
        p.parts = static_cast<std::uint16_t>(parts.size());
        p.from = from;
        p.to = to.address;
        p.seq = seq;
        p.rows = std::move(parts[i]);
        // A failure part way leaves the earlier parts in the outbox, and the callers then stop
        // before recording the sequence.
        if (!write_file(join(to.outbox, packet_name(p)), encode(p))) return false;
    }
    return true;
}

// This board's changes since its last export, by record: the previous
// export's copy of vorlane.usr tells which records moved.
bool export_rows(const Settings& s, bool full, std::uint32_t& seq, std::vector<Row>& rows, std::string& stats)
{
    // Collects rows without recording anything: the new sequence and the statistics go back to the
    // caller, which passes them to finish_export once the rows are safely out.
    std::uint32_t last = 0;
    if (!read_counter(s, "export.seq", last) || !read_stats(s, stats)) return false;
    std::string before;
    bool missing = false;
    // On a first export the old copy is missing and before stays empty, so each record counts as
    // changed, just as in a full export.
    if (!full && !read_file(join(s.state_dir, "export.usr"), before, missing)) {
        log(join(s.state_dir, "export.usr") + ": cannot be read");
        return false;
    }
    const std::size_t size = sizeof(game::StatsEntry);
    seq = last + 1;
    rows = board_rows(s, stats, seq, [&](std::size_t i) {
        // A record beyond the end of the old copy is new: with 3 old records, i = 3 needs 4 * size
        // bytes and only 3 * size are there. The length test must come first, as it keeps memcmp
        // inside the old copy. Others are compared whole, so a change in any field sends the
        // player again.
        return full || (i + 1) * size > before.size() ||
               std::memcmp(stats.data() + i * size, before.data() + i * size, size) != 0;
    });
    return true;
}

// The packets are out before the copy says so: a crash between repeats
// the changes, which as totals count once.
bool finish_export(const Settings& s, std::uint32_t seq, const std::string& stats)
{
    // The counter goes first. If the copy then fails, the next export sends the same changes under
    // a higher number, which Table::apply accepts. The other way round, the next export would
    // reuse this number, and newer totals for these players would be ignored as not newer.
    return write_counter(s, "export.seq", seq) && write_file(join(s.state_dir, "export.usr"), stats);
}

// The hub's own board joins its table directly.
bool export_own(const Settings& s, bool full, Table& t, bool& changed)
{
    std::uint32_t seq = 0;
    std::vector<Row> rows;
    std::string stats;
    if (!export_rows(s, full, seq, rows, stats)) return false;
    // Nothing moved, so neither the counter nor the copy is touched and the number stays free for
    // the next export.
    if (rows.empty()) return true;
    for (const Row& r : rows) changed |= t.apply(r);
    // The table is saved before the export is recorded; if it can't be, the next run finds the
    // same changes again.
    if (!save_table(s, t)) return false;
    if (!finish_export(s, seq, stats)) return false;
    log("export " + std::to_string(seq) + ": " + std::to_string(rows.size()) + " players of " +
        s.address.text() + " into the table");
    return true;
}

// Why a packet from this link is not taken, empty when it is.
std::string refusal(const Settings& s, const Link& link, const Packet& p)
{
    // Both ends are checked: the packet must name this board as receiver, and its sender must be
    // the link whose inbox it lay in.
    if (!(p.to == s.address)) return "addressed to " + p.to.text() + ", not this board";
    if (!(p.from == link.address)) return "sent as " + p.from.text() + " through the box of " + link.address.text();
    if (s.is_hub()) {
        if (p.kind != kind_state) return "a hub takes only board packets";
        // A member speaks for its own players only. Table::apply ranks rows by sequence, so each
        // row must also carry the number of the packet that brought it.
        for (const Row& r : p.rows) {
            if (!(r.board == p.from)) return "a record of board " + r.board.text() + " from " + p.from.text();
            if (r.seq != p.seq) return "a record's sequence differs from the packet's";
        }
    } else if (p.kind != kind_table) {
        // Rows in the hub's table come from many boards with their own sequence numbers, so the
        // per-row checks above don't apply to them.
        return "a member takes only the hub's table";
    }
    return {};
}

// Takes a refused packet out of the inbox so that the next run doesn't meet it again. One object
// serves a whole import, and its count keeps names distinct when several files are moved within
// one second. The new name is built from the time, the process number and the count; the sender's
// file name appears only in the log, made printable by shown.
struct Aside {
    const Settings& s;
    int count = 0;
    void operator()(const std::string& dir, const std::string& name, const std::string& why)
    {
        char stamp[32];
        const std::time_t now = std::time(nullptr);
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", std::gmtime(&now));
        const std::string to = join(join(s.state_dir, "bad"), std::string(stamp) + "-" +
                                                                  std::to_string(::getpid()) + "-" +
                                                                  std::to_string(++count) + ".vlp");
        const std::string from = join(dir, name);
        // rename can fail, for instance when inbox and state directory are on different file
        // systems; the packet is then deleted.
        if (::rename(from.c_str(), to.c_str()) == 0) {
            log(join(dir, shown(name)) + ": " + why + "; moved aside to " + to);
        } else {
            ::unlink(from.c_str());
            log(join(dir, shown(name)) + ": " + why + "; removed (" + std::strerror(errno) + ")");
        }
    }
};

bool is_packet_name(const char* n)
{
    const std::size_t len = std::strlen(n);
    // Names starting with a dot are write_file's unfinished files. More than four characters are
    // required, so the comparison starts inside the string.
    return n[0] != '.' && len > 4 && ::strcasecmp(n + len - 4, ".vlp") == 0;
}

// Takes every packet waiting in one link's inbox; returns false only when
// the table could not be kept.
bool import_link(const Settings& s, const Link& link, Table& t, bool& changed, Aside& aside)
{
    int dfd = ::open(link.inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) {
        // An inbox that can't be opened is logged and passed over, so the remaining links are
        // still read.
        log(link.inbox + ": " + std::strerror(errno));
        return true;
    }
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so it gets a duplicate; dfd is still needed to
    // open and delete files in this same directory.
    if (DIR* d = ::fdopendir(::dup(dfd))) {
        while (dirent* e = ::readdir(d))
            if (is_packet_name(e->d_name)) names.emplace_back(e->d_name);
        ::closedir(d);
    }
    // The names are gathered before any file is removed, so the directory doesn't change while it
    // is read. The sort is by text, which puts sequence 10 before 9; that does no harm, because
    // Table::apply keeps the higher sequence whatever the order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Only a plain file of this box: never a link, a FIFO or a device.
        int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        // The test is made on the opened descriptor, not on the name, so the file checked is the
        // file that gets read.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0) ::close(fd);
            aside(link.inbox, name, "not a regular file");
            continue;
        }
        // Tested before reading, so an oversized file never gets loaded into memory.
        if (static_cast<std::uint64_t>(st.st_size) > max_packet) {
            ::close(fd);
            aside(link.inbox, name, "larger than " + std::to_string(max_packet) + " bytes");
            continue;
        }
        std::string bytes;
        const bool read_ok = read_whole(fd, bytes);
        ::close(fd);
        Packet p;
        std::string why = read_ok ? decode(bytes, p) : "cannot be read";
        // p is filled only when decode succeeds, so the link's rules are checked after that.
        if (why.empty()) why = refusal(s, link, p);
        if (!why.empty()) {
            aside(link.inbox, name, why);
            continue;
        }
        std::size_t taken = 0;
        // apply returns true for a new or newer row, which adds 1. A packet that was already taken
        // adds 0, so the table isn't saved again but the packet is still deleted.
        for (const Row& r : p.rows) taken += t.apply(r);
        changed |= taken > 0;
        // The table is kept before the packet goes: a crash between takes
        // the packet again, which changes nothing.
        if (taken && !save_table(s, t)) return false;
        ::unlinkat(dfd, name.c_str(), 0);
        log(std::string(p.kind == kind_state ? "board " : "table ") + p.from.text() + " sequence " +
            std::to_string(p.seq) + " part " + std::to_string(p.part) + "/" + std::to_string(p.parts) + ": " +
            std::to_string(p.rows.size()) + " records, " + std::to_string(taken) + " newer");
    }
    ::close(dfd);
    return true;
}

}  // namespace

bool read_settings(const std::string& path, Settings& out, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    // Settings build up in a local and reach out at the very end, so a failed read leaves the
    // caller's settings as they were.
    Settings s;
    bool have_address = false, have_hub = false;
    std::string line;
    int number = 0;
    // Returns false so that each check can report and leave in one statement.
    auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // A # starts a comment anywhere in the line, so no value can contain one.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        std::vector<std::string> values;
        // Values are split at white space, so a path can't hold a space: "door /a b" gives two
        // values and is refused.
        for (std::string v; words >> v;) values.push_back(v);
        auto one = [&](std::string& to) {
            if (values.size() != 1) return fail(key + " takes one value");
            to = values[0];
            return true;
        };
        auto address = [&](const std::string& text, Address& to) {
            auto a = parse_address(text);
            if (!a) return fail("not an address (zone:net/node[.point]): " + text);
            to = *a;
            return true;
        };
        if (key == "address") {
            std::string v;
            if (!one(v) || !address(v, s.address)) return false;
            have_address = true;
        } else if (key == "hub") {
            std::string v;
            if (!one(v) || !address(v, s.hub)) return false;
            have_hub = true;
        } else if (key == "door") {
            if (!one(s.door_dir)) return false;
        } else if (key == "state") {
            if (!one(s.state_dir)) return false;
        } else if (key == "bulletin") {
            if (!one(s.bulletin)) return false;
        } else if (key == "link") {
            if (values.size() != 3) return fail("link takes an address, an outbox and an inbox");
            Link l;
            if (!address(values[0], l.address)) return false;
            l.outbox = values[1];
            l.inbox = values[2];
            s.links.push_back(l);
        } else {
            return fail("unknown setting " + key);
        }
    }
    number = 0;
    if (!have_address) return fail("no address");
    if (!have_hub) return fail("no hub");
    if (s.state_dir.empty()) return fail("no state directory");
    std::set<Address> seen;
    for (const Link& l : s.links) {
        if (l.address == s.address) return fail("a link to this board itself");
        if (!seen.insert(l.address).second) return fail("two links to " + l.address.text());
    }
    if (s.is_hub()) {
        if (s.links.empty()) return fail("a hub with no member links");
    } else {
        // run_export takes links[0] as the hub without looking further, so this check is what
        // makes that valid.
        if (s.links.size() != 1 || !(s.links[0].address == s.hub)) return fail("a member has one link, to its hub");
        if (s.door_dir.empty()) return fail("a member names its door directory");
    }
    out = std::move(s);
    return true;
}

int run_export(const Settings& s, bool full)
{
    // Taken before anything in the state directory is read, and held until the function returns.
    RunLock lock(s.state_dir);
    if (!lock.held()) return 1;
    if (s.door_dir.empty()) {
        log("no door directory in the settings: nothing to export");
        return 1;
    }
    // The hub sends no packet to itself: its rows go straight into the table, and members see them
    // after the next merge.
    if (s.is_hub()) {
        Table t;
        bool changed = false;
        if (!load_table(s, t) || !export_own(s, full, t, changed)) return 1;
        return write_bulletins(s, t) ? 0 : 1;
    }
    std::uint32_t seq = 0;
    std::vector<Row> rows;
    std::string stats;
    if (!export_rows(s, full, seq, rows, stats)) return 1;
    if (rows.empty()) {
        // seq is already one past the last export, so one less names the export that still stands.
        log("no changes since export " + std::to_string(seq - 1));
        return 0;
    }
    const Link& hub = s.links[0];
    if (!write_packets(hub, kind_state, s.address, seq, rows) || !finish_export(s, seq, stats)) return 1;
    log("export " + std::to_string(seq) + ": " + std::to_string(rows.size()) + " players to " + hub.address.text());
    return 0;
}

int run_import(const Settings& s)
{
    RunLock lock(s.state_dir);
    if (!lock.held()) return 1;
    Table t;
    if (!load_table(s, t)) return 1;
    bool changed = false;
    // Shared by all links so that its count runs on from one to the next.
    Aside aside{s};
    for (const Link& l : s.links)
        if (!import_link(s, l, t, changed, aside)) return 1;
    // Written even when no packet came in, so a lost or stale bulletin is renewed by the next
    // import.
    return write_bulletins(s, t) ? 0 : 1;
}

int run_merge(const Settings& s)
{
    if (!s.is_hub()) {
        log("merge runs on the hub (" + s.hub.text() + ")");
        return 1;
    }
    RunLock lock(s.state_dir);
    if (!lock.held()) return 1;
    Table t;
    bool changed = false;
    if (!load_table(s, t)) return 1;
    // The hub's door is optional; when there is one, its latest changes join the table before it
    // is sent out.
    if (!s.door_dir.empty() && !export_own(s, false, t, changed)) return 1;
    std::uint32_t last = 0;
    if (!read_counter(s, "merge.seq", last)) return 1;
    const std::uint32_t seq = last + 1;
    // Taken once, so all members get the same rows under the same sequence.
    const std::vector<Row> rows = t.rows();
    for (const Link& l : s.links) {
        // Each table is whole, so an older one still waiting for the member
        // is only a longer transfer: it goes.
        const std::string prefix = packet_prefix(s.address);
        // An outbox that can't be opened is passed over here; write_packets then fails on it and
        // logs the reason.
        if (DIR* d = ::opendir(l.outbox.c_str())) {
            std::vector<std::string> old;
            while (dirent* e = ::readdir(d))
                if (is_packet_name(e->d_name) && std::string_view(e->d_name).starts_with(prefix)) old.emplace_back(e->d_name);
            ::closedir(d);
            for (const std::string& n : old) ::unlink(join(l.outbox, n).c_str());
        }
        if (!write_packets(l, kind_table, s.address, seq, rows)) return 1;
    }
    // Recorded after the last member's packets are written. A merge that stops earlier uses the
    // same number next time, which members accept because they compare the sequence of each row,
    // not of the packet.
    if (!write_counter(s, "merge.seq", seq)) return 1;
    log("merge " + std::to_string(seq) + ": " + std::to_string(rows.size()) + " players of the league to " +
        std::to_string(s.links.size()) + " members");
    return write_bulletins(s, t) ? 0 : 1;
}

int run_show(const Settings& s)
{
    Table t;
    // No lock is needed for showing: write_file replaces the table by rename, so this reads either
    // the old table or the new one.
    if (!load_table(s, t)) return 1;
    const std::vector<Row> all = t.rows();
    std::set<Address> boards;
    for (const Row& r : all) boards.insert(r.board);
    std::printf("%zu players of %zu boards\n", all.size(), boards.size());
    int place = 0;
    for (const Row& r : leaders(all))
        std::printf("%2d. %-24s %-16s %6d played %6d won\n", ++place, shown(r.name).c_str(), r.board.text().c_str(),
                    r.played, r.won);
    return 0;
}

}  // namespace league
