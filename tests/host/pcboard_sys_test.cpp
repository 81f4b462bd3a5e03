/*
 * Covers the fixed 128-byte caller record of PCBOARD.SYS: its blank-padded text fields, its
 * two-character flags, and the load, save and clear of the whole file. The record lives in the
 * global host::pcb_sys, and a load also derives texts and facts from it. What the door does not
 * understand has to survive a load followed by a save. A record without a caller ends the door
 * quietly with code 0, whereas a missing file is an error with code 99, so those loads run in a
 * child process.
 */
#include "host_fixture.h"

namespace hosttest {
namespace {

TEST(FixedText, TrimsTrailingBlanksAndControlsOnly)
{
    // Leading blanks are part of the text and stay. The 15-character case has no padding at all,
    // so the end must come from the field's size.
    struct Case {
        std::string field;
        std::string want;
    } cases[] = {
        {"2400 ", "2400"},
        {"Local", "Local"},
        {"    ", ""},
        {" A B\x01\x1A", " A B"},
        {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(host::fixed_text(c.field.data(), c.field.size()).str(), c.want);
    }
}

TEST(FixedText, SetFillsWithSpacesAndCuts)
{
    char f[5];
    // Filled with x first, so a place that is not padded would be seen.
    std::memset(f, 'x', sizeof f);
    host::set_fixed_text(f, "12");
    EXPECT_EQ(std::string(f, 5), "12   ");
    host::set_fixed_text(f, "123456789");
    EXPECT_EQ(std::string(f, 5), "12345");
    host::set_fixed_text(f, "");
    EXPECT_EQ(std::string(f, 5), "     ");
}

TEST(Flags, FirstCharacterDecidesAndToggleWritesTheHostForm)
{
    // A '-' alone switches the flag on, whatever the second character is. The toggle writes both
    // characters, so the X does not remain; the unknown Q counts as off and therefore turns into
    // "-1".
    char f[2] = {'-', 'X'};
    EXPECT_TRUE(host::flag_on(f));
    host::toggle_flag(f);
    EXPECT_EQ(std::string(f, 2), " 0");
    f[0] = 'Q';
    f[1] = 'Q';
    EXPECT_FALSE(host::flag_on(f));
    host::toggle_flag(f);
    EXPECT_EQ(std::string(f, 2), "-1");
}

TEST(NoCaller, RejectsTheThreeHostFormsOnly)
{
    // The record field normally holds a 16-bit number, low byte first, but the host can also leave
    // text there. Two blanks and the text "-1" mean no caller. "1-" has the same characters in the
    // other order and is simply record 11569 (0x2D31). The name is judged by its first character
    // alone, so " JOHN" is refused even though letters follow.
    struct Case {
        const char* name;
        std::string name_full;
        std::string record;
        bool rejected;
    } cases[] = {
        {"record 1", "JOHN DOE", std::string("\x01\x00", 2), false},
        {"record 0 passes here", "JOHN DOE", std::string("\x00\x00", 2), false},
        {"blank record", "JOHN DOE", "  ", true},
        {"minus one record", "JOHN DOE", "-1", true},
        {"one minus is a number", "JOHN DOE", "1-", false},
        {"blank name", " JOHN", std::string("\x01\x00", 2), true},
        {"control name", "\x01JOHN", std::string("\x01\x00", 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::PcbSys s;
        std::memset(&s, ' ', sizeof s);
        host::set_fixed_text(s.name_full, c.name_full);
        // Copied as raw bytes, because the text forms could not be given as an ordinary record
        // number.
        std::memcpy(s.user_record.b, c.record.data(), 2);
        EXPECT_EQ(host::no_caller(s), c.rejected);
    }
}

class PcbSysLoad : public HostTest {};

TEST_F(PcbSysLoad, DerivesCallerTexts)
{
    // The quotes keep the blanks in the description. A blank language gives an empty extension,
    // and "ABCDEFGHIJKLMNO" fills the first-name field to its last character.
    struct Case {
        const char* connect;
        bool local;
        const char* text;
        const char* first;
        const char* language;
        const char* lang_ext;
    } cases[] = {
        {"\"2400 \"", false, "2400", "ABCDEFGHIJKLMNO", "\"    \"", ""},
        {"Local", true, "Local", "JO", ".FRE", ".FRE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connect);
        write_host(std::string("[pcboard.sys]\nname = JOHN DOE\nconnect = ") + c.connect +
                   "\nfirst = " + c.first + "\nlanguage = " + c.language + "\ngraphics = Y\n");
        // Puts back the start values, so the second case cannot pass on what the first one loaded.
        host::reset_pcboard_sys();
        host::SysFacts facts = host::load_pcboard_sys();
        EXPECT_EQ(facts.local_mode, c.local);
        EXPECT_EQ(host::connect_text.str(), c.text);
        EXPECT_EQ(host::first_name.str(), c.first);
        EXPECT_EQ(facts.language.str(), c.lang_ext);
        EXPECT_TRUE(facts.graphics);
        // The description names no record; 1 is the simulator's default.
        EXPECT_EQ(host::pcb_sys.user_record, 1);
    }
}

TEST_F(PcbSysLoad, ShortFileKeepsStartValuesBeyondIt)
{
    write_host("[pcboard.sys]\nname = JOHN DOE\n");
    std::string full = file("PCBOARD.SYS");
    spit(dir / "PCBOARD.SYS", full.substr(0, 109));  // through name_full
    host::reset_pcboard_sys();
    host::pcb_sys.minutes_remaining = 4242;
    host::reset_pcboard_sys();
    // This field lies past the 109 bytes in the file, so the load must leave the mark standing.
    std::memcpy(host::pcb_sys.reserved_111, "KEEP", 4);
    host::load_pcboard_sys();
    EXPECT_EQ(host::fixed_text(host::pcb_sys.name_full).str(), "JOHN DOE");
    EXPECT_EQ(std::string(host::pcb_sys.reserved_111, 4), "KEEP");
}

TEST_F(PcbSysLoad, SaveGivesBackEveryByteAndClearKeepsTheFirstNine)
{
    write_host("[pcboard.sys]\nname = JOHN DOE\nsysop_flag = N\nprinter = on\n");
    std::string original = file("PCBOARD.SYS");
    // Bytes the door does not interpret must come back as they were.
    original[12] = '\x99';
    original[45] = '\x01';
    original[120] = '\xFE';
    spit(dir / "PCBOARD.SYS", original);
    // Nothing is changed between load and save, so any difference in the file comes from the
    // record's handling itself.
    host::load_pcboard_sys();
    host::save_pcboard_sys();
    EXPECT_EQ(file("PCBOARD.SYS"), original);

    host::clear_and_save_pcboard_sys();
    std::string cleared = file("PCBOARD.SYS");
    // An assertion, as the comparisons below cut the text at fixed places: 9 bytes kept and 119
    // blanks make 128.
    ASSERT_EQ(cleared.size(), 128u);
    EXPECT_EQ(cleared.substr(0, 9), original.substr(0, 9));
    EXPECT_EQ(cleared.substr(9), std::string(119, ' '));
    // The blanks cover both the name and the record number, so a later load finds no caller.
    EXPECT_TRUE(host::no_caller(host::pcb_sys));

    // Written over in place, the file still ends with the record: a longer
    // one is cut, a missing one made.
    spit(dir / "PCBOARD.SYS", original + std::string(50, 'Z'));
    // Needed after the clear: it brings the original record back into memory. The save after the
    // removal below relies on it too, having no file to read from.
    host::load_pcboard_sys();
    host::save_pcboard_sys();
    EXPECT_EQ(file("PCBOARD.SYS"), original);
    fs::remove(dir / "PCBOARD.SYS");
    host::save_pcboard_sys();
    EXPECT_EQ(file("PCBOARD.SYS"), original);
}

TEST_F(PcbSysLoad, NoCallerEndsWithZeroAndDeletesDoorBatOnlyForItsModes)
{
    // The batch file goes in modes '-', 'N' and 'R' and stays in 'K' and 'G'; the exit code is the
    // same for all of them.
    struct Case {
        char mode;
        bool deleted;
    } cases[] = {
        {'-', true}, {'N', true}, {'R', true}, {'K', false}, {'G', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        write_host("[pcboard.sys]\nname = JOHN DOE\nrecord = -1\n");
        std::string sys = file("PCBOARD.SYS");
        spit(dir / "$DOOR.BAT", "@echo door\r\n");
        run::run_mode = c.mode;
        int code = run_child([] {
            // The load is expected not to return. Should it do so, the next line gives 55, which
            // cannot be mistaken for the quiet 0.
            host::load_pcboard_sys();
            std::_Exit(55);
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(fs::exists(dir / "$DOOR.BAT"), !c.deleted);
        // Ending for want of a caller writes nothing back and leaves no error report.
        EXPECT_EQ(file("PCBOARD.SYS"), sys);
        EXPECT_FALSE(fs::exists(dir / "$door.err"));
    }
}

TEST_F(PcbSysLoad, OversizedOrGarbageFilesLoadTheirFirst128Bytes)
{
    write_host("[pcboard.sys]\nname = JOHN DOE\n");
    std::string good = file("PCBOARD.SYS");
    std::string garbage(128, '\0');
    // Runs from 0x80 to 0xFF, so the name starts with neither a blank nor a low control byte and
    // the record is not taken for one without a caller.
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(0x80 + i);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"oversized", good + std::string(300, 'Z')},
        {"garbage with a name", garbage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spit(dir / "PCBOARD.SYS", c.bytes);
        host::reset_pcboard_sys();
        host::load_pcboard_sys();
        // The whole record must equal the start of the file; the 300 extra bytes of the oversized
        // one are ignored.
        EXPECT_EQ(std::memcmp(&host::pcb_sys, c.bytes.data(), 128), 0);
        // With no blank to stop at, the texts still end with their fields, 15 and 5 characters
        // wide.
        EXPECT_LE(host::first_name.size(), 15u);
        EXPECT_LE(host::connect_text.size(), 5u);
        // The host's file is not touched by reading it.
        EXPECT_EQ(file("PCBOARD.SYS"), c.bytes);
    }
}

TEST_F(PcbSysLoad, EmptyFileIsRejected)
{
    // The file can be opened, so this is not the fatal error of a missing one. No bytes arrive to
    // name a caller, and the door ends with 0; 55 would mean that the load returned.
    spit(dir / "PCBOARD.SYS", "");
    EXPECT_EQ(run_child([] {
                  host::load_pcboard_sys();
                  std::_Exit(55);
              }),
              0);
}

TEST_F(PcbSysLoad, MissingFileIsFatal)
{
    pc::push_char('\r');  // ends the 15-second pause at once
    int code = run_child([] { host::load_pcboard_sys(); });
    EXPECT_EQ(code, 99);
    std::string err = file("$door.err");
    EXPECT_NE(err.find(" Error: Can't open: " + (dir / "PCBOARD.SYS").string() + "\r\n"), std::string::npos)
        << err;
    // A failed load must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(dir / "PCBOARD.SYS"));
}

}  // namespace
}  // namespace hosttest
