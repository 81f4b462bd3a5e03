// A league of boards on loopback: each board's door plays visits, binkd
// carries the packets, and every board ends with the same league bulletin,
// the one its statistics files give. Damaged and forged packets change
// nothing but a log line.
#include "e2e_util.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace e2e;

namespace {

namespace fs = std::filesystem;

// NEED_LEAGUE() looks for this fixed path and skips the test when nothing is there, so a binkd
// installed elsewhere is not picked up.
const std::string kBinkd = "/usr/sbin/binkd";
std::string league_binary() { return build_dir() + "/vorlane-league"; }

// Every line gets a CRLF, the last one included, so an empty string in the list becomes a blank
// line and keeps the lines after it at their positions.
std::string crlf(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& l : v) s += l + "\r\n";
    return s;
}

// One vorlane.usr record, as the door stores it.
std::string record(const std::string& name, std::int32_t played, std::int32_t won, const std::string& date = "")
{
    // Layout of the 44 bytes: 0 is the name's length, 1-24 the name padded with spaces, 25-28
    // games played, 29-32 games won, 33 the date's length, 34-41 the date, 42-43 zero. The name
    // must be at most 24 characters and the date at most 8, or the fields after them are damaged.
    // expected_rows() reads the same offsets.
    std::string r(44, ' ');
    r[0] = static_cast<char>(name.size());
    r.replace(1, name.size(), name);
    // The counts sit at odd offsets, so they are copied bytewise rather than stored through an int
    // pointer. They go in the machine's own byte order, and expected_rows() copies them back the
    // same way.
    std::memcpy(&r[25], &played, 4);
    std::memcpy(&r[29], &won, 4);
    r[33] = static_cast<char>(date.size());
    r.replace(34, date.size(), date);
    r[42] = r[43] = 0;
    return r;
}


// Everything a board owns lies under dir, and the other paths are derived from it. The address is
// only the test's note of who the board is; the league program learns it from league.conf.
struct Board {
    std::string address, dir;
    std::string door() const { return dir + "/door"; }
    std::string state() const { return dir + "/state"; }
    std::string conf() const { return dir + "/league.conf"; }
    std::string bulletin() const { return door() + "/LEAGUE"; }
    // Runs the league program to its end with this board's own league.conf. The command is split
    // at white space, so one string can carry a command and its arguments, but no argument can
    // itself contain a space.
    Ran league(const std::string& command) const
    {
        std::vector<std::string> args = {"-c", conf()};
        std::istringstream words(command);
        for (std::string w; words >> w;) args.push_back(w);
        return run_program(league_binary(), args);
    }
};

// Hub 21:1/1 (itself a board with a door) and members 21:1/101, 102, ...;
// every member's link has its own password and its own boxes on the hub.
struct League {
    // Members are destroyed in reverse order of declaration: hub_binkd goes first and root last,
    // so the directory outlives the process that works in it.
    TempDir root;
    // Picked before the constructor body runs, because the same number goes into the hub's iport
    // line and into the node line of each member.
    int port = free_port();
    Board hub;
    std::vector<Board> members;
    std::unique_ptr<Process> hub_binkd;

