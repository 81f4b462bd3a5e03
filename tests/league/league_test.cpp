// The league's packets, its table's rule for newer rows, and its bulletins.
#include <gtest/gtest.h>

#include "league.h"

using namespace league;

namespace {

// The optional is dereferenced unchecked, so pass only text that parse_address accepts. Refused
// text has its own table of cases in the address test.
Address addr(const char* s) { return *parse_address(s); }

// Every row gets the same date, so two rows differ only in what the caller passes.
Row row(const char* board, std::uint32_t seq, std::uint32_t index, std::int32_t played, std::int32_t won,
        const std::string& name)
{
    return Row{addr(board), seq, index, played, won, name, "12-22-26"};
}

// The two rows share board and seq but differ in index and name. The refusal test relies on that:
// giving the second row the first one's name is enough to make a duplicate player.
Packet sample()
{
    Packet p;
    p.kind = kind_state;
    p.from = addr("21:1/101");
    p.to = addr("21:1/1");
    p.seq = 7;
    p.rows = {row("21:1/101", 7, 1, 10, 4, "DarkStar"), row("21:1/101", 7, 5, 3, 0, "Ann One")};
    return p;
}

}  // namespace

TEST(LeagueAddress, ParsesAndPrintsTheFourParts)
{
    struct Case {
        const char* text;
        bool ok;
        const char* shown;
    };
    // A point of zero is the same as no point, so 52.0 prints as 52. For refused text the shown
    // column is never compared.
    const Case cases[] = {
        {"21:1/101", true, "21:1/101"},   {"2:5020/52.3", true, "2:5020/52.3"}, {"2:5020/52.0", true, "2:5020/52"},
        {"0:1/1", false, ""},             {"21:1", false, ""},                {"21:1/101x", false, ""},
        {"21:1/70000", false, ""},        {"../1/1", false, ""},              {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto a = parse_address(c.text);
        // This has to be an ASSERT: it leaves the test before an empty optional could be
        // dereferenced below.
        ASSERT_EQ(a.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(a->text(), c.shown);
        }
    }
}

TEST(LeaguePacket, RoundTripsEveryField)
{
    const Packet p = sample();
    Packet back;
    // decode returns an empty string on success and the reason for refusal otherwise.
    ASSERT_EQ(decode(encode(p), back), "");
    EXPECT_EQ(back.kind, kind_state);
    EXPECT_EQ(back.from, p.from);
    EXPECT_EQ(back.to, p.to);
    EXPECT_EQ(back.seq, 7u);
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[0].name, "DarkStar");
    EXPECT_EQ(back.rows[0].played, 10);
    EXPECT_EQ(back.rows[0].won, 4);
    EXPECT_EQ(back.rows[0].index, 1u);
    EXPECT_EQ(back.rows[1].date, "12-22-26");
    // Comparing the encoded bytes also covers values not checked singly above, such as the second
    // row's index 5.
    EXPECT_EQ(encode(back), encode(p));
}

