// The drop-file reader: the three formats as boards write them (loose values
// included), finding the file, and the records it fills.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "host/drop_file.h"
#include "pc/transport.h"

namespace {

using host::DropCall;
using host::DropKind;
using host::DropLine;
using hosttest::HostTest;
namespace fs = std::filesystem;

// Lines joined with the given end.
std::string lines(const std::vector<std::string>& v, const std::string& end = "\r\n")
{
    // The end goes after the last line too, so an empty vector gives an empty text and no text
    // here stops in the middle of a line.
    std::string s;
    for (const auto& l : v) s += l + end;
    return s;
}

std::vector<std::string> door_sys_52()
{
    // clang-format off
    std::vector<std::string> v = {
        "COM1:", "38400", "8", "3", "38400", "Y", "N", "Y", "Y", "Mary Smith", "Lakeside, USA",
        "555-1234", "555-9876", "SECRETPW", "50", "17", "12/20/26", "2700", "45", "GR", "24", "N",
        "1,2,3", "2", "01/01/99", "12", "Z", "4", "9", "0", "9999", "01/01/80", "C:\\BBS\\",
        "C:\\BBS\\GEN\\", "Sam Sysop", "Maz", "23:30", "Y", "N", "Y", "7", "0", "12/20/26", "10:15",
        "09:00", "9999", "0", "200", "300", "Likes dice", "3", "11"};
    // clang-format on
    return v;
}

// One row of the parse table: what goes in, then what must come out. name_node is the node number
// found in the file's name, 0 where the name holds none. Which of handle and com is compared
// depends on line.
struct Case {
    const char* name;
    DropKind kind;
    std::string text;
    int name_node;
    // expected
    DropLine line;
    std::string handle;
    int com;
    long speed;
    int node;
    std::string real, alias;
    int security;
    long minutes;
    char graphics;
    int page;
    std::string last_date;
    std::string event;
};

std::vector<Case> cases()
{
    // Rows are built in field order with no names, so a field added to Case in the middle shifts
    // every value after it.
    std::vector<Case> c;
    // The eleven DOOR32.SYS lines in order: type 2 for telnet, handle 7, speed, board, user
    // record, real name, alias, security 30, minutes 60, graphics 1, node 4. No line holds a page
    // length, so 23 is the reader's own default.
    c.push_back(
        {"door32 telnet", DropKind::door32,
         lines({"2", "7", "115200", "Mystic 1.12", "12", "John Smith", "DarkStar", "30", "60", "1", "4"}), 0,
         DropLine::telnet, "7", 0, 115200, 4, "John Smith", "DarkStar", 30, 60, 'Y', 23, "", ""});
    // Blanks around a value must not count: " 0 " still means a local call, " 2" is node 2, and
    // the name loses its padding. Type 0 makes the call local, and graphics 0 gives 'N'.
    c.push_back({"door32 LF-only, blanks around, ASCII, local", DropKind::door32,
                 lines({" 0 ", "0", "0", "x", "1", "  John Smith  ", "", "10", "9999", "0", " 2"}, "\n"), 0,
                 DropLine::local, "0", 0, 0, 2, "John Smith", "", 10, 9999, 'N', 23, "", ""});
    // The three mark bytes stand before the "2" and must be skipped, or the type would not read as
    // telnet. Words where numbers belong give 0 for speed and security, -5 minutes also becomes 0,
    // and an unreadable node falls back to 1.
    c.push_back(
        {"door32 with a UTF-8 mark, words for numbers", DropKind::door32,
         "\xEF\xBB\xBF" + lines({"2", "4", "fast", "x", "one", "Ann", "Annie", "high", "-5", "ANSI", "x"}), 0,
         DropLine::telnet, "4", 0, 0, 1, "Ann", "Annie", 0, 0, 'Y', 23, "", ""});
    // The file stops after the alias. Security and minutes are then 0, graphics is 'Y' and the
    // node is 1, with no error. The handle is a device path here, so it has to be kept as text.
    c.push_back({"door32 without trailing lines", DropKind::door32,
                 lines({"1", "/dev/ttyS1", "2400", "B", "3", "Al Bundy", "Al"}), 0, DropLine::serial,
                 "/dev/ttyS1", 0, 2400, 1, "Al Bundy", "Al", 0, 0, 'Y', 23, "", ""});
    // "COM1:" gives port 1, "GR" gives 'Y', and the date 12/20/26 is turned round to year, month,
    // day: 261220.
    c.push_back({"door.sys 52 lines", DropKind::door_sys, lines(door_sys_52()), 0, DropLine::com, "", 1,
                 38400, 3, "Mary Smith", "Maz", 50, 45, 'Y', 24, "261220", "23:30"});
    {
        auto v = door_sys_52();
        // Cutting to 31 lines leaves indexes 0 to 30, which drops the alias at 35 and the event at
        // 36. Both are expected empty, while all that stands earlier is still read.
        v.resize(31);
        v[0] = "COM0:";
        v[16] = "12-20-2026";  // four-digit year, dashes
        // With this line empty, the minutes come from the 2700 seconds in v[17]: 2700 / 60 = 45.
        v[18] = "";            // no minutes: the seconds count
        v[19] = "NG";
        c.push_back({"door.sys 31 lines, local", DropKind::door_sys, lines(v, "\n"), 0, DropLine::local, "",
                     0, 38400, 3, "Mary Smith", "", 50, 45, 'N', 24, "261220", ""});
    }
    {
        auto v = door_sys_52();
        // No colon this time: the port number must be found with or without it.
        v[0] = "COM2";
        v[19] = "7E";
        // A text that is no time of day counts as no event.
        v[36] = "none";
        // A written 0 is a real value. The seconds line still says 2700, yet 0 minutes are
        // expected, so only an empty minutes line falls back to it.
        v[18] = "0";
        c.push_back({"door.sys 7-bit, no event, 0 minutes", DropKind::door_sys, lines(v), 0, DropLine::com,
                     "", 2, 38400, 3, "Mary Smith", "Maz", 50, 0, '7', 24, "261220", ""});
    }
    // DORINFO has no node line, so the 3 passed as name_node is the only source of the node. First
    // and last name stand on two lines and are joined with a blank, and the speed is the number
    // that leads "38400 BAUD,N,8,1".
    c.push_back({"dorinfo", DropKind::dorinfo,
                 lines({"Test BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", " 0", "JOHN", "DOE",
                        "Anytown", "2", "20", "33", "-1"}),
                 3, DropLine::com, "", 1, 38400, 3, "JOHN DOE", "", 20, 33, 'Y', 23, "", ""});
    // An empty last name must leave "Zed" with no blank behind it. COM0 means a local call.
    c.push_back({"dorinfo local, no last name, no FOSSIL line", DropKind::dorinfo,
                 lines({"Test BBS", "Sam", "", "COM0", "0 BAUD", "0", "Zed", "", "", "0", "5", "15"}, "\n"),
                 1, DropLine::local, "", 0, 0, 1, "Zed", "", 5, 15, 'N', 23, "", ""});
    return c;
}

TEST(DropFileParse, FormatsAndLooseValues)
{
    // An ASSERT leaves the whole test, so the first row that reports an error also stops the rows
    // after it; the trace names that row.
    for (const Case& t : cases()) {
        SCOPED_TRACE(t.name);
        std::string err;
        DropCall c = host::parse_drop_file(t.kind, t.text, t.name_node, err);
        ASSERT_EQ(err, "");
        EXPECT_EQ(c.line, t.line);
        // Only telnet and serial calls are reached through a handle, and only a com call through a
        // port number. For a local row neither is compared, so the "0" in its handle field is not
        // checked.
        if (t.line == DropLine::telnet || t.line == DropLine::serial) {
            EXPECT_EQ(c.handle, t.handle);
        }
        if (t.line == DropLine::com) {
            EXPECT_EQ(c.com, t.com);
        }
        EXPECT_EQ(c.speed, t.speed);
        EXPECT_EQ(c.node, t.node);
        EXPECT_EQ(c.real_name, t.real);
        EXPECT_EQ(c.handle_name, t.alias);
        EXPECT_EQ(c.security, t.security);
        EXPECT_EQ(c.minutes_left, t.minutes);
        EXPECT_EQ(c.graphics, t.graphics);
        EXPECT_EQ(c.page_length, t.page);
        EXPECT_EQ(c.last_date, t.last_date);
        EXPECT_EQ(c.event_time, t.event);
    }
}

TEST(DropFileParse, DoorSysKeepsNoPasswordAndReadsTheRest)
{
    // These fields are missing from the table above. Each value can be found by its index in
    // door_sys_52: 17 calls at 15, user record 12 at 25, uploads and downloads at 27 and 28, 200
    // KB at 47, the comment at 49.
    std::string err;
    DropCall c = host::parse_drop_file(DropKind::door_sys, lines(door_sys_52()), 0, err);
    ASSERT_EQ(err, "");
    EXPECT_EQ(c.city, "Lakeside, USA");
    EXPECT_EQ(c.sysop_name, "Sam Sysop");
    EXPECT_EQ(c.times_on, 17);
    EXPECT_EQ(c.uploads, 4);
    EXPECT_EQ(c.downloads, 9);
    EXPECT_EQ(c.kb_up, 200);
    EXPECT_EQ(c.comment, "Likes dice");
    EXPECT_EQ(c.user_record, 12u);
    EXPECT_EQ(c.display, 'Y');
    EXPECT_EQ(c.printer, 'N');
    for (const std::string* s :
         {&c.city, &c.phone1, &c.phone2, &c.comment, &c.real_name, &c.handle_name, &c.sysop_name})
        EXPECT_EQ(s->find("SECRETPW"), std::string::npos);
}

TEST(DropFileParse, UnusableFilesSayWhy)
{
    // says is only a piece of the expected message, so the wording around it may change without
    // breaking the rows.
    struct Bad {
        DropKind kind;
        std::string text;
        const char* says;
    } bad[] = {
        {DropKind::door32, lines({"5", "3", "0", "x", "1", "A B", "", "1", "1", "1", "1"}), "comm type"},
        {DropKind::door32, lines({"2", "", "0", "x", "1", "A B"}), "comm handle"},
        {DropKind::door32, lines({"0", "0", "0", "x", "1", " ", "", "1"}), "names no caller"},
        {DropKind::door32, "", "comm type"},
        {DropKind::door_sys, lines({"LPT1:", "2400"}), "no port"},
        {DropKind::door_sys, lines({"COM1:", "2400", "8", "1"}), "names no caller"},
        {DropKind::dorinfo, lines({"BBS", "S", "S", "COM1", "2400 BAUD", "0", "", ""}), "names no caller"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        std::string err;
        host::parse_drop_file(b.kind, b.text, 1, err);
        EXPECT_NE(err.find(b.says), std::string::npos) << err;
    }
}

TEST(DropFileParse, NameKeptIsTheHandleUnlessRealIsAsked)
{
    // No file is parsed: chosen_name needs only the two names and the wish. An empty wish acts
    // like "handle", and the case of the wish does not matter.
    DropCall c;
    c.real_name = "John Smith";
    c.handle_name = "DarkStar";
    EXPECT_EQ(host::chosen_name(c, ""), "DarkStar");
    EXPECT_EQ(host::chosen_name(c, "handle"), "DarkStar");
    EXPECT_EQ(host::chosen_name(c, "real"), "John Smith");
    EXPECT_EQ(host::chosen_name(c, "REAL"), "John Smith");
    // Either name stands in for the other when the wanted one is empty, so a caller with one name
    // is never left without any.
    c.handle_name.clear();
    EXPECT_EQ(host::chosen_name(c, "handle"), "John Smith");
    c.handle_name = "DarkStar";
    c.real_name.clear();
    EXPECT_EQ(host::chosen_name(c, "real"), "DarkStar");
}

TEST(DropFileName, NodeFromTheDirectoryWhenTheFileHasNone)
{
    // The number comes from the last directory, as digits after a word or as the whole name, with
    // either kind of slash. A directory without digits, or a path without a directory, gives node
    // 1.
    EXPECT_EQ(host::node_from_path("/srv/bbs/node3/door32.sys"), 3);
    EXPECT_EQ(host::node_from_path("/srv/bbs/12/DOOR.SYS"), 12);
    EXPECT_EQ(host::node_from_path("C:\\BBS\\NODE7\\DOOR.SYS"), 7);
    EXPECT_EQ(host::node_from_path("/srv/bbs/temp/door.sys"), 1);
    EXPECT_EQ(host::node_from_path("door.sys"), 1);
    std::string err;
    DropCall c = host::parse_drop_file(DropKind::door32, lines({"0", "0", "0", "x", "1", "A B"}), 0, err);
    // This text ends at the caller's name, so the file holds no node. The flag is needed because a
    // node of 1 by default looks the same as a node of 1 read from the file.
    EXPECT_FALSE(c.node_given);
    c = host::parse_drop_file(DropKind::door32,
                              lines({"0", "0", "0", "x", "1", "A B", "", "1", "1", "1", "4"}), 0, err);
    EXPECT_TRUE(c.node_given);
    EXPECT_EQ(c.node, 4);
}

TEST(DropFileName, KindFromTheName)
{
    // A node of 0 means the name tells nothing, which holds for DOOR32.SYS and DOOR.SYS. DORINFO
    // takes digits or one letter, with B as 11, and without either it is node 1. Two letters make
    // it no drop file at all.
    struct {
        const char* path;
        bool is;
        DropKind kind;
        int node;
    } t[] = {
        {"/bbs/node1/door32.sys", true, DropKind::door32, 0},
        {"/bbs/node1/DOOR.SYS", true, DropKind::door_sys, 0},
        {"C:\\BBS\\DORINFO1.DEF", true, DropKind::dorinfo, 1},
        {"dorinfo12.def", true, DropKind::dorinfo, 12},
        {"DORINFOB.DEF", true, DropKind::dorinfo, 11},
        {"DORINFO.DEF", true, DropKind::dorinfo, 1},
        {"/bbs/PCBOARD.SYS", false, DropKind::door32, 0},
        {"/bbs/DORINFOXY.DEF", false, DropKind::door32, 0},
    };
    for (const auto& c : t) {
        SCOPED_TRACE(c.path);
        auto k = host::drop_file_kind(c.path);
        ASSERT_EQ(k.has_value(), c.is);
        // The rows that are no drop file carry a kind only to fill the field. The result is empty
        // for them and must not be dereferenced.
        if (!c.is) continue;
        EXPECT_EQ(k->kind, c.kind);
        EXPECT_EQ(k->name_node, c.node);
    }
}

class DropFileLoad : public HostTest {};

TEST_F(DropFileLoad, FindsTheFileInANodeDirectoryUnlessPcboardSysIsThere)
{
    // The files are added one by one and none is taken away, so each new answer shows which format
    // wins over those already there: DOOR32.SYS before DOOR.SYS before DORINFO. The mixed case of
    // the names must not hide them.
    fs::path node = dir / "node2";
    fs::create_directories(node);
    EXPECT_FALSE(host::find_drop_file(node.string()));
    hosttest::spit(node / "dorinfo2.def", "x");
    auto f = host::find_drop_file(node.string());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, DropKind::dorinfo);
    EXPECT_EQ(f->name_node, 2);
    hosttest::spit(node / "door.sys", "x");
    ASSERT_TRUE(host::find_drop_file(node.string()));
    EXPECT_EQ(host::find_drop_file(node.string())->kind, DropKind::door_sys);
    hosttest::spit(node / "Door32.Sys", "x");
    EXPECT_EQ(host::find_drop_file(node.string())->kind, DropKind::door32);
    // The file itself, named directly.
    auto direct = host::find_drop_file((node / "door.sys").string());
    // DOOR32.SYS lies in the same directory and would win a search, but a path to a file settles
    // the choice.
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->kind, DropKind::door_sys);
    // PCBOARD.SYS there: the PCBoard way.
    hosttest::spit(node / "pcboard.sys", "x");
    // Three drop files are still there, yet the search gives nothing, which leaves the start to
    // PCBOARD.SYS. A directory that does not exist gives the same empty answer.
    EXPECT_FALSE(host::find_drop_file(node.string()));
    EXPECT_FALSE(host::find_drop_file((dir / "missing").string()));
    // A drop file named but not there is still that drop file, so its open
    // fails under its own name.
    auto gone = host::find_drop_file((dir / "node9" / "door32.sys").string());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->kind, DropKind::door32);
    EXPECT_EQ(gone->path, (dir / "node9" / "door32.sys").string());
}

