// The host simulator encodes the host's files from their layouts alone; these
// tests hold it against the door's own reading of the same bytes, so a fault
// in either shows as a disagreement.
#include "host_fixture.h"

namespace hosttest {
namespace {

TEST(HostsimMbf, KnownEncodingsAndTheDoorsReading)
{
    // The last byte is the exponent, offset by 0x80 for a mantissa from 0.5 up to 1, and an
    // all-zero value stands for 0. The top bit of the mantissa is implied and its place in byte 7
    // holds the sign. So 3 is 0.75 * 2^2: exponent 0x82, and 0x40 for the second mantissa bit.
    // 1024 is 0.5 * 2^11, hence 0x8B. The explicit length 8 keeps the embedded zeros.
    struct Case {
        double v;
        std::string bytes;
    } cases[] = {
        {0, std::string(8, '\0')},
        {1, std::string("\0\0\0\0\0\0\0\x81", 8)},
        {0.5, std::string("\0\0\0\0\0\0\0\x80", 8)},
        {-1, std::string("\0\0\0\0\0\0\x80\x81", 8)},
        {3, std::string("\0\0\0\0\0\0\x40\x82", 8)},
        {1024, std::string("\0\0\0\0\0\0\0\x8B", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(hostsim::encode_mbf(c.v), c.bytes);
        EXPECT_EQ(hostsim::decode_mbf(reinterpret_cast<const unsigned char*>(c.bytes.data())), c.v);
    }
    // The door's reader gives whole numbers and drops the fraction, so 99.75 must come back as 99;
    // 2147483647 is the largest value the result can hold.
    for (double v : {123456.0, 1048576.0, 2147483647.0, 99.75}) {
        SCOPED_TRACE(v);
        std::string b = hostsim::encode_mbf(v);
        EXPECT_EQ(support::host_real_to_long(reinterpret_cast<const std::uint8_t*>(b.data())),
                  static_cast<std::int32_t>(v));
    }
}

TEST(HostsimRecords, FieldsLandWhereTheDoorReadsThem)
{
    std::string sys = hostsim::default_sys();
    hostsim::set_field(sys, hostsim::sys_fields(), "time_allowed", "-12");
    // 513 is 0x0201, so swapped bytes would show up as 258.
    hostsim::set_field(sys, hostsim::sys_fields(), "user_record", "513");
    hostsim::set_field(sys, hostsim::sys_fields(), "conference", "200");
    // The text is 27 characters long and the field holds 25, so the last two are cut.
    hostsim::set_field(sys, hostsim::sys_fields(), "name_full", "A NAME OF TWENTY-FIVE CHARS");
    // An assertion, since the copy below would read past the end of a shorter string.
    ASSERT_EQ(sys.size(), sizeof(host::PcbSys));
    host::PcbSys s;
    std::memcpy(&s, sys.data(), sizeof s);
    EXPECT_EQ(s.time_allowed, -12);
    EXPECT_EQ(s.user_record, 513);
    EXPECT_EQ(s.conference, 200);
    EXPECT_EQ(host::fixed_text(s.name_full).str(), "A NAME OF TWENTY-FIVE CHA");
    // The field has no terminating zero, so the length is given by hand.
    EXPECT_EQ(std::string(s.connect_speed, 5), "2400 ");

    std::string user = hostsim::default_user();
    hostsim::set_field(user, hostsim::user_fields(), "elapsed_today", "-3");
    hostsim::set_field(user, hostsim::user_fields(), "expiry_date", "991231");
    hostsim::set_field(user, hostsim::user_fields(), "scratch_number", "9");
    ASSERT_EQ(user.size(), sizeof(host::UserRec));
    host::UserRec u;
    std::memcpy(&u, user.data(), sizeof u);
    EXPECT_EQ(u.elapsed_today, -3);
    EXPECT_EQ(std::string(u.expiry_date, 6), "991231");
    EXPECT_EQ(u.scratch_number, 9);
    // Not set above: 23 comes from the default record and shows that the edits left it alone.
    EXPECT_EQ(u.page_length, 23);

    EXPECT_EQ(hostsim::encode_node('A', "1", "BOB", "TOWN").size(), 53u);
    // Both an unknown field name and a number with something after its digits are refused instead
    // of being written in part.
    EXPECT_THROW(hostsim::set_field(sys, hostsim::sys_fields(), "no_such", "1"), hostsim::Error);
    EXPECT_THROW(hostsim::set_field(sys, hostsim::sys_fields(), "time_allowed", "12x"), hostsim::Error);
}

TEST(HostsimDescription, ErrorsNameTheLine)
{
    try {
        hostsim::parse_description("[pcboard.sys]\nname = X\nbogus = 1\n");
        FAIL() << "no error";
    } catch (const hostsim::Error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
    // A key needs a section before it, and the section must be a known one.
    EXPECT_THROW(hostsim::parse_description("name = X\n"), hostsim::Error);
    EXPECT_THROW(hostsim::parse_description("[nowhere]\nx = 1\n"), hostsim::Error);
}

class Hostsim : public HostTest {};

TEST_F(Hostsim, ShowNeverPrintsThePassword)
{
    write_host("[pcboard.sys]\nname = JOHN DOE\n[user 1]\npassword = SWORDFISH\n");
    std::string shown = hostsim::show_host(dir.string());
    EXPECT_EQ(shown.find("SWORDFISH"), std::string::npos);
    // The listing still tells that a password exists, without its text.
    EXPECT_NE(shown.find("password           (set)"), std::string::npos) << shown;
}

TEST_F(Hostsim, ToolWritesAndShowsBack)
{
    std::string tool = std::string(TAV_BUILD_DIR) + "/tools/hostsim/hostsim";
    if (!fs::exists(tool)) GTEST_SKIP() << "hostsim tool not built";
    spit(dir / "desc.txt", "[pcboard.sys]\nname = JANE ROE\n[user 1]\ncity = SPRINGFIELD\n");
    std::string cmd = tool + " write " + dir.string() + " " + (dir / "desc.txt").string() +
                      " --set pcboard.sys.time_allowed=45 >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The tool ran as a process of its own, so the door sees its work through the files alone. The
    // --set value is not in the description and must arrive as well.
    host::load_pcboard_sys();
    EXPECT_EQ(host::pcb_sys.time_allowed, 45);
    EXPECT_EQ(host::first_name.str(), "JANE");

    std::string out_file = (dir / "show.txt").string();
    cmd = tool + " show " + dir.string() + " --log " + (dir / "CALLER").string() + " > " + out_file;
    host::pcb_config.caller_log_path.set((dir / "CALLER").string());
    // The line has to be in the log before the show command runs, though that command is put
    // together earlier.
    host::log_line("hello log");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string shown = slurp(out_file);
    EXPECT_NE(shown.find("time_allowed       45"), std::string::npos) << shown;
    // Just the opening quote is matched, so what follows the city in its field does not matter.
    EXPECT_NE(shown.find("\"SPRINGFIELD"), std::string::npos) << shown;
    EXPECT_NE(shown.find("|hello log"), std::string::npos) << shown;
}

}  // namespace
}  // namespace hosttest
