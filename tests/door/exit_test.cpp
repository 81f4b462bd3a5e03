// The ways out through close_door: what the host finds in its files, what the
// caller was sent, and which waits are skipped when the line is gone.
#include "door_fixture.h"

#include <cstring>

#include "console/status.h"
#include "host/caller_log.h"
#include "io/display_files.h"

namespace {

using doortest::HostDoorTest;
using doortest::slurp;
using doortest::spit;
namespace fs = std::filesystem;

// What the child leaves behind for the parent to look at.
std::string dump_dir;
// The door ends inside a forked child, whose memory the parent never sees, so the sent bytes and
// the clock travel back as files. The clock is stored as plain seconds of the day, which
// LineGoneSkipsThePauseBeforeHangUp subtracts from its own start time.
void dump_at_end()
{
    spit(fs::path(dump_dir) / "caller.out", iotest::line_state.sent);
    spit(fs::path(dump_dir) / "clock.out", std::to_string(support::seconds_of_day()));
}

// Each test sets the door's globals in the parent, lets a forked child close the door, and then
// judges the result by the files left in the temporary directory. What the child changes in memory
// is lost with it.
class ExitTest : public HostDoorTest {
protected:
    void SetUp() override
    {
        HostDoorTest::SetUp();
        // The base SetUp creates the directory, so this must follow it. The path is kept outside
        // the fixture because dump_at_end takes no arguments and cannot reach `dir`.
        dump_dir = dir.string();
    }
    // Ends the visit through close_door in a child; the exit code.
    int close_door()
    {
        auto end = run_to_end([] {
            // Registered before close_door, which is expected to end the program rather than
            // return. If it did return, run_to_end would report 111 and the tests' check for 0
            // would fail.
            pc::at_shutdown(dump_at_end);
            door::close_door();
        });
        return end.code;
    }
    // Every visit here logged on at 12:00 unless the description says otherwise.
    void write_host(const std::string& description)
    {
        // A description may open its own [pcboard.sys] section and give logon_time again; that
        // later value wins, as the 23:50 visit shows.
        HostDoorTest::write_host("[pcboard.sys]\nlogon_time = 12:00\n" + description);
    }
    std::string sys_file() { return slurp(dir / "PCBOARD.SYS"); }
    // The first 400 bytes hold the record of user 1, and the offsets used in the tests (87, 93,
    // 108, 183) count from its start.
    std::string user_record() { return slurp(dir / "USERS").substr(0, 400); }
    std::vector<std::string> log_lines()
    {
        std::string log = slurp(dir / "CALLER");
        std::vector<std::string> lines;
        // A log record is 62 characters plus CR LF. The loop takes whole records only, so 130
        // bytes would give two lines, and the size check after it reports the two bytes left over.
        for (std::size_t i = 0; i + 64 <= log.size(); i += 64) {
            EXPECT_EQ(log.substr(i + 62, 2), "\r\n");
            lines.push_back(log.substr(i, 62));
        }
        EXPECT_EQ(log.size() % 64, 0u);
        return lines;
    }
    static std::string pad62(std::string s)
    {
        // Pads a short text with blanks to the record's width, but also cuts a longer one to 62
        // characters.
        s.resize(62, ' ');
        return s;
    }
    std::string caller_out() { return slurp(dir / "caller.out"); }
};

TEST_F(ExitTest, LocalRunWritesOnlyTheUserRecord)
{
    write_host("[user 1]\ntimes_on = 4\n");
    std::string sys_before = sys_file();
    run::system_dir = dir.string();
    host::load_pcboard_dat();
    // PCBOARD.SYS is not loaded in this test, so the user's record number is set by hand before
    // the record is read.
    host::pcb_sys.user_record = 1u;
    host::load_user_record();
    run::local_start = true;
    run::local_mode = true;
    io::end_visit(io::EndReason::carrier_lost);  // even an ending visit gets no farewell at the console
    // The file still holds 4, so finding 9 there afterwards proves that closing wrote the record
    // held in memory.
    host::user_rec.times_on = 9;
    EXPECT_EQ(close_door(), 0);
    EXPECT_EQ(hostsim::get_le16(user_record(), 108), 9);
    EXPECT_EQ(sys_file(), sys_before);
    EXPECT_FALSE(fs::exists(dir / "CALLER"));
    EXPECT_EQ(caller_out().find("Minutes Used"), std::string::npos);
}

TEST_F(ExitTest, NormalEndHandsPcboardSysBackAsHeld)
{
    write_host("[user 1]\ntimes_on = 4\n");
    load_remote();
    std::string sys_before = sys_file();
    host::pcb_sys.sysop_flag = 'N';  // changed during the visit
    // The sysop flag is the byte at index 8. Changing just that byte in the copy makes the
    // comparison fail if anything else in PCBOARD.SYS moves.
    std::string expected = sys_before;
    expected[8] = 'N';
    EXPECT_EQ(close_door(), 0);
    EXPECT_EQ(sys_file(), expected);
    EXPECT_FALSE(fs::exists(dir / "CALLER"));
    EXPECT_EQ(caller_out().find("Minutes Used"), std::string::npos);
    EXPECT_EQ(caller_out().find("Thanks for calling"), std::string::npos);
}

TEST_F(ExitTest, EndingVisitLogsTheCallerOff)
{
    struct Case {
        char run_mode;
        bool multi_node;
        std::string line;
    } cases[] = {
        {'-', false, "03-02-26 (12:30)  JOHN DOE Off Abnormally"},
        {'G', false, "03-02-26 (12:30)  JOHN DOE Off Automatically"},
        {'-', true, "03-02-26 (12:30) (1) JOHN DOE Off Abnormally"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        write_host(std::string("[pcboard.dat]\n90 = ") + (c.multi_node ? "-1" : "0") + "\n");
        // The cases share one directory, and the first two use the same log. Without the removal,
        // the second would find the first one's lines as well as its own three.
        fs::remove(dir / "CALLER");
        fs::remove(dir / "CALLER1");
        load_remote();
        std::string sys_before = sys_file();
        // Set after load_remote, because the environment start-up inside it takes the run mode
        // from the command line and would overwrite an earlier value.
        run::run_mode = c.run_mode;
        // Half an hour after the 12:00 logon, hence the 30 minutes expected in the log and on the
        // caller's screen.
        pc::set_test_clock(2026, 3, 2, 12, 30, 0);
        io::end_visit(io::EndReason::carrier_lost);
        EXPECT_EQ(close_door(), 0);

        auto lines = [&] {
            // With several nodes the node number is appended to the log's name, giving CALLER1,
            // which log_lines does not read.
            fs::path log = dir / (c.multi_node ? "CALLER1" : "CALLER");
            std::vector<std::string> v;
            std::string s = slurp(log);
            for (std::size_t i = 0; i + 64 <= s.size(); i += 64) v.push_back(s.substr(i, 62));
            return v;
        }();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], pad62("      Minutes Used: 30"));
        EXPECT_EQ(lines[1], pad62(c.line));
        EXPECT_EQ(lines[2], std::string(62, '*'));

        std::string sys = sys_file();
        ASSERT_EQ(sys.size(), 128u);
        EXPECT_EQ(sys.substr(0, 9), sys_before.substr(0, 9));
        // An ending visit keeps the first nine bytes and blanks the rest: 9 + 119 = 128, the full
        // size of the file.
        EXPECT_EQ(sys.substr(9), std::string(119, ' '));

        std::string seen = caller_out();
        EXPECT_NE(seen.find("Minutes Used: 30"), std::string::npos);
        EXPECT_NE(seen.find("Thanks for calling, JOHN!"), std::string::npos);
        // Puts the clock back to the logon time, so the next case does not start at 12:30.
        pc::set_test_clock(2026, 3, 2, 12, 0, 0);
    }
}

