// Whole visits started from the drop files of today's boards, made here by
// hand from the formats: the caller on an inherited socket or a stdio pty,
// the statistics and bulletins after, nothing handed back to the board.
#include "e2e_util.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

using namespace e2e;

namespace {

namespace fs = std::filesystem;

// Puts the line end after each entry, the last one included. An empty entry still makes a blank
// line, which matters because the drop files and the settings file are read by line position.
std::string crlf(const std::vector<std::string>& v, const std::string& end = "\r\n") {
  std::string s;
  for (const auto& l : v) s += l + end;
  return s;
}

// The eleven lines of a DOOR32.SYS in their fixed order. In these tests type 0 is a local visit, 1
// a serial line and 2 telnet; the handle is the number of the descriptor the door inherits. With
// an empty alias the player goes by the real name.
std::string door32(const std::string& type, const std::string& handle, const std::string& real,
                   const std::string& alias, const std::string& minutes = "60",
                   const std::string& node = "1") {
  return crlf({type, handle, "38400", "Test BBS 1.0", "5", real, alias, "20", minutes, "1", node});
}

std::vector<std::string> door_sys_lines() {
  // clang-format off
  return {"COM1:", "38400", "8", "2", "38400", "Y", "N", "Y", "Y", "Mary Smith", "Lakeside, USA",
          "555-1234", "555-9876", "HIDDENPW", "50", "17", "12/20/2026", "2700", "45", "GR", "23", "N",
          "1", "1", "01/01/99", "12", "Z", "4", "9", "0", "9999", "01/01/80", "/bbs/", "/bbs/gen/",
          "Sam Sysop", "Maz", "", "Y", "N", "Y", "7", "0", "12/20/26", "10:15", "09:00", "9999", "0",
          "200", "300", "", "3", "11"};
  // clang-format on
}

struct Player {
  std::string name;
  int played = 0, won = 0;
};

// Cuts the statistics file into records of 44 bytes: a length byte, 24 bytes of name, then the
// games played at offset 25 and the games won at 29, each 4 bytes in the machine's own order. A
// rest shorter than 44 bytes is left out. Record 0 is no caller's: after one player's first visit
// there are two records and the player is in recs[1].
std::vector<Player> players(const std::string& usr) {
  std::vector<Player> out;
  for (size_t at = 0; at + 44 <= usr.size(); at += 44) {
    Player p;
    // The cast keeps a length byte above 127 from turning negative, and the limit of 24 keeps the
    // name from running into the counters.
    p.name.assign(usr.data() + at + 1, std::min<int>(static_cast<unsigned char>(usr[at]), 24));
    std::int32_t v;
    // Offset 25 is not aligned for a 4-byte integer, so the bytes are copied out and not read
    // through a cast pointer.
    std::memcpy(&v, usr.data() + at + 25, 4);
    p.played = v;
    std::memcpy(&v, usr.data() + at + 29, 4);
    p.won = v;
    out.push_back(p);
  }
  return out;
}

// The door's directory, shared by every node: display files and settings.
struct DoorDir {
  TempDir d;
  DoorDir() {
    for (const char* f : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp"})
      d.write(f, read_file(source_dir() + "/sample/door/" + f));
    // Lines are told apart by position: the second is the board's name, shown in the goodbye, and
    // the seventh the bulletin. Its name is relative, so it lands in the door's working directory,
    // with the coloured copy beside it as "bltg".
    d.write("vorlane.cfg", crlf({"B", "TEST BBS", "", "", "", "1", "blt", "3"}));
  }
  // A node's directory holding one drop file.
  std::string node(const std::string& name, const std::string& file, const std::string& bytes) {
    std::string dir = d / name;
    // An existing directory is no error here, so a test can call node() again with the same names
    // and simply replace the drop file.
    fs::create_directories(dir);
    write_file(dir + "/" + file, bytes);
    return dir;
  }
  Options options(const std::string& system_dir, Caller caller,
                  const std::string& when = "2026-12-22 10:00:03") {
    Options o;
    o.args = {"vorlane.cfg", system_dir};
    o.cwd = d.path();
    o.caller = caller;
    o.set_com1 = false;
    // The door's clock starts at the given moment and runs at a ten-thousandth of real speed: ten
    // real seconds move it by one millisecond. That keeps the dice, which follow the clock, the
    // same from run to run. A test that needs a timeout to pass has to replace or clear this
    // setting.
    o.faketime = "@" + when + " x0.0001";
    return o;
  }
};

::testing::AssertionResult through_title_and_help(Process& p) {
  // A failed wait is handed back at once, so the test's ASSERT_TRUE reports the prompt that did
  // not come. Enter alone at (y/N) means no help, and on success the door is waiting for the first
  // move.
  if (auto r = p.wait_caller("Press (Enter) to continue:"); !r) return r;
  p.send("\r");
  if (auto r = p.wait_caller("Do you need help?  (y/N)"); !r) return r;
  p.send("\r");
  return p.wait_caller("Enter the number to Strike out, [R]edisplay screen or [Q]uit");
}

::testing::AssertionResult results_then_exit(Process& p, const std::string& result) {
  // Covers the end of a visit from the result text to the exit. After success the process is gone,
  // so its exit code and the files it wrote can be checked without further waiting.
  if (auto r = p.wait_caller(result); !r) return r;
  if (auto r = p.wait_caller("Press (Enter) to continue:"); !r) return r;
  p.send("\r");
  if (auto r = p.wait_caller("Returning you back to  TEST BBS"); !r) return r;
  return p.wait_exit();
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// must be the test itself. It expands to more than one statement, so it needs a line of its own in
// the test body.
#define NEED_DOOR()        \
  E2E_NEED(door_binary()); \
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed"

// Nothing but the drop file is in the node's directory afterwards, unchanged.
void expect_node_untouched(const std::string& dir, const std::string& file,
                           const std::string& bytes) {
  // The whole list of names is compared, so one extra file left by the door, whatever it is
  // called, fails the check.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{file});
  EXPECT_EQ(read_file(dir + "/" + file), bytes);
}

}  // namespace

TEST(DropFile, Door32TelnetSocketPlaysAWinUnderTheHandle) {
  NEED_DOOR();
  DoorDir door;
  const std::string bytes = door32("2", "3", "John Smith", "DarkStar");
  std::string node = door.node("node1", "door32.sys", bytes);
  // From 10:00:25 every roll is 5 and 4.
  Process p(door.options(node, Caller::telnet, "2026-12-22 10:00:25"));
  ASSERT_TRUE(p.wait_caller("Good luck, DarkStar!"));
  ASSERT_TRUE(through_title_and_help(p));
  // Each roll adds up to 9, and the numbers struck for it do too: 9, then 1 and 8, 2 and 7, 3 and
  // 6, 4 and 5. Five rolls take all nine numbers off the board, which wins.
  p.send("9\r1\r8\r2\r7\r3\r6\r4\r5\r");
  ASSERT_TRUE(p.wait_caller("Congratulation you have won!!!"));
  ASSERT_TRUE(p.wait_caller("Press any key to continue"));
  p.send("x");
  ASSERT_TRUE(results_then_exit(p, "Well at least you won 1"));
  EXPECT_EQ(p.exit_code(), 0);

  auto recs = players(door.d.read("vorlane.usr"));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].name, "DarkStar");
  EXPECT_EQ(recs[1].played, 1);
  EXPECT_EQ(recs[1].won, 1);
  // The 8 letters of the name and 28 blanks put the number of wins in column 37, counted from the
  // start of the name.
  EXPECT_NE(door.d.read("blt").find("DarkStar" + std::string(28, ' ') + "1"), std::string::npos);
  EXPECT_NE(door.d.read("bltg").find("\x1b[1;32mDarkStar"), std::string::npos);
  expect_node_untouched(node, "door32.sys", bytes);
  EXPECT_FALSE(door.d.exists("$door.err"));
}