TEST_F(DropFileLoad, FillsTheKitsRecordsWithoutTheHostsFiles)
{
    // The 70-character directory name makes a path that must come through the search and the load
    // uncut.
    std::string long_dir = (dir / std::string(70, 'n')).string();
    fs::create_directories(long_dir);
    hosttest::spit(fs::path(long_dir) / "DOOR.SYS", lines(door_sys_52()));
    ::unsetenv("TAV_NAME");
    ::setenv("TAV_CALLER_LOG", (dir / "callers.log").c_str(), 1);
    ::unsetenv("TAV_COM1");
    // The line setting is global. Clearing it first makes sure that the one checked below was made
    // by this load.
    pc::reset_line_state();
    auto f = host::find_drop_file(long_dir);
    ASSERT_TRUE(f);
    host::DropFacts facts = host::load_drop_file(*f);
    ::unsetenv("TAV_CALLER_LOG");

    // Set by the load and global, which is why the test clears it again at its end.
    EXPECT_TRUE(run::drop_file_start);
    EXPECT_FALSE(facts.sys.local_mode);
    // TAV_NAME is unset, so the alias is kept over Mary Smith. It is one word, so the first name
    // is the same.
    EXPECT_EQ(host::caller_name.str(), "Maz");
    EXPECT_EQ(host::first_name.str(), "Maz");
    EXPECT_EQ(host::connect_text.str(), "38400");
    EXPECT_TRUE(facts.sys.graphics);
    EXPECT_EQ(host::security_level, 50);
    EXPECT_EQ(host::pcb_sys.time_allowed, 45);
    // The time on the clock at loading counts as the logon, not the 10:15 or 09:00 in the file:
    // the fixture's clock stands at 12:00.
    EXPECT_EQ(host::pcb_sys.logon_minute, support::minutes_of_day());
    EXPECT_EQ(host::user_rec.page_length, 24);
    EXPECT_EQ(host::fixed_text(host::user_rec.city).str(), "Lakeside, USA");
    // The record fields have a fixed width, so the length is given rather than relying on an end
    // mark.
    EXPECT_EQ(std::string(host::user_rec.last_date_on, 6), "261220");
    // The file does hold a password, but the record gets twelve blanks.
    EXPECT_EQ(std::string(host::user_rec.password, 12), std::string(12, ' '));
    EXPECT_EQ(host::pcb_config.node_id.view(), "3");
    EXPECT_TRUE(host::pcb_config.multi_node);
    EXPECT_TRUE(host::pcb_config.event_active);
    EXPECT_EQ(host::pcb_config.event_time.str(), "23:30");
    EXPECT_EQ(host::pcb_config.caller_log_path.view(), (dir / "callers.log").string());
    EXPECT_EQ(host::pcb_config.sysop_name.view(), "Sam Sysop");
    EXPECT_TRUE(host::pcb_config.users_path.empty());
    EXPECT_EQ(pc::line_setting(0), "stdio");  // COM1 without TAV_COM1

    // Nothing is handed back: no PCBOARD.SYS, no USERS, the drop file untouched.
    host::save_user_record();
    // Each of these would write one of the host's files in a PCBoard start; the checks below show
    // that none does after a drop file.
    host::save_pcboard_sys();
    host::clear_and_save_pcboard_sys();
    EXPECT_FALSE(fs::exists(fs::path(long_dir) / "PCBOARD.SYS"));
    EXPECT_EQ(hosttest::slurp(fs::path(long_dir) / "DOOR.SYS"), lines(door_sys_52()));
    run::drop_file_start = false;
    pc::reset_line_state();
}