TEST_F(ExitTest, VisitOverMidnightCountsTheNewDayOnly)
{
    // The visit runs from 23:50 to 00:10. The log counts all 20 minutes, but the user's record
    // gets only the 10 since midnight: the 50 already stored belong to an earlier date and are
    // dropped.
    write_host("[pcboard.sys]\nlogon_time = 23:50\n[user 1]\nlast_date_on = 260301\nelapsed_today = 50\n");
    load_remote();
    pc::set_test_clock(2026, 3, 3, 0, 10, 0);
    io::end_visit(io::EndReason::carrier_lost);
    EXPECT_EQ(close_door(), 0);
    std::string u = user_record();
    EXPECT_EQ(u.substr(87, 6), "260303");
    EXPECT_EQ(u.substr(93, 5), "23:50");
    EXPECT_EQ(hostsim::get_le16(u, 183), 10);
    EXPECT_EQ(log_lines().at(0), pad62("      Minutes Used: 20"));
}

TEST_F(ExitTest, SameDayAddsTheMinutesLessTheCredit)
{
    write_host("[pcboard.sys]\nlogon_time = 11:00\ncredit_minutes = 5\n[user 1]\nlast_date_on = "
               "260302\nelapsed_today = 50\n");
    load_remote();
    io::end_visit(io::EndReason::carrier_lost);
    EXPECT_EQ(close_door(), 0);
    // The clock stands at 12:00, an hour after logon, and the stored date is today's, so the old
    // 50 minutes stay: 50 + 60 - 5 = 105.
    EXPECT_EQ(hostsim::get_le16(user_record(), 183), 50 + 60 - 5);
}