TEST(DropFile, DoorSysOnAStdioPtyWithTheRealName) {
  NEED_DOOR();
  DoorDir door;
  const std::string bytes = crlf(door_sys_lines(), "\n");  // LF-only lines
  std::string node = door.node("node2", "DOOR.SYS", bytes);
  Options o = door.options(node, Caller::pty_stdio);
  o.env["TAV_NAME"] = "real";
  Process p(o);
  ASSERT_TRUE(through_title_and_help(p));
  // Quitting at the first prompt still counts as a game played, though not as one won.
  p.send("Q\r");
  ASSERT_TRUE(results_then_exit(p, "Wow!! You didn't win any games"));
  EXPECT_EQ(p.exit_code(), 0);
  auto recs = players(door.d.read("vorlane.usr"));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].name, "Mary Smith");
  EXPECT_EQ(recs[1].played, 1);
  expect_node_untouched(node, "DOOR.SYS", bytes);
  // The password of line 14 never shows.
  EXPECT_EQ(p.caller_raw().find("HIDDENPW"), std::string::npos);
}

TEST(DropFile, DorinfoCarrierLossWritesTheCallerLogNamedInTheSetting) {
  NEED_DOOR();
  DoorDir door;
  const std::string bytes = crlf({"Test BBS", "Sam", "Sysop", "COM1", "38400 BAUD,N,8,1", "0",
                                  "JOHN", "DOE", "Anytown", "1", "20", "30", "-1"});
  std::string node = door.node("n3", "DORINFO3.DEF", bytes);
  Options o = door.options(node, Caller::socket);
  // This format names a COM port but no descriptor, so the inherited socket has to be given in the
  // setting.
  o.env["TAV_COM1"] = "fd:3";
  o.env["TAV_CALLER_LOG"] = door.d / "callers.log";
  // The carrier's loss is noticed after a grace period, and on the slowed clock a single second
  // would last almost three hours. This visit therefore runs on real time.
  o.faketime.clear();
  Process p(o);
  ASSERT_TRUE(through_title_and_help(p));
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  auto lines = log_lines(door.d.read("callers.log"));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(trim(lines[0]), "      Carrier Lost ...");
  // The sign-off is expected in the last line but one. The size check above keeps this index
  // inside the list.
  EXPECT_NE(lines[lines.size() - 2].find("(3) JOHN DOE Off Abnormally"), std::string::npos);
  expect_node_untouched(node, "DORINFO3.DEF", bytes);
  // The player's record is kept even though the visit was broken off.
  EXPECT_EQ(players(door.d.read("vorlane.usr")).size(), 2u);
}

