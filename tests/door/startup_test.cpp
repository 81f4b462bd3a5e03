// Start-up: the command line, the environment, the LOCAL start's defaults,
// the port-mode line and the debug switch.
#include "door_fixture.h"

#include "console/status.h"
#include "host/caller_log.h"
#include "host/macros.h"
#include "io/hooks.h"

namespace {

using doortest::command_line;
using doortest::HostDoorTest;
using doortest::slurp;
using doortest::spit;
namespace fs = std::filesystem;

// Tests that need a full start call door_environment_startup, kit_core_startup and init_door in
// that order. The start-up state is global, so the tests that loop over several cases in this
// process run the steps again, or set the values themselves, for each case.
class StartupTest : public HostDoorTest {};

TEST_F(StartupTest, CommandLineAndFileNames)
{
    struct Case {
        std::vector<std::string> args;
        std::string system_dir, sys_path, bat_path;
        char run_mode;
        bool no_paging;
    } cases[] = {
        {{"cfg", "c:\\pcb"}, "c:\\pcb", "c:\\pcb\\PCBOARD.SYS", "c:\\pcb\\$DOOR.BAT", '-', false},
        {{"cfg", "C:\\"}, "C:", "C:\\PCBOARD.SYS", "C:\\$DOOR.BAT", '-', false},
        {{"cfg", "C:\\PCB\\"}, "C:\\PCB\\", "C:\\PCB\\PCBOARD.SYS", "C:\\PCB\\$DOOR.BAT", '-', false},
        {{"cfg", "\\PC"}, "\\P", "\\P\\PCBOARD.SYS", "\\P\\$DOOR.BAT", '-', false},
        {{"cfg", "d", "-G"}, "d", "d\\PCBOARD.SYS", "d\\$DOOR.BAT", '-', true},
        {{"cfg", "d", "G"}, "d", "d\\PCBOARD.SYS", "d\\$DOOR.BAT", 'G', false},
        {{"cfg", "d", "local"}, "d", "d\\PCBOARD.SYS", "d\\$DOOR.BAT", 'l', false},
        {{"cfg", "d", "NG"}, "d", "d\\PCBOARD.SYS", "d\\$DOOR.BAT", 'N', true},
        {{"cfg", "d", "GG", "LOCAL"}, "d", "d\\PCBOARD.SYS", "d\\$DOOR.BAT", 'G', true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        command_line(c.args);
        door::door_environment_startup();
        EXPECT_EQ(run::config_file.view(), "cfg");
        EXPECT_EQ(run::system_dir.view(), c.system_dir);
        EXPECT_EQ(run::pcboard_sys_path.view(), c.sys_path);
        EXPECT_EQ(run::door_bat_path.view(), c.bat_path);
        EXPECT_EQ(run::run_mode, c.run_mode);
        EXPECT_EQ(run::no_paging, c.no_paging);
        // Start-up puts this value back for every case.
        EXPECT_EQ(run::exit_state, -99);
    }
}

TEST_F(StartupTest, EnvironmentStartupResetsTheImages)
{
    // Every item is given a leftover value first, so the checks below can pass only if start-up
    // really resets it.
    host::pcb_sys.sysop_flag = 'X';
    host::user_rec.security = 99;
    host::caller_name = "LEFT OVER";
    io::type_ahead = "abc";
    io::line_count = 77;
    console::activity_code = '7';
    ::setenv("COMSPEC", "/bin/sh", 1);
    command_line({"cfg", "d"});
    door::door_environment_startup();
    // These fields are compared by a stated length, so the check does not depend on a terminator
    // after the text.
    EXPECT_EQ(std::string(host::pcb_sys.display, 2), "-1");
    EXPECT_EQ(std::string(host::pcb_sys.port_speed, 5), "19200");
    EXPECT_EQ(std::string(host::pcb_sys.connect_speed, 5), "Local");
    EXPECT_EQ(host::pcb_sys.sysop_flag, ' ');
    EXPECT_EQ(host::user_rec.security, 0);
    EXPECT_TRUE(host::caller_name.empty());
    EXPECT_TRUE(io::type_ahead.empty());
    EXPECT_EQ(io::line_count, 0);
    EXPECT_EQ(console::activity_code, '0');
    EXPECT_EQ(run::comspec.view(), "/bin/sh");
    ::unsetenv("COMSPEC");
    // A second start with the variable gone must clear the path, not keep the one from the first
    // start.
    door::door_environment_startup();
    EXPECT_TRUE(run::comspec.empty());
}

TEST_F(StartupTest, LocalStartOnlyWithLocalLastInUpperCase)
{
    write_host("[pcboard.dat]\n5 = -1\n");
    // A local start has to manage without PCBOARD.SYS, and the last check of the loop confirms
    // that it does not create one either.
    fs::remove(dir / "PCBOARD.SYS");
    spit(dir / "VORLANE.CFG", "BIOS\r\n");
    struct Case {
        std::vector<std::string> args;
        bool local;
    } cases[] = {
        {{path("VORLANE.CFG"), dir.string(), "LOCAL"}, true},
        {{path("VORLANE.CFG"), dir.string(), "x", "LOCAL"}, true},
    };
    // The second case puts another argument in front, showing that LOCAL counts by being last and
    // not by being third.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        command_line(c.args);
        door::door_environment_startup();
        door::kit_core_startup();
        door::init_door();
        EXPECT_TRUE(run::local_start);
        // The letter taken from the third argument during the environment start-up does not
        // survive a local start; both cases end with K.
        EXPECT_EQ(run::run_mode, 'K');
        EXPECT_EQ(run::program_name.view(), "Tavrin");
        EXPECT_EQ(host::connect_text.view(), "Local");
        EXPECT_EQ(host::first_name.view(), "SYSOP");
        EXPECT_TRUE(host::caller_name.empty());  // the blank name of the image
        EXPECT_EQ(host::pcb_sys.time_allowed, 120);
        EXPECT_EQ(host::pcb_sys.user_record, 1);
        EXPECT_EQ(std::string(host::pcb_sys.logon_time, 5), "12:00");
        // The logon time as minutes since midnight: 12 * 60 = 720.
        EXPECT_EQ(host::pcb_sys.logon_minute, 720);
        EXPECT_EQ(std::string(host::pcb_sys.caller_alarm, 2), "-1");
        EXPECT_TRUE(io::graphics_mode);  // PCBOARD.DAT line 5
        EXPECT_EQ(host::pcb_sys.graphics, 'Y');
        EXPECT_TRUE(screen::status_shown);
        EXPECT_EQ(run::exit_state, -99);
        EXPECT_FALSE(fs::exists(dir / "PCBOARD.SYS"));
    }
}

// The match for LOCAL is exact in case. Here the word is just a third argument whose first letter
// becomes the run mode, and the caller's details come from PCBOARD.SYS.
TEST_F(StartupTest, LowerCaseLocalIsARemoteStart)
{
    write_host("[pcboard.sys]\nname = JANE ROE\nfirst = JANE\nconnect = 2400\n");
    spit(dir / "VORLANE.CFG", "BIOS\r\n");
    command_line({path("VORLANE.CFG"), dir.string(), "local"});
    door::door_environment_startup();
    door::kit_core_startup();
    door::init_door();
    EXPECT_FALSE(run::local_start);
    EXPECT_EQ(run::run_mode, 'l');
    EXPECT_EQ(host::caller_name.view(), "JANE ROE");
    EXPECT_EQ(host::first_name.view(), "JANE");
    EXPECT_EQ(host::connect_text.view(), "2400");
    // Follows from the connect speed of 2400; a PCBOARD.SYS that says Local there makes even a
    // remote start a local visit, as the port macro test shows.
    EXPECT_FALSE(run::local_mode);
    // Taken from the first line of the configuration file, which says BIOS.
    EXPECT_TRUE(run::use_bios_serial);
    EXPECT_FALSE(run::home_dir.empty());
}

// $N$ names the port the door opened: none on a local visit, whatever line
// 52 of PCBOARD.DAT says.
TEST_F(StartupTest, PortMacroFollowsTheStart)
{
    spit(dir / "VORLANE.CFG", "BIOS\r\n");
    struct Case {
        const char* name;
        const char* host;
        bool local_arg;
        const char* want;
    } cases[] = {
        {"LOCAL start", "[pcboard.dat]\ncom_port = COM1\n", true, "0"},
        {"PCBOARD.SYS says Local", "[pcboard.sys]\nname = JANE ROE\nconnect = Local\n[pcboard.dat]\ncom_port = COM2\n", false, "0"},
        {"modem caller on COM2", "[pcboard.sys]\nname = JANE ROE\nconnect = 2400\n[pcboard.dat]\ncom_port = COM2\n", false, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host's files are written anew for each case, while the configuration file above the
        // loop serves all three.
        write_host(c.host);
        std::vector<std::string> args{path("VORLANE.CFG"), dir.string()};
        if (c.local_arg) args.push_back("LOCAL");
        command_line(args);
        door::door_environment_startup();
        door::kit_core_startup();
        door::init_door();
        Text line("port $N$");
        // Expands in place. Both ways of being local give 0, even with COM2 configured; only the
        // modem caller gets the port's number.
        host::expand_macros(line);
        EXPECT_EQ(line.str(), std::string("port ") + c.want);
    }
}

// What the host's files say reaches the layers below host/ through start-up.
TEST_F(StartupTest, HostFilesReachTheLayersBelow)
{
    write_host("[pcboard.sys]\nname = JANE ROE\nconnect = 2400\ngraphics = 7\nlanguage = .FRE\n"
               "[pcboard.dat]\ncom_port = COM2\nignore_cts = -1\nallow_all_chars = -1\nkbd_limit = 7\n"
               "color_second = 37\ncolor_first = 1;40\n");
    spit(dir / "VORLANE.CFG", "BIOS\r\n");
    command_line({path("VORLANE.CFG"), dir.string()});
    // A value start-up must overwrite; left at its default, a forgotten reset would go unnoticed.
    console::highest_conference = 9;
    door::door_environment_startup();
    door::kit_core_startup();
    door::init_door();
    EXPECT_FALSE(run::local_mode);
    // The graphics value 7 turns graphics off and asks for the high bit to be stripped, so the two
    // flags are checked together.
    EXPECT_FALSE(io::graphics_mode);
    EXPECT_TRUE(io::strip_high_bit);
    EXPECT_EQ(io::language_ext.view(), ".FRE");
    // The first colour part goes in front whatever the order in the description: 1;40 and 37 are
    // joined with a semicolon.
    EXPECT_EQ(io::color_table[0].view(), "1;40;37");
    EXPECT_EQ(console::highest_conference, 0);  // no conference list is loaded
    // The port is held counting from zero, so COM2 is 1 here although $N$ shows 2.
    EXPECT_EQ(io::host_config.com_port, 1);
    EXPECT_TRUE(io::host_config.ignore_cts);
    EXPECT_TRUE(io::host_config.allow_all_chars);
    EXPECT_EQ(io::host_config.kbd_limit, 7);
    // The lower layers reach the door's checks through these pointers, so start-up must have
    // filled them in before the visit begins.
    EXPECT_NE(io::wait_hooks.time_check, nullptr);
    EXPECT_NE(io::wait_hooks.sysop_key, nullptr);
    EXPECT_NE(io::host_hooks.log_message, nullptr);
}

TEST_F(StartupTest, PortModeLine)
{
    struct Case {
        std::string line;
        bool local_mode;
        bool bios, display;
    } cases[] = {
        {"interrupt", false, false, true},
        {"interrupt", true, true, true},  // ignored for a caller at the host's console
        {"HIGH SPEED", false, false, true},
        {"pcb", false, true, false},  // upper-cased first
        {"", false, true, true},
        {"BIOS", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The second line is there to show that only the first one decides the mode.
        spit(dir / "PORT.CFG", c.line + "\r\nsecond line\r\n");
        run::config_file = path("PORT.CFG");
        run::local_mode = c.local_mode;
        // Both flags start at the opposite of what is expected, so a read that left either one
        // alone would fail the case.
        run::use_bios_serial = !c.bios;
        run::local_display = !c.display;
        door::read_port_mode();
        EXPECT_EQ(run::use_bios_serial, c.bios);
        EXPECT_EQ(run::local_display, c.display);
    }
    // NONE is not opened at all.
    run::config_file = "NONE";
    run::local_mode = false;
    door::read_port_mode();
    EXPECT_TRUE(run::use_bios_serial);
    // With NONE there is no configuration file whose place could be used, and the home directory
    // is the current one.
    EXPECT_EQ(run::home_directory(), pc::current_dir_text());
}

TEST_F(StartupTest, MissingConfigurationFileIsFatal)
{
    write_host("");
    command_line({path("NOSUCH.CFG"), dir.string()});
    // This start ends the program, so it runs in a child; in the test's own process it would take
    // the remaining tests down with it.
    auto end = run_to_end([] {
        door::door_environment_startup();
        door::kit_core_startup();
        door::init_door();
    });
    EXPECT_EQ(end.code, 99);
    // The report is found here because the fixture made the temporary directory the current one.
    EXPECT_NE(slurp(dir / "$door.err").find(" Error: Can't open: " + path("NOSUCH.CFG")), std::string::npos);
}

TEST_F(StartupTest, FewerThanTwoArgumentsShowTheUsage)
{
    // command_line puts the program's name in front, so the door sees argument counts of one and
    // two.
    for (std::vector<std::string> args : {std::vector<std::string>{}, std::vector<std::string>{"cfg"}}) {
        command_line(args);
        auto end = run_to_end([] {
            door::door_environment_startup();
            door::kit_core_startup();
            door::init_door();
        });
        EXPECT_EQ(end.code, 99);
        // The sysop's console (its headless copy on stderr) shows the usage.
        auto usage = end.err.find("\nUsage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\n"
                                  "Example: tavrin tavrin.cnf c:\\pcb2 LOCAL\n");
        EXPECT_NE(usage, std::string::npos) << end.err;
        EXPECT_NE(slurp(dir / "$door.err").find(" Error:  Invalid command parameters"), std::string::npos);
        // Otherwise the second case could be satisfied by the report the first one left behind.
        fs::remove(dir / "$door.err");
    }
}

TEST_F(StartupTest, TooLongSystemDirIsExplained)
{
    // This makes 46 characters, and joining PCBOARD.SYS with a separator takes it to 58.
    std::string long_dir = "/" + std::string(45, 'd');
    command_line({"NONE", long_dir});
    auto end = run_to_end([] {
        door::door_environment_startup();
        door::kit_core_startup();
        door::init_door();
    });
    EXPECT_EQ(end.code, 99);  // the cut name cannot be opened
    EXPECT_NE(end.err.find("Warning: CONFIG_FILE or SYSTEM_DIR too long"), std::string::npos) << end.err;

    // A directory whose joined names just fit, with its own backslash, is no
    // cause for the warning.
    command_line({"NONE", "/" + std::string(37, 'd') + "\\"});
    auto fits = run_to_end([] {
        door::door_environment_startup();
        door::kit_core_startup();
        door::init_door();
    });
    // Only the absence of the warning matters here, so the child's exit code is left unchecked.
    EXPECT_EQ(fits.err.find("Warning: CONFIG_FILE or SYSTEM_DIR too long"), std::string::npos) << fits.err;
}

// The value has to be the two letters ON in either case and nothing more: a trailing blank, 1 or
// YES leaves the echo off.
TEST_F(StartupTest, DebugSwitch)
{
    write_host("");
    struct Case {
        const char* value;
        bool on;
    } cases[] = {
        {"ON", true}, {"on", true}, {"On", true}, {"1", false}, {"YES", false}, {"ON ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The file must exist before the start, since the door does not create it, and it is
        // emptied so that no echo from an earlier case is read.
        spit(dir / "DEBUG.OUT", "");
        ::setenv("TAVDEBUG", c.value, 1);
        command_line({"NONE", dir.string(), "LOCAL"});
        door::door_environment_startup();
        door::kit_core_startup();
        door::init_door();
        EXPECT_EQ(io::debug_echo, c.on);
        // Closed before the file is read, and so that the next case does not begin with this one's
        // echo still open.
        host::close_debug_echo();
        std::string echo = slurp(dir / "DEBUG.OUT");
        // The date, time and port note come to 23 characters, and CR LF makes 25. Whatever the
        // echo holds after that is not compared.
        if (c.on) EXPECT_EQ(echo.substr(0, 25), "03-02-26 12:00 (Local) \r\n");
        else EXPECT_EQ(echo, "");
    }
    ::unsetenv("TAVDEBUG");
}

TEST_F(StartupTest, DebugSwitchWithoutTheFileSaysTheFileMustExist)
{
    write_host("");
    // Makes sure the file is absent, whatever the simulated host wrote into the directory.
    fs::remove(dir / "DEBUG.OUT");
    ::setenv("TAVDEBUG", "ON", 1);
    command_line({"NONE", dir.string(), "LOCAL"});
    auto end = run_to_end([] {
        door::door_environment_startup();
        door::kit_core_startup();
        door::init_door();
        // The flag lives in the child's memory, so it is handed back as the exit code: 0 means the
        // start completed with the echo off. A fatal start would give 99 instead.
        pc::halt(io::debug_echo ? 1 : 0);
    });
    ::unsetenv("TAVDEBUG");
    EXPECT_EQ(end.code, 0);
    EXPECT_NE(end.err.find("TAVDEBUG=ON, but DEBUG.OUT does not exist: create it for the debug echo"),
              std::string::npos)
        << end.err;
    // The door only explains what is needed; it must not create the file itself.
    EXPECT_FALSE(fs::exists(dir / "DEBUG.OUT"));
}

}  // namespace