    // Writes all configuration but starts nothing: a test that needs binkd calls start_hub_binkd()
    // itself, and the others move packets between the boxes by hand. With a count of 2 the members
    // are 21:1/101 and 21:1/102.
    explicit League(int member_count)
    {
        hub = make_board("21:1/1", "hub");
        for (int i = 1; i <= member_count; ++i)
            members.push_back(make_board("21:1/" + std::to_string(100 + i), "member" + std::to_string(i)));
        // The hub's two files need one line per member, so the lines are gathered in the loop and
        // the files written after it.
        std::string links, nodes;
        for (const Board& m : members) {
            const std::string tag = tag_of(m);
            fs::create_directories(hub.dir + "/boxes/to-" + tag);
            fs::create_directories(hub.dir + "/boxes/from-" + tag);
            // The outgoing box comes first and the incoming one second, here and in the node
            // lines. Swapping them would make the hub read its own packets back as if a member had
            // sent them.
            links += "link " + m.address + " " + hub.dir + "/boxes/to-" + tag + " " + hub.dir + "/boxes/from-" + tag + "\n";
            // The host is "-", so the hub has no address to call: traffic in both directions waits
            // until the member polls. The password must equal the one in that member's own node
            // line, pw101 for 21:1/101.
            nodes += "node " + m.address + "@fidonet -md - pw" + tag + " - " + hub.dir + "/boxes/to-" + tag + " " +
                     hub.dir + "/boxes/from-" + tag + "\n";
            write_file(m.conf(), "# a member board\naddress " + m.address + "\nhub 21:1/1\ndoor " + m.door() +
                                     "\nstate " + m.state() + "\nbulletin " + m.bulletin() + "\nlink 21:1/1 " +
                                     m.dir + "/boxes/to-hub " + m.dir + "/boxes/from-hub\n");
            fs::create_directories(m.dir + "/boxes/to-hub");
            fs::create_directories(m.dir + "/boxes/from-hub");
            write_binkd(m, "node 21:1/1@fidonet -md 127.0.0.1:" + std::to_string(port) + " pw" + tag + " - " + m.dir +
                               "/boxes/to-hub " + m.dir + "/boxes/from-hub\n");
        }
        write_file(hub.conf(), "address 21:1/1\nhub 21:1/1\ndoor " + hub.door() + "\nstate " + hub.state() +
                                   "\nbulletin " + hub.bulletin() + "\n" + links);
        write_binkd(hub, "iport " + std::to_string(port) + "\nbindaddr 127.0.0.1\n" + nodes);
    }

    // "21:1/101" gives "101", the part that names the member's boxes on the hub and ends its
    // password. It is unique only because all members share the net 21:1.
    static std::string tag_of(const Board& b) { return b.address.substr(b.address.find('/') + 1); }