TEST(DropFile, TwoNodesAtOnceKeepBothRecords) {
  NEED_DOOR();
  DoorDir door;
  std::string n1 = door.node("node1", "DOOR32.SYS", door32("2", "3", "Ann One", "", "60", "1"));
  std::string n2 =
      door.node("node2", "DOOR32.SYS", door32("2", "3", "Bob Two", "Bobby", "60", "2"));
  Process a(door.options(n1, Caller::telnet));
  Process b(door.options(n2, Caller::socket));
  // Both visits reach the game before either one quits, so the two doors have the shared
  // statistics file in use over the same stretch of time.
  ASSERT_TRUE(through_title_and_help(a));
  ASSERT_TRUE(through_title_and_help(b));
  a.send("Q\r");
  b.send("Q\r");
  ASSERT_TRUE(a.wait_caller("Try your luck again later."));
  ASSERT_TRUE(b.wait_caller("Try your luck again later."));
  a.send("\r");
  b.send("\r");
  ASSERT_TRUE(a.wait_exit());
  ASSERT_TRUE(b.wait_exit());
  auto recs = players(door.d.read("vorlane.usr"));
  ASSERT_EQ(recs.size(), 3u);
  // Which door saves first is not fixed, so the names are compared as a set. Ann One left the
  // alias empty and appears under her real name.
  std::set<std::string> names{recs[1].name, recs[2].name};
  EXPECT_EQ(names, (std::set<std::string>{"Ann One", "Bobby"}));
  EXPECT_EQ(recs[1].played + recs[2].played, 2);
}

TEST(DropFile, NoTimeLeftEndsTheVisitSoundly) {
  NEED_DOOR();
  DoorDir door;
  // The last argument is the minutes left. With 0 the door says goodbye before any title or game
  // and still ends with exit code 0.
  std::string node = door.node("node1", "DOOR32.SYS", door32("2", "3", "John Smith", "", "0"));
  Process p(door.options(node, Caller::telnet));
  ASSERT_TRUE(p.wait_caller("Thanks for calling, John!"));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  EXPECT_NE(p.caller_text().find("Time Limit Exceeded!"), std::string::npos);
  EXPECT_FALSE(fs::exists(node + "/PCBOARD.SYS"));
}

TEST(DropFile, AFileNamingNoCallerIsAClearFatalError) {
  E2E_NEED(door_binary());
  DoorDir door;
  // The file stops after seven lines, and the last two, real name and alias, are empty.
  std::string node = door.node("node1", "door32.sys", crlf({"2", "3", "0", "x", "1", "", ""}));
  Options o = door.options(node, Caller::telnet);
  o.faketime.clear();
  o.env["TAV_CALLER_LOG"] = door.d / "callers.log";
  Process p(o);
  // Headless: nobody could press Enter, so no pause holds the node.
  ASSERT_TRUE(p.wait_exit(10));
  // A fatal error ends with 99, apart from the 98 of a line that cannot be used. The same message
  // must reach three places: standard error, $door.err and the caller log. It spells the file name
  // in capitals although the file here is in small letters.
  EXPECT_EQ(p.exit_code(), 99);
  EXPECT_NE(p.stderr_text().find("DOOR32.SYS names no caller"), std::string::npos);
  EXPECT_EQ(p.stderr_text().find("(15 second delay)"), std::string::npos);
  EXPECT_NE(door.d.read("$door.err").find("DOOR32.SYS names no caller"), std::string::npos);
  EXPECT_NE(door.d.read("callers.log").find("      Error: DOOR32.SYS names no caller"),
            std::string::npos);
}

