// vorlane.usr, the bulletins and the settings file, in a scratch directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "door/startup.h"
#include "game/main_flow.h"
#include "game/settings.h"
#include "game/stats.h"
#include "host/pcboard_sys.h"
#include "host/user_record.h"
#include "io/output.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/file_watch.h"
#include "pc/runtime.h"
#include "pc/sysop_terminal.h"

namespace fs = std::filesystem;

namespace {

using namespace game;

// Checks the player file, the bulletins built from it and the settings reader by running them on
// real files in a temporary directory and comparing bytes. Tests lay down 44-byte records, set
// global inputs such as the caller's name and the games played and won, then call find_player,
// save_player and write_bulletins in the order of a visit. The leader table is a global that
// write_bulletins adds to without clearing, so a test that writes bulletins repeatedly has to
// reset it itself. Child processes stand in for other nodes, and also run the code whose exit code
// or console lines are checked.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opening for output truncates, so a second spill to the same path replaces the old contents
// entirely. Tests that loop over cases rely on this to start each one from a known file.
void spill(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Builds the on-disk record by hand, independent of StatsEntry, so a change in that layout shows
// up as a byte difference. Byte 0 is the name length, 1 to 24 the name, 25 and 29 the 32-bit games
// and wins, 33 the date length, 34 to 41 the date and 42 the 16-bit plays of the day. A name must
// fit in 24 characters and a date in 8, or it would run into the next field.
std::string record_bytes(const std::string& name, std::int32_t played, std::int32_t won,
                         const std::string& date, std::int16_t today, char fill = ' ')
{
    // The fill shows wherever a name or date is shorter than its field. The SYSOP record that
    // find_player creates is padded with zero bytes and a player's with spaces, so whole-file
    // comparisons need the right one.
    std::string r(44, fill);
    r[0] = static_cast<char>(name.size());
    r.replace(1, name.size(), name);
    std::memcpy(&r[25], &played, 4);
    std::memcpy(&r[29], &won, 4);
    r[33] = static_cast<char>(date.size());
    r.replace(34, date.size(), date);
    std::memcpy(&r[42], &today, 2);
    return r;
}

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vorlane-stats-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = fs::current_path();
        fs::current_path(dir_);
        pc::set_test_clock(2026, 12, 22, 10, 0, 0);
        host::caller_name = "JOHN DOE";
        games_played = 0;
        games_won = 0;
        clear_leader_table();
        game_settings = GameSettings{};
        game_settings.bulletin_file = "blt99";
        io::set_graphics_mode(true);
        // What the results screen's prompt leaves as the last colour.
        io::last_color = "\x1b[0m";
    }
    void TearDown() override
    {
        fs::current_path(old_);
        fs::remove_all(dir_);
        pc::use_real_clock();
    }
    std::string usr() const { return slurp(dir_ / "vorlane.usr"); }

    fs::path dir_, old_;
};

using FindPlayer = ScratchDir;

// SYSOP takes record 0, so the first real caller gets index 1. The new record holds no games and
// no plays yet, but already has today's date.
TEST_F(FindPlayer, FirstVisitCreatesTheFileWithSysopFirst)
{
    find_player();
    EXPECT_EQ(player_index, 1);
    EXPECT_EQ(usr(),
              record_bytes("SYSOP", 0, 0, "", 0, '\0') + record_bytes("JOHN DOE", 0, 0, "12-22-26", 0));
    EXPECT_EQ(player_record.name().str(), "JOHN DOE");
}

// With no name, the caller becomes SYSOP and uses record 0. The size of 44 bytes shows that no
// second, nameless record was appended.
TEST_F(FindPlayer, EmptyCallerNamePlaysAsSysop)
{
    host::caller_name = "";
    find_player();
    EXPECT_EQ(host::caller_name.str(), "SYSOP");
    EXPECT_EQ(player_index, 0);
    EXPECT_EQ(usr().size(), 44u);
}