TEST_F(DropFileLoad, TheLineComesFromTheFileUnlessTavComSaysOtherwise)
{
    // Without TAV_COM1 a telnet handle becomes "telnet:fd:" and its number, a serial number
    // becomes "serial:fd:" and its number, and a serial device path is used as it is. TAV_COM1
    // replaces the whole setting, the telnet part included.
    struct {
        std::string door32_type_and_handle[2];
        const char* tav_com1;
        const char* want;
    } t[] = {
        {{"2", "5"}, nullptr, "telnet:fd:5"},
        {{"2", "5"}, "fd:9", "fd:9"},
        {{"1", "6"}, nullptr, "serial:fd:6"},
        {{"1", "/dev/ttyUSB0"}, nullptr, "/dev/ttyUSB0"},
    };
    for (const auto& c : t) {
        SCOPED_TRACE(c.want);
        pc::reset_line_state();
        // The environment outlives a row, so it is cleared where no value is wanted; otherwise the
        // fd:9 of the second row would reach the third.
        if (c.tav_com1) ::setenv("TAV_COM1", c.tav_com1, 1);
        else ::unsetenv("TAV_COM1");
        hosttest::spit(dir / "DOOR32.SYS",
                       lines({c.door32_type_and_handle[0], c.door32_type_and_handle[1], "38400", "BBS", "1",
                              "John Smith", "", "10", "30", "1", "1"}));
        host::load_drop_file(*host::drop_file_kind((dir / "DOOR32.SYS").string()));
        EXPECT_EQ(pc::line_setting(0), c.want);
        // The alias line is empty, so the real name is kept.
        EXPECT_EQ(host::caller_name.str(), "John Smith");
    }
    // DOOR.SYS on COM2 takes TAV_COM2.
    pc::reset_line_state();
    ::setenv("TAV_COM1", "fd:8", 1);
    ::setenv("TAV_COM2", "fd:4", 1);
    auto v = door_sys_52();
    v[0] = "COM2:";
    hosttest::spit(dir / "DOOR.SYS", lines(v));
    host::load_drop_file(*host::drop_file_kind((dir / "DOOR.SYS").string()));
    // The caller's line is always asked for as 0, even when the file says COM2. TAV_COM1 is set to
    // fd:8 only to show that it is not taken.
    EXPECT_EQ(pc::line_setting(0), "fd:4");
    ::unsetenv("TAV_COM1");
    ::unsetenv("TAV_COM2");
    run::drop_file_start = false;
    pc::reset_line_state();
}

}  // namespace