// A board of today: with no setting the caller's terminal is found out, and
// a UTF-8 one sees the PC's frame and blocks.
TEST(DropFile, Utf8TerminalIsFoundOutWithoutASetting) {
  NEED_DOOR();
  DoorDir door;
  std::string node = door.node("node1", "door32.sys", door32("2", "3", "John Smith", "DarkStar"));
  Options o = door.options(node, Caller::telnet);
  o.faketime = "@2026-12-22 10:00:03";  // at speed: the carrier's grace must run out
  o.caller_utf8 = true;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  {
    auto lock = p.lock();
    const Screen& s = p.caller_screen();
    // Column 2 of row 1 holds the corner of the double frame and column 3 its edge, the characters
    // that are the bytes C9 and CD in code page 437.
    EXPECT_EQ(s.cell(2, 1).glyph, "\u2554") << s.dump();
    EXPECT_EQ(s.cell(3, 1).glyph, "\u2550");
    EXPECT_TRUE(s.contains("\u2588")) << s.dump();  // the title's big letters
  }
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
}

// The sample door directory, copied as shipped and started from a board's
// DOOR32.SYS with no drive letters set: both bulletins land beside it, and
// the start-up has nothing to say about screens or bulletins.
TEST(DropFile, SampleDoorDirectoryAsShippedWritesBothBulletins) {
  NEED_DOOR();
  // A bare directory is used because DoorDir would put its own settings file in place of the
  // sample's.
  TempDir door;
  for (const auto& e : fs::directory_iterator(source_dir() + "/sample/door"))
    fs::copy_file(e.path(), door / e.path().filename().string());
  const std::string node = door / "node1";
  fs::create_directories(node);
  write_file(node + "/DOOR32.SYS", door32("2", "3", "John Smith", "DarkStar"));
  Options o;
  // Here the argument is the drop file itself; most other tests give the directory it lies in, and
  // the door takes both.
  o.args = {"vorlane.cfg", node + "/DOOR32.SYS"};
  o.cwd = door.path();
  o.caller = Caller::telnet;
  o.set_com1 = false;
  o.faketime = "@2026-12-22 10:00:03 x0.0001";
  Process p(o);
  ASSERT_TRUE(through_title_and_help(p));
  p.send("Q\r");
  // The sample's settings let the caller play again, so one more question comes between quitting
  // and the results than with the settings DoorDir writes.
  ASSERT_TRUE(p.wait_caller("Do you want to play again?"));
  p.send("n\r");
  ASSERT_TRUE(p.wait_caller("Wow!! You didn't win any games"));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Returning you back to  The Tavrin Sample BBS"));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  EXPECT_NE(door.read("VORBLT").find("Vorlane Statistics"), std::string::npos);
  EXPECT_NE(door.read("VORBLTg").find("\x1b[1;31m"), std::string::npos);
  EXPECT_EQ(p.stderr_text().find("not written"), std::string::npos) << p.stderr_text();
  EXPECT_EQ(p.stderr_text().find("not found"), std::string::npos) << p.stderr_text();
}

// Before the visit the sysop hears of each screen missing from the door's
// directory and of a bulletin place that takes no file; the caller sees
// nothing of it.
TEST(DropFile, StartUpNamesMissingScreensAndABulletinPlaceThatTakesNoFile) {
  NEED_DOOR();
  struct Case {
    const char* bulletin;
    const char* why;
  };
  // Two ways for a bulletin to have no place: a relative path through a directory that was not
  // made, and a DOS path whose drive letter has no directory set for it.
  for (const Case& c : {Case{"gone/blt", "a directory on its path does not exist"},
                        Case{"C:\\PCB\\GEN\\VORBLT", "drive C: is not configured (set TAV_DRIVE_C)"}}) {
    SCOPED_TRACE(c.bulletin);
    TempDir d;
    // One of the three display files is put in place, so the other two must be reported and this
    // one must not.
    d.write("vorlane1.scr", read_file(source_dir() + "/sample/door/vorlane1.scr"));
    d.write("vorlane.cfg", crlf({"B", "TEST BBS", "", "", "", "1", c.bulletin, "3"}));
    fs::create_directories(d / "node1");
    write_file(d / "node1/door32.sys", door32("2", "3", "John Smith", ""));
    Options o;
    o.args = {"vorlane.cfg", d / "node1"};
    o.cwd = d.path();
    o.caller = Caller::telnet;
    o.set_com1 = false;
    o.faketime = "@2026-12-22 10:00:03";  // at speed: the carrier's grace must run out
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
    // Standard error and the caller's line are separate streams, so the title on the caller's
    // screen does not prove that the warning has arrived. The text is copied after this wait and
    // then checked as a whole.
    ASSERT_TRUE(p.wait_stderr("will not be written"));
    const std::string err = p.stderr_text();
    // The message shows the directory with its links resolved, so the expected path is resolved in
    // the same way.
    const std::string in = " in " + fs::canonical(d.path()).string();
    EXPECT_NE(err.find("Display file not found: vorlane2.scr" + in), std::string::npos) << err;
    EXPECT_NE(err.find("Display file not found: vorlane.hlp" + in), std::string::npos) << err;
    EXPECT_EQ(err.find("vorlane1.scr"), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("Bulletins ") + c.bulletin + " and " + c.bulletin + "g will not be written: " +
                       c.why),
              std::string::npos)
        << err;
    EXPECT_EQ(p.caller_text().find("not found"), std::string::npos);
    EXPECT_EQ(p.caller_text().find("will not be written"), std::string::npos);
    p.close_caller();
    ASSERT_TRUE(p.wait_exit());
  }
}

