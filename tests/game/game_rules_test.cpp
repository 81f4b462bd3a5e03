// The generator, the dice for a given clock, centring and the leader table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/board.h"
#include "game/main_flow.h"
#include "game/stats.h"
#include "pc/clock.h"

namespace {

using namespace game;

// Checks the rules that need no caller's answers against values worked out by hand. The dice rest
// on random_below, which steps the global random_seed and takes the remainder of its upper 16
// bits, so 2056 with a bound of 7 gives 5. The seed, the test clock and leader_table are global
// and outlive a test, so a test sets or clears the ones it uses before it relies on them.
TEST(RandomBelow, StepsTheSeedAndTakesTheUpperHalf)
{
    random_seed = 0;
    EXPECT_EQ(random_below(7), 0);  // seed 1, upper half 0
    EXPECT_EQ(random_seed, 1u);
    EXPECT_EQ(random_below(7), 5);  // seed 134775814, upper half 2056
    EXPECT_EQ(random_seed, 134775814u);
    random_seed = 0;
    EXPECT_EQ(random_below(0), 0);
    EXPECT_EQ(random_seed, 1u);  // a bound of 0 still steps the generator
}

struct RollCase {
    int hour, minute, second, hundredths;
    std::uint16_t die1, die2;
};

// Dice worked out apart from the code, from the seed the clock gives
// (low half hour*256+minute, high half second*256+hundredths).
TEST(RollDice, DiceFollowTheClock)
{
    // Each die is a draw below 7, with 0 drawn again. For 9:41:07.03 the seed is 1795 * 65536 +
    // 2345; the next two upper halves are 17680 and 49647, whose remainders by 7 are 5 and 3.
    const RollCase cases[] = {
        {0, 0, 0, 0, 5, 2},  // seed 0: 0 (drawn again), then 5
        {9, 41, 7, 3, 5, 3},
        {1, 2, 3, 4, 4, 3},
        {23, 59, 59, 99, 4, 5},
    };
    for (const RollCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" +
                     std::to_string(c.second) + "." + std::to_string(c.hundredths));
        // The date has to be given too, but it plays no part in the seed.
        pc::set_test_clock(2026, 12, 22, c.hour, c.minute, c.second, c.hundredths);
        roll_dice();
        EXPECT_EQ(die1, c.die1);
        EXPECT_EQ(die2, c.die2);
        EXPECT_EQ(roll_left, c.die1 + c.die2);
        // The same hundredth gives the same dice.
        roll_dice();
        // This holds only because roll_dice takes its seed from the clock on each call; going on
        // from the last seed would give other draws.
        EXPECT_EQ(die1, c.die1);
        EXPECT_EQ(die2, c.die2);
    }
    // The test clock stays set until it is released, so later tests in the same process would
    // otherwise see a frozen time.
    pc::use_real_clock();
}

TEST(CenterText, PadsOnTheLeftOnly)
{
    // The left padding is half the spare width, rounded down: 21 characters in 79 get (79 - 21) /
    // 2 = 29 spaces. Nothing is added on the right, and a text wider than 79 is cut to it.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", std::string(39, ' ')},
        {"Thank you for playing", std::string(29, ' ') + "Thank you for playing"},
        {"Version 2.3", std::string(34, ' ') + "Version 2.3"},
        {std::string(79, 'x'), std::string(79, 'x')},
        {std::string(78, 'x'), std::string(78, 'x')},  // (79-78)/2 rounds to 0
        {std::string(90, 'a'), std::string(79, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Text t(c.in);
        center_text(t, 79);
        EXPECT_EQ(t.str(), c.out);
    }
}

StatsEntry entry(const char* name, std::int32_t played, std::int32_t won)
{
    StatsEntry e;
    // Fills the whole record first, so the name and date bytes that the setters leave alone still
    // have a known value.
    std::memset(&e, ' ', sizeof e);
    e.set_name(name);
    e.games_played = played;
    e.games_won = won;
    e.set_last_date("");
    e.plays_today = 0;
    return e;
}

std::string names_in_table()
{
    std::string s;
    for (int i = 0; i < leader_table.count; ++i) {
        if (i) s += ",";
        s += leader_table.rows[i].name().str();
    }
    return s;
}

// A new entry goes above those with the same wins: D (5) lands between C (7) and A (5). B has
// games but no wins and never enters.
TEST(LeaderTable, OrdersByWinsLaterEqualsFirstAndSkipsNoWins)
{
    clear_leader_table();
    add_to_leader_table(entry("A", 9, 5));
    add_to_leader_table(entry("B", 9, 0));
    add_to_leader_table(entry("C", 9, 7));
    add_to_leader_table(entry("D", 9, 5));
    EXPECT_EQ(names_in_table(), "C,D,A");
}

// Each newcomer goes in on top of its equals and moves them down a row, so P1 is last when P21
// arrives and falls off the end.
TEST(LeaderTable, TwentyOneEqualPlayersKeepTheLastTwenty)
{
    clear_leader_table();
    for (int i = 1; i <= 21; ++i) add_to_leader_table(entry(("P" + std::to_string(i)).c_str(), 3, 1));
    ASSERT_EQ(leader_table.count, 20);
    EXPECT_EQ(leader_table.rows[0].name().str(), "P21");
    EXPECT_EQ(leader_table.rows[19].name().str(), "P2");
    for (int i = 0; i < 20; ++i) EXPECT_NE(leader_table.rows[i].name().str(), "P1");
}

// The rows hold W19 (29 wins) down to W0 (10). One win is below the last row and changes nothing;
// 100 wins go to the top, push W0 out and leave W1 (11) last.
TEST(LeaderTable, FullTableDropsASmallerEntryAndPushesOutTheLast)
{
    clear_leader_table();
    for (int i = 0; i < 20; ++i) add_to_leader_table(entry(("W" + std::to_string(i)).c_str(), 50, 10 + i));
    add_to_leader_table(entry("small", 50, 1));
    EXPECT_EQ(leader_table.count, 20);
    EXPECT_EQ(leader_table.rows[19].name().str(), "W0");
    add_to_leader_table(entry("big", 50, 100));
    EXPECT_EQ(leader_table.rows[0].name().str(), "big");
    EXPECT_EQ(leader_table.rows[19].name().str(), "W1");
}

// The name field holds 24 characters and the date 8. The setter cuts a longer name, and the
// getters limit the stored length as well, so 200 reads as 24 and 99 as 8.
TEST(StatsEntry, NameAndDateCutToTheirFields)
{
    StatsEntry e = entry("", 0, 0);
    e.set_name("ABCDEFGHIJKLMNOPQRSTUVWXY");  // 25 characters
    EXPECT_EQ(e.name().str(), "ABCDEFGHIJKLMNOPQRSTUVWX");
    // A damaged length byte never reads past the field.
    e.name_length = 200;
    EXPECT_EQ(e.name().size(), 24u);
    e.date_length = 99;
    EXPECT_EQ(e.last_date().size(), 8u);
}

}  // namespace