// The second search must compare the name as cut to 24 characters. Comparing all 25 would never
// match the stored record, and each visit would append another one; 88 bytes means it is still
// SYSOP plus one player.
TEST_F(FindPlayer, LongNameIsCutAndFoundAgain)
{
    host::caller_name = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25
    find_player();
    EXPECT_EQ(player_index, 1);
    EXPECT_EQ(player_record.name().str(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    find_player();
    EXPECT_EQ(player_index, 1);
    EXPECT_EQ(usr().size(), 88u);
}

// The lower-case record stands first, so a search that ignored case would stop at index 1. An
// existing record also keeps its old date and its 3 plays at this stage: finding the player does
// not reset them.
TEST_F(FindPlayer, NamesMatchExactlyAndCaseMatters)
{
    spill(dir_ / "vorlane.usr", record_bytes("SYSOP", 0, 0, "", 0, '\0') +
                                    record_bytes("john doe", 5, 1, "12-21-26", 2) +
                                    record_bytes("JOHN DOE", 9, 4, "12-21-26", 3));
    find_player();
    EXPECT_EQ(player_index, 2);
    EXPECT_EQ(player_record.games_played, 9);
    EXPECT_EQ(player_record.plays_today, 3);
    EXPECT_EQ(player_record.last_date().str(), "12-21-26");
}

TEST_F(FindPlayer, DamagedNameLengthComparesAsTheWholeField)
{
    host::caller_name = "ABCDEFGHIJKLMNOPQRSTUVWX";  // 24
    std::string damaged = record_bytes("ABCDEFGHIJKLMNOPQRSTUVWX", 7, 2, "12-21-26", 1);
    damaged[0] = 30;  // a length past the field reads as the field
    std::string shorter = record_bytes("ABCDEFGHIJKLMNOPQRSTUVW", 1, 1, "12-21-26", 1);
    // Offset 24 is the last name byte, just past the 23 letters. Both records now hold the same 24
    // name bytes and differ in length only, 23 against 30, where 30 counts as 24. The caller must
    // therefore pass over index 1 and match index 2.
    shorter.replace(24, 1, "X");  // same bytes, one shorter length: another name
    spill(dir_ / "vorlane.usr", record_bytes("SYSOP", 0, 0, "", 0, '\0') + shorter + damaged);
    find_player();
    EXPECT_EQ(player_index, 2);
    EXPECT_EQ(player_record.games_played, 7);
}

// 64 bytes hold one whole record and 20 stray bytes. The new player goes to offset 44, the next
// whole-record boundary, and covers the stray bytes; appending at the real end would put this and
// later records out of step.
TEST_F(FindPlayer, TornRecordAtTheEndIsWrittenOver)
{
    spill(dir_ / "vorlane.usr", record_bytes("SYSOP", 0, 0, "", 0, '\0') + std::string(20, 'z'));
    find_player();
    EXPECT_EQ(player_index, 1);
    EXPECT_EQ(usr(),
              record_bytes("SYSOP", 0, 0, "", 0, '\0') + record_bytes("JOHN DOE", 0, 0, "12-22-26", 0));
}

// The session's games and wins are added to the stored totals, 10 + 3 = 13 and 4 + 2 = 6, while
// the date and the plays of the day are stored as player_record has them. The neighbours on both
// sides must stay byte for byte the same.
TEST_F(FindPlayer, SaveAddsTheVisitAndKeepsOtherRecords)
{
    const std::string others = record_bytes("SYSOP", 1, 1, "", 0, '\0');
    const std::string after = record_bytes("MARY", 3, 2, "12-20-26", 1);
    spill(dir_ / "vorlane.usr", others + record_bytes("JOHN DOE", 10, 4, "12-21-26", 3) + after);
    find_player();
    ASSERT_EQ(player_index, 1);
    player_record.set_last_date("12-22-26");
    player_record.plays_today = 1;
    games_played = 3;
    games_won = 2;
    save_player();
    EXPECT_EQ(usr(), others + record_bytes("JOHN DOE", 13, 6, "12-22-26", 1) + after);
}

TEST_F(FindPlayer, NewPlayersOfManyNodesAtOnceEachGetTheirOwnRecord)
{
    find_player();  // the file with SYSOP and JOHN DOE
    const std::string base = usr();
    constexpr int nodes = 20;
    // A reader stands in for the host showing the bulletin while nodes write it.
    const pid_t reader = fork();
    ASSERT_GE(reader, 0);
    // A failed expectation in a child would not reach the parent's test result, so the reader
    // counts bad reads and reports through its exit code. It leaves with _exit so that it never
    // runs the fixture's TearDown and removes the directory under the others.
    if (reader == 0) {
        const std::string head = "\x1b[40m\x1b[2J\x1b[0m\r\n";
        int bad = 0;
        while (!fs::exists(dir_ / "done")) {
            // Until the first node has written a bulletin there is nothing to judge, and an absent
            // file must not count as a torn one.
            if (!fs::exists(dir_ / "blt99")) continue;
            const std::string b = slurp(dir_ / "blt99");
            // A complete bulletin starts with the full header and ends either with a leader row or
            // with the no-winners text. The second ending is possible here because nodes with i %
            // 3 == 0 save no wins, and one of them may write first.
            const bool whole =
                b.rfind(head, 0) == 0 && (b.ends_with("%\r\n") || b.ends_with("No Winners yet!!!!"));
            if (!whole) ++bad;
        }
        _exit(bad == 0 ? 0 : 1);
    }
    pid_t kids[nodes];
    for (int i = 0; i < nodes; ++i) {
        kids[i] = fork();
        ASSERT_GE(kids[i], 0);
        if (kids[i] == 0) {
            int rc = 0;
            try {
                host::caller_name = ("NODE PLAYER " + std::to_string(i)).c_str();
                find_player();
                // Games and wins depend on the node number, so a record that received another
                // node's counts can be told apart. Node 4, for example, saves 5 games and 1 win.
                games_played = static_cast<std::int16_t>(i + 1);
                games_won = static_cast<std::int16_t>(i % 3);
                save_player();
                write_bulletins();
            } catch (...) {
                rc = 1;
            }
            _exit(rc);
        }
    }
    for (pid_t k : kids) {
        int st = 0;
        ASSERT_EQ(waitpid(k, &st, 0), k);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    // Written only after the nodes have been waited for, so the reader keeps checking throughout
    // their writes and then leaves its loop.
    spill(dir_ / "done", "");
    int rst = 0;
    ASSERT_EQ(waitpid(reader, &rst, 0), reader);
    EXPECT_TRUE(WIFEXITED(rst) && WEXITSTATUS(rst) == 0) << "a bulletin was read half-written";
    const std::string all = usr();
    // Two records existed before and 20 are added, 968 bytes in all. A smaller file would mean
    // that two nodes took the same slot; the order in which the nodes land is left open.
    ASSERT_EQ(all.size(), 44u * (2 + nodes));
    EXPECT_EQ(all.substr(0, 88), base);
    bool seen[nodes] = {};
    for (int r = 2; r < 2 + nodes; ++r) {
        StatsEntry e;
        std::memcpy(&e, all.data() + r * 44, 44);
        const std::string name = e.name().str();
        ASSERT_EQ(name.rfind("NODE PLAYER ", 0), 0u) << name;
        // The prefix "NODE PLAYER " is 12 characters long, so the number starts at offset 12. The
        // seen array then rejects a node that appears twice, which the size check alone would
        // miss.
        const int i = std::atoi(name.c_str() + 12);
        ASSERT_TRUE(i >= 0 && i < nodes && !seen[i]) << name;
        seen[i] = true;
        EXPECT_EQ(e.games_played, i + 1) << name;
        EXPECT_EQ(e.games_won, i % 3) << name;
    }
}

// A row of a bulletin as the host shows it.
struct ShownRow {
    std::string name;
    std::int32_t played = 0, won = 0;
};

// The rows of a whole plain bulletin; false for anything else (a torn file,
// a line out of form).
bool shown_rows(const std::string& b, std::vector<ShownRow>& rows)
{
    rows.clear();
    const std::string head = "\x1b[40m\x1b[2J\x1b[0m\r\n";
    if (b.rfind(head, 0) != 0) return false;
    std::vector<std::string> lines;
    std::size_t at = head.size();
    for (std::size_t end; (end = b.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(b.substr(at, end - at));
    if (lines.size() < 4 || lines[3] != "User Name                     Games Played   Games Won  Percent") return false;
    if (at != b.size()) return lines.size() == 4 && b.substr(at) == std::string(15, ' ') + "No Winners yet!!!!";
    for (std::size_t i = 4; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.size() != 63 || l.back() != '%') return false;
        ShownRow r;
        r.name = l.substr(0, 24);
        r.name.erase(r.name.find_last_not_of(' ') + 1);
        r.played = std::atoi(l.substr(31, 6).c_str());
        r.won = std::atoi(l.substr(45, 6).c_str());
        rows.push_back(r);
    }
    return !rows.empty() && rows.size() <= 20;
}

std::string without_colours(std::string b)
{
    for (const char* code : {"\x1b[1;31m", "\x1b[1;37m", "\x1b[1;32m", "\x1b[1;33m"}) {
        for (std::size_t at; (at = b.find(code)) != std::string::npos;) b.erase(at, std::strlen(code));
    }
    return b;
}

// Doors finishing together, some killed on the way: no record is lost or
// torn, and every bulletin the host could have shown is the table of some
// state of the file, never older than one shown before it; the next visit
// to end puts in place a table with every finished door's save.
TEST_F(FindPlayer, DoorsFinishingTogetherAndKilledKeepEveryRecordAndTable)
{
    constexpr int old_players = 40;
    constexpr int doors = 500;
    struct Player {
        std::string name;
        std::int32_t played = 0, won = 0;    // before the visit (0, 0: not in the file yet)
        std::int32_t add_played = 0, add_won = 0;
        int door = -1;
        bool finished = false;               // its door ended normally
    };
    std::vector<Player> players;
    std::string file = record_bytes("SYSOP", 0, 0, "", 0, '\0');
    players.push_back({"SYSOP"});
    for (int i = 0; i < old_players; ++i) {
        Player p{"OLD " + std::to_string(i), 20 + i, 1 + i % 9};
        file += record_bytes(p.name, p.played, p.won, "12-21-26", 1);
        players.push_back(p);
    }
    spill(dir_ / "vorlane.usr", file);
    for (int d = 0; d < doors; ++d) {
        Player* p = nullptr;
        if (d % 4 == 0 && d / 4 < old_players) {
            p = &players[1 + d / 4];
        } else {
            players.push_back({"NEW " + std::to_string(d)});
            p = &players.back();
        }
        p->add_played = 3 + d % 5;
        p->add_won = d % 7;
        p->door = d;
    }

    // The host showing the bulletins while the doors write them: every
    // different file it reads is kept to be judged below.
    fs::create_directory(dir_ / "seen");
    const pid_t host_side = fork();
    ASSERT_GE(host_side, 0);
    if (host_side == 0) {
        std::vector<std::string> seen;
        int n = 0;
        auto look = [&](const char* name) {
            std::string b = slurp(dir_ / name);
            if (b.empty() || std::find(seen.begin(), seen.end(), b) != seen.end()) return;
            seen.push_back(b);
            spill(dir_ / "seen" / (std::string(name) + "." + std::to_string(n++)), b);
        };
        while (!fs::exists(dir_ / "done")) {
            look("blt99");
            look("blt99g");
        }
        _exit(0);
    }

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> kids(doors);
    for (const Player& p : players) {
        if (p.door < 0) continue;
        const pid_t k = fork();
        ASSERT_GE(k, 0);
        if (k == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {
            }
            int rc = 0;
            try {
                host::caller_name = p.name.c_str();
                find_player();
                games_played = static_cast<std::int16_t>(p.add_played);
                games_won = static_cast<std::int16_t>(p.add_won);
                save_player();
                write_bulletins();
            } catch (...) {
                rc = 1;
            }
            _exit(rc);
        }
        kids[static_cast<std::size_t>(p.door)] = k;
    }
    ::close(gate[0]);
    ::close(gate[1]);  // all of them at once
    // One door in six is killed, anywhere from its find to its last rename,
    // and one in six stopped for a while, as a door the machine put aside
    // (between reading the table and putting it in place, say).
    std::mt19937 rng(25);
    for (int d = 2; d < doors; d += 3) {
        ::usleep(static_cast<useconds_t>(rng() % 600));
        ::kill(kids[static_cast<std::size_t>(d)], d % 2 ? SIGKILL : SIGSTOP);
    }
    ::usleep(50000);
    for (int d = 2; d < doors; d += 6) ::kill(kids[static_cast<std::size_t>(d)], SIGCONT);
    for (Player& p : players) {
        if (p.door < 0) continue;
        int st = 0;
        ASSERT_EQ(waitpid(kids[static_cast<std::size_t>(p.door)], &st, 0), kids[static_cast<std::size_t>(p.door)]);
        if (WIFEXITED(st)) {
            EXPECT_EQ(WEXITSTATUS(st), 0) << p.name;
            p.finished = true;
        } else {
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << p.name;
        }
    }
    // A door killed while it waited to put the bulletins in place leaves them
    // to the next visit that ends: this one.
    players.push_back({"LAST ONE", 0, 0, 1, 0, -1, true});
    host::caller_name = "LAST ONE";
    find_player();
    games_played = 1;
    games_won = 0;
    save_player();
    write_bulletins();
    spill(dir_ / "done", "");
    int hst = 0;
    ASSERT_EQ(waitpid(host_side, &hst, 0), host_side);

    // The file: whole records, each player once, each either as before the
    // visit or with all of it added; a finished door's always with it.
    const std::string all = usr();
    ASSERT_EQ(all.size() % 44, 0u);
    EXPECT_EQ(all.substr(0, 44), record_bytes("SYSOP", 0, 0, "", 0, '\0'));
    std::vector<int> index_of(players.size(), -1);
    for (std::size_t r = 0; r < all.size() / 44; ++r) {
        StatsEntry e;
        std::memcpy(&e, all.data() + r * 44, 44);
        const std::string name = e.name().str();
        auto it = std::find_if(players.begin(), players.end(), [&](const Player& p) { return p.name == name; });
        ASSERT_NE(it, players.end()) << "record " << r << " is no player's: " << name;
        const auto i = static_cast<std::size_t>(it - players.begin());
        ASSERT_EQ(index_of[i], -1) << name << " has two records";
        index_of[i] = static_cast<int>(r);
        if (r <= old_players) {
            EXPECT_EQ(static_cast<int>(i), static_cast<int>(r)) << "an old record moved";
        }
        const bool before = e.games_played == it->played && e.games_won == it->won;
        const bool after = e.games_played == it->played + it->add_played && e.games_won == it->won + it->add_won;
        EXPECT_TRUE(after || (before && !it->finished)) << name << " " << e.games_played << "/" << e.games_won;
    }
    for (std::size_t i = 0; i < players.size(); ++i) {
        if (players[i].finished || players[i].door < 0) {
            EXPECT_GE(index_of[i], 0) << players[i].name << " was lost";
        }
    }

    // A bulletin is a table of the file if some choice, for every record,
    // of its state before or after its visit gives exactly these rows.
    auto judge = [&](const std::string& b, bool last) {
        std::vector<ShownRow> rows;
        ASSERT_TRUE(shown_rows(b, rows)) << "a bulletin out of form:\n" << b;
        std::vector<bool> shown(players.size(), false);
        std::int64_t prev = std::numeric_limits<std::int64_t>::max();
        std::int64_t least = 0;
        for (const ShownRow& row : rows) {
            auto it = std::find_if(players.begin(), players.end(), [&](const Player& p) { return p.name == row.name; });
            ASSERT_NE(it, players.end()) << row.name;
            const auto i = static_cast<std::size_t>(it - players.begin());
            ASSERT_GE(index_of[i], 0) << row.name;
            ASSERT_FALSE(shown[i]) << row.name << " shown twice";
            shown[i] = true;
            const bool before = row.played == it->played && row.won == it->won;
            const bool after = row.played == it->played + it->add_played && row.won == it->won + it->add_won;
            EXPECT_TRUE(after || (before && !(last && it->finished)))
                << row.name << " shown as " << row.played << "/" << row.won;
            // Most wins first, the later record first among equals.
            const std::int64_t key = std::int64_t{row.won} * 1000000 + index_of[i];
            EXPECT_LT(key, prev) << row.name << " out of order";
            prev = least = key;
        }
        // Every record left out has a state that stays out.
        for (std::size_t i = 0; i < players.size(); ++i) {
            if (shown[i] || index_of[i] < 0) continue;
            const Player& p = players[i];
            auto stays_out = [&](std::int32_t won) {
                return won == 0 || (rows.size() == 20 && std::int64_t{won} * 1000000 + index_of[i] < least);
            };
            const bool out = stays_out(p.won + p.add_won) || (!(last && p.finished) && stays_out(p.won));
            EXPECT_TRUE(out) << p.name << " belongs in the table";
        }
    };
    // And one the host saw later is never older than one it saw before.
    for (const std::string name : {"blt99", "blt99g"}) {
        std::vector<std::pair<int, std::vector<ShownRow>>> in_turn;
        for (const auto& e : fs::directory_iterator(dir_ / "seen")) {
            const std::string f = e.path().filename().string();
            if (f.substr(0, f.rfind('.')) != name) continue;
            std::vector<ShownRow> rows;
            if (shown_rows(without_colours(slurp(e.path())), rows))
                in_turn.emplace_back(std::atoi(f.c_str() + f.rfind('.') + 1), rows);
        }
        std::sort(in_turn.begin(), in_turn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t a = 0; a < in_turn.size(); ++a) {
            for (std::size_t b = a + 1; b < in_turn.size(); ++b) {
                for (const ShownRow& x : in_turn[a].second) {
                    for (const ShownRow& y : in_turn[b].second) {
                        EXPECT_FALSE(x.name == y.name && y.played < x.played)
                            << name << ": " << x.name << " went back from " << x.played << " to " << y.played;
                    }
                }
            }
        }
    }
    int judged = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "seen")) {
        SCOPED_TRACE(e.path().filename().string());
        const std::string b = slurp(e.path());
        judge(e.path().filename().string().starts_with("blt99g") ? without_colours(b) : b, false);
        ++judged;
    }
    EXPECT_GT(judged, 0);
    SCOPED_TRACE("the bulletins left in place");
    const std::string plain = slurp(dir_ / "blt99");
    judge(plain, true);
    EXPECT_EQ(without_colours(slurp(dir_ / "blt99g")), plain);
}

// While one node puts the bulletins in place, the next waits to and reads
// the file once it may, so its table has every save made meanwhile; a node
// finishing then leaves the bulletins to it, and no find or save waits.
TEST_F(FindPlayer, NodeWaitingToPutBulletinsInPlaceShowsEverySaveMadeMeanwhile)
{
    std::string file = record_bytes("SYSOP", 0, 0, "", 0, '\0');
    for (int i = 0; i < 30; ++i) file += record_bytes("R" + std::to_string(i), 10, 1 + i % 5, "12-21-26", 1);
    spill(dir_ / "vorlane.usr", file);
    // Another node putting the bulletins in place (the byte past every
    // record) all along.
    const int held = ::open((dir_ / "vorlane.usr").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    constexpr off_t past_records = off_t{1} << 40;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = past_records;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &fl), 0);

    auto visit = [&](const char* name, int won) {
        const pid_t k = fork();
        if (k == 0) {
            int rc = 0;
            try {
                host::caller_name = name;
                find_player();
                games_played = 60;
                games_won = static_cast<std::int16_t>(won);
                save_player();
                write_bulletins();
            } catch (...) {
                rc = 1;
            }
            _exit(rc);
        }
        return k;
    };
    auto ends = [](pid_t k, int ms) {
        int st = 0;
        for (int i = 0; i < ms; ++i, ::usleep(1000)) {
            if (waitpid(k, &st, WNOHANG) == k) return WIFEXITED(st) && WEXITSTATUS(st) == 0;
        }
        return false;
    };
    const pid_t next = visit("R3", 7);
    ASSERT_GT(next, 0);
    // It has saved and waits, seated on the byte after.
    auto seated = [&] {
        struct flock q {};
        q.l_type = F_WRLCK;
        q.l_whence = SEEK_SET;
        q.l_start = past_records + 1;
        q.l_len = 1;
        return ::fcntl(held, F_OFD_GETLK, &q) == 0 && q.l_type != F_UNLCK;
    };
    for (int i = 0; i < 5000 && !seated(); ++i) ::usleep(1000);
    ASSERT_TRUE(seated());
    // A new player and an old one end their visits meanwhile, at once.
    const pid_t late = visit("LATE ONE", 40);
    const pid_t old = visit("R20", 25);
    EXPECT_TRUE(ends(late, 5000)) << "a visit waited for another node's bulletins";
    EXPECT_TRUE(ends(old, 5000)) << "a visit waited for another node's bulletins";
    EXPECT_FALSE(fs::exists(dir_ / "blt99"));
    fl.l_type = F_UNLCK;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &fl), 0);
    ::close(held);
    EXPECT_TRUE(ends(next, 5000));

    auto row = [](std::string name, int played, int won) {
        name.resize(24, ' ');
        char nums[32];
        std::snprintf(nums, sizeof nums, "       %6d        %6d", played, won);
        return "\r\n" + name + nums;
    };
    const std::string b = slurp(dir_ / "blt99");
    EXPECT_NE(b.find(row("LATE ONE", 60, 40)), std::string::npos) << b;
    EXPECT_NE(b.find(row("R20", 70, 26)), std::string::npos) << b;
    EXPECT_NE(b.find(row("R3", 70, 11)), std::string::npos) << b;
    EXPECT_EQ(without_colours(slurp(dir_ / "blt99g")), b);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
    EXPECT_EQ(files, 3) << "a side file was left";
}