// A caller the drop file says has no ANSI is not asked for its cursor
// position (its terminal would show the question), and gets CP437.
TEST(DropFile, CallerWithoutAnsiGetsCp437WithoutAPositionProbe) {
  NEED_DOOR();
  DoorDir door;
  // Line 10, the emulation: 0 is plain ASCII.
  std::string node = door.node("node1", "door32.sys",
                               crlf({"2", "3", "38400", "Test BBS 1.0", "5", "John Smith", "DarkStar",
                                     "20", "60", "0", "1"}));
  Options o = door.options(node, Caller::telnet);
  o.faketime = "@2026-12-22 10:00:03";  // at speed: the carrier's grace must run out
  o.env["TAV_CHARSET"] = "auto";
  o.caller_utf8 = true;
  Process p(o);
  // Since the file denies ANSI, the door asks the caller. Enter alone takes the capital Y, so the
  // title still comes with its frame.
  ASSERT_TRUE(p.wait_caller("Do you want ANSI Graphics ? (Y/n)"));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  std::string raw = p.caller_raw();
  // ESC [6n is the request for the cursor position. The raw stream is searched because the request
  // would leave no text on a screen that understands it.
  EXPECT_EQ(raw.find("\x1b[6n"), std::string::npos) << "probed";
  // The caller's terminal is a UTF-8 one here, yet the frame must arrive as the single bytes C9
  // and CD, since without the question nothing tells the door otherwise.
  EXPECT_NE(raw.find("\xC9\xCD"), std::string::npos) << "the title's frame is not CP437";
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
}

// Each of the three files, made by hand, with the caller on an inherited
// socket and on a stdio pty: a whole visit, the player kept, nothing written
// into the node's directory.
TEST(DropFile, EveryFormatOnASocketAndOnAPty) {
  NEED_DOOR();
  struct Row {
    const char* name;
    const char* file;
    std::string bytes;
    Caller caller;
    const char* tav_com1;  // what the board sets, if anything
    const char* player;
  };
  auto doorsys = door_sys_lines();
  doorsys.resize(31);  // an older board's file
  const std::string dorinfo = crlf({"Test BBS", "Sam", "Sysop", "COM1", "115200 BAUD,N,8,1", "0",
                                    "JOHN", "DOE", "Anytown", "2", "20", "30"});
  // DOOR32.SYS carries the descriptor itself: 3 for the inherited socket, 0 for the terminal on
  // standard input. The other two formats do not, so their socket rows set TAV_COM1. The second
  // row also shows that blanks around an alias are taken off.
  const Row rows[] = {
      {"door32 socket", "door32.sys", door32("2", "3", "John Smith", "DarkStar"), Caller::telnet,
       nullptr, "DarkStar"},
      {"door32 pty, type 2", "DOOR32.SYS", door32("2", "0", "John Smith", "  DarkStar  "),
       Caller::pty_stdio, nullptr, "DarkStar"},
      {"door32 pty, type 1", "DOOR32.SYS", door32("1", "0", "John Smith", ""), Caller::pty_stdio,
       nullptr, "John Smith"},
      {"door.sys socket", "DOOR.SYS", crlf(door_sys_lines()), Caller::socket, "fd:3", "Maz"},
      {"door.sys 31 lines pty", "door.sys", crlf(doorsys), Caller::pty_stdio, nullptr,
       "Mary Smith"},
      {"dorinfo socket", "DORINFO1.DEF", dorinfo, Caller::telnet, "telnet:fd:3", "JOHN DOE"},
      {"dorinfo pty", "dorinfo1.def", dorinfo, Caller::pty_stdio, nullptr, "JOHN DOE"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new door directory for each row starts with no statistics, so two records and one game
    // played must come from this visit alone.
    DoorDir door;
    std::string node = door.node("node", r.file, r.bytes);
    Options o = door.options(node, r.caller);
    if (r.tav_com1) o.env["TAV_COM1"] = r.tav_com1;
    Process p(o);
    ASSERT_TRUE(through_title_and_help(p));
    p.send("Q\r");
    ASSERT_TRUE(results_then_exit(p, "Wow!! You didn't win any games"));
    EXPECT_EQ(p.exit_code(), 0);
    auto recs = players(door.d.read("vorlane.usr"));
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].name, r.player);
    EXPECT_EQ(recs[1].played, 1);
    // The one player has no win, so the bulletin has to end with this line.
    EXPECT_TRUE(door.d.read("blt").ends_with("No Winners yet!!!!"));
    expect_node_untouched(node, r.file, r.bytes);
    if (r.caller == Caller::pty_stdio) {
      // The terminal is left as the board made it: echo and line editing on.
      termios t{};
      ASSERT_EQ(tcgetattr(p.caller_pty_slave(), &t), 0);
      EXPECT_TRUE(t.c_lflag & ECHO);
      EXPECT_TRUE(t.c_lflag & ICANON);
    }
  }
}

