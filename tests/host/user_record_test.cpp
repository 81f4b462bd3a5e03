/*
 * Checks how a caller's 400-byte USERS record is read, judged for expiry and written back. The
 * tests lay down host files, call load_dat and then the host functions, whose results land in
 * globals such as host::user_rec and host::security_level. In the tests that use PCBOARD.SYS,
 * load_pcboard_sys runs before load_user_record. Failures that end the program run inside
 * run_child, so that the exit code and the text in $door.err can be looked at afterwards.
 */
#include "host_fixture.h"

namespace hosttest {
namespace {

class UserRecord : public HostTest {
protected:
    // Three users, the caller (record `record`) among them.
    void three_users(int record)
    {
        // Only users 1 and 2 get fields of their own; records = 3 adds a third record, so that
        // USERS is 1200 bytes long and something follows record 2.
        write_host("[pcboard.sys]\nname = JOHN DOE\nrecord = " + std::to_string(record) +
                   "\n[user 1]\nname = FIRST USER\ncity = ONE\n[user 2]\nname = SECOND USER\n"
                   "city = TWO\nsecurity = 20\npassword = HIDDEN\nbytes_up = 5000\n[users]\nrecords = 3\n");
        load_dat();
    }
};

TEST_F(UserRecord, ReadsTheNumberedRecord)
{
    for (int rec : {1, 2}) {
        SCOPED_TRACE(rec);
        three_users(rec);
        host::read_user_record(host::user_rec, static_cast<std::uint16_t>(rec));
        std::string users = file("USERS");
        // Compares raw memory with the file, so the struct must keep the on-disk layout byte for
        // byte. Record numbers start at 1: record 2 lies at (2 - 1) * 400 = 400.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&host::user_rec), 400),
                  users.substr((rec - 1) * 400, 400));
    }
}

TEST_F(UserRecord, ShortReadsAreFatalAndLeaveTheFileAlone)
{
    struct Case {
        const char* name;
        int record;
        // New size of USERS in bytes, 0 to leave it alone. 1000 keeps records 1 and 2 whole but
        // only 200 bytes of record 3, which needs 800 to 1199.
        std::size_t truncate;
    } cases[] = {
        {"record 0", 0, 0},
        {"beyond the end", 4, 0},
        {"truncated record", 3, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        three_users(1);
        if (c.truncate) fs::resize_file(dir / "USERS", c.truncate);
        std::string before = file("USERS");
        std::string sys = file("PCBOARD.SYS");
        // An old log would let the text search below succeed on the previous case's message.
        fs::remove(dir / "$door.err");
        pc::push_char('\r');
        int code = run_child([&] { host::read_user_record(host::user_rec, c.record); });
        // Drops what may be left of the queued Enter, so that it can't answer something in the
        // next case.
        pc::clear_keys();
        EXPECT_EQ(code, 99);
        EXPECT_NE(file("$door.err").find(" Error: Error reading USER record\r\n"), std::string::npos);
        EXPECT_EQ(file("USERS"), before);
        EXPECT_EQ(file("PCBOARD.SYS"), sys);
    }
}

TEST_F(UserRecord, MissingUsersFileIsFatal)
{
    three_users(1);
    // Removed after load_dat, so that the open inside load_user_record is what fails.
    fs::remove(dir / "USERS");
    pc::push_char('\r');
    EXPECT_EQ(run_child([] { host::load_user_record(); }), 99);
    EXPECT_NE(file("$door.err").find("Can't open: " + (dir / "USERS").string()), std::string::npos);
}

TEST_F(UserRecord, PcboardDatTooShortToNameTheUsersFileSaysSo)
{
    three_users(1);
    for (int lines : {20, 28}) {  // 28: line 29 holds the end-of-file mark
        SCOPED_TRACE(lines);
        auto l = hostsim::default_dat(dir.string());
        l.resize(static_cast<std::size_t>(lines));
        spit(dir / "PCBOARD.DAT", hostsim::encode_dat(l));
        fs::remove(dir / "$door.err");
        // Runs in the test process itself: a short PCBOARD.DAT must load without a fatal end,
        // which comes only when the USERS name is needed.
        load_dat();
        pc::push_char('\r');
        EXPECT_EQ(run_child([] { host::load_user_record(); }), 99);
        const std::string err = file("$door.err");
        EXPECT_NE(err.find("Error: PCBOARD.DAT is too short to name the USERS file (line 29)"),
                  std::string::npos)
            << err;
        // The missing name must be caught before a read is tried, or the log would blame the
        // record.
        EXPECT_EQ(err.find("Error reading USER record"), std::string::npos) << err;
    }
}

TEST_F(UserRecord, ExpiryLowersTheSecurityLevel)
{
    // Today is 2026-12-22.
    struct Case {
        const char* expiry;
        bool use_expiry;
        // Expected level: 5 once expired, else the regular 20. 261221 lies before today's 261222
        // and lowers it; 000000 and the unreadable 0X0101 count as no expiry.
        int level;
    } cases[] = {
        {"000000", true, 20}, {"261221", true, 5},   {"261222", true, 20},  // expires at the end of the day
        {"261223", true, 20}, {"261221", false, 20}, {"0X0101", true, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expiry) + (c.use_expiry ? " on" : " off"));
        write_host(std::string("[pcboard.sys]\nname = JOHN DOE\n[user 1]\nsecurity = 20\n"
                               "expired_security = 5\nexpiry_date = ") +
                   c.expiry + "\n[pcboard.dat]\nuse_expiry = " + (c.use_expiry ? "-1" : "0") + "\n");
        host::load_pcboard_sys();
        load_dat();
        host::load_user_record();
        EXPECT_EQ(host::security_level, c.level);
        EXPECT_EQ(host::caller_name.str(), "JOHN DOE");
    }
}

TEST_F(UserRecord, SaveResetsConferencesAbove39AndWritesOnlyThatRecord)
{
    struct Case {
        int conference;
        // Conference expected in pcb_sys after the save. 39 is the highest that stays; 40 and 255,
        // the largest a byte holds, become 0.
        int want;
    } cases[] = {{39, 39}, {40, 0}, {255, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conference);
        three_users(2);
        host::load_pcboard_sys();
        host::load_user_record();
        // 17 differs from every conference in the table, so the saved byte shows which of the two
        // values was written.
        host::user_rec.last_conference = 17;
        host::user_rec.elapsed_today = 33;
        host::pcb_sys.conference = static_cast<std::uint8_t>(c.conference);
        std::string before = file("USERS");
        host::save_user_record();
        std::string after = file("USERS");
        EXPECT_EQ(host::pcb_sys.conference, c.want);
        // An ASSERT, because the slices below rely on both files having the same length.
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after.substr(0, 400), before.substr(0, 400));
        EXPECT_EQ(after.substr(800), before.substr(800));
        std::string rec = after.substr(400, 400);
        // Byte 192 holds the last conference. With conference 39 the record's own 17 is saved, not
        // 39; after a reset it is 0.
        EXPECT_EQ(static_cast<unsigned char>(rec[192]), c.want == 0 ? 0 : 17);
        EXPECT_EQ(hostsim::get_le16(rec, 183), 33);
        // Every other byte, the password among them, goes back as it came.
        std::string old_rec = before.substr(400, 400);
        // Puts back the three bytes that may change, the two of the elapsed time and the
        // conference, so that one comparison covers the other 397.
        rec[183] = old_rec[183];
        rec[184] = old_rec[184];
        rec[192] = old_rec[192];
        EXPECT_EQ(rec, old_rec);
        EXPECT_EQ(rec.substr(0, 11), "SECOND USER");
    }
}

TEST_F(UserRecord, WriteSkipsAMissingFile)
{
    three_users(1);
    host::load_pcboard_sys();
    host::load_user_record();
    fs::remove(dir / "USERS");
    // Called directly and not through run_child: a missing file must make this return quietly,
    // since a fatal end would take the test program with it.
    host::write_user_record(host::user_rec, 1);
    EXPECT_FALSE(fs::exists(dir / "USERS"));
}

}  // namespace
}  // namespace hosttest
