// Whole visits of the real door: a caller on a socket, the clock under
// libfaketime. The door's clock starts at a chosen second and runs 10,000
// times slower than real time, so a visit stays inside one hundredth and
// every roll of it gives the same dice (the seed is the time of day).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"

namespace fs = std::filesystem;
using namespace harness;

namespace {

struct Record {
  std::string name;
  int played = 0, won = 0, today = 0;
  std::string date;
};

std::vector<Record> records(const std::string& usr) {
  std::vector<Record> out;
  for (std::size_t at = 0; at + 44 <= usr.size(); at += 44) {
    const unsigned char* r = reinterpret_cast<const unsigned char*>(usr.data() + at);
    Record rec;
    rec.name.assign(usr.data() + at + 1, std::min<int>(r[0], 24));
    std::int32_t p, w;
    std::int16_t t;
    std::memcpy(&p, r + 25, 4);
    std::memcpy(&w, r + 29, 4);
    std::memcpy(&t, r + 42, 2);
    rec.played = p;
    rec.won = w;
    rec.today = t;
    rec.date.assign(usr.data() + at + 34, std::min<int>(r[33], 8));
    out.push_back(rec);
  }
  return out;
}

// The caller as the host logs them on at `when`; equal speeds, so hanging up
// needs no wait on the slowed clock.
CallerSetup host_at(CallerSetup c, const std::string& when) {
  c.logon_time = when.substr(11, 5);
  c.connect_speed = "2400";
  c.port_speed = "2400";
  return c;
}

// slow: the clock runs 10,000 times slower (fixed dice, but the door's own
// timed waits, such as the grace for a dropped carrier, never end).
Options door_options(const Bbs& bbs, const std::string& cwd, const std::string& when,
                     bool slow = true) {
  Options o;
  o.args = bbs.args();
  o.cwd = cwd;
  o.caller = Caller::socket;
  o.faketime = "@" + when + (slow ? " x0.0001" : "");
  return o;
}

// A door directory with the sample display files and a settings file.
struct Board {
  TempDir dir;
  CallerSetup setup;
  std::unique_ptr<Bbs> bbs;

  explicit Board(int plays_per_day = 3, bool graphics = true) {
    for (const char* f : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp"})
      dir.write(f, read_file(source_dir() + "/sample/door/" + f));
    setup.graphics = graphics;
    setup.game_cfg = {"B", "TEST BBS", "", "", "", "1", dir / "blt", std::to_string(plays_per_day)};
  }

  // The host logs the caller on at `when` ("YYYY-MM-DD hh:mm:ss") and runs the door.
  std::unique_ptr<Process> start(const std::string& when, bool slow = true,
                                 const std::function<void(Options&)>& tweak = {}) {
    bbs = std::make_unique<Bbs>(dir, host_at(setup, when));
    Options o = door_options(*bbs, dir.path(), when, slow);
    if (tweak) tweak(o);
    return std::make_unique<Process>(o);
  }

  std::vector<Record> players() const { return records(dir.read("vorlane.usr")); }
};

// Title and help question, answered with Enter.
::testing::AssertionResult through_title_and_help(Process& p) {
  if (auto r = p.wait_caller("Version 2.3"); !r) return r;
  if (auto r = p.wait_caller("Press (Enter) to continue:"); !r) return r;
  p.send("\r");
  if (auto r = p.wait_caller("Do you need help?  (y/N)"); !r) return r;
  p.send("\r");
  return p.wait_caller("Enter the number to Strike out, [R]edisplay screen or [Q]uit");
}

::testing::AssertionResult results_then_exit(Process& p, const std::string& result_line) {
  if (auto r = p.wait_caller(result_line); !r) return r;
  if (auto r = p.wait_caller("Try your luck again later."); !r) return r;
  if (auto r = p.wait_caller("Press (Enter) to continue:"); !r) return r;
  p.send("\r");
  if (auto r = p.wait_caller("Returning you back to  TEST BBS"); !r) return r;
  return p.wait_exit();
}

class GameVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!file_exists(door_binary())) GTEST_SKIP() << door_binary() << " not built";
    if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  }
};