TEST(LeaguePacket, DamagedOrForgedBytesAreRefusedWithAReason)
{
    const std::string good = encode(sample());
    // XOR with 0x40 always changes the byte and keeps the length, so these cases must be caught by
    // something other than the length check.
    auto flipped = [&](std::size_t at) {
        std::string b = good;
        b[at] = static_cast<char>(b[at] ^ 0x40);
        return b;
    };
    // This packet and the next two are changed before encoding, so the reason expected is a fault
    // in the rows, not a bad checksum.
    Packet twice = sample();
    twice.rows[1].name = "DarkStar";
    Packet empty_name = sample();
    empty_name.rows[0].name = "";
    Packet long_name = sample();
    long_name.rows[0].name = std::string(25, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    // Offset 13 lies inside the header, since even 20 bytes are too short for one, so the checksum
    // must cover header bytes as well as the payload. The oversized case also has a wrong length,
    // yet the size limit must be the reason given.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 3), "length does not match"},
        {"header only", good.substr(0, 20), "shorter than a header"},
        {"other magic", flipped(0), "not a league packet"},
        {"future version", flipped(4), "version"},
        {"payload byte", flipped(good.size() - 2), "checksum"},
        {"sender byte", flipped(13), "checksum"},
        {"one player twice", encode(twice), "twice"},
        {"empty handle", encode(empty_name), "out of range"},
        {"handle past 24", encode(long_name), "out of range"},
        {"oversized", good + std::string(max_packet, '\0'), "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packet out;
        // 99 differs from the sample's seq of 7, so a partly filled packet would show.
        out.seq = 99;
        const std::string why = decode(c.bytes, out);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(out.seq, 99u);  // nothing taken from a refused packet
    }
}

TEST(LeagueTable, ALaterExportWinsAndReplaysChangeNothing)
{
    Table t;
    EXPECT_TRUE(t.apply(row("21:1/101", 2, 1, 10, 4, "DarkStar")));
    EXPECT_FALSE(t.apply(row("21:1/101", 2, 1, 10, 4, "DarkStar")));  // duplicate
    EXPECT_FALSE(t.apply(row("21:1/101", 1, 1, 8, 3, "DarkStar")));   // older, arriving late
    EXPECT_TRUE(t.apply(row("21:1/101", 3, 1, 12, 5, "DarkStar")));
    // The same handle at another board is another player.
    EXPECT_TRUE(t.apply(row("21:1/102", 1, 1, 1, 1, "DarkStar")));
    ASSERT_EQ(t.size(), 2u);
    // 5 wins come from seq 3; the first row had 4 and the refused late one 3.
    EXPECT_EQ(t.rows()[0].won, 5);

    // Any arrival order gives the same table.
    const Row a = row("21:1/103", 1, 0, 5, 1, "Ann"), b = row("21:1/103", 2, 0, 6, 2, "Ann");
    Table x, y;
    // x sees seq 1 then 2, y the reverse; both must keep the 6 games of seq 2.
    x.apply(a), x.apply(b), y.apply(b), y.apply(a);
    EXPECT_EQ(x.rows()[0].played, 6);
    EXPECT_EQ(y.rows()[0].played, 6);
}

TEST(LeagueLeaders, OrderedByWinsWithTheLaterRowFirstOnATie)
{
    // Wins 5, 0, 7, 5 in table order give 7, the later 5, the earlier 5.
    const std::vector<Row> rows = {row("21:1/1", 1, 0, 9, 5, "A"), row("21:1/1", 1, 1, 9, 0, "B"),
                                   row("21:1/2", 1, 0, 9, 7, "C"), row("21:1/2", 1, 1, 9, 5, "D")};
    std::vector<std::string> names;
    for (const Row& r : leaders(rows)) names.push_back(r.name);
    // B has no wins and is left out altogether, not placed last.
    EXPECT_EQ(names, (std::vector<std::string>{"C", "D", "A"}));

    std::vector<Row> many;
    // 21 equal rows are one more than the list holds. With later rows first on a tie, P20 leads
    // and P0, the earliest, drops off.
    for (std::uint32_t i = 0; i < 21; ++i) many.push_back(row("21:1/1", 1, i, 1, 1, "P" + std::to_string(i)));
    const std::vector<Row> top = leaders(many);
    ASSERT_EQ(top.size(), 20u);
    EXPECT_EQ(top.front().name, "P20");
    EXPECT_EQ(top.back().name, "P1");
}

TEST(LeagueBulletin, TheLocalLayoutWithTheBoardBesideEachPlayer)
{
    // The percentages are won over played to one decimal: 3 of 7 gives 42.9, 4 of 4 gives 100.0.
    const std::vector<Row> top = {row("21:1/101", 1, 1, 7, 3, "DarkStar"), row("2:5020/52.3", 1, 1, 4, 4, "Zed")};
    const std::string frame = std::string("\xC9") + std::string(64, '\xCD') + "\xBB\r\n";
    const std::string head = "\x1b[40m\x1b[2J\x1b[0m\r\n";
    // 20 spaces, 24 letters and 20 spaces fill the 64 columns between the frame's corners. The
    // space after the right border is part of the expected bytes.
    const std::string title =
        "\xBA" + std::string(20, ' ') + "Vorlane League Standings" + std::string(20, ' ') + "\xBA \r\n";
    const std::string bottom = std::string("\xC8") + std::string(64, '\xCD') + "\xBC\r\n";
    const std::string columns = "User Name                Board            Played      Won  Percent\r\n";
    const std::string l1 = "DarkStar                 21:1/101              7        3    42.9%\r\n";
    const std::string l2 = "Zed                      2:5020/52.3           4        4   100.0%\r\n";
    EXPECT_EQ(plain_bulletin(top), head + frame + title + bottom + columns + l1 + l2);
    // Colour is set once per block, so the second player's line carries no code and stays in the
    // green begun by the first.
    EXPECT_EQ(ansi_bulletin(top), head + "\x1b[1;31m" + frame + title + bottom + "\x1b[1;37m" + columns +
                                      "\x1b[1;32m" + l1 + l2);
    EXPECT_EQ(plain_bulletin({}), head + frame + title + bottom + columns + std::string(15, ' ') + "No Winners yet!!!!");
    // The colour code comes after the 15 spaces of indent, and no line ending follows the message.
    EXPECT_TRUE(ansi_bulletin({}).ends_with(std::string(15, ' ') + "\x1b[1;33mNo Winners yet!!!!"));
}