    // Makes a board the door can run on, and nothing for the league: league.conf, the boxes and
    // the binkd files are left to the caller, as the forged packet test does for its two extra
    // boards.
    Board make_board(const std::string& address, const std::string& name)
    {
        Board b{address, root / name};
        fs::create_directories(b.door());
        for (const char* f : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp"})
            write_file(b.door() + "/" + f, read_file(source_dir() + "/sample/door/" + f));
        write_file(b.door() + "/vorlane.cfg", crlf({"B", "TEST BBS", "", "", "", "1", "blt", "3"}));
        return b;
    }

    // The links text goes in last and may hold more than node lines: the hub passes its iport and
    // bindaddr through it, while a member passes one node line and so opens no port of its own in
    // this file.
    void write_binkd(const Board& b, const std::string& links)
    {
        for (const char* d : {"/binkd/out", "/binkd/in", "/binkd/tmp"}) fs::create_directories(b.dir + d);
        write_file(b.dir + "/binkd.cfg",
                   "log " + b.dir + "/binkd.log\nloglevel 4\ndomain fidonet " + b.dir + "/binkd/out 21\naddress " +
                       b.address + "@fidonet\nsysname \"" + b.address + "\"\nsysop \"test\"\nlocation \"loopback\"\n" +
                       "nodeinfo 115200,TCP,BINKP\ninbound " + b.dir + "/binkd/in\ninbound-nonsecure " + b.dir +
                       "/binkd/tmp\ntemp-inbound " + b.dir + "/binkd/tmp\nkill-dup-partial-files\ntimeout 20s\n" + links);
    }

    // Returns once the hub's log mentions "servmgr", or after 100 tries 50 ms apart, about 5
    // seconds. Running out of tries is not reported here; a later poll would fail instead.
    void start_hub_binkd()
    {
        Options o;
        o.program = kBinkd;
        o.args = {"-s", "-q", hub.dir + "/binkd.cfg"};
        o.caller = Caller::none;
        o.console = Console::none;
        o.set_com1 = false;
        hub_binkd = std::make_unique<Process>(o);
        // binkd says nothing quiet; the port answering says it listens.
        for (int i = 0; i < 100 && read_file(hub.dir + "/binkd.log").find("servmgr") == std::string::npos; ++i)
            usleep(50000);
    }

    // One session of the member with the hub; binkd quits when the queue is empty.
    Ran poll(const Board& m) { return run_program(kBinkd, {"-p", "-q", "-P", "21:1/1", m.dir + "/binkd.cfg"}, 60); }
};

// A visit through the door on a DOOR32.SYS socket; rolls fixed by the clock.
::testing::AssertionResult play(const Board& b, const std::string& handle, bool win)
{
    // One node directory per board is enough because visits are played one after another; each
    // visit overwrites the drop file of the last.
    const std::string node = b.dir + "/node1";
    fs::create_directories(node);
    write_file(node + "/door32.sys", crlf({"2", "3", "38400", "Test BBS 1.0", "5", "Real Name", handle, "20", "60",
                                           "1", "1"}));
    Options o;
    o.args = {"vorlane.cfg", node};
    o.cwd = b.door();
    o.caller = Caller::telnet;
    o.set_com1 = false;
    // From 10:00:25 every roll is 5 and 4.
    o.faketime = "@2026-12-22 10:00:25 x0.0001";
    // At that rate ten real seconds move the door's clock by one millisecond, so the whole visit
    // stays within the starting second and the rolls do not change however slow the machine is.
    Process p(o);
    // Each failed wait is returned at once with its own message, so the caller's ASSERT_TRUE shows
    // which prompt never came.
    for (const char* s : {"Press (Enter) to continue:", "Do you need help?  (y/N)"}) {
        if (auto r = p.wait_caller(s); !r) return r;
        p.send("\r");
    }
    if (auto r = p.wait_caller("Enter the number to Strike out"); !r) return r;
    if (win) {
        // Each throw is 5 + 4 = 9, and the answers strike out 9, then 1+8, 2+7, 3+6 and 4+5. Five
        // throws clear all nine numbers, which wins the game. The keys are sent in one go and wait
        // in the line until the door reads them.
        p.send("9\r1\r8\r2\r7\r3\r6\r4\r5\r");
        if (auto r = p.wait_caller("Press any key to continue"); !r) return r;
        p.send("x");
    } else {
        p.send("Q\r");
    }
    if (auto r = p.wait_caller(win ? "Well at least you won 1" : "You didn't win any games"); !r) return r;
    if (auto r = p.wait_caller("Press (Enter) to continue:"); !r) return r;
    p.send("\r");
    // The statistics are read from the door's files afterwards, so the visit counts as played only
    // when the door has exited, and exited with code 0.
    if (auto r = p.wait_exit(); !r) return r;
    if (p.exit_code() != 0) return ::testing::AssertionFailure() << "exit " << p.exit_code() << p.describe();
    return ::testing::AssertionSuccess();
}

// The league's best twenty worked out from the boards' own statistics
// files: one row per handle (its first record), wins first, a tie to the
// row of the later board or record.
std::string expected_rows(const std::vector<Board>& boards)
{
    struct R {
        std::string name, board;
        std::int32_t played, won;
    };
    std::vector<R> all;  // board and record order
    for (const Board& b : boards) {
        const std::string usr = read_file(b.door() + "/vorlane.usr");
        std::set<std::string> seen;
        // Steps by whole records; a tail shorter than 44 bytes is ignored.
        for (size_t at = 0; at + 44 <= usr.size(); at += 44) {
            // The length byte is taken as unsigned and capped at 24, so that an odd value cannot
            // pull the count bytes into the name.
            R r{usr.substr(at + 1, std::min<int>(static_cast<unsigned char>(usr[at]), 24)), b.address, 0, 0};
            std::memcpy(&r.played, usr.data() + at + 25, 4);
            std::memcpy(&r.won, usr.data() + at + 29, 4);
            // The order of the tests matters: a name is entered in seen before its games are
            // looked at, so a first record with no games still claims the handle and a later
            // record of the same name is dropped. seen is new for each board, which lets one
            // handle appear once per board.
            if (r.name.empty() || !seen.insert(r.name).second || r.played <= 0) continue;
            // Players without a win are not listed at all, so the result can have fewer than
            // twenty rows.
            if (r.won > 0) all.push_back(r);
        }
    }
    // The stable sort keeps equal rows in the order it finds them, so reversing first is what puts
    // the later board or record ahead in a tie. An unstable sort would make the expected table
    // unpredictable.
    std::reverse(all.begin(), all.end());
    std::stable_sort(all.begin(), all.end(), [](const R& a, const R& b) { return a.won > b.won; });
    if (all.size() > 20) all.resize(20);
    std::string out;
    char line[128];
    for (const R& r : all) {
        // Tenths of a percent, rounded half up in whole numbers. 2 wins of 3 games give (4000 + 3)
        // / 6 = 667, printed as 66.7%. The L suffixes keep the product out of 32-bit int where
        // long is wider.
        const long tenths = (r.won * 2000L + r.played) / (2L * r.played);
        std::snprintf(line, sizeof line, "%-24s %-16s %6d   %6d  %4ld.%ld%%\r\n", r.name.c_str(), r.board.c_str(),
                      r.played, r.won, tenths / 10, tenths % 10);
        out += line;
    }
    return out;
}

std::string rows_of(const std::string& bulletin)
{
    const std::string heads = "Percent\r\n";
    const size_t at = bulletin.find(heads);
    return at == std::string::npos ? "(no column heads)" : bulletin.substr(at + heads.size());
}

// Counts every entry, subdirectories too, and throws when the directory does not exist.
std::size_t files_in(const std::string& dir)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test body itself. It expands to several statements, the last one without its
// semicolon, so it belongs on a line of its own at the top of a test.
#define NEED_LEAGUE()                                                                  \
    E2E_NEED(door_binary());                                                           \
    E2E_NEED(league_binary());                                                         \
    if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";       \
    if (!file_exists(kBinkd)) GTEST_SKIP() << kBinkd << " not installed (Debian's binkd)"

}  // namespace

TEST(League, FourBoardsOverBinkdShowOneTableTheirStatisticsGive)
{
    NEED_LEAGUE();
    League lg(3);
    // Hub first, then the members by rising address: expected_rows() settles ties by this order,
    // so it has to match the order the league program uses.
    std::vector<Board> boards = {lg.hub};
    boards.insert(boards.end(), lg.members.begin(), lg.members.end());
    // Players of earlier visits, ties across boards among them, then one
    // won and one lost visit on every board through the door; the same
    // handle at two boards is two players.
    for (size_t i = 0; i < boards.size(); ++i) {
        // The wins run through 0 to 3, shifted by one for each board, so every win count occurs on
        // several boards. That gives 4, 5, 5 and 4 players with a win; with DarkStar's win on each
        // board there are 22 candidates, and the cut to twenty rows is tested too.
        std::string usr = record("SYSOP", 0, 0);
        for (int p = 0; p < 6; ++p)
            usr += record("Player " + std::to_string(i) + "-" + std::to_string(p), 10 + p, static_cast<int>((p + i) % 4),
                          "12-20-26");
        // Written before the visits, since the door updates this same file and its new players
        // must join the old ones.
        write_file(boards[i].door() + "/vorlane.usr", usr);
        ASSERT_TRUE(play(boards[i], "DarkStar", true)) << boards[i].address;
        ASSERT_TRUE(play(boards[i], "Loser " + std::to_string(i), false)) << boards[i].address;
    }

    lg.start_hub_binkd();
    for (const Board& m : lg.members) {
        Ran e = m.league("export");
        ASSERT_EQ(e.code, 0) << e.err;
        EXPECT_NE(e.err.find("players to 21:1/1"), std::string::npos) << e.err;
        ASSERT_EQ(lg.poll(m).code, 0) << read_file(m.dir + "/binkd.log");
        EXPECT_EQ(files_in(m.dir + "/boxes/to-hub"), 0u) << "binkd sent the packet and removed it";
    }
    // The hub never exports in this test; its own players still have to reach the table through
    // import and merge. The members can only collect the merged table by polling a second time.
    ASSERT_EQ(lg.hub.league("import").code, 0);
    Ran merged = lg.hub.league("merge");
    ASSERT_EQ(merged.code, 0) << merged.err;
    for (const Board& m : lg.members) {
        ASSERT_EQ(lg.poll(m).code, 0) << read_file(m.dir + "/binkd.log");
        Ran i = m.league("import");
        ASSERT_EQ(i.code, 0) << i.err;
    }

    const std::string plain = read_file(lg.hub.bulletin()), ansi = read_file(lg.hub.bulletin() + "g");
    ASSERT_FALSE(plain.empty());
    // The expected rows come from the statistics files after the visits, not from numbers written
    // into the test, so whatever the door recorded is what the table has to show.
    EXPECT_EQ(rows_of(plain), expected_rows(boards)) << plain;
    // The ANSI bulletin is the same table in the local bulletins' colours.
    EXPECT_EQ(rows_of(std::regex_replace(ansi, std::regex("\x1b\\[[0-9;]*m"), "")), rows_of(plain));
    EXPECT_NE(ansi.find("\x1b[1;37mUser Name"), std::string::npos);
    for (const Board& m : lg.members) {
        SCOPED_TRACE(m.address);
        EXPECT_EQ(read_file(m.bulletin()), plain);
        EXPECT_EQ(read_file(m.bulletin() + "g"), ansi);
    }
    // The local bulletins are the door's own, untouched by the league.
    EXPECT_NE(read_file(lg.hub.door() + "/blt").find("Vorlane Statistics"), std::string::npos);

    // A second round with nothing new sends nothing and changes nothing.
    Ran again = lg.members[0].league("export");
    EXPECT_EQ(again.code, 0);
    EXPECT_NE(again.err.find("no changes since export 1"), std::string::npos) << again.err;
    EXPECT_EQ(files_in(lg.members[0].dir + "/boxes/to-hub"), 0u);
}

TEST(League, ForgedDamagedAndReplayedPacketsChangeNothingButALogLine)
{
    NEED_LEAGUE();
    League lg(2);
    const Board& m = lg.members[0];
    const std::string inbox = lg.hub.dir + "/boxes/from-101", outbox = m.dir + "/boxes/to-hub";
    // Gives an empty path unless the directory holds exactly one file, so an export that wrote no
    // packet, or several, is not mistaken for a good one.
    auto only_packet = [&](const std::string& dir) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().string());
        return names.size() == 1 ? names[0] : std::string();
    };
    // Returns the packet's bytes and takes the file out of the box, so that the next export again
    // leaves just one file. Each packet is made by the real program; the test only chooses where
    // and when it arrives.
    auto export_from = [&](const Board& b, const std::string& usr) {
        write_file(b.door() + "/vorlane.usr", usr);
        Ran r = b.league("export");
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string path = only_packet(b.dir + "/boxes/to-hub");
        const std::string bytes = read_file(path);
        fs::remove(path);
        return bytes;
    };
    // The order of these two exports decides which packet is the newer: Ann has 9 games and 4 wins
    // in the second, and that must stand whatever order they are read in later.
    const std::string first = export_from(m, record("SYSOP", 0, 0) + record("Ann", 5, 2) + record("Bob", 3, 1));
    const std::string second = export_from(m, record("SYSOP", 0, 0) + record("Ann", 9, 4) + record("Bob", 3, 1));
    ASSERT_FALSE(first.empty());
    write_file(inbox + "/a.vlp", first);
    write_file(inbox + "/b.vlp", second);
    ASSERT_EQ(lg.hub.league("import").code, 0);
    // The state after both packets, kept byte for byte as the measure for every case below.
    const std::string table = read_file(lg.hub.state() + "/league.dat");
    const std::string bulletin = read_file(lg.hub.bulletin());
    ASSERT_NE(rows_of(bulletin).find("Ann                      21:1/101              9        4"), std::string::npos)
        << bulletin;

    // A packet of another board, sent through this member's box, and one
    // for another hub: real packets, wrongly routed.
    Board stranger = lg.make_board("21:1/999", "stranger");
    write_file(stranger.conf(), "address 21:1/999\nhub 21:1/1\ndoor " + stranger.door() + "\nstate " +
                                    stranger.state() + "\nlink 21:1/1 " + stranger.dir + "/boxes/to-hub " +
                                    stranger.dir + "/boxes/from-hub\n");
    fs::create_directories(stranger.dir + "/boxes/to-hub");
    const std::string foreign = export_from(stranger, record("Ann", 900, 900));
    Board elsewhere = lg.make_board("21:1/102", "elsewhere");  // member 102's address, another hub
    // The sender in this packet is 21:1/101, the owner of the box it is dropped into, so the hub's
    // address is the one thing left to refuse it for.
    write_file(elsewhere.conf(), "address 21:1/101\nhub 21:1/2\ndoor " + elsewhere.door() + "\nstate " +
                                     elsewhere.state() + "\nlink 21:1/2 " + elsewhere.dir + "/boxes/to-hub " +
                                     elsewhere.dir + "/boxes/from-hub\n");
    fs::create_directories(elsewhere.dir + "/boxes/to-hub");
    const std::string misaddressed = export_from(elsewhere, record("Ann", 800, 800));
    std::string corrupt = second;
    // One flipped bit near the end leaves the length right, so the packet gets past the length
    // check and is caught by the checksum.
    corrupt[corrupt.size() - 5] ^= 1;

    struct Case {
        const char* what;
        std::string bytes;
        const char* logged;  // empty: taken, changing nothing
    };
    const Case cases[] = {
        {"the same packet again", second, ""},
        {"an older packet after a newer", first, ""},
        {"a wrong checksum", corrupt, "checksum does not match"},
        {"cut short", second.substr(0, second.size() - 10), "length does not match"},
        {"10 MB", second + std::string(10u << 20, 'x'), "larger than"},
        {"another board through this box", foreign, "sent as 21:1/999 through the box of 21:1/101"},
        {"for another hub", misaddressed, "addressed to 21:1/2"},
        {"not a packet at all", "hello", "shorter than a header"},
    };
    // The cases share one hub and one file name. That works because each must leave the table as
    // it was and its file gone from the inbox, which the checks confirm before the next case
    // starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t aside_before = files_in(lg.hub.state() + "/bad");
        write_file(inbox + "/x.vlp", c.bytes);
        Ran r = lg.hub.league("import");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_FALSE(fs::exists(inbox + "/x.vlp"));
        EXPECT_EQ(read_file(lg.hub.state() + "/league.dat"), table);
        EXPECT_EQ(read_file(lg.hub.bulletin()), bulletin);
        if (*c.logged) {
            EXPECT_NE(r.err.find(c.logged), std::string::npos) << r.err;
            // One line break means one log line: a bad packet must not flood the log.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(files_in(lg.hub.state() + "/bad"), aside_before + 1);
        } else {
            EXPECT_NE(r.err.find("0 newer"), std::string::npos) << r.err;
        }
    }

    // A link in the box is not followed; a handle that reads like a path is
    // only a handle.
    fs::create_symlink(lg.hub.state() + "/league.dat", inbox + "/link.vlp");
    Ran r = lg.hub.league("import");
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(lg.hub.state() + "/league.dat"), table);
    write_file(inbox + "/p.vlp", export_from(m, record("SYSOP", 0, 0) + record("Ann", 9, 4) + record("Bob", 3, 1) +
                                                    record("../../escape", 2, 2)));
    ASSERT_EQ(lg.hub.league("import").code, 0);
    EXPECT_NE(read_file(lg.hub.bulletin()).find("../../escape"), std::string::npos);
    // Both places are checked because the climb depends on where it starts: from the hub's state
    // directory "../../escape" lands in root, from a directory one level deeper it lands in the
    // hub's own.
    EXPECT_FALSE(fs::exists(lg.root / "escape"));
    EXPECT_FALSE(fs::exists(lg.hub.dir + "/escape"));
}