void quit_visit(Board& b, const std::string& when) {
  auto p = b.start(when);
  ASSERT_TRUE(through_title_and_help(*p));
  p->send("Q\r");
  ASSERT_TRUE(results_then_exit(*p, "Wow!! You didn't win any games"));
  EXPECT_EQ(p->exit_code(), 0);
}

TEST_F(GameVisit, PlayedToAWin) {
  Board b;
  // From 10:00:25.00 every roll is 5 and 4, so nine is struck five ways.
  auto p = b.start("2026-12-22 10:00:25");
  ASSERT_TRUE(through_title_and_help(*p));
  {
    auto lock = p->lock();
    EXPECT_EQ(p->caller_screen().find("Left 9"), std::make_pair(68, 13));
    // The dice: 5 lights both side columns at rows 11 and 15 and the middle at 13.
    const Screen& s = p->caller_screen();
    EXPECT_EQ(s.cell(28, 11).ch, 0x2588u);
    EXPECT_EQ(s.cell(34, 15).ch, 0x2588u);
    EXPECT_EQ(s.cell(31, 13).ch, 0x2588u);
    EXPECT_EQ(s.cell(31, 11).ch, static_cast<uint32_t>(' '));
    EXPECT_EQ(s.cell(31, 13).pc_fg(), 9);  // bright red pips
    // The second die shows 4: no middle pip.
    EXPECT_EQ(s.cell(48, 11).ch, 0x2588u);
    EXPECT_EQ(s.cell(51, 13).ch, static_cast<uint32_t>(' '));
    // roll 9 < 45 left: the hint shows.
    EXPECT_TRUE(s.contains("You lose if you can't make a move or clear all the numbers"));
  }
  // Refused silently: above the roll, above 9, empty.
  p->send("10\r\r");
  p->send("9\r");
  // (wait_until holds the screen lock while it asks)
  ASSERT_TRUE(
      p->wait_until([&] { return p->caller_screen().cell(72, 2).ch == 0x2591u; }, "9 shaded"));
  p->send("9\r");  // struck already: refused
  p->send("R\r");
  ASSERT_TRUE(p->wait_caller("Enter one number to Strike out, [R]edisplay screen or [Q]uit"));
  {
    auto lock = p->lock();
    const Screen& s = p->caller_screen();
    EXPECT_EQ(s.cell(72, 3).ch, 0x2591u);  // shading redrawn
    EXPECT_EQ(s.cell(72, 3).pc_fg(), 15);
    EXPECT_EQ(s.find("Left 9"), std::make_pair(68, 13));
  }
  p->send("1\r8\r2\r7\r3\r6\r4\r5\r");
  ASSERT_TRUE(p->wait_caller("Congratulation you have won!!!"));
  ASSERT_TRUE(p->wait_caller("Press any key to continue"));
  p->send("x");
  ASSERT_TRUE(results_then_exit(*p, "Well at least you won 1"));
  EXPECT_EQ(p->exit_code(), 0);

  auto recs = b.players();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].name, "SYSOP");
  EXPECT_EQ(recs[1].name, "JOHN DOE");
  EXPECT_EQ(recs[1].played, 1);
  EXPECT_EQ(recs[1].won, 1);
  EXPECT_EQ(recs[1].date, "12-22-26");
  EXPECT_EQ(recs[1].today, 1);
  const std::string plain = b.dir.read("blt");
  EXPECT_NE(plain.find("JOHN DOE" + std::string(28, ' ') + "1" + std::string(13, ' ') + "1" +
                       std::string(6, ' ') + "100.0%\r\n"),
            std::string::npos);
  EXPECT_NE(b.dir.read("bltg").find("\x1b[1;32mJOHN DOE"), std::string::npos);
}

TEST_F(GameVisit, QuitCountsAsPlayedAndLost) {
  Board b;
  b.setup.kit_flags = 0xFF;
  quit_visit(b, "2026-12-22 10:00:03");
  // The hot-key bit (4) of the caller's kit flags goes back cleared, the rest kept.
  EXPECT_EQ(static_cast<unsigned char>(b.bbs->users()[392]), 0xFBu);
  auto recs = b.players();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].played, 1);
  EXPECT_EQ(recs[1].won, 0);
  const std::string plain = b.dir.read("blt");
  EXPECT_TRUE(plain.ends_with("               No Winners yet!!!!"));
}

