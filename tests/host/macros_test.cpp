/*
 * Checks what host::expand_macros puts in place of the $...$ names in a line, and the file names
 * that host::build_door_names makes. SetUp writes a simulated host's files, loads them and builds
 * the names; expand() then runs one line through a Text and hands back the result. The values come
 * from globals at the moment of expansion, so a test changes a global and expands again without
 * reloading.
 */
#include "host_fixture.h"

#include "host/macros.h"
#include "io/hooks.h"

namespace hosttest {
namespace {

class Macros : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        write_host("[pcboard.sys]\nname = JOHN Q PUBLIC\nfirst = JOHN\nconnect = \"2400 \"\n"
                   "speed = 19200\nlogon_time = 12:00\ntime_allowed = 37\n"
                   "[user 1]\nkit_conference = 4\nscratch_number = 0\n"
                   "[pcboard.dat]\nsysop_name = THE SYSOP\nnode_id = 2\ncom_port = COM2\n");
        run::system_dir = "C:\\PCB";
        host::load_pcboard_sys();
        // load_dat reads PCBOARD.DAT from run::system_dir, so that must name the temporary
        // directory for this one call. It goes back to C:\PCB before the tests run, because the
        // $@$ case expects that path in its result.
        run::system_dir = dir.string();
        // As start-up hands the port down to the serial driver.
        io::host_config.com_port = load_dat().line.com_port;
        run::local_mode = false;
        host::load_user_record();
        host::build_door_names();
        run::system_dir = "C:\\PCB";
        host::accounting_time = support::seconds_of_day();
    }
    std::string expand(const std::string& s)
    {
        Text t(s);
        host::expand_macros(t);
        return t.str();
    }
};

// $N$ is the port index plus one (COM2 is held as 1 and shown as 2). $C$ keeps the blank that pads
// the speed to five characters. $TIME$ gives the full 37 minutes because the test clock stands at
// the logon time, 12:00.
TEST_F(Macros, EachMacroGivesItsValue)
{
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {"$C$|", "2400 |"},
        {"$B$", "19200"},
        {"$N$", "2"},
        {"$R$", "\\$DOOR.RES"},
        {"$@$", "@C:\\PCB\\$DOOR.NAM"},
        {"Hi $FIRST$!", "Hi JOHN!"},
        {"$SCRATCH$ $MAIL$", "0.ZIP 0.ZIP"},
        {"$SYSOP$", "THE SYSOP"},
        {"$NAME$", "JOHN Q PUBLIC"},
        {"$CONF$", "4"},
        {"$TIME$ left", "37 left"},
        {"node $NODE$", "node 2"},
        {"FIRST and TIME", "FIRST and TIME"},
        {"$ alone $", "$ alone $"},
        {"$first$", "$first$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(expand(c.line), c.want);
    }
}

TEST_F(Macros, TenReplacementsAtMost)
{
    std::string line;
    // One macro more than a line may have replaced, so the eleventh stays as text.
    for (int i = 0; i < 11; ++i) line += "$TIME$";
    std::string want;
    for (int i = 0; i < 10; ++i) want += "37";
    EXPECT_EQ(expand(line), want + "$TIME$");
}

TEST_F(Macros, ValueHoldingALaterMacroIsExpandedAgain)
{
    // $TIME$ is handled after $FIRST$ and is still found in the new text; $C$ has had its turn by
    // then.
    host::first_name = "$TIME$";
    EXPECT_EQ(expand("Hi $FIRST$"), "Hi 37");
    // An earlier macro is not looked at again.
    host::first_name = "$C$";
    EXPECT_EQ(expand("$FIRST$"), "$C$");
}

TEST_F(Macros, LocalStartWithoutPortAndLocalCaller)
{
    io::host_config.com_port = -1;
    // Five bytes without a terminator: the text fills the five characters that $C$ shows.
    std::memcpy(host::pcb_sys.connect_speed, "Local", 5);
    EXPECT_EQ(expand("$N$ $C$"), "0 Local");
    // A LOCAL start keeps the configured port, and shows none.
    io::host_config.com_port = 1;
    run::local_mode = true;
    EXPECT_EQ(expand("$N$"), "0");
    run::local_mode = false;
}

TEST_F(Macros, LineIsCutTo255)
{
    // 245 characters leave room for 10 of the name's 13, so "LIC" is lost.
    std::string line = std::string(245, 'x') + "$NAME$";
    EXPECT_EQ(expand(line), std::string(245, 'x') + "JOHN Q PUB");
}

TEST_F(Macros, DoorNames)
{
    struct Case {
        bool multi;
        const char* node;
        int scratch;
        const char* ext;
        const char* debug;
        const char* scratch_name;
    } cases[] = {
        {true, "2", 0, ".ZIP", "DEBUG2.OUT", "0.ZIP"},
        {false, "2", 17, ".ARJ", "DEBUG.OUT", "17.ARJ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug);
        // The node enters the debug file's name only when multi_node is set. The scratch and mail
        // names are the scratch number followed by the archive extension.
        host::pcb_config.multi_node = c.multi;
        host::pcb_config.node_id.set(c.node);
        host::pcb_config.archive_ext = c.ext;
        host::user_rec.scratch_number = static_cast<std::uint8_t>(c.scratch);
        host::build_door_names();
        EXPECT_EQ(host::debug_file_name.str(), c.debug);
        EXPECT_EQ(host::scratch_name.str(), c.scratch_name);
        EXPECT_EQ(host::mail_name.str(), c.scratch_name);
        EXPECT_EQ(host::result_path.str(), "\\$DOOR.RES");
    }
}

}  // namespace
}  // namespace hosttest