TEST(League, ABinkdKilledMidSessionLosesNothingAndCountsNothingTwice)
{
    NEED_LEAGUE();
    League lg(1);
    const Board& m = lg.members[0];
    // Enough players for a transfer that takes a while: two packets.
    std::string usr = record("SYSOP", 0, 0);
    for (int i = 0; i < 30000; ++i) usr += record("P" + std::to_string(i), 10, i % 7);
    write_file(m.door() + "/vorlane.usr", usr);
    ASSERT_EQ(m.league("export").code, 0);
    EXPECT_EQ(files_in(m.dir + "/boxes/to-hub"), 2u);

    lg.start_hub_binkd();
    {
        Options o;
        o.program = kBinkd;
        o.args = {"-p", "-q", "-P", "21:1/1", m.dir + "/binkd.cfg"};
        o.caller = Caller::none;
        o.console = Console::none;
        o.set_com1 = false;
        // Started as a Process, because run_program() would return only after the session had
        // ended and the hub could not be killed in the middle of it.
        Process poll(o);
        // Where in the session the kill falls depends on the machine. The checks that follow hold
        // for none, one or both packets delivered, so they do not rely on the timing.
        usleep(20000);
        lg.hub_binkd->signal(SIGKILL);
        poll.wait_exit(30);
    }
    // Whatever arrived is taken; then the rest, once binkd is back.
    ASSERT_EQ(lg.hub.league("import").code, 0);
    lg.start_hub_binkd();
    // The result of a single poll is ignored on purpose; what counts is that the box is empty
    // within five tries.
    for (int i = 0; i < 5 && files_in(m.dir + "/boxes/to-hub") > 0; ++i) lg.poll(m);
    ASSERT_EQ(files_in(m.dir + "/boxes/to-hub"), 0u);
    ASSERT_EQ(lg.hub.league("import").code, 0);
    // Only the member is listed because the hub was given no statistics file here.
    EXPECT_EQ(rows_of(read_file(lg.hub.bulletin())), expected_rows({m}));

    // A changed player goes as its new totals, never added twice.
    std::string changed = usr;
    // SYSOP is record 0 and P0 record 1, so P29999 is record 30000. Its totals go from 10 games
    // and 4 wins to 11 and 6; added together they would be 21 and 10. As the last record with 6
    // wins it moves to the top row, where a wrong total shows.
    changed.replace(44 * 30000, 44, record("P29999", 11, 6));
    write_file(m.door() + "/vorlane.usr", changed);
    ASSERT_EQ(m.league("export").code, 0);
    ASSERT_EQ(lg.poll(m).code, 0);
    ASSERT_EQ(lg.hub.league("import").code, 0);
    // Importing again must not count the new totals a second time.
    ASSERT_EQ(lg.hub.league("import").code, 0);
    EXPECT_EQ(rows_of(read_file(lg.hub.bulletin())), expected_rows({m}));
    Ran shown = lg.hub.league("show");
    EXPECT_EQ(shown.code, 0);
}