TEST_F(GameVisit, FourthVisitOfTheDayIsRefusedAndTheNextDayCountsAgain) {
  Board b(3);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    quit_visit(b, "2026-12-22 10:0" + std::to_string(i) + ":00");
    EXPECT_EQ(b.players()[1].today, i);
  }
  const std::string before = b.dir.read("vorlane.usr");
  {
    auto p = b.start("2026-12-22 18:00:00");
    ASSERT_TRUE(p->wait_caller("Press (Enter) to continue:"));
    p->send("\r");
    ASSERT_TRUE(p->wait_caller(
        "Sorry you have exceeded the number of times a user may play this game per day"));
    ASSERT_TRUE(p->wait_caller("This limit was set by your SYSOP"));
    ASSERT_TRUE(p->wait_caller("Please try again tomorrow"));
    p->send("\r");
    ASSERT_TRUE(p->wait_caller("Thank you for playing"));
    ASSERT_TRUE(p->wait_exit());
    EXPECT_EQ(p->exit_code(), 0);
  }
  EXPECT_EQ(b.dir.read("vorlane.usr"), before);  // the refusal writes nothing
  quit_visit(b, "2026-12-23 09:00:00");
  auto recs = b.players();
  EXPECT_EQ(recs[1].date, "12-23-26");
  EXPECT_EQ(recs[1].today, 1);
  EXPECT_EQ(recs[1].played, 4);
}

TEST_F(GameVisit, CarrierLossInAGameRecordsNothing) {
  Board b;
  quit_visit(b, "2026-12-22 10:00:03");
  const std::string before = b.dir.read("vorlane.usr");
  auto p = b.start("2026-12-22 10:30:03", false);
  ASSERT_TRUE(through_title_and_help(*p));
  p->close_caller();
  ASSERT_TRUE(p->wait_exit());
  EXPECT_EQ(p->exit_code(), 0);
  EXPECT_EQ(b.dir.read("vorlane.usr"), before);
  EXPECT_NE(b.bbs->caller_log().find("Carrier Lost"), std::string::npos);
}

// Headless, the sysop's log is what the local screen gets as text: in mode P
// (no local copy) that is a blank for every byte of each escape sequence
// rubbed off it, and nothing in the other modes.
TEST_F(GameVisit, HeadlessSysopLogOfAWholeVisitInEachPortMode) {
  struct Case {
    const char* mode;
    std::string log;
  } cases[] = {
      {"P", std::string(1679, ' ')},
      {"H", ""},
      {"B", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    Board b;
    b.setup.game_cfg[0] = k.mode;
    auto p = b.start("2026-12-22 10:00:03");
    ASSERT_TRUE(through_title_and_help(*p));
    p->send("Q\r");
    ASSERT_TRUE(results_then_exit(*p, "Wow!! You didn't win any games"));
    EXPECT_EQ(p->exit_code(), 0);
    EXPECT_EQ(p->stderr_text(), k.log);
  }
}

TEST_F(GameVisit, DecliningGraphicsLeavesAtOnce) {
  Board b(3, false);
  auto p = b.start("2026-12-22 10:00:00");
  ASSERT_TRUE(p->wait_caller("This door requires ANSI graphics to work properly"));
  ASSERT_TRUE(p->wait_caller("Do you want ANSI Graphics ? (Y/n)"));
  // No colour before the answer.
  EXPECT_EQ(p->caller_raw().find("\x1b[1;"), std::string::npos);
  p->send("N\r");
  ASSERT_TRUE(p->wait_caller("Thank you for playing"));
  ASSERT_TRUE(p->wait_exit());
  EXPECT_EQ(p->exit_code(), 0);
  EXPECT_FALSE(b.dir.exists("vorlane.usr"));
}

TEST_F(GameVisit, EnterAtTheGraphicsQuestionGoesOnInColour) {
  Board b(3, false);
  auto p = b.start("2026-12-22 10:00:00");
  ASSERT_TRUE(p->wait_caller("Do you want ANSI Graphics ? (Y/n)"));
  p->send("\r");
  ASSERT_TRUE(p->wait_caller("Version 2.3"));
  {
    auto lock = p->lock();
    auto [col, row] = p->caller_screen().find("Version 2.3");
    EXPECT_EQ(col, 35);  // 34 spaces of centring in 79 columns
    EXPECT_EQ(p->caller_screen().cell(col, row).pc_fg(), 14);  // bright cyan
  }
  p->send("\r");
  ASSERT_TRUE(p->wait_caller("Do you need help?  (y/N)"));
  p->send("y\r");
  ASSERT_TRUE(p->wait_caller("How to play Vorlane"));
  p->send("\r");
  ASSERT_TRUE(p->wait_caller("Do you want to play (Y/n)"));
  p->send("n\r");
  ASSERT_TRUE(p->wait_caller("Brought to you by TEST BBS"));
  ASSERT_TRUE(p->wait_exit());
  // Declining to play writes no play of the day.
  auto recs = b.players();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].today, 0);
  EXPECT_EQ(recs[1].played, 0);
}

