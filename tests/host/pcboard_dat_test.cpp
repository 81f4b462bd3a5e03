/*
 * Checks how host::load_pcboard_dat turns the numbered lines of PCBOARD.DAT into settings. The two
 * line readers, yes_no_value and number_value, are tried alone first. The Dat tests then write a
 * file into the temporary directory, load it and look in two places: the returned DatFacts for the
 * line and colour settings, and the global host::pcb_config for the rest. Since a value is known
 * by its line number alone, many cases are about what moves the count: comment lines, overlong
 * lines and a file that ends early.
 */
#include "host_fixture.h"
#include "pc/sysop_terminal.h"

namespace hosttest {
namespace {

// A leading blank or small letters turn a yes into a no. The lone Ctrl-Z is what a read past the
// end of the file delivers, so a missing line counts as no.
TEST(DatReaders, YesNo)
{
    struct Case {
        const char* line;
        bool yes;
    } cases[] = {
        {"-1", true},  {"YES", true},  {"Y", true}, {" -1", false},  {"0", false},
        {"NO", false}, {"yes", false}, {"", false}, {"\x1A", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(host::yes_no_value(c.line), c.yes);
    }
}

// The value must fit 16 signed bits, or the result is 0: 32767 passes and 32768 does not. Leading
// blanks are accepted, a trailing blank is not. Only the first nine characters count: seven blanks
// and "1234" are cut to seven blanks and "12", which gives 12.
TEST(DatReaders, Number)
{
    struct Case {
        const char* line;
        int value;
    } cases[] = {
        {"10", 10},   {" 10", 10},        {"10 ", 0},       {"ABC", 0},         {"1A", 0},
        {"", 0},      {"\x1A", 0},        {"-5", -5},       {"0", 0},           {"32767", 32767},
        {"32768", 0}, {"-32768", -32768}, {"123456789", 0}, {"      123", 123}, {"       1234", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(host::number_value(c.line), c.value);
    }
}

class Dat : public HostTest {
protected:
    // Default host lines with some replaced; `count` cuts the file short.
    void write_dat(const std::map<int, std::string>& lines, int count = 150)
    {
        // The keys are line numbers counted from 1, so line n is element n - 1. A key past the
        // default lines lengthens the list first.
        auto l = hostsim::default_dat(dir.string());
        for (const auto& [n, v] : lines) {
            if (n > static_cast<int>(l.size())) l.resize(n);
            l[n - 1] = v;
        }
        // Comes after the replacements, so a replaced line beyond `count` is dropped again and the
        // file has exactly `count` lines.
        l.resize(count);
        spit(dir / "PCBOARD.DAT", hostsim::encode_dat(l));
    }
    void write_lines(const std::vector<std::string>& l) { spit(dir / "PCBOARD.DAT", hostsim::encode_dat(l)); }
    // Loads and returns what reached the sysop console (stderr when headless).
    std::string load_capturing_console()
    {
        ::testing::internal::CaptureStderr();
        // Both flushes must run before the captured text is fetched, or a warning still held back
        // would be missing from it.
        load_dat();
        screen::window_console.flush();
        pc::flush_sysop_log();  // the log is written when the door next waits
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Dat, ReadsEveryValueFromItsLine)
{
    write_dat({{2, "THE SYSOP"},
               {5, "-1"},
               {29, "C:\\PCB\\USERS"},
               {30, "C:\\PCB\\CALLER"},
               {41, "C:\\PCB\\NODES"},
               {47, "C:\\PCB\\BYE"},
               {52, "COM2"},
               {56, "ATH1"},
               {57, "-1"},
               {61, "-1"},
               {71, "-1"},
               {78, "-1"},
               {81, "-1"},
               {89, "5"},
               {90, "0"},
               {91, "7"},
               {96, ".ARJX"},
               {97, "MACRO ONE"},
               {106, "MACRO TEN"},
               {112, "-1"},
               {113, "21:30 extra"},
               {114, "5"},
               {116, "-1"},
               {119, "2"}});
    // The serial line's settings come back in the result, while the others are left in pcb_config.
    const io::HostConfig line = load_dat().line;
    const auto& c = host::pcb_config;
    EXPECT_EQ(c.sysop_name.view(), "THE SYSOP");
    EXPECT_TRUE(c.local_graphics);
    EXPECT_EQ(c.users_path.view(), "C:\\PCB\\USERS");
    EXPECT_EQ(c.caller_log_path.view(), "C:\\PCB\\CALLER");
    EXPECT_EQ(c.node_status_path.view(), "C:\\PCB\\NODES");
    EXPECT_EQ(c.farewell_file.view(), "C:\\PCB\\BYE");
    EXPECT_EQ(line.com_port, 1);
    EXPECT_EQ(c.offhook_command.view(), "ATH1");
    EXPECT_TRUE(line.ignore_cts);
    EXPECT_TRUE(c.offhook_on_logoff);
    EXPECT_TRUE(line.allow_all_chars);
    EXPECT_TRUE(c.mark_sysop_exit);
    EXPECT_TRUE(c.use_expiry);
    EXPECT_EQ(line.kbd_limit, 5);
    EXPECT_FALSE(c.multi_node);
    EXPECT_EQ(c.node_id.view(), "7");
    // Kept to four characters, the dot included.
    EXPECT_EQ(c.archive_ext.str(), ".ARJ");
    EXPECT_EQ(c.fkey_macros[0].view(), "MACRO ONE");
    EXPECT_EQ(c.fkey_macros[9].view(), "MACRO TEN");
    EXPECT_TRUE(c.event_active);
    // Cut to seven characters, which leaves the time itself whole.
    EXPECT_EQ(c.event_time.str(), "21:30 e");
    EXPECT_EQ(c.event_margin, 5);
    EXPECT_TRUE(c.event_no_cut);
    EXPECT_EQ(c.printer_port.view(), "2");
}

TEST_F(Dat, VersionLine)
{
    struct Case {
        const char* line;
        bool warned;
    } cases[] = {
        {"*** PCBoard Version 14.5", false},
        {"*** PCBoard Version 15.0", true},
        {"xxxxxxxxxxxxxxxxxxxx15", true},
        {"xxxxxxxxxxxxxxxxxxxx1", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_dat({{1, c.line}, {2, "AFTER"}});
        std::string out = load_capturing_console();
        EXPECT_EQ(out.find("Warning: DOOR not tested with this version of PCBoard!") != std::string::npos,
                  c.warned)
            << out;
        EXPECT_EQ(host::pcb_config.sysop_name.view(), "AFTER");
    }
}

// The digit less one is the port index, so COM1 gives 0. A letter in that place, or a line too
// short to have one, gives -1 for no port.
TEST_F(Dat, PortLineFourthCharacterDecides)
{
    struct Case {
        const char* line;
        int port;
    } cases[] = {
        {"COM1", 0}, {"COM2", 1}, {"NONE", -1}, {"ABCE", -1}, {"COM", -1}, {"", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_dat({{52, c.line}});
        EXPECT_EQ(load_dat().line.com_port, c.port);
    }
}

TEST_F(Dat, MultiNodeSuffixesTheCallerLog)
{
    struct Case {
        const char* multi;
        const char* log;
        const char* want;
    } cases[] = {
        {"-1", "C:\\PCB\\CALLER", "C:\\PCB\\CALLER12"},
        {"0", "C:\\PCB\\CALLER", "C:\\PCB\\CALLER"},
        // No name, no log: not a file named after the node.
        {"-1", "", ""},
        {"-1", "   ", "   "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.multi) + " [" + c.log + "]");
        write_dat({{30, c.log}, {90, c.multi}, {91, "12"}});
        load_dat();
        EXPECT_EQ(host::pcb_config.caller_log_path.view(), c.want);
        EXPECT_EQ(host::pcb_config.node_id.view(), "12");
    }
}

// The two parts are joined with a semicolon. "1;40" and "37;44" make ten characters, "1;40;37;44",
// and the cut to eight leaves "1;40;37;" with its last semicolon.
TEST_F(Dat, HostColourIsLine111ThenLine110CutTo8)
{
    struct Case {
        const char* l110;
        const char* l111;
        const char* want;
    } cases[] = {
        {"37", "1;40", "1;40;37"},
        {"37;44", "1;40", "1;40;37;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        write_dat({{110, c.l110}, {111, c.l111}});
        EXPECT_EQ(load_dat().default_color.str(), c.want);
    }
}

TEST_F(Dat, CommentLinesShiftOnlyWhereLinesAreDropped)
{
    // Line 3 is dropped: a '#' line before it is not counted, so every later
    // line moves down by one.
    auto l = hostsim::default_dat(dir.string());
    l[28] = "USERS-29";
    l[29] = "CALLER-30";
    l.insert(l.begin() + 2, "# a comment");
    write_lines(l);
    load_dat();
    EXPECT_EQ(host::pcb_config.users_path.view(), "USERS-29");
    EXPECT_EQ(host::pcb_config.caller_log_path.view(), "CALLER-30");

    // A typed line keeps its '#'.
    l = hostsim::default_dat(dir.string());
    l[28] = "#USERS";
    write_lines(l);
    load_dat();
    EXPECT_EQ(host::pcb_config.users_path.view(), "#USERS");

    // A '#' line in place of the dropped line 27 makes line 28 the dropped one.
    l = hostsim::default_dat(dir.string());
    l[26] = "#";
    l[27] = "DROPPED";
    l[28] = "USERS-29";
    l[29] = "CALLER-30";
    write_lines(l);
    load_dat();
    EXPECT_EQ(host::pcb_config.users_path.view(), "CALLER-30");
}

TEST_F(Dat, FileThatEndsEarlyReadsCtrlZ)
{
    write_dat({{29, "C:\\USERS"}, {89, "7"}, {90, "-1"}}, 40);
    const io::HostConfig line = load_dat().line;
    const auto& c = host::pcb_config;
    EXPECT_EQ(c.users_path.view(), "C:\\USERS");
    EXPECT_EQ(c.node_status_path.view(), "\x1A");
    EXPECT_EQ(line.kbd_limit, 0);
    EXPECT_FALSE(c.multi_node);
    EXPECT_FALSE(c.event_active);
    EXPECT_EQ(line.com_port, -1);
}

TEST_F(Dat, EmptyAndGarbageFilesDoNotCrash)
{
    // The last string needs its length of 7 given, since a plain literal would end at the first
    // NUL.
    for (std::string bytes :
         {std::string(), std::string("\x1A"), std::string(5000, '\xFF'), std::string("\0\0\0\r\n\n\n", 7)}) {
        SCOPED_TRACE(bytes.size());
        spit(dir / "PCBOARD.DAT", bytes);
        load_dat();
        EXPECT_FALSE(host::pcb_config.multi_node);
    }
}

TEST_F(Dat, LongLinesAreCutAndTheRestComesAsTheNextLine)
{
    // 300 characters: the reader keeps 254, the file layer hands the part
    // after character 256 back as the next line.
    auto l = hostsim::default_dat(dir.string());
    l[1] = std::string(300, 'S');
    l[3] = "-1";  // line 4, moves to 5
    write_lines(l);
    load_dat();
    EXPECT_EQ(host::pcb_config.sysop_name.view(), std::string(254, 'S'));
    EXPECT_TRUE(host::pcb_config.local_graphics);
}

TEST_F(Dat, MissingFileIsFatal)
{
    // Pushed before run_child forks, because the child starts with a copy of the parent's state
    // and could not receive a key pushed later.
    pc::push_char('\r');
    // No test file has been written here, so the open fails. The message lands in $door.err in the
    // current directory, which SetUp has made the temporary one, so the parent can read it after
    // the child has ended.
    EXPECT_EQ(run_child([this] { load_dat(); }), 99);
    EXPECT_NE(file("$door.err").find(" Error: Can't open: " + dir.string() + "\\PCBOARD.DAT\r\n"),
              std::string::npos)
        << file("$door.err");
}

// The answer comes from the graphics letter in pcb_sys, not from PCBOARD.DAT: the same file gives
// both results. The letter must therefore be set before the load.
TEST_F(Dat, StripHighBitFollowsGraphics7)
{
    write_dat({});
    host::pcb_sys.graphics = '7';
    EXPECT_TRUE(host::load_pcboard_dat().strip_high_bit);
    host::pcb_sys.graphics = 'Y';
    EXPECT_FALSE(host::load_pcboard_dat().strip_high_bit);
}

TEST_F(Dat, RereadingDoesNotGrowTheHeap)
{
    // Saved strings are replaced in place: a door that reads the file many
    // times (tests do) must not run out of its small heap.
    write_dat({{2, std::string(200, 'X')}});
    // If each load kept its old strings, the names alone would take 200 times 200, or 40000,
    // characters.
    for (int i = 0; i < 200; ++i) load_dat();
    EXPECT_EQ(host::pcb_config.sysop_name.size(), 200u);
}

}  // namespace
}  // namespace hosttest