// The example's files as shipped, with only the machine's paths, the hub's
// host and the port put in, make a working league of the hub and a member.
TEST(League, TheShippedExampleFilesMakeALeague)
{
    NEED_LEAGUE();
    TempDir root;
    const int port = free_port();
    const std::string example = source_dir() + "/examples/league";
    // Sets up one side from its shipped files and returns its directory. The same list of
    // directories serves hub and member, so each also gets some that belong to the other's role.
    auto side = [&](const std::string& name) {
        const std::string dir = root / name;
        auto fill = [&](std::string text) {
            for (auto [from, to] : {std::pair<std::string, std::string>{"/var/lib/vorlane", dir},
                                    {"hub.example.org:24554", "127.0.0.1:" + std::to_string(port)},
                                    {"iport 24554", "iport " + std::to_string(port) + "\nbindaddr 127.0.0.1"}})
                for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
            return text;
        };
        fs::create_directories(dir);
        write_file(dir + "/league.conf", fill(read_file(example + "/" + name + "/league.conf")));
        write_file(dir + "/binkd.conf", fill(read_file(example + "/" + name + "/binkd.conf")));
        for (const char* d : {"door", "league", "boxes/to-hub", "boxes/from-hub", "boxes/to-101", "boxes/from-101",
                              "boxes/to-102", "boxes/from-102", "binkd/outbound", "binkd/inbound",
                              "binkd/inbound-nonsecure", "binkd/temp"})
            fs::create_directories(dir + "/" + d);
        return dir;
    };
    const std::string hub = side("hub"), member = side("member");
    write_file(hub + "/door/vorlane.usr", record("SYSOP", 0, 0) + record("Hub Player", 4, 2));
    write_file(member + "/door/vorlane.usr", record("SYSOP", 0, 0) + record("Member Player", 6, 3));
    // Uses EXPECT, so a failing command is reported with its name and the remaining steps still
    // run.
    auto league = [](const std::string& dir, const std::string& command) {
        Ran r = run_program(league_binary(), {"-c", dir + "/league.conf", command});
        EXPECT_EQ(r.code, 0) << command << ": " << r.err;
    };

    // A session killed mid-transfer left the member marked busy at the hub
    // an hour ago; the shipped set-up clears the mark and takes the call.
    const std::string busy = hub + "/binkd/outbound/00010065.bsy";
    // The name is the member's net and node in hexadecimal, four digits each: 0001 is net 1 and
    // 0065 is node 101.
    write_file(busy, "1\n");
    // The age is taken from the file's own time, which avoids converting between the system clock
    // and the file system's clock.
    const auto hour_ago = fs::last_write_time(busy) - std::chrono::hours(1);
    fs::last_write_time(busy, hour_ago);

    // The hub's binkd with the switches of its shipped unit.
    const std::string unit = read_file(example + "/vorlane-league-binkd.service");
    // The match refers into unit, so that string has to stay alive and unchanged for as long as
    // exec is used.
    std::smatch exec;
    ASSERT_TRUE(std::regex_search(unit, exec, std::regex("\nExecStart=/usr/sbin/binkd ([^\n]*) /etc/vorlane/league-binkd.conf\n")))
        << unit;
    Options o;
    o.program = kBinkd;
    std::istringstream switches(exec[1].str());
    for (std::string w; switches >> w;) o.args.push_back(w);
    // Takes the place of the configuration path in the unit, which the pattern matches but leaves
    // out of the captured switches.
    o.args.push_back(hub + "/binkd.conf");
    o.caller = Caller::none;
    o.console = Console::none;
    o.set_com1 = false;
    Process server(o);
    for (int i = 0; i < 100 && read_file(hub + "/binkd/binkd.log").find("servmgr") == std::string::npos; ++i)
        usleep(50000);
    auto poll = [&] {
        Ran r = run_program(kBinkd, {"-p", "-q", "-P", "21:1/1", member + "/binkd.conf"}, 60);
        EXPECT_EQ(r.code, 0) << read_file(member + "/binkd/binkd.log");
    };
    // The member's timer round, then the hub's, then the member's again.
    league(member, "export");
    poll();
    league(member, "import");
    // The member's first poll only delivers, because the hub has merged nothing yet. The table
    // exists after the hub's import and merge, and the second poll fetches it.
    league(hub, "import");
    league(hub, "merge");
    league(member, "export");
    poll();
    league(member, "import");
    // Needs no wait: the bulletins compared below were written by the league commands, which have
    // already ended.
    server.signal(SIGTERM);

    const std::string bulletin = read_file(member + "/door/LEAGUE");
    EXPECT_EQ(bulletin, read_file(hub + "/door/LEAGUE"));
    EXPECT_EQ(read_file(member + "/door/LEAGUEg"), read_file(hub + "/door/LEAGUEg"));
    EXPECT_NE(bulletin.find("Member Player            21:1/101              6        3"), std::string::npos)
        << bulletin;
    EXPECT_NE(bulletin.find("Hub Player               21:1/1                4        2"), std::string::npos)
        << bulletin;
}