// Names are cut where every name is cut: two handles that differ only past
// the 24th character are one player.
TEST(DropFile, LongHandlesAreCutAsEveryNameIs) {
  NEED_DOOR();
  DoorDir door;
  for (const char* alias : {"The Quite Long Handle Of Mine A", "The Quite Long Handle Of Mine B"}) {
    SCOPED_TRACE(alias);
    // The door directory stays the same for both handles and the second drop file replaces the
    // first, so the second visit meets the statistics of the first.
    std::string node = door.node("node1", "DOOR32.SYS", door32("2", "3", "Real Name", alias));
    Process p(door.options(node, Caller::telnet));
    ASSERT_TRUE(through_title_and_help(p));
    p.send("Q\r");
    ASSERT_TRUE(results_then_exit(p, "Wow!! You didn't win any games"));
  }
  auto recs = players(door.d.read("vorlane.usr"));
  ASSERT_EQ(recs.size(), 2u);
  // "The Quite Long Handle Of" is exactly 24 characters. The handles differ in their 31st, so both
  // visits count on the same record.
  EXPECT_EQ(recs[1].name, "The Quite Long Handle Of");
  EXPECT_EQ(recs[1].played, 2);
}

// The sysop's status rows show what the drop file said.
TEST(DropFile, StatusRowsShowTheDropFilesCaller) {
  NEED_DOOR();
  DoorDir door;
  std::string node = door.node("node2", "DOOR.SYS", crlf(door_sys_lines()));
  Options o = door.options(node, Caller::socket);
  o.env["TAV_COM1"] = "fd:3";
  o.console = Console::pty;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  // The status rows are drawn on the sysop's terminal, apart from the caller's line, so the title
  // reaching the caller does not mean they are there yet; hence the repeated look.
  EXPECT_TRUE(p.wait_until(
      [&] {
        const Screen& s = p.sysop_screen();
        return s.row_text(24).find(" (38400G) Maz - Lakeside, USA") != std::string::npos &&
               s.row_text(25).find("Sec1=50") != std::string::npos;
      },
      "the status rows of the DOOR.SYS caller"));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Do you need help?  (y/N)"));
  // SIGTERM in the middle of a visit ends it in an orderly way, with exit code 0.
  p.signal(SIGTERM);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
}

TEST(DropFile, ALocalVisitAtATerminalHasTheSysopsConsoleThere) {
  NEED_DOOR();
  // No caller line: the terminal on standard input is the sysop's, with
  // TAV_CONSOLE left unset as a board's console run leaves it.
  std::vector<std::string> dsys = door_sys_lines();
  // Each format has its own way to say that nobody is on a line: type 0 in DOOR32.SYS, COM0: on
  // the first line of DOOR.SYS and COM0 on the fourth of DORINFO1.DEF.
  dsys[0] = "COM0:";
  const struct {
    const char* file;
    std::string bytes;
    const char* name;
  } cases[] = {
      {"DOOR32.SYS", door32("0", "0", "Jane Roe", "Jay"), "Jay"},
      {"DOOR.SYS", crlf(dsys), "Maz"},
      {"DORINFO1.DEF",
       crlf({"QA BBS", "Sam", "Sysop", "COM0", "0 BAUD,N,8,1", "0", "BOB", "BUILDER", "YARD", "1",
             "30", "45"}),
       "BOB BUILDER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DoorDir door;
    Options o = door.options(door.node("node1", c.file, c.bytes), Caller::none);
    o.console = Console::pty;
    o.env["TAV_CONSOLE"] = "";
    Process p(o);
    // The sysop plays this visit, so prompts are awaited and keys sent on the console and not on a
    // caller's line.
    ASSERT_TRUE(p.wait_sysop("Press (Enter) to continue:")) << p.stderr_text();
    p.sysop_send("\r");
    ASSERT_TRUE(p.wait_sysop("Do you need help?  (y/N)"));
    p.sysop_send("\r");
    ASSERT_TRUE(p.wait_sysop("[Q]uit"));
    p.sysop_send("Q\r");
    ASSERT_TRUE(p.wait_sysop("Press (Enter) to continue:"));
    p.sysop_send("\r");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0);
    auto recs = players(door.d.read("vorlane.usr"));
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[1].name, c.name);
    EXPECT_EQ(recs[1].played, 1);
  }
}

