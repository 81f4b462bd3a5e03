// The node status listing: which records are shown and how.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/node_list.h"
#include "console/sysop_keys.h"
#include "console/console_fixture.h"

namespace {

namespace fs = std::filesystem;
using consoletest::ConsoleTest;

// Builds one record of 53 bytes: code, a filler byte, node (2), name (25), city (24). resize both
// pads with blanks and cuts, so "3" becomes "3 " and a text that is too long can't shift the
// fields after it.
std::string record(char code, std::string node, std::string name, std::string city)
{
    std::string r(1, code);
    r += 'x';
    node.resize(2, ' ');
    name.resize(25, ' ');
    city.resize(24, ' ');
    return r + node + name + city;
}

class NodeListTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        ConsoleTest::SetUp();
        io::set_graphics_mode(false);  // the listing without colour codes
        // The process id in the name keeps test processes running at the same time off each
        // other's file.
        path = fs::temp_directory_path() / ("door_nodes_" + std::to_string(::getpid()));
        host::pcb_config.node_status_path.set(path.string());
        // Takes what set-up sent to the caller, so that list() returns the listing alone.
        caller();
    }
    void TearDown() override
    {
        // MissingFileShowsNothing has already removed the file; fs::remove then returns false and
        // does not throw.
        fs::remove(path);
        ConsoleTest::TearDown();
    }
    std::string list(const std::string& file_bytes)
    {
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before node_status() reads them. Opening it also empties the file of the case before.
        std::ofstream(path, std::ios::binary) << file_bytes;
        console::node_status();
        return caller();
    }
    fs::path path;
};

const std::string heading = "\r\nNode          Status                     Caller\r\n"
                            "----   ---------------------   -------------------------\r\n";

TEST_F(NodeListTest, Records)
{
    // An empty `line` means the record is skipped. A blank first character of the node field is
    // enough for that: " 7" is skipped although a digit follows. A city whose first character is
    // blank loses only its brackets, and the rest of the line stays.
    struct Case {
        const char* name;
        std::string rec;
        std::string line;
    } cases[] = {
        {"in use with city", record('A', "01", "JOHN DOE", "SPRINGFIELD"),
         " 01    Available for Chat      JOHN DOE (SPRINGFIELD)\r\n"},
        {"blank code", record(' ', "12", "", ""), " 12    No Caller this Node     \r\n"},
        {"unknown code", record('Q', "3", "JANE", ""), " 3     Chatting                JANE\r\n"},
        {"city starting blank", record('D', "04", "AL", " HIDDEN"), " 04    Out of Code in Door     AL\r\n"},
        {"long status text", record('U', "05", "BO", ""), " 05    Unavailable for Chat    BO\r\n"},
        {"node not in use", record('A', "  ", "GHOST", "TOWN"), ""},
        {"node number starting blank", record('A', " 7", "X", ""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole output is compared, so the skipped records also prove that the heading is sent
        // when no node is listed.
        EXPECT_EQ(list(c.rec), heading + c.line);
    }
}

TEST_F(NodeListTest, Columns)
{
    std::string out = list(record('E', "02", "NAME", ""));
    std::string line = out.substr(heading.size());
    // substr counts from 0 and the columns from 1: column 8 is index 7, column 32 is index 31.
    EXPECT_EQ(line.substr(1, 2), "02");                      // columns 2-3
    EXPECT_EQ(line.substr(7, 21), "Entering a Message   ");  // columns 8-28
    EXPECT_EQ(line.substr(31, 4), "NAME");                   // from column 32
}

TEST_F(NodeListTest, AllStatusTexts)
{
    // The blank has a text of its own, while codes outside the table, lower case 'a' and a zero
    // byte among them, come out as "Chatting".
    struct Case {
        char code;
        const char* text;
    } cases[] = {
        {'A', "Available for Chat"},
        {'D', "Out of Code in Door"},
        {'E', "Entering a Message"},
        {'G', "Chatting with Group"},
        {'L', "Drop to DOS Pending"},
        {'T', "Transferring a File"},
        {'U', "Unavailable for Chat"},
        {' ', "No Caller this Node"},
        {'a', "Chatting"},
        {'\0', "Chatting"},
    };
    for (const Case& c : cases) EXPECT_EQ(console::node_status_text(c.code), c.text) << int(c.code);
}

TEST_F(NodeListTest, ShortLastRecordIsIgnored)
{
    // 40 of 53 bytes still hold the whole node number and name (they end at byte 29), so TWO can
    // be left out only because its record is short.
    std::string file = record('A', "01", "ONE", "") + record('A', "02", "TWO", "").substr(0, 40);
    std::string out = list(file);
    EXPECT_NE(out.find("ONE"), std::string::npos);
    EXPECT_EQ(out.find("TWO"), std::string::npos);
}

TEST_F(NodeListTest, MissingFileShowsNothing)
{
    fs::remove(path);
    console::node_status();
    // Without the file even the heading is not sent, unlike a file whose records are all skipped.
    EXPECT_EQ(caller(), "");
}

TEST_F(NodeListTest, CancelledOutputShowsNoRecords)
{
    // Set before the listing starts. Only the records are checked, not whether the heading goes
    // out.
    io::line_count = 2000;
    std::string out = list(record('A', "01", "ONE", "") + record('A', "02", "TWO", ""));
    EXPECT_EQ(out.find("ONE"), std::string::npos);
    EXPECT_EQ(out.find("TWO"), std::string::npos);
}

TEST_F(NodeListTest, ShownLocallyWithoutTheLocalCopy)
{
    run::local_display = false;  // port mode P
    list(record('A', "01", "ONE", ""));
    EXPECT_FALSE(run::local_display);
    run::local_display = true;
    bool shown = false;
    // The match must be at position 0, so the local row starts in the same column as the caller's
    // line.
    for (int r = 1; r <= 23; ++r) shown = shown || row(r).find(" 01    Available for Chat      ONE") == 0;
    EXPECT_TRUE(shown);
}

TEST_F(NodeListTest, AltMAsksThePromptAgain)
{
    // Written directly, not through list(), because here the key itself has to start the listing.
    std::ofstream(path, std::ios::binary) << record('A', "01", "ONE", "");
    pc::push_scan(0x32);
    // An extended key reads as 0 first; read_sysop_key() then acts on its scan code, so the two
    // calls must come in this order.
    ASSERT_EQ(screen::local_read_key(), 0);
    console::read_sysop_key();
    EXPECT_NE(caller().find("ONE"), std::string::npos);
    // The lone CR left in the type-ahead answers the waiting prompt, which is how it comes to be
    // asked again.
    EXPECT_EQ(io::type_ahead.view(), "\r");
    EXPECT_EQ(io::line_count, 2000);
}

}  // namespace