// Here the file does not exist yet, so the nodes also compete to create it. Exactly one SYSOP
// record must come out, followed by 20 players: 21 records, 924 bytes.
TEST_F(FindPlayer, FirstVisitsOfManyNodesAtOnceStartOneFile)
{
    constexpr int nodes = 20;
    pid_t kids[nodes];
    for (int i = 0; i < nodes; ++i) {
        kids[i] = fork();
        ASSERT_GE(kids[i], 0);
        if (kids[i] == 0) {
            int rc = 0;
            try {
                host::caller_name = ("FIRST " + std::to_string(i)).c_str();
                find_player();
            } catch (...) {
                rc = 1;
            }
            _exit(rc);
        }
    }
    for (pid_t k : kids) {
        int st = 0;
        ASSERT_EQ(waitpid(k, &st, 0), k);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    const std::string all = usr();
    ASSERT_EQ(all.size(), 44u * (1 + nodes));
    EXPECT_EQ(all.substr(0, 44), record_bytes("SYSOP", 0, 0, "", 0, '\0'));
    // The extra 1 skips the length byte in front of the name.
    for (int r = 1; r <= nodes; ++r) EXPECT_EQ(all.substr(r * 44 + 1, 6), "FIRST ") << r;
    // Nothing left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

using Bulletins = ScratchDir;

// A missing data file reads as an empty string, so it shows up as a failed comparison and not as
// an error of its own.
std::string expected(const char* name) { return slurp(fs::path(TAV_SOURCE_DIR) / "tests" / "data" / name); }

TEST_F(Bulletins, PlainAndAnsiMatchTheHandBuiltFiles)
{
    spill(dir_ / "vorlane.usr",
          record_bytes("SYSOP", 0, 0, "", 0, '\0') + record_bytes("JOHN DOE", 7, 3, "12-22-26", 1) +
              record_bytes("MARY SMITH", 4, 4, "12-22-26", 1) + record_bytes("BOB", 10, 0, "12-22-26", 1));
    write_bulletins();
    EXPECT_EQ(slurp(dir_ / "blt99"), expected("game_bulletin_plain.txt"));
    EXPECT_EQ(slurp(dir_ / "blt99g"), expected("game_bulletin_ansi.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "blt99.$$$"));
}

TEST_F(Bulletins, NoWinnersEndsWithoutALineEnd)
{
    spill(dir_ / "vorlane.usr",
          record_bytes("SYSOP", 0, 0, "", 0, '\0') + record_bytes("BOB", 10, 0, "12-22-26", 1));
    write_bulletins();
    EXPECT_EQ(slurp(dir_ / "blt99"), expected("game_bulletin_none_plain.txt"));
    EXPECT_EQ(slurp(dir_ / "blt99g"), expected("game_bulletin_none_ansi.txt"));
}

// With equal wins the later record goes above the earlier ones, so P21 leads and P1 drops out of
// the 20 rows. The searches include the space after the name, because a bare "P1" would also match
// P10 to P19.
TEST_F(Bulletins, TwentyOneOneWinPlayersShowTheLastTwenty)
{
    std::string file = record_bytes("SYSOP", 0, 0, "", 0, '\0');
    for (int i = 1; i <= 21; ++i) file += record_bytes("P" + std::to_string(i), 2, 1, "12-22-26", 1);
    spill(dir_ / "vorlane.usr", file);
    // The directory part of the setting is kept, and the graphics bulletin's name is the whole
    // path with "g" added at the end.
    game_settings.bulletin_file = "sub/BLT7";
    fs::create_directory(dir_ / "sub");
    write_bulletins();
    const std::string plain = slurp(dir_ / "sub" / "BLT7");
    EXPECT_EQ(plain.find("P1 "), std::string::npos);
    const std::size_t p21 = plain.find("P21 "), p2 = plain.find("P2 ");
    ASSERT_NE(p21, std::string::npos);
    ASSERT_NE(p2, std::string::npos);
    EXPECT_LT(p21, p2);
    EXPECT_NE(plain.find("       2             1       50.0%\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "sub" / "BLT7g"));
}

// Records that cannot enter a full table are passed over; one equal to its
// last row still enters above the equals.
TEST_F(Bulletins, FullTableTakesOnlyRecordsThatCanEnter)
{
    std::string file = record_bytes("SYSOP", 0, 0, "", 0, '\0');
    for (int i = 1; i <= 20; ++i) file += record_bytes("Q" + std::to_string(i), 9, 3, "12-22-26", 1);
    file += record_bytes("LOW", 9, 2, "12-22-26", 1);
    file += record_bytes("MINUS", 9, -1, "12-22-26", 1);
    file += record_bytes("LATE", 9, 3, "12-22-26", 1);
    file += record_bytes("TOP", 9, 8, "12-22-26", 1);
    spill(dir_ / "vorlane.usr", file);
    write_bulletins();
    const std::string plain = slurp(dir_ / "blt99");
    EXPECT_EQ(plain.find("LOW "), std::string::npos);
    EXPECT_EQ(plain.find("MINUS "), std::string::npos);
    EXPECT_EQ(plain.find("Q1 "), std::string::npos);  // the two that entered pushed out the earliest two
    EXPECT_EQ(plain.find("Q2 "), std::string::npos);
    const std::size_t top = plain.find("TOP "), late = plain.find("LATE "), q20 = plain.find("Q20 ");
    ASSERT_NE(top, std::string::npos);
    ASSERT_NE(late, std::string::npos);
    ASSERT_NE(q20, std::string::npos);
    EXPECT_LT(top, late);
    EXPECT_LT(late, q20);
    EXPECT_NE(plain.find("Q3 "), std::string::npos);
}

// The table the scan builds is the one that putting every record into it in
// file order gives: over files heavy with ties, records without wins and
// negative (edited) counts, into an empty table and into one already holding
// rows.
TEST_F(Bulletins, TableIsTheOneRecordByRecordInsertionGives)
{
    // The fixed seed gives the same files on each run, so a failing round can be repeated by its
    // number.
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int records = 1 + static_cast<int>(rng() % 400);
        const int spread = 1 + static_cast<int>(rng() % 6);  // few distinct counts: many ties
        std::string file;
        for (int i = 0; i < records; ++i) {
            // With a spread of 6 this gives -3 to 9 wins, and with a spread of 1 it gives 0 to 2.
            // The narrow range produces the ties in which only file order decides who stands
            // higher.
            const std::int32_t won = static_cast<std::int32_t>(rng() % (2 * spread + 1)) - spread / 2;
            file += record_bytes("R" + std::to_string(i), 50, won, "12-22-26", 1);
        }
        spill(dir_ / "vorlane.usr", file);
        const int prefilled = static_cast<int>(rng() % 3) * 9;  // 0, 9 or 18 rows before the scan
        auto prefill = [&] {
            clear_leader_table();
            for (int i = 0; i < prefilled; ++i) {
                StatsEntry e;
                // The temporary string lives until the end of this statement, which is long enough
                // for the copy. The bytes must not be pointed to afterwards.
                std::memcpy(&e, record_bytes("OLD" + std::to_string(i), 5, 1 + i % spread, "", 0).data(), 44);
                add_to_leader_table(e);
            }
        };
        prefill();
        for (int i = 0; i < records; ++i) {
            StatsEntry e;
            std::memcpy(&e, file.data() + 44 * i, 44);
            add_to_leader_table(e);
        }
        // This has to be a copy, since the next prefill clears the global table and
        // write_bulletins then fills it again.
        const LeaderTable want = leader_table;
        prefill();
        write_bulletins();
        ASSERT_EQ(leader_table.count, want.count);
        // Goes over the 20 rows even when the count is lower, so the unused rows must match as
        // well.
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(std::memcmp(&leader_table.rows[i], &want.rows[i], 44), 0) << "row " << i;
        }
    }
}

// Whether this directory's file system lets a watch vouch for a file; where
// it cannot, every bulletin reads the whole file again.
bool watch_works_here()
{
    pc::DosResult r = pc::dos_open("vorlane.usr", pc::open_read_write | pc::share_deny_none);
    if (!r.ok()) return false;
    pc::FileWatch w;
    w.start(r.value);
    const bool works = w.untouched();
    w.stop();
    pc::dos_close(r.value);
    return works;
}

// Adds to whatever the global table already holds, so the caller sets the starting rows first. A
// partial record at the end is ignored, and the result is a copy that later changes to the global
// do not touch.
LeaderTable table_of(const std::string& file)
{
    for (std::size_t at = 0; at + 44 <= file.size(); at += 44) {
        StatsEntry e;
        std::memcpy(&e, file.data() + at, 44);
        add_to_leader_table(e);
    }
    return leader_table;
}

void expect_same_table(const LeaderTable& want)
{
    ASSERT_EQ(leader_table.count, want.count);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(std::memcmp(&leader_table.rows[i], &want.rows[i], 44), 0) << "row " << i;
}

// With nobody else writing, the bulletins take the leaders the caller's find
// kept, the caller's record as saved and the records after it: the table is
// the one the whole file read again gives, wherever the caller stands and
// however the visit moved the caller's wins.
TEST_F(Bulletins, OneVisitsTableIsTheWholeFilesWithoutASecondRead)
{
    std::mt19937 rng(11);
    bool single = false;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int records = 1 + static_cast<int>(rng() % 300);
        const int spread = 1 + static_cast<int>(rng() % 6);
        std::string file;
        for (int i = 0; i < records; ++i) {
            const std::int32_t won = static_cast<std::int32_t>(rng() % (2 * spread + 1)) - spread / 2;
            file += record_bytes("R" + std::to_string(i), 50, won, "12-22-26", 1);
        }
        // Every other file is more than one read: only there is the find's
        // scan kept (a small file is read again at less cost than the watch).
        const int filler = round % 2 ? 0 : 262143 / 44;
        for (int i = 0; i < filler; ++i) file += record_bytes("F" + std::to_string(i), 3, 0, "12-22-26", 1);
        spill(dir_ / "vorlane.usr", file);
        if (round == 0) single = watch_works_here();
        const int caller = static_cast<int>(rng() % (records + 1));  // `records`: a new player
        const int index = caller < records ? caller : records + filler;
        host::caller_name = ("R" + std::to_string(caller)).c_str();
        const bool prefill = rng() % 2;
        auto start_table = [&] {
            clear_leader_table();
            if (prefill) table_of(record_bytes("OLD", 5, 1, "", 0));
        };
        start_table();
        find_player();
        ASSERT_EQ(player_index, index);
        games_played = 1;
        games_won = static_cast<std::int16_t>(rng() % 3 == 0 ? -static_cast<int>(rng() % 3) : rng() % 4);
        save_player();
        write_bulletins();
        const LeaderTable got = leader_table;
        const std::string after = usr();
        start_table();
        const LeaderTable want = table_of(after);
        leader_table = got;
        expect_same_table(want);
        const auto whole = static_cast<std::uint32_t>(after.size() / 44);
        EXPECT_EQ(bulletin_records_read, single && filler ? whole - (index + 1) : whole);
    }
}

// Another node's write between the find and the bulletins, to any record,
// means the whole file is read again.
TEST_F(Bulletins, AnotherNodesWriteSendsTheBulletinsBackToTheWholeFile)
{
    struct Case {
        const char* when;
        bool append;
    };
    for (const Case c : {Case{"find", false}, Case{"find", true}, Case{"save", false}, Case{"save", true}}) {
        SCOPED_TRACE(std::string(c.when) + (c.append ? ", appended" : ", written over"));
        // More than one read, so that the find's scan is kept to be given up.
        constexpr int records = 262143 / 44 + 40;
        std::string file;
        for (int i = 0; i < records; ++i) file += record_bytes("R" + std::to_string(i), 9, i % 4, "12-22-26", 1);
        spill(dir_ / "vorlane.usr", file);
        host::caller_name = "R7";
        clear_leader_table();
        auto other_node = [&] {
            const int fd = ::open((dir_ / "vorlane.usr").c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            const std::string rec = record_bytes("STAR", 99, 50, "12-22-26", 1);
            ASSERT_EQ(::pwrite(fd, rec.data(), 44, c.append ? 44 * records : 44 * 3), 44);
            ::close(fd);
        };
        find_player();
        if (std::string(c.when) == "find") other_node();
        games_won = 1;
        save_player();
        if (std::string(c.when) == "save") other_node();
        write_bulletins();
        EXPECT_EQ(bulletin_records_read, c.append ? records + 1u : records + 0u);
        ASSERT_GT(leader_table.count, 0);
        EXPECT_EQ(leader_table.rows[0].name().str(), "STAR");
    }
}

// A file of many reads: the caller is found first in the second read, and
// the table takes rows from either side of a read's end and from the end.
TEST_F(Bulletins, ScansReachAcrossTheReadsOfALargeFile)
{
    constexpr int records = 13000;
    // The division drops the remainder and gives 5957 whole records. Index 5956 thus ends the
    // first read and index 5957 begins the second.
    constexpr int per_read = 262143 / 44;
    std::string file;
    for (int i = 0; i < records; ++i) {
        std::int32_t won = 1;
        std::string name = "P" + std::to_string(i);
        if (i == per_read) name = "JOHN DOE";
        if (i == per_read - 1 || i == per_read || i == records - 1) won = 9;
        file += record_bytes(name, 10, won, "12-21-26", 1);
    }
    spill(dir_ / "vorlane.usr", file);
    find_player();
    EXPECT_EQ(player_index, per_read);
    EXPECT_EQ(usr().size(), file.size());
    write_bulletins();
    ASSERT_EQ(leader_table.count, 20);
    // Of the three records with 9 wins the latest in the file comes first: 12999, 5957, 5956. The
    // other 17 rows have one win each and run backwards from P12998 to P12982.
    EXPECT_EQ(leader_table.rows[0].name().str(), "P12999");
    EXPECT_EQ(leader_table.rows[1].name().str(), "JOHN DOE");
    EXPECT_EQ(leader_table.rows[2].name().str(), "P5956");
    EXPECT_EQ(leader_table.rows[3].name().str(), "P12998");
    EXPECT_EQ(leader_table.rows[19].name().str(), "P12982");
}

TEST_F(Bulletins, PercentIsRoundedHalfAwayFromZero)
{
    struct Case {
        std::int32_t played, won;
        const char* column;  // the six characters before "%"
    } cases[] = {
        {7, 3, "  42.9"},
        {4, 4, " 100.0"},
        {3, 2, "  66.7"},
        {8, 1, "  12.5"},
        // Exact halves in binary: a float formatter rounds these to even.
        {16, 1, "   6.3"},
        {16, 5, "  31.3"},
        {16, 3, "  18.8"},
        {80, 1, "   1.3"},
        // Wins without games exist only in an edited file.
        {0, 2, "   0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.won) + " of " + std::to_string(c.played));
        // Without this the row of the case before would stay in the table, as the bulletins add to
        // it, and the search below could find that line.
        clear_leader_table();
        spill(dir_ / "vorlane.usr", record_bytes("SYSOP", 0, 0, "", 0, '\0') +
                                        record_bytes("JOHN DOE", c.played, c.won, "12-22-26", 1));
        write_bulletins();
        const std::string plain = slurp(dir_ / "blt99");
        // The name is padded to 24 characters, which takes 16 spaces after "JOHN DOE", and 7 more
        // follow before the games column.
        const std::string line = "JOHN DOE" + std::string(16 + 7, ' ');
        const std::size_t at = plain.find(line);
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = plain.find("%\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_EQ(plain.substr(end - 6, 6), c.column);
        // The percent sign must stand 62 characters after the start of the name whatever the
        // numbers are, so that the columns line up from row to row.
        EXPECT_EQ(end - at, 24u + 7 + 6 + 8 + 6 + 5 + 6);
    }
}

// The file exists but has no records at all, not even SYSOP. That is reported as an error and is
// not treated like a file without winners.
TEST_F(Bulletins, EmptyStatisticsFileIsARunTimeFailure)
{
    spill(dir_ / "vorlane.usr", "");
    EXPECT_THROW(write_bulletins(), pc::RunError);
}

// Runs `body` in a child process; its exit code (99 for the fatal path), or
// -1 when it died another way. The child's console lines go to `err`.
int run_child(void (*body)(), const fs::path& err)
{
    pid_t pid = fork();
    if (pid == 0) {
        FILE* f = std::freopen(err.c_str(), "w", stderr);
        (void)f;
        int rc = 0;
        try {
            body();
        } catch (...) {
            rc = 1;
        }
        // _exit runs no exit handlers or destructors, so log lines still being held have to be
        // written out before it.
        pc::flush_sysop_log();  // as the door's end does
        _exit(rc);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Makes file permissions count for this process even when it runs as root,
// as they do for a door run by an ordinary user.
void lose_file_override()
{
    if (geteuid() != 0) return;
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    // This version of the call passes 64 capability bits in two structures. The three cleared here
    // have numbers below 32, so they are all in the first one.
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &hdr, data), 0);
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[0].effective &= ~(1u << cap);
        data[0].permitted &= ~(1u << cap);
    }
    ASSERT_EQ(syscall(SYS_capset, &hdr, data), 0);
}

// Everything in the directory but the entries named.
std::vector<std::string> others_in(const fs::path& dir, std::initializer_list<std::string> known)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
    }
    return out;
}

// Holds the same records as the test against the hand-built files, so the same two expected texts
// apply. JOHN DOE with 3 wins and MARY SMITH with 4 are the ones that get a row.
const std::string four_winners =
    record_bytes("SYSOP", 0, 0, "", 0, '\0') + record_bytes("JOHN DOE", 7, 3, "12-22-26", 1) +
    record_bytes("MARY SMITH", 4, 4, "12-22-26", 1) + record_bytes("BOB", 10, 0, "12-22-26", 1);

TEST_F(Bulletins, SideFilesNeverGoThroughLinksPlantedAtTheirOldNames)
{
    // A local user with write access to the door directory plants links
    // where the side files used to be made, aiming at a file of the door's user.
    spill(dir_ / "victim", "precious");
    // The last name contains this process's own id, so find_player and write_bulletins must run
    // here and not in a child for that link to be in the way.
    const std::string planted[] = {"blt99.$$$", "blt99g.$$$", "vorlane.usr." + std::to_string(getpid())};
    for (const std::string& n : planted) fs::create_symlink(dir_ / "victim", dir_ / n);

    find_player();  // creates vorlane.usr
    write_bulletins();

    EXPECT_EQ(slurp(dir_ / "victim"), "precious");
    for (const std::string& n : planted) EXPECT_TRUE(fs::is_symlink(dir_ / n)) << n;
    EXPECT_EQ(usr().substr(0, 44), record_bytes("SYSOP", 0, 0, "", 0, '\0'));
    // symlink_status looks at the entry itself. Plain status would follow a link and call it a
    // regular file as well.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "blt99")));
    EXPECT_NE(slurp(dir_ / "blt99").find("Vorlane Statistics"), std::string::npos);
    EXPECT_EQ(
        others_in(dir_, {"victim", "vorlane.usr", "blt99", "blt99g", planted[0], planted[1], planted[2]}),
        std::vector<std::string>{})
        << "a side file was left behind";
}

TEST_F(Bulletins, LinkedBulletinsAreWrittenAtTheFilesTheyName)
{
    spill(dir_ / "vorlane.usr", four_winners);
    fs::create_directory(dir_ / "host");
    spill(dir_ / "host" / "BLT7", "old plain");
    spill(dir_ / "host" / "BLT7G", "old ansi");
    // An unusual mode, so that replacing the linked file with a new one under default permissions
    // would show in the check below.
    fs::permissions(dir_ / "host" / "BLT7", fs::perms(0640));
    fs::create_symlink("host/BLT7", dir_ / "blt99");               // relative
    fs::create_symlink(dir_ / "host" / "BLT7G", dir_ / "blt99g");  // absolute
    write_bulletins();
    EXPECT_TRUE(fs::is_symlink(dir_ / "blt99"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "blt99g"));
    EXPECT_EQ(slurp(dir_ / "host" / "BLT7"), expected("game_bulletin_plain.txt"));
    EXPECT_EQ(slurp(dir_ / "host" / "BLT7G"), expected("game_bulletin_ansi.txt"));
    EXPECT_EQ(fs::status(dir_ / "host" / "BLT7").permissions() & fs::perms::all, fs::perms(0640));
    // Any temporary file made next to the link's target must be gone too, not just those in the
    // working directory.
    EXPECT_EQ(others_in(dir_ / "host", {"BLT7", "BLT7G"}), std::vector<std::string>{});
}

TEST_F(Bulletins, AnotherUsersLinkAtTheBulletinIsReplacedNotWrittenThrough)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
    spill(dir_ / "vorlane.usr", four_winners);
    spill(dir_ / "victim", "precious");
    fs::create_symlink(dir_ / "victim", dir_ / "blt99");
    // lchown changes the owner of the link and not of the file it names, so the link now belongs
    // to someone other than the user running the test.
    ASSERT_EQ(lchown((dir_ / "blt99").c_str(), 65534, 65534), 0);
    write_bulletins();
    EXPECT_EQ(slurp(dir_ / "victim"), "precious");
    EXPECT_FALSE(fs::is_symlink(dir_ / "blt99"));
    EXPECT_EQ(slurp(dir_ / "blt99"), expected("game_bulletin_plain.txt"));

    // Where no side file can be made, such a link is not written through either.
    fs::remove(dir_ / "blt99");
    fs::create_directory(dir_ / "gen");
    fs::create_symlink(dir_ / "victim", dir_ / "gen" / "blt99");
    ASSERT_EQ(lchown((dir_ / "gen" / "blt99").c_str(), 65534, 65534), 0);
    // Without write permission on the directory no new file can be made in it and no entry
    // replaced. The child gives up its override first, since for root the mode would otherwise
    // have no effect.
    fs::permissions(dir_ / "gen", fs::perms(0555));
    game_settings.bulletin_file = "gen/blt99";
    const int rc = run_child(
        [] {
            lose_file_override();
            write_bulletins();
        },
        dir_ / "err.txt");
    fs::permissions(dir_ / "gen", fs::perms(0755));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(slurp(dir_ / "victim"), "precious");
    // The skipped bulletin is named on the console, while the exit code of 0 shows that skipping
    // it does not end the run.
    EXPECT_NE(slurp(dir_ / "err.txt").find("Bulletin not rewritten: gen/blt99"), std::string::npos);
}

TEST_F(Bulletins, DirectoryThatTakesNoNewFileGetsThemRewrittenInPlace)
{
    spill(dir_ / "vorlane.usr", four_winners);
    fs::create_directory(dir_ / "gen");
    // Longer than the new text, so a rewrite that does not cut the file shows.
    spill(dir_ / "gen" / "blt99", std::string(5000, 'p'));
    spill(dir_ / "gen" / "blt99g", std::string(5000, 'a'));
    fs::permissions(dir_ / "gen", fs::perms(0555));
    game_settings.bulletin_file = "gen/blt99";
    const int rc = run_child(
        [] {
            lose_file_override();
            write_bulletins();
        },
        dir_ / "err.txt");
    // Write permission comes back before the checks, as TearDown could not delete the directory's
    // contents as an ordinary user without it.
    fs::permissions(dir_ / "gen", fs::perms(0755));
    EXPECT_EQ(rc, 0) << slurp(dir_ / "err.txt");
    EXPECT_EQ(slurp(dir_ / "gen" / "blt99"), expected("game_bulletin_plain.txt"));
    EXPECT_EQ(slurp(dir_ / "gen" / "blt99g"), expected("game_bulletin_ansi.txt"));
}

TEST_F(Bulletins, BulletinThatCannotBeWrittenIsReportedAndTheVisitGoesOn)
{
    spill(dir_ / "vorlane.usr", four_winners);
    game_settings.bulletin_file = "nodir/blt99";
    const int rc = run_child([] { write_bulletins(); }, dir_ / "err.txt");
    EXPECT_EQ(rc, 0) << "the failure ended the visit";
    const std::string err = slurp(dir_ / "err.txt");
    EXPECT_NE(err.find("] on file [nodir/blt99] "), std::string::npos) << err;
    // This line names the second bulletin, so the failure of the first did not keep the other from
    // being tried.
    EXPECT_NE(err.find("Bulletin not rewritten: nodir/blt99g"), std::string::npos) << err;
}

TEST_F(FindPlayer, FilePastTheRecordRangeIsAClearErrorAndLosesNoRecord)
{
    // 4,294,967,472 bytes: as a 32-bit size it would be 176, four records.
    const std::uint64_t size = 4294967472ull;
    // Five records, one more than a wrapped size would count. A new player placed after four would
    // land at byte 176, exactly on FIFTH, so comparing this head afterwards shows whether that
    // happened.
    const std::string head = record_bytes("SYSOP", 0, 0, "", 0, '\0') +
                             record_bytes("A", 1, 1, "12-22-26", 1) + record_bytes("B", 2, 1, "12-22-26", 1) +
                             record_bytes("C", 3, 1, "12-22-26", 1) +
                             record_bytes("FIFTH", 5, 5, "12-22-26", 1);
    const std::string tail = record_bytes("LAST", 9, 9, "12-22-26", 1);
    spill(dir_ / "vorlane.usr", head);
    fs::resize_file(dir_ / "vorlane.usr", size);  // sparse
    {
        std::fstream f(dir_ / "vorlane.usr", std::ios::binary | std::ios::in | std::ios::out);
        // The size is 97,612,897 whole records plus 4 bytes. Stepping back over those 4 and one
        // record gives the start of the last whole one.
        f.seekp(static_cast<std::streamoff>(size - 4 - 44));
        f << tail;
    }
    host::caller_name = "NEW PLAYER";
    // Each lambda has its own type, and the plus sign turns both into the same function pointer
    // type so that they can share one list. Both steps must end on the fatal path, without
    // changing the file.
    for (void (*step)() : {+[] { find_player(); }, +[] { write_bulletins(); }}) {
        EXPECT_EQ(run_child(step, dir_ / "err.txt"), 99);
        EXPECT_NE(slurp(dir_ / "err.txt").find("vorlane.usr is too large (4294967472 bytes)"),
                  std::string::npos)
            << slurp(dir_ / "err.txt");
    }
    EXPECT_EQ(fs::file_size(dir_ / "vorlane.usr"), size);
    std::ifstream in(dir_ / "vorlane.usr", std::ios::binary);
    std::string got(head.size(), '\0');
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    EXPECT_EQ(got, head);
    in.seekg(static_cast<std::streamoff>(size - 4 - 44));
    std::string last(44, '\0');
    in.read(last.data(), 44);
    EXPECT_EQ(last, tail);
}

using Settings = ScratchDir;

TEST_F(Settings, LinesAndDefaults)
{
    struct Case {
        const char* name;
        std::string file;
        std::string bbs;
        int games, plays;
        std::string bulletin;
    } cases[] = {
        {"empty", "", "", 1, 3, "blt99"},
        {"full", "I\r\nThe Board\r\nx\r\ny\r\nz\r\n3\r\nC:\\PCB\\GEN\\BLT7\r\n10\r\nextra\r\n", "The Board",
         3, 10, "C:\\PCB\\GEN\\BLT7"},
        {"zero and words", "\r\nB\r\n\r\n\r\n\r\n0\r\n\r\nnone\r\n", "B", 1, 3, "blt99"},
        {"digits among signs", "\r\n\r\n\r\n\r\n\r\n-2\r\n\r\n5 a day\r\n", "", 2, 5, "blt99"},
        {"short file", "H\r\nShort BBS\r\n", "Short BBS", 1, 3, "blt99"},
        {"too large", "\r\n\r\n\r\n\r\n\r\n99999\r\n\r\n40000\r\n", "", 32767, 32767, "blt99"},
    };
    // The settings are not reset between cases, so defaults must come from read_settings itself.
    // After "full" has set its own bulletin path, for instance, the next case still expects blt99.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spill(dir_ / "vorlane.cfg", c.file);
        run::config_file = (dir_ / "vorlane.cfg").string();
        read_settings();
        EXPECT_EQ(game_settings.bbs_name.str(), c.bbs);
        EXPECT_EQ(games_left, c.games);
        EXPECT_EQ(game_settings.plays_per_day, c.plays);
        EXPECT_EQ(game_settings.bulletin_file.str(), c.bulletin);
    }
}

TEST_F(Settings, UnopenableOrUnreadableFileIsARunTimeFailure)
{
    // /proc/self/mem opens, but reading its first page fails (nothing is mapped there).
    for (std::string name : {(dir_ / "nothere.cfg").string(), std::string("/proc/self/mem")}) {
        SCOPED_TRACE(name);
        run::config_file = name;
        // A marker set beforehand: finding it afterwards shows that a failed read leaves the board
        // name as it was.
        game_settings.bbs_name = "before";
        EXPECT_THROW(read_settings(), pc::RunError);
        EXPECT_EQ(game_settings.bbs_name.str(), "before");
    }
}

}  // namespace