TEST_F(ExitTest, FarewellFileUnlessTheAnswerBeganWithQ)
{
    struct Case {
        const char* answer;
        bool shown;
    } cases[] = {{"", true}, {"QUIT", false}, {"YES", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        write_host("");
        spit(dir / "FAREWELL", "Goodbye from the board\r;semicolon line\r");
        load_remote();
        io::end_visit(io::EndReason::carrier_lost);
        // The answer is what differs between the cases: an empty one and YES both let the file
        // through, and only the one starting with Q holds it back.
        io::answer_line = c.answer;
        EXPECT_EQ(close_door(), 0);
        std::string seen = caller_out();
        EXPECT_EQ(seen.find("Goodbye from the board") != std::string::npos, c.shown);
        if (c.shown) {
            // The line that starts with a semicolon is still sent, with a blank in front of its
            // text.
            EXPECT_NE(seen.find(" semicolon line"), std::string::npos);
        }
    }
}

TEST_F(ExitTest, FarewellLastLineIsExpandedAndItsColoursForgotten)
{
    write_host("[pcboard.sys]\nname_first = JOHN\n");
    // A graphics caller's file that ends in its own colour and without a CR.
    spit(dir / "FAREWELL", "\x1b[1;37mBright\r\x1b[0;35mSee you, $FIRST$");
    load_remote();
    // Colour codes are what this test looks for, so it stops here if the caller does not have
    // graphics on.
    ASSERT_TRUE(io::graphics_mode);
    // White is now the colour the door remembers. If the farewell did not make it forget that, the
    // white asked for afterwards would look already set and no code would be sent, leaving the
    // text magenta.
    io::disp(io::white());  // the caller's colour as the farewell begins
    io::end_visit(io::EndReason::carrier_lost);
    EXPECT_EQ(close_door(), 0);
    std::string seen = caller_out();
    EXPECT_NE(seen.find("See you, JOHN"), std::string::npos) << seen;
    // The file left the caller in magenta: the message after it asks for
    // white again, and it is sent.
    std::size_t after = seen.find("See you");
    std::size_t minutes = seen.find("Minutes Used: ");
    ASSERT_NE(minutes, std::string::npos);
    // Only the stretch between the file's last line and the next message is searched, since the
    // file itself contains the same white code earlier.
    EXPECT_NE(seen.substr(after, minutes - after).find("\x1b[1;37m"), std::string::npos) << seen;
}

TEST_F(ExitTest, DueEventIsMovedIntoPlaceAndTheModemTakenOffHook)
{
    write_host("[pcboard.dat]\n112 = -1\n113 = 12:30\n114 = 0\n78 = -1\n"
               "[event.sys]\nline = @ECHO OFF\n");
    ASSERT_TRUE(fs::exists(dir / "EVENT.SYS"));
    load_remote();
    // Exactly the event's time, which already counts as due.
    pc::set_test_clock(2026, 3, 2, 12, 30, 0);
    io::end_visit(io::EndReason::carrier_lost);
    EXPECT_EQ(close_door(), 0);
    EXPECT_FALSE(fs::exists(dir / "EVENT.SYS"));
    EXPECT_NE(slurp(dir / "EVENT.BAT").find("@ECHO OFF"), std::string::npos);
    auto lines = log_lines();
    // The three log-off lines, then the event line and a closing row of stars.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], pad62("      Scheduled Event ran at 12:30"));
    EXPECT_EQ(lines[4], std::string(62, '*'));
    // Off-hook: a CR, then the host's command and a CR.
    std::string seen = caller_out();
    EXPECT_NE(seen.find("\rATH1M0\r"), std::string::npos);
    // A blank sysop flag is marked as an exit.
    EXPECT_EQ(sys_file()[8], 'X');
}

TEST_F(ExitTest, OffHookOnLogoffWithoutEvent)
{
    // With no event configured, this setting alone is enough to send the off-hook command.
    write_host("[pcboard.dat]\n61 = -1\n");
    load_remote();
    io::end_visit(io::EndReason::carrier_lost);
    EXPECT_EQ(close_door(), 0);
    EXPECT_NE(caller_out().find("\rATH1M0\r"), std::string::npos);
    EXPECT_EQ(sys_file()[8], ' ');  // mark_sysop_exit is off
}

TEST_F(ExitTest, LineGoneSkipsThePauseBeforeHangUp)
{
    struct Case {
        const char* name;
        bool gone, carrier, paused;
    } cases[] = {
        {"line up", false, true, true},
        {"line gone", true, true, false},
        {"carrier lost", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The end-to-end visits at 19200 expect no five-second wait, so a slower connect speed is
        // used to let the pause appear at all.
        write_host("[pcboard.sys]\nconnect = 2400\nport_speed = 19200\n");
        load_remote();
        io::end_visit(io::EndReason::carrier_lost);
        run::exit_state = -77;  // no carrier check of its own during the farewell
        // Cleared first, then the case's own state is applied; the child inherits both through the
        // fork.
        pc::reset_line_state();
        if (c.gone) pc::note_line_gone();
        iotest::line_state.carrier = c.carrier;
        std::int32_t start = support::seconds_of_day();
        EXPECT_EQ(close_door(), 0);
        std::int32_t end = std::stoi(slurp(dir / "clock.out"));
        // Compares two truth values: whether at least five seconds passed, and whether they should
        // have. From 43200 to 43205 counts as paused.
        EXPECT_EQ(end - start >= 5, c.paused) << end - start;
        // note_line_gone was called in the parent, so the mark would otherwise outlive this case.
        pc::reset_line_state();
    }
}

}  // namespace