namespace {

// The host simulator's drop files, from the one description, read back by
// the door's reader: either side's fault shows as a disagreement.
TEST(DropFileHostsim, EveryFormatFromOneDescriptionReadsBack)
{
    // The node_id of 4 turns up in two ways: as a line inside DOOR32.SYS and DOOR.SYS, and as the
    // digit in DORINFO4.DEF.
    const std::string desc =
        "[pcboard.sys]\nname = MARY SMITH\nconnect = 9600\ntime_allowed = 42\ngraphics = Y\n"
        "[user 1]\ncity = \"LAKESIDE, USA\"\nsecurity = 25\npage_length = 20\n"
        "[pcboard.dat]\nnode_id = 4\nsysop_name = \"Sam Sysop\"\n"
        "[drop]\nalias = Maz\n";
    // The flags tell what a format can carry. DOOR32.SYS has no city, the 31-line DOOR.SYS and
    // DORINFO have no alias, and a page of 23 is the default where the file has no page line.
    struct {
        const char* format;
        DropKind kind;
        const char* file;
        bool has_alias, has_city;
        int page;
    } t[] = {
        {"door32", DropKind::door32, "DOOR32.SYS", true, false, 23},
        {"door.sys", DropKind::door_sys, "DOOR.SYS", true, true, 20},
        {"door.sys31", DropKind::door_sys, "DOOR.SYS", false, true, 20},
        {"dorinfo", DropKind::dorinfo, "DORINFO4.DEF", false, true, 23},
    };
    for (const auto& c : t) {
        SCOPED_TRACE(c.format);
        hostsim::Description d = hostsim::parse_description(desc);
        // Only the format is changed after parsing, so all rows share the same caller.
        hostsim::apply(d, "drop", "format", c.format);
        auto [name, bytes] = hostsim::encode_drop(d);
        EXPECT_EQ(name, c.file);
        auto kind = host::drop_file_kind(name);
        ASSERT_TRUE(kind);
        EXPECT_EQ(kind->kind, c.kind);
        std::string err;
        // The kind and node come from the name the simulator chose, as they would for a file on
        // disk. For DORINFO that name is the only place the node can come from.
        DropCall call = host::parse_drop_file(kind->kind, bytes, kind->name_node, err);
        ASSERT_EQ(err, "");
        EXPECT_EQ(call.real_name, "MARY SMITH");
        EXPECT_EQ(call.handle_name, c.has_alias ? "Maz" : "");
        EXPECT_EQ(call.speed, 9600);
        EXPECT_EQ(call.minutes_left, 42);
        EXPECT_EQ(call.security, 25);
        EXPECT_EQ(call.node, 4);
        EXPECT_EQ(call.graphics, 'Y');
        EXPECT_EQ(call.page_length, c.page);
        EXPECT_EQ(call.city, c.has_city ? "LAKESIDE, USA" : "");
        // The formats name the line in different ways, so the test asks only that a 9600 connect
        // is not taken for a local call.
        EXPECT_NE(call.line, DropLine::local);
    }
}

}  // namespace