std::size_t count_of(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
    ++n;
  return n;
}

TEST_F(GameVisit, PlayAgainIsAskedWhileGamesRemainAndTheClosingScreenIsCentred) {
  Board b;
  b.setup.game_cfg[5] = "3";
  const std::string again = "Do you want to play again?  (Y/n)  ";
  {
    // Three games: asked after the first and second only.
    auto p = b.start("2026-12-22 10:00:03");
    ASSERT_TRUE(through_title_and_help(*p));
    p->send("Q\r");
    ASSERT_TRUE(p->wait_caller(again));
    p->send("\r");
    ASSERT_TRUE(p->wait_caller("Enter the number to Strike out, [R]edisplay screen or [Q]uit"));
    p->send("Q\r");
    ASSERT_TRUE(
        p->wait_until([&] { return count_of(p->caller_raw(), again) == 2; }, "second question"));
    p->send("y\r");
    ASSERT_TRUE(p->wait_until([&] { return count_of(p->caller_raw(), "Enter the number") == 3; },
                              "third game"));
    p->send("Q\r");
    ASSERT_TRUE(results_then_exit(*p, "Wow!! You didn't win any games"));
    EXPECT_EQ(count_of(p->caller_raw(), again), 2u);

    auto lock = p->lock();
    const Screen& s = p->caller_screen();
    struct Place {
      const char* text;
      int col, fg;
    } places[] = {
        {"Thank you for playing", 30, 9},  // 29 spaces of centring
        {"Vorlane", 37, 15},
        {"Brought to you by TEST BBS", 27, 10},
        {"Closing the Door! ", 1, 10},
        {"Returning you back to  ", 19, 11},
    };
    int last_row = 0;
    for (const Place& pl : places) {
      SCOPED_TRACE(pl.text);
      auto [col, row] = s.find(pl.text);
      EXPECT_EQ(col, pl.col);
      EXPECT_GE(row, last_row);
      EXPECT_EQ(s.cell(col, row).pc_fg(), pl.fg);
      last_row = row;
    }
    auto [col, row] = s.find("Returning you back to  TEST BBS");
    EXPECT_EQ(s.cell(col + 23, row).pc_fg(), 15);
  }
  EXPECT_EQ(b.players()[1].played, 3);
  {
    // "n" at the question ends the visit after the first game.
    auto p = b.start("2026-12-22 11:00:03");
    ASSERT_TRUE(through_title_and_help(*p));
    p->send("Q\r");
    ASSERT_TRUE(p->wait_caller(again));
    p->send("n\r");
    ASSERT_TRUE(results_then_exit(*p, "Wow!! You didn't win any games"));
  }
  auto recs = b.players();
  EXPECT_EQ(recs[1].played, 4);
  EXPECT_EQ(recs[1].won, 0);
  EXPECT_EQ(recs[1].today, 2);
}