// A table is split into packets only when it is sent: the board's own copy
// of a large league passes a packet's bound and is still read back.
TEST(League, ATableLargerThanAPacketIsReadBack)
{
    // Neither the door nor binkd takes part, so the league program is all this test asks for.
    E2E_NEED(league_binary());
    League lg(1);
    const Board& m = lg.members[0];
    std::string usr = record("SYSOP", 0, 0);
    // Every player has at least one win, and Player249999 has 5, the highest count. As the last
    // record it wins the tie and heads the table, so finding it on the member shows that the last
    // part arrived as well.
    for (int i = 0; i < 250000; ++i) usr += record("Player" + std::to_string(i), 10, 1 + i % 5, "12-20-26");
    write_file(lg.hub.door() + "/vorlane.usr", usr);
    ASSERT_EQ(lg.hub.league("export").code, 0);
    // 8u << 20 is 8,388,608 bytes; below that size the test would prove nothing about a table
    // beyond a packet's bound.
    ASSERT_GT(fs::file_size(lg.hub.state() + "/league.dat"), 8u << 20);
    for (const char* command : {"import", "merge", "show"}) {
        Ran r = lg.hub.league(command);
        EXPECT_EQ(r.code, 0) << command << ": " << r.err;
    }
    // The member takes the table in parts and keeps it whole.
    for (const auto& e : fs::directory_iterator(lg.hub.dir + "/boxes/to-101"))
        fs::rename(e.path(), m.dir + "/boxes/from-hub/" + e.path().filename().string());
    ASSERT_EQ(m.league("import").code, 0);
    ASSERT_GT(fs::file_size(m.state() + "/league.dat"), 8u << 20);
    // The inbox has been taken by now; this run is there to make the member read its own large
    // table back from disk.
    Ran again = m.league("import");
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.err.find("damaged"), std::string::npos) << again.err;
    EXPECT_EQ(m.league("show").code, 0);
    EXPECT_NE(read_file(m.bulletin()).find("Player249999"), std::string::npos);
    EXPECT_EQ(read_file(m.bulletin()), read_file(lg.hub.bulletin()));
}