namespace {

class DropFileLog : public HostTest {};

// TAV_CALLER_LOG is a Linux path of any length, longer than a DOS name.
TEST_F(DropFileLog, CallerLogAtALongPathTakesWholeLines)
{
    fs::path logdir = dir / std::string(60, 'l') / "logs";
    fs::create_directories(logdir);
    const std::string log = (logdir / "vorlane1.log").string();
    // Guards the point of the test: with a shorter path it would pass without trying a long one.
    ASSERT_GT(log.size(), 64u);
    // One old record of 62 dashes and a line end, 64 bytes, then the DOS end-of-file byte. The
    // expected text has no such byte: the new record takes its place.
    hosttest::spit(log, std::string(64, '-').replace(62, 2, "\r\n") + "\x1a");
    host::pcb_config.caller_log_path.set(log);
    host::log_line("first");
    host::log_message("second", false);
    // Each record is padded to 62 characters before its line end: 5 + 57 for the first, and 6
    // blanks + 6 + 50 for the message, which log_message indents.
    std::string want = std::string(62, '-') + "\r\n" + "first" + std::string(57, ' ') + "\r\n" +
                       "      second" + std::string(50, ' ') + "\r\n";
    EXPECT_EQ(hosttest::slurp(log), want);
    // A missing file is made.
    fs::remove(log);
    host::log_line("again");
    EXPECT_EQ(hosttest::slurp(log), "again" + std::string(57, ' ') + "\r\n");
    host::pcb_config.caller_log_path.set("");
}

}  // namespace