// Twenty nodes finishing at once, each a new player on one vorlane.usr, while
// a host keeps reading the bulletin.
TEST_F(GameVisit, TwentyNodesAtOnceKeepEveryPlayer) {
  TempDir shared;
  for (const char* f : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp"})
    shared.write(f, read_file(source_dir() + "/sample/door/" + f));
  // The one player already there, as the door starts a new file.
  std::string seed(44, '\0');
  seed[0] = 5;
  seed.replace(1, 5, "SYSOP");
  shared.write("vorlane.usr", seed);

  constexpr int nodes = 20;
  const std::string when = "2026-12-22 10:00:25";  // a 9 every roll
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Bbs>> hosts;
  std::vector<std::unique_ptr<Process>> procs;
  for (int i = 0; i < nodes; ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    CallerSetup c;
    c.name = "NODE CALLER " + std::to_string(i);
    c.game_cfg = {"B", "TEST BBS", "", "", "", "1", shared / "blt", "3"};
    hosts.push_back(std::make_unique<Bbs>(*dirs.back(), host_at(c, when)));
  }

  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread host_reader([&] {
    while (!done) {
      if (!shared.exists("blt")) continue;
      const std::string b = shared.read("blt");
      ++reads;
      const bool whole = b.rfind("\x1b[40m\x1b[2J\x1b[0m\r\n", 0) == 0 &&
                         (b.ends_with("%\r\n") || b.ends_with("No Winners yet!!!!"));
      if (!whole) ++torn;
    }
  });

  for (int i = 0; i < nodes; ++i) {
    procs.push_back(std::make_unique<Process>(door_options(*hosts[i], shared.path(), when)));
  }
  // Odd nodes win their game, even nodes quit it.
  for (int i = 0; i < nodes; ++i) {
    Process& p = *procs[i];
    ASSERT_TRUE(through_title_and_help(p)) << i;
    p.send(i % 2 ? "9\r1\r8\r2\r7\r3\r6\r4\r5\r" : "Q\r");
    if (i % 2) {
      ASSERT_TRUE(p.wait_caller("Press any key to continue")) << i;
      p.send("x");
    }
    ASSERT_TRUE(p.wait_caller("Try your luck again later.")) << i;
  }
  // All at the results screen: let them write their bulletins together.
  for (auto& p : procs) p->send("\r");
  for (int i = 0; i < nodes; ++i) {
    ASSERT_TRUE(procs[i]->wait_exit(60)) << i;
    EXPECT_EQ(procs[i]->exit_code(), 0) << i;
  }
  done = true;
  host_reader.join();
  // A reader that never saw a bulletin proves nothing about torn ones.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";

  auto recs = records(shared.read("vorlane.usr"));
  ASSERT_EQ(recs.size(), static_cast<std::size_t>(nodes + 1));
  EXPECT_EQ(recs[0].name, "SYSOP");
  std::vector<bool> seen(nodes, false);
  for (std::size_t r = 1; r < recs.size(); ++r) {
    ASSERT_EQ(recs[r].name.rfind("NODE CALLER ", 0), 0u) << recs[r].name;
    const int i = std::stoi(recs[r].name.substr(12));
    ASSERT_FALSE(seen[i]) << recs[r].name;
    seen[i] = true;
    EXPECT_EQ(recs[r].played, 1) << recs[r].name;
    EXPECT_EQ(recs[r].won, i % 2) << recs[r].name;
    EXPECT_EQ(recs[r].today, 1) << recs[r].name;
  }
  // The last bulletin lists every winner.
  const std::string plain = shared.read("blt");
  for (int i = 1; i < nodes; i += 2)
    EXPECT_NE(plain.find("NODE CALLER " + std::to_string(i) + " "), std::string::npos) << i;
}

// A door run by an ordinary user: when the tests run as root, file
// permissions are made to count by running it without root's file override.
void as_ordinary_user(Options& o) {
  if (geteuid() != 0 || !file_exists("/usr/bin/setpriv")) return;
  std::vector<std::string> args{"--bounding-set=-dac_override,-dac_read_search,-fowner", "--",
                                door_binary()};
  args.insert(args.end(), o.args.begin(), o.args.end());
  o.program = "/usr/bin/setpriv";
  o.args = args;
}

TEST_F(GameVisit, BulletinsBehindLinksOrInAReadOnlyDirectoryLetTheVisitEndNormally) {
  struct Case {
    const char* name;
    bool linked;     // the door's bulletin names link to the host's files
    bool read_only;  // the bulletins' directory takes no new file
  } cases[] = {
      {"linked", true, false},
      {"read-only directory", false, true},
      {"linked into a read-only directory", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.setup.kit_flags = 0xFF;
    const fs::path gen = fs::path(b.dir.path()) / "gen";
    fs::create_directory(gen);
    const std::string old_text(3000, 'o');
    for (const char* n : {"HOSTBLT", "HOSTBLTg"}) b.dir.write(std::string("gen/") + n, old_text);
    if (c.linked) {
      fs::create_symlink(gen / "HOSTBLT", b.dir / "blt");
      fs::create_symlink("gen/HOSTBLTg", b.dir / "bltg");
    } else {
      b.setup.game_cfg[6] = (gen / "HOSTBLT").string();
    }
    if (c.read_only) fs::permissions(gen, fs::perms(0555));
    b.bbs = std::make_unique<Bbs>(b.dir, host_at(b.setup, "2026-12-22 10:00:03"));
    Options o = door_options(*b.bbs, b.dir.path(), "2026-12-22 10:00:03");
    as_ordinary_user(o);
    Process p(o);
    ASSERT_TRUE(through_title_and_help(p));
    p.send("Q\r");
    ASSERT_TRUE(results_then_exit(p, "Wow!! You didn't win any games"));
    fs::permissions(gen, fs::perms(0755));
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_EQ(b.bbs->caller_log().find("Runtime error"), std::string::npos) << b.bbs->caller_log();
    // The host's files came back: the caller's record with the hot-key bit cleared.
    EXPECT_EQ(static_cast<unsigned char>(b.bbs->users()[392]), 0xFBu);
    if (c.linked) {
      EXPECT_TRUE(fs::is_symlink(b.dir / "blt"));
      EXPECT_TRUE(fs::is_symlink(b.dir / "bltg"));
    }
    const std::string plain = read_file((gen / "HOSTBLT").string());
    EXPECT_TRUE(plain.ends_with("               No Winners yet!!!!")) << plain.substr(0, 80);
    EXPECT_NE(read_file((gen / "HOSTBLTg").string()).find("Vorlane Statistics"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(gen), fs::directory_iterator{}), 2)
        << "side file left";
  }
}

TEST_F(GameVisit, StatisticsFilePastTheRecordRangeIsAClearErrorAndKeepsEveryRecord) {
  Board b;
  const std::uint64_t size = 4294967472ull;  // a 32-bit size would read 176: four records
  std::string head;
  for (const char* n : {"SYSOP", "A", "B", "C", "FIFTH"}) {
    std::string r(44, ' ');
    r[0] = static_cast<char>(std::strlen(n));
    r.replace(1, std::strlen(n), n);
    head += r;
  }
  b.dir.write("vorlane.usr", head);
  fs::resize_file(b.dir / "vorlane.usr", size);
  // Ten times real speed: the fatal path's 15-second pause takes 1.5.
  auto p = b.start("2026-12-22 10:00:03", false, [](Options& o) { o.faketime += " x10"; });
  ASSERT_TRUE(p->wait_caller("Press (Enter) to continue:"));
  p->send("\r");
  ASSERT_TRUE(p->wait_caller("Fatal Error!  Returning to system..."));
  ASSERT_TRUE(p->wait_exit(30));
  EXPECT_EQ(p->exit_code(), 99);
  EXPECT_NE(b.bbs->caller_log().find("vorlane.usr is too large (4294967472 bytes)"),
            std::string::npos)
      << b.bbs->caller_log();
  EXPECT_EQ(fs::file_size(b.dir / "vorlane.usr"), size);
  std::ifstream in(b.dir / "vorlane.usr", std::ios::binary);
  std::string got(head.size(), '\0');
  in.read(got.data(), static_cast<std::streamsize>(got.size()));
  EXPECT_EQ(got, head);
}

// Ctrl-K answers the game's waiting questions at once, whichever driver
// reads the line (I and H: the interrupt driver).
TEST_F(GameVisit, CtrlKAnswersTheTitlePauseAndTheHelpQuestionAtOnceInEveryPortMode) {
  for (const char* mode : {"I", "H", "B", "P"}) {
    SCOPED_TRACE(std::string("port mode ") + mode);
    Board b;
    b.setup.game_cfg[0] = mode;
    auto p = b.start("2026-12-22 10:00:03");
    ASSERT_TRUE(p->wait_caller("Press (Enter) to continue:"));
    p->settle(200);
    p->send("\x0b");
    ASSERT_TRUE(p->wait_caller("Do you need help?  (y/N)", 5.0)) << "the title pause still waits";
    p->settle(200);
    p->send("\x0b");
    ASSERT_TRUE(p->wait_caller("Enter the number to Strike out", 5.0))
        << "the help question still waits";
  }
}

// --- the caller's character set ---------------------------------------------

// A whole screen: every cell's glyph and colours.
struct Snapshot {
  std::vector<std::string> glyphs;
  std::vector<int> colours;
  std::string dump;
};

Snapshot snapshot(const Process& p) {
  auto lock = p.lock();
  const Screen& s = p.caller_screen();
  Snapshot shot;
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c) {
      Cell cell = s.cell(c, r);
      shot.glyphs.push_back(cell.glyph);
      shot.colours.push_back(cell.pc_fg() * 16 + cell.pc_bg());
    }
  shot.dump = s.dump();
  return shot;
}

::testing::AssertionResult same_screen(const Snapshot& want, const Snapshot& got) {
  for (std::size_t i = 0; i < want.glyphs.size(); ++i)
    if (want.glyphs[i] != got.glyphs[i] || want.colours[i] != got.colours[i])
      return ::testing::AssertionFailure()
             << "col " << i % 80 + 1 << " row " << i / 80 + 1 << " differs\n"
             << want.dump << got.dump;
  return ::testing::AssertionSuccess();
}

struct Screens {
  Snapshot title, board;
};

// The title and the first board of a visit at a fixed second (same dice),
// then a quit; `tweak` picks the caller's terminal and the setting.
void visit_screens(Screens& out, const std::function<void(Options&)>& tweak,
                   std::string* debug = nullptr) {
  Board b;
  b.dir.write("DEBUG.OUT", "");
  auto p = b.start("2026-12-22 10:00:25", true, [&](Options& o) {
    o.env["TAVDEBUG"] = "ON";
    tweak(o);
  });
  ASSERT_TRUE(p->wait_caller("Version 2.3"));
  ASSERT_TRUE(p->wait_caller("Press (Enter) to continue:"));
  p->settle(200);
  out.title = snapshot(*p);
  p->send("\r");
  ASSERT_TRUE(p->wait_caller("Do you need help?  (y/N)"));
  p->send("\r");
  ASSERT_TRUE(p->wait_caller("Enter the number to Strike out, [R]edisplay screen or [Q]uit"));
  p->settle(200);
  out.board = snapshot(*p);
  p->send("Q\r");
  ASSERT_TRUE(results_then_exit(*p, "Wow!! You didn't win any games"));
  EXPECT_EQ(p->exit_code(), 0);
  if (debug) *debug = b.dir.read("DEBUG.OUT");
}

class CharsetVisit : public GameVisit {
 protected:
  static const Screens& reference() {
    static Screens ref;
    static bool made = false;
    if (!made) {
      made = true;
      visit_screens(ref, [](Options&) {});
    }
    return ref;
  }
};

TEST_F(CharsetVisit, Utf8CallerSeesWhatACp437CallerSees) {
  const Screens& ref = reference();
  Screens got;
  visit_screens(got, [](Options& o) {
    o.caller_utf8 = true;
    o.env["TAV_CHARSET"] = "utf8";
  });
  EXPECT_TRUE(same_screen(ref.title, got.title));
  EXPECT_TRUE(same_screen(ref.board, got.board));
  EXPECT_EQ(got.board.glyphs[0 * 80 + 2], "\u2554");  // the frame's corner, as a sanity check
}

struct AutoCase {
  const char* name;
  bool utf8_terminal, silent;
  const char* found;
  const char* ttype = nullptr;  // a telnet caller that tells this terminal type
};
// Shown as its name in the test's listing, not as its bytes.
void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

class CharsetAutoVisit : public CharsetVisit, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(CharsetAutoVisit, FindsTheTerminalsSetBeforeTheTitle) {
  const AutoCase& c = GetParam();
  const Screens& ref = reference();
  Screens got;
  std::string debug;
  visit_screens(
      got,
      [&](Options& o) {
        o.caller_utf8 = c.utf8_terminal;
        o.caller_silent = c.silent;
        o.env["TAV_CHARSET"] = "auto";
        if (c.ttype) {
          o.caller = Caller::telnet;
          o.telnet_ttype = c.ttype;
          o.telnet_cols = 80;
          o.telnet_rows = 25;
        }
      },
      &debug);
  EXPECT_TRUE(same_screen(ref.title, got.title));
  EXPECT_TRUE(same_screen(ref.board, got.board));
  EXPECT_NE(debug.find(c.found), std::string::npos) << debug;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CharsetAutoVisit,
    ::testing::Values(
        AutoCase{"utf8", true, false, "Caller's character set: UTF-8 (probe moved one column)"},
        AutoCase{"cp437", false, false, "Caller's character set: CP437 (probe moved two columns)"},
        AutoCase{"silent", false, true,
                 "Caller's character set: CP437 (no answer to the position probe)"},
        AutoCase{"telnet_xterm", true, false,
                 "Caller's character set: UTF-8 (probe moved one column), terminal XTERM-256COLOR, "
                 "window 80x25",
                 "xterm-256color"},
        AutoCase{"telnet_syncterm", false, false,
                 "Caller's character set: CP437 (terminal type), terminal SYNCTERM, window 80x25",
                 "syncterm"}),
    [](const auto& info) { return std::string(info.param.name); });

// A telnet caller whose window is too small is told once, before the title.
TEST_F(GameVisit, SmallWindowIsToldOnceBeforeTheTitle) {
  Board b;
  // The door's clock slowed down: the pause for the notice is real time.
  auto p = b.start("2026-12-22 10:00:25", true, [](Options& o) {
    o.caller = Caller::telnet;
    o.caller_utf8 = true;
    o.telnet_cols = 64;
    o.telnet_rows = 20;
    o.env["TAV_CHARSET"] = "utf8";
  });
  ASSERT_TRUE(p->wait_caller("Your window is 64x20; this door's screens need 80x24."));
  ASSERT_TRUE(p->wait_caller("Version 2.3"));
  std::string text = p->caller_text();
  std::size_t notice = text.find("Your window is");
  EXPECT_LT(notice, text.find("\x1b[2J"));
  EXPECT_EQ(text.find("Your window is", notice + 1), std::string::npos);
}

TEST_F(GameVisit, WindowOfEightyByTwentyFourIsNotRemarkedOn) {
  Board b;
  auto p = b.start("2026-12-22 10:00:25", false, [](Options& o) {
    o.caller = Caller::telnet;
    o.telnet_cols = 80;
    o.telnet_rows = 24;
    o.env["TAV_CHARSET"] = "cp437";
  });
  ASSERT_TRUE(p->wait_caller("Press (Enter) to continue:"));
  EXPECT_EQ(p->caller_text().find("Your window"), std::string::npos);
  // The size was asked for: a set charset still asks for the window.
  bool asked = false;
  for (const std::string& c : p->telnet_commands()) asked |= c == "\xFF\xFD\x1F";
  EXPECT_TRUE(asked);
  p->close_caller();
  ASSERT_TRUE(p->wait_exit());
}

// Noise from a UTF-8 caller: 10,000 random byte strings, every byte value,
// each read by the door before the next is sent. The door reads or refuses
// them all and never crashes or hangs: each visit ends the ordinary way, when
// the noise happens to answer the game's questions or when the caller goes
// (a visit the noise ends is followed by another until all are sent).
TEST_F(GameVisit, RandomBytesFromAUtf8CallerNeitherCrashNorHang) {
  std::mt19937 rng(1313);
  int sent = 0;
  for (int visit = 0; visit < 200 && sent < 10000; ++visit) {
    SCOPED_TRACE("visit " + std::to_string(visit) + " after " + std::to_string(sent) + " strings");
    Board b;
    auto p = b.start("2026-12-22 10:00:25", false, [](Options& o) {
      o.caller_utf8 = true;
      o.env["TAV_CHARSET"] = "utf8";
    });
    ASSERT_TRUE(p->wait_caller("Press (Enter) to continue:"));
    while (sent < 10000 && !p->exited()) {
      std::string s(1 + rng() % 16, '\0');
      for (char& c : s) c = static_cast<char>(rng() % 256);
      p->send(s);
      ++sent;
      ASSERT_TRUE(p->wait_caller_read()) << "the door stopped reading";
    }
    p->close_caller();
    ASSERT_TRUE(p->wait_exit(30));
    EXPECT_EQ(p->term_signal(), 0);
    EXPECT_EQ(p->exit_code(), 0);
    EXPECT_FALSE(b.dir.exists("$door.err"));
  }
  EXPECT_GE(sent, 10000);
}

}  // namespace