namespace {

// Nothing waits on the descriptor: a read end that is empty and stays so.
bool nothing_to_read(int fd) {
  pollfd p{fd, POLLIN, 0};
  // With a timeout of 0 poll answers at once, and 0 means no event at all. A hang-up would count
  // as one, so the pipe's write end has to stay open until this check is done.
  return poll(&p, 1, 0) == 0;
}

int loopback_socket(int type, sockaddr_in& a) {
  int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  return s;
}

}  // namespace

// A handle in DOOR32.SYS that is not a caller's line ends the door before the
// visit, and nothing is sent on it: not a greeting, not a telnet option.
TEST(DropFile, AHandleThatIsNoCallersLineEndsWith98AndGetsNoByte) {
  E2E_NEED(door_binary());
  DoorDir door;
  const std::string kept = "the board's own file\n";
  door.d.write("handed.txt", kept);

  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  sockaddr_in a{};
  int listening = loopback_socket(SOCK_STREAM, a);
  ASSERT_GE(listening, 0);
  ASSERT_EQ(listen(listening, 4), 0);
  sockaddr_in r{};
  int udp_peer = loopback_socket(SOCK_DGRAM, r);
  ASSERT_GE(udp_peer, 0);
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Connecting the UDP socket gives it a fixed target: a byte the door wrote to it would arrive at
  // udp_peer, where it can be seen.
  ASSERT_EQ(connect(udp, reinterpret_cast<sockaddr*>(&r), sizeof r), 0);
  int file = open((door.d / "handed.txt").c_str(), O_RDWR | O_CLOEXEC);
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);

  struct Row {
    const char* name;
    std::string type, handle;
    // The key is the descriptor number in the door, the value the test's own descriptor to put
    // there. The -1 in the first row stands for none, so 3 is closed in the door.
    std::map<int, int> handed;
    std::string says;
  };
  const Row rows[] = {
      {"3 not passed", "2", "3", {{3, -1}}, "descriptor 3 is not open"},
      {"4 not passed", "2", "4", {}, "descriptor 4 is not open"},
      {"5 not passed", "2", "5", {}, "descriptor 5 is not open"},
      {"7 not passed", "2", "7", {}, "descriptor 7 is not open"},
      {"a pipe", "2", "3", {{3, pipe_fds[1]}}, "descriptor 3 is a pipe"},
      {"a listening socket", "2", "4", {{4, listening}}, "descriptor 4 is a listening socket"},
      {"a UDP socket", "2", "3", {{3, udp}}, "descriptor 3 is a datagram (UDP) socket"},
      {"a regular file", "2", "3", {{3, file}}, "descriptor 3 is a regular file"},
      {"/dev/null", "2", "3", {{3, null}}, "descriptor 3 is a character device that is no terminal"},
      {"serial: a pipe", "1", "3", {{3, pipe_fds[1]}}, "descriptor 3 is a pipe"},
      {"serial: a regular file", "1", "5", {{5, file}}, "descriptor 5 is a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The drop file is written anew for each row, with the row's type and handle in the same node
    // directory.
    std::string node = door.node("node1", "DOOR32.SYS", door32(row.type, row.handle, "Ann", "A"));
    Options o = door.options(node, Caller::none);
    o.faketime.clear();
    o.handed = row.handed;
    Process p(o);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 98);
    EXPECT_NE(p.stderr_text().find("): " + row.says), std::string::npos) << p.stderr_text();
    EXPECT_FALSE(door.d.exists("$door.err"));
  }
  // Looked at once after the last row: a byte sent on the pipe or the UDP socket in any of them
  // would still be waiting here. The regular file is compared with its first content instead.
  EXPECT_TRUE(nothing_to_read(pipe_fds[0]));
  EXPECT_TRUE(nothing_to_read(udp_peer));
  EXPECT_EQ(door.d.read("handed.txt"), kept);
  for (int fd : {pipe_fds[0], pipe_fds[1], listening, udp_peer, udp, file, null}) close(fd);
}