namespace {

class DropFileEvent : public HostTest {};

// DOOR.SYS line 37 is the board's next event: the caller's time is cut for
// it as for a PCBoard event; without it there is none.
TEST_F(DropFileEvent, NextEventOfDoorSysCutsTheTime)
{
    pc::reset_line_state();
    ::unsetenv("TAV_COM1");
    auto v = door_sys_52();
    v[36] = "12:10";  // the clock stands at 12:00
    hosttest::spit(dir / "DOOR.SYS", lines(v));
    host::load_drop_file(*host::drop_file_kind((dir / "DOOR.SYS").string()));
    // Loading alone does not cut the time; the file's 45 minutes stand until check_event runs.
    // Then 12:10 less 12:00 leaves 10.
    EXPECT_EQ(host::minutes_left(), 45);
    EXPECT_TRUE(host::check_event(true));
    EXPECT_EQ(host::minutes_left(), 10);

    v[36] = "";
    hosttest::spit(dir / "DOOR.SYS", lines(v));
    // The second load runs over the state of the first, so it must switch the event off and bring
    // back the full 45 minutes, not just leave out what the file lacks.
    host::load_drop_file(*host::drop_file_kind((dir / "DOOR.SYS").string()));
    EXPECT_FALSE(host::pcb_config.event_active);
    EXPECT_FALSE(host::check_event(true));
    EXPECT_EQ(host::minutes_left(), 45);
    run::drop_file_start = false;
    pc::reset_line_state();
}

}  // namespace