// What stands where the drop file should be and is no file ends the door
// through the fatal path, at once when nobody sits at a console.
TEST(DropFile, NoPlainDropFileIsAFatalErrorThatHoldsNoHeadlessNode) {
  E2E_NEED(door_binary());
  struct Row {
    const char* name;
    // Sets up the bad case inside the given door directory and returns the argument the door is
    // started with.
    std::function<std::string(DoorDir&)> make;  // the SYSTEM_DIR argument
    std::string says;
  };
  const Row rows[] = {
      {"a FIFO named directly",
       [](DoorDir& d) {
         fs::create_directories(d.d / "n1");
         // Opening a FIFO to read normally blocks until somebody opens it to write, and nobody
         // does here. The door has to notice what it is first, or it would hang until the wait for
         // its exit runs out.
         mkfifo((d.d / "n1/DOOR32.SYS").c_str(), 0600);
         return d.d / "n1/DOOR32.SYS";
       },
       "/n1/DOOR32.SYS (a FIFO, not a file)"},
      {"a FIFO in the node directory",
       [](DoorDir& d) {
         fs::create_directories(d.d / "n1");
         mkfifo((d.d / "n1/door32.sys").c_str(), 0600);
         return d.d / "n1";
       },
       "/n1/door32.sys (a FIFO, not a file)"},
      {"a directory",
       [](DoorDir& d) {
         fs::create_directories(d.d / "n1/DOOR.SYS");
         return d.d / "n1/DOOR.SYS";
       },
       "/n1/DOOR.SYS (a directory, not a file)"},
      {"a dangling link",
       [](DoorDir& d) {
         fs::create_directories(d.d / "n1");
         // The link's target is not created, so the link exists and the file behind it does not.
         fs::create_symlink(d.d / "gone", d.d / "n1/door32.sys");
         return d.d / "n1/door32.sys";
       },
       "/n1/door32.sys (a link to nothing)"},
      {"a drop file that is not there",
       [](DoorDir& d) { return d.d / "n9/door32.sys"; },
       "Can't open: "},
      {"a node directory without one",
       [](DoorDir& d) {
         fs::create_directories(d.d / "n1");
         return d.d / "n1";
       },
       "No DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or PCBOARD.SYS in "},
      {"a misspelt settings file",
       [](DoorDir& d) {
         // The drop file is good in this row; the settings file is what the door cannot find.
         d.node("n1", "DOOR32.SYS", door32("2", "3", "Ann", "A"));
         fs::rename(d.d / "vorlane.cfg", d.d / "vorlane.cgf");
         return d.d / "n1";
       },
       "Can't open: vorlane.cfg"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The rows reuse the directory name n1 and one of them renames the settings file, so each
    // needs a door directory of its own.
    DoorDir door;
    Options o = door.options(r.make(door), Caller::socket);
    o.faketime.clear();
    Process p(o);
    ASSERT_TRUE(p.wait_exit(10));
    EXPECT_EQ(p.exit_code(), 99);
    // The temporary directory's path differs from run to run, so the expected texts begin at /n1/
    // or leave the path out.
    EXPECT_NE(door.d.read("$door.err").find(r.says), std::string::npos) << door.d.read("$door.err");
    EXPECT_EQ(p.stderr_text().find("(15 second delay)"), std::string::npos) << p.stderr_text();
  }
}

// At a console the sysop can read the error: the pause stays, and the board's
// SIGTERM ends it at once.
TEST(DropFile, AtAConsoleTheFatalPauseStaysAndEndsOnSigterm) {
  E2E_NEED(door_binary());
  DoorDir door;
  fs::create_directories(door.d / "n1");
  mkfifo((door.d / "n1/DOOR32.SYS").c_str(), 0600);
  Options o = door.options(door.d / "n1", Caller::socket);
  o.faketime.clear();
  o.console = Console::pty;
  Process p(o);
  ASSERT_TRUE(p.wait_sysop("(15 second delay) Press (Enter):"));
  p.signal(SIGTERM);
  // Three seconds is far below the 15 of the pause, so an exit in time must come from the signal.
  // The code stays 99, since the fatal error is still the reason for the end.
  ASSERT_TRUE(p.wait_exit(3));
  EXPECT_EQ(p.exit_code(), 99);
}

// A board of today keeps no node status file: Alt-M tells the sysop so, and
// the caller receives nothing for it.
TEST(DropFile, AltMSaysThereIsNoNodeListAndSendsTheCallerNothing) {
  NEED_DOOR();
  DoorDir door;
  std::string node = door.node("node1", "DOOR32.SYS", door32("2", "3", "Ann One", "Annie"));
  Options o = door.options(node, Caller::telnet);
  o.console = Console::pty;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  // The title must have gone out completely before the size is taken, or its last bytes would look
  // like something sent for Alt-M.
  p.settle();
  const size_t before = p.caller_raw().size();
  p.sysop_alt('m');
  ASSERT_TRUE(p.wait_sysop("Alt-M: the board keeps no node status file"));
  p.settle();
  // Raw bytes are counted and not screen text, so even a cursor movement or a colour change sent
  // to the caller would show.
  EXPECT_EQ(p.caller_raw().size(), before) << p.caller_raw().substr(before);
  EXPECT_EQ(p.stderr_text().find("DOS error"), std::string::npos) << p.stderr_text();
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Do you need help?  (y/N)"));
  p.signal(SIGTERM);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
}
