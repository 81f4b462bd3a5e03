// Whole visits of a door written in C against libtavrin.so.1: started from a
// DOOR32.SYS with the caller on a telnet socket, the caller's screen read through the
// terminal emulator, and what the door's calls returned read from its notes.
#include "harness/harness.h"

#include <unistd.h>

#include <map>
#include <sstream>

using namespace harness;

namespace {

std::string c_door() { return build_dir() + "/tests/api_c_door"; }

// Eleven CRLF lines whose meaning lies in their order: comm type first, real name and handle sixth
// and seventh, minutes ninth, node last. The tests look for DarkStar, 30 minutes and node 4 on the
// screen, so changing a value here changes what they must expect.
std::string door32(const std::string& comm, const std::string& minutes = "30")
{
  std::string s;
  for (const char* l : {comm.c_str(), "3", "38400", "Test BBS 1.0", "5", "John Smith", "DarkStar",
                        "20", minutes.c_str(), "1", "4"})
    s += std::string(l) + "\r\n";
  return s;
}

// A 9-line ANSI file with a SAUCE record and its comment block after the
// end-of-file mark.
std::string art_with_sauce()
{
  std::string s = "\x1b[1;33mART LINE\x1b[0m\r\n";
  s += '\x1a';
  // A SAUCE comment line is exactly 64 bytes. The text has 29 characters, so 35 spaces fill it up.
  s += "COMNT" + std::string("a comment that is never shown") + std::string(64 - 29, ' ');
  std::string sauce = "SAUCE00" + std::string("Title") + std::string(30, ' ');
  // The record is 128 bytes at the very end of the file, where readers look for it. The resize
  // pads what follows the title and makes index 104, the count of comment lines, valid to write.
  sauce.resize(128, ' ');
  sauce[104] = 1;  // one comment line
  return s + sauce;
}

// One visit's directory, holding the drop file, both art files and the notes. Declare it before
// the Process, so that the door is gone before the directory is.
struct Visit {
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // declaration.
  std::string notes_path = dir / "notes";
  Options options(const std::string& drop, const std::string& art = art_with_sauce())
  {
    dir.write("door32.sys", drop);
    dir.write("art.ans", art);
    dir.write("art.asc", "PLAIN ART\r\n");
    Options o;
    o.program = c_door();
    // These become argv[1], the start, and argv[2], the notes file. Tests that want another mode
    // of the door append to them, which makes argv[3] and on.
    o.args = {dir / "door32.sys", notes_path};
    o.cwd = dir.path();
    o.caller = Caller::telnet;  // DOOR32.SYS comm type 2
    o.set_com1 = false;
    return o;
  }
  // Reads the door's name=value lines. Lines without "=" are skipped and a repeated name keeps its
  // last value. std::stoi throws on a value that is not a number, so tests of doors that note
  // words, such as "reason=none", compare the file's text instead.
  std::map<std::string, int> notes() const
  {
    std::map<std::string, int> m;
    std::istringstream in(read_file(notes_path));
    std::string line;
    while (std::getline(in, line)) {
      auto eq = line.find('=');
      if (eq != std::string::npos) m[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    }
    return m;
  }
};

// A macro, not a function, because GTEST_SKIP returns from the function it stands in: it has to be
// expanded in the test body itself to skip the test.
#define NEED_C_DOOR() \
  if (!file_exists(c_door())) GTEST_SKIP() << c_door() << " not built"

}  // namespace

TEST(CDoor, PlaysAWholeVisitFromDoor32OnATelnetSocket)
{
  NEED_C_DOOR();
  Visit v;
  Process p(v.options(door32("2")));
  ASSERT_TRUE(p.wait_caller("Hello DarkStar of , node 4."));
  // DOOR32.SYS has no field for the caller's location, so nothing stands between "of" and the
  // comma.
  EXPECT_EQ(p.caller_screen().row_text(1), "Hello DarkStar of , node 4.");
  ASSERT_TRUE(p.wait_caller("A pipe: | and |x and 100|"));
  {
    // Held over the search and both cell reads, since the position found is used again for the
    // colours.
    auto l = p.lock();
    auto [col, row] = p.caller_screen().find("Hello");
    EXPECT_EQ(p.caller_screen().cell(col, row).pc_fg(), kBright + kYellow);
    // "Hello " is six characters long, so this cell is the D of DarkStar, after the door's |15 has
    // replaced |14.
    EXPECT_EQ(p.caller_screen().cell(col + 6, row).pc_fg(), kBright + kWhite);
  }
  // The ANSI variant, without its SAUCE record.
  ASSERT_TRUE(p.wait_caller("ART LINE"));
  ASSERT_TRUE(p.wait_caller("Your name? "));
  // These words stand both in the door's write with the bad code |24 and in the SAUCE comment, so
  // neither may have reached the screen.
  EXPECT_FALSE(p.caller_screen().contains("never shown"));
  EXPECT_FALSE(p.caller_screen().contains("SAUCE"));
  EXPECT_FALSE(p.caller_screen().contains("PLAIN ART"));

  // Seven bytes fit the door's buffer of eight; the rest is refused.
  p.send("Bartholomew\r");
  ASSERT_TRUE(p.wait_caller("Name [Barthol]"));
  ASSERT_TRUE(p.wait_caller("Secret? "));
  // The x is not among the allowed digits, so the line holds 12345; Left takes the 5 away and 6
  // makes it 12346, five digits.
  p.send("12x345\x1b[D6\r");  // Left erases, as Backspace does
  ASSERT_TRUE(p.wait_caller("Secret has 5 digits"));
  EXPECT_TRUE(p.caller_screen().contains("Secret? *****"));
  // The digits typed begin with 1234, so an echo without the mask would be found here.
  EXPECT_EQ(p.caller_text().find("1234"), std::string::npos);

  ASSERT_TRUE(p.wait_caller("Pick [A]pple or [B]anana: "));
  // The hot keys are A and B: z is passed over, and the small b is returned as the capital the
  // door named.
  p.send("zb");
  ASSERT_TRUE(p.wait_caller("Picked B"));
  ASSERT_TRUE(p.wait_caller("Keys, q ends:"));
  // Named keys from the caller's terminal, each one key.
  p.send("\x1b[A");
  ASSERT_TRUE(p.wait_caller("Key Up"));
  // Terminals send function keys in more than one form: ESC O P for F1 here, ESC [ 15 ~ for F5
  // below. Waiting for each reply before the next send ties every reply to its own sequence.
  p.send("\x1bOP");
  ASSERT_TRUE(p.wait_caller("Key F1"));
  p.send("\x1b[15~");
  ASSERT_TRUE(p.wait_caller("Key F5"));
  p.send("\x1b[H");
  ASSERT_TRUE(p.wait_caller("Key Home"));
  p.send("x");
  ASSERT_TRUE(p.wait_caller("Key x"));
  p.send("q");
  ASSERT_TRUE(p.wait_caller("Play again (y/N)? "));
  // Enter alone takes the default, which the door gave as 0, hence the capital N in the prompt.
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Answer 0"));
  ASSERT_TRUE(p.wait_caller("Bye."));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);

  auto n = v.notes();
  EXPECT_EQ(n["version"], 10000);
  EXPECT_EQ(n["open"], 0);
  // The door opens a second handle while the first is still open; the visit goes on undisturbed.
  EXPECT_EQ(n["busy"], -8);         // TAV_E_BUSY
  EXPECT_EQ(n["bad_colour"], -4);   // TAV_E_ARG
  EXPECT_EQ(n["bad_code"], -4);
  EXPECT_EQ(n["bad_place"], -4);
  EXPECT_EQ(n["null_text"], -2);    // TAV_E_NULL
  EXPECT_EQ(n["null_buf"], -2);
  EXPECT_EQ(n["null_handle"], -2);
  EXPECT_EQ(n["ansi"], 1);
  EXPECT_EQ(n["minutes"], 30);
  EXPECT_EQ(n["art"], 0);
  EXPECT_EQ(n["missing_file"], -5);  // TAV_E_NOT_FOUND
  EXPECT_EQ(n["name_len"], 7);
  EXPECT_EQ(n["close"], 0);
  EXPECT_EQ(n["after_close"], -3);  // TAV_E_CLOSED
  EXPECT_EQ(n["close_again"], -3);
  // Asked with count because n["reason"] would add the name and give 0. The door notes a reason
  // only in its cleanup, which a visit played to the end does not enter.
  EXPECT_EQ(n.count("reason"), 0u);
  EXPECT_FALSE(p.caller_screen().contains("never shown"));
  // A drop-file start hands nothing back: the node directory keeps its file.
  EXPECT_EQ(v.dir.read("door32.sys"), door32("2"));
}

TEST(CDoor, HangUpReachesTheDoorsCleanupAndLaterCallsReturnAtOnce)
{
  NEED_C_DOOR();
  Visit v;
  Options o = v.options(door32("2"));
  o.env["TAV_CALLER_LOG"] = v.dir / "caller.log";
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Your name? "));
  // The door is waiting in tav_input_line at this moment; the negative result sends it to its
  // cleanup.
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  auto n = v.notes();
  EXPECT_EQ(n["reason"], 1);        // TAV_END_HANGUP
  EXPECT_EQ(n["after_write"], -1);  // TAV_ENDED
  EXPECT_EQ(n["after_key"], -1);
  // Logging still works after the visit's end, unlike output and input, so a door can record how
  // the caller left.
  EXPECT_EQ(n["after_log"], 0);
  EXPECT_EQ(n["close"], 0);
  EXPECT_NE(v.dir.read("caller.log").find("C door: the caller left early"), std::string::npos)
      << v.dir.read("caller.log");
}

TEST(CDoor, TimeUpAndIdleAreEndsOfTheirOwn)
{
  NEED_C_DOOR();
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  struct Case {
    const char* what;
    std::string minutes, later;
    int reason;
  };
  // A drop-file start's keyboard limit is ten minutes.
  for (const Case& c : {Case{"time up", "1", "2026-12-22 10:03:00", 2},
                        Case{"idle", "60", "2026-12-22 10:12:00", 3}}) {
    SCOPED_TRACE(c.what);
    Visit v;
    // The first case has one minute left and jumps three ahead, so the time runs out. The second
    // has sixty and jumps twelve, which passes only the keyboard limit.
    Options o = v.options(door32("2", c.minutes));
    // Declared before the Process because the options keep a pointer to it, and locals are
    // destroyed in reverse order.
    FakeClock clock(v.dir.path(), "2026-12-22 10:00:00");
    o.clock = &clock;
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Your name? "));
    // Lets the visit come to rest at the prompt, so that the jump falls into the wait for input.
    p.settle(300);
    clock.set(c.later);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0);
    auto n = v.notes();
    EXPECT_EQ(n["reason"], c.reason);
    EXPECT_EQ(n["after_key"], -1);
  }
}

TEST(CDoor, StatusRowCarriesTheDoorsOwnNameAndTheSysopsDisconnectIsItsOwnEnd)
{
  NEED_C_DOOR();
  Visit v;
  Options o = v.options(door32("2"));
  o.console = Console::pty;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Your name? "));
  // The name and version the door put in its tav_options, joined by a space.
  ASSERT_TRUE(p.wait_sysop("Cdoor 0.1"));
  EXPECT_FALSE(p.sysop_screen().contains("Tavrin"));
  // The sysop's disconnect key ends the visit; the door hears which end.
  p.sysop_fkey(8);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  auto n = v.notes();
  EXPECT_EQ(n["reason"], 4);  // TAV_END_SYSOP
  EXPECT_EQ(n["after_key"], -1);
}

TEST(CDoor, NoStartIsAnErrorWithTheUsage)
{
  NEED_C_DOOR();
  TempDir d;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {d / "nothing-here"}}) {
    Options o;
    o.program = c_door();
    o.args = args;
    // Not added when there are no arguments, because the path would then be argv[1] and be taken
    // as the start.
    if (!args.empty()) o.args.push_back(d / "notes");
    o.cwd = d.path();
    o.caller = Caller::none;
    Process p(o);
    ASSERT_TRUE(p.wait_exit());
    // The door's main returns TAV_EXIT_FATAL when tav_open fails, before it plays anything.
    EXPECT_EQ(p.exit_code(), 99);
    EXPECT_NE(p.stderr_text().find("--local"), std::string::npos) << p.stderr_text();
  }
}

TEST(CDoor, LocalStartIsTheSysopAtTheConsole)
{
  NEED_C_DOOR();
  TempDir d;
  d.write("art.asc", "PLAIN ART\r\n");
  Options o;
  o.program = c_door();
  // The option takes the drop file's place as argv[1], so the notes file is still argv[2].
  o.args = {"--local", d / "notes"};
  o.cwd = d.path();
  o.caller = Caller::none;
  o.console = Console::pty;
  Process p(o);
  ASSERT_TRUE(p.wait_sysop("Your name? "));
  p.sysop_send("Sam\r");
  ASSERT_TRUE(p.wait_sysop("Name [Sam]"));
  p.sysop_send("1\r");
  ASSERT_TRUE(p.wait_sysop("Pick [A]pple"));
  // The a answers the hot key and the q waits for the key loop, which it ends at once.
  p.sysop_send("aq");
  ASSERT_TRUE(p.wait_sysop("Play again (y/N)? "));
  p.sysop_send("y");
  ASSERT_TRUE(p.wait_sysop("Answer 1"));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  // The newline in front makes the match a whole line; the version line comes before it.
  EXPECT_NE(read_file(d / "notes").find("\nopen=0\n"), std::string::npos);
}

TEST(CppDoor, VisitEndIsAnExceptionThatRunsTheDoorsCleanup)
{
  std::string door = build_dir() + "/tests/api_cpp_door";
  if (!file_exists(door)) GTEST_SKIP() << door << " not built";
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "hang-up" : "played through");
    Visit v;
    Options o = v.options(door32("2"));
    o.program = door;
    o.console = Console::pty;
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Hi DarkStar, 30 minutes left"));
    // Each field is six wide for the first three. Centring "mid" leaves three spaces, and the odd
    // one goes to the right; 3.14159 becomes 3.1 and is filled with zeros to five characters.
    ASSERT_TRUE(p.wait_caller("     r,l     , mid  ,003.1,0xff,{}"));
    ASSERT_TRUE(p.wait_caller("a|b|14c"));
    ASSERT_TRUE(p.wait_sysop("Guess 2.0"));
    ASSERT_TRUE(p.wait_caller("Guess a number: "));
    p.send("4x27\r");
    ASSERT_TRUE(p.wait_caller("You said 427."));
    p.send("y");
    ASSERT_TRUE(p.wait_caller("Key Y"));
    ASSERT_TRUE(p.wait_caller("Quit now (y/N)? "));
    // A no takes the door on to its last get_key, so the hang-up comes while it waits there. A yes
    // returns from its function without an exception.
    if (hang_up) {
      p.send("n");
      ASSERT_TRUE(p.wait_caller("Not quitting."));
      p.close_caller();
    } else {
      p.send("y");
    }
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0);
    // Comparing the whole file also checks the order: the destructor's line comes before run's
    // exit code, which is 0 for both ends.
    EXPECT_EQ(read_file(v.notes_path),
              std::string("cleanup reason=") + (hang_up ? "hang-up" : "none") + "\nexit=0\n");
  }
}

TEST(CppDoor, CallsAfterCloseThrowTheClosedError)
{
  std::string door = build_dir() + "/tests/api_cpp_door";
  if (!file_exists(door)) GTEST_SKIP() << door << " not built";
  Visit v;
  Options o = v.options(door32("2"));
  o.program = door;
  o.args.push_back("closed");
  Process p(o);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  // Here -3 is TAV_E_CLOSED, carried by the exceptions, while the second close gives 0 where the C
  // door's tav_close gives -3.
  EXPECT_EQ(read_file(v.notes_path), "ended=-3\nwrite=-3\nget_key=-3\nclose_again=0\n");
}

TEST(PythonDoor, MenuLineAndHangUpThroughTheModule)
{
  if (!file_exists("/usr/bin/python3")) GTEST_SKIP() << "python3 not installed";
  for (bool hang_up : {false, true}) {
    SCOPED_TRACE(hang_up ? "hang-up" : "quit");
    Visit v;
    Options o = v.options(door32("2"));
    o.program = "/usr/bin/python3";
    // The interpreter is the program, so the script comes first and the drop file and notes follow
    // as the script's own arguments.
    o.args = {source_dir() + "/tests/api/py_door.py", v.dir / "door32.sys", v.notes_path};
    o.env["PYTHONPATH"] = source_dir() + "/python";
    // Names the library of this build, as PYTHONPATH names the module in the source tree, so the
    // test does not depend on an installed copy.
    o.env["TAVRIN_LIBRARY"] = build_dir() + "/src/api/libtavrin.so.1";
    o.env["PYTHONDONTWRITEBYTECODE"] = "1";
    o.console = Console::pty;
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Welcome DarkStar, node 4, 30 minutes, charset cp437"));
    ASSERT_TRUE(p.wait_sysop("Pymenu 0.3"));
    ASSERT_TRUE(p.wait_caller("[S]ay something, [K]ey, [Q]uit: "));
    p.send("xs");
    ASSERT_TRUE(p.wait_caller("Say: "));
    p.send("caf\x82 ok\r");  // the caller's CP437 é reaches Python as é
    // Seven counts characters; the same text is eight bytes in UTF-8.
    ASSERT_TRUE(p.wait_caller("You said [caf\xC3\xA9 ok] (7)"));
    p.send("k");
    p.send("\x1b[B");
    ASSERT_TRUE(p.wait_caller("Key Down"));
    if (hang_up) {
      p.close_caller();
    } else {
      p.send("q");
    }
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0) << p.stderr_text();
    EXPECT_EQ(read_file(v.notes_path), std::string("bad_colour=-4\nfinally reason=") +
                                           (hang_up ? "hang-up" : "none") + "\nexit=0\n");
  }
}

TEST(CDoor, LongDisplayFileStopsAtMoreAndTheSysopsChatHasABanner)
{
  NEED_C_DOOR();
  Visit v;
  std::string art;
  // Forty lines are more than a screen holds, so the display has to pause before the last one.
  for (int i = 1; i <= 40; ++i) art += "art line " + std::to_string(i) + "\r\n";
  Options o = v.options(door32("2"), art);
  o.console = Console::pty;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("More:"));
  EXPECT_FALSE(p.caller_screen().contains("art line 40"));
  p.send("n\r");
  ASSERT_TRUE(p.wait_caller("Your name? "));
  EXPECT_FALSE(p.caller_screen().contains("art line 40"));
  // No TAVCHAT in the door's directory: the kit's own banner.
  p.sysop_fkey(10);
  ASSERT_TRUE(p.wait_caller("The sysop has started a chat with you; type to answer."));
  p.sysop_send("\x1b");
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
}

TEST(PythonDoor, Utf8CallerGetsUtf8)
{
  if (!file_exists("/usr/bin/python3")) GTEST_SKIP() << "python3 not installed";
  Visit v;
  Options o = v.options(door32("2"));
  o.program = "/usr/bin/python3";
  o.args = {source_dir() + "/tests/api/py_door.py", v.dir / "door32.sys", v.notes_path};
  o.env["PYTHONPATH"] = source_dir() + "/python";
  o.env["TAVRIN_LIBRARY"] = build_dir() + "/src/api/libtavrin.so.1";
  o.env["PYTHONDONTWRITEBYTECODE"] = "1";
  o.env["TAV_CHARSET"] = "utf8";
  o.caller_utf8 = true;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Welcome DarkStar, node 4, 30 minutes, charset utf8"));
  p.send("s");
  ASSERT_TRUE(p.wait_caller("Say: "));
  p.send("caf\xC3\xA9 \xE2\x94\x80\r");
  // The nine bytes sent before Enter are six characters: the é takes two and the line-drawing
  // character three.
  ASSERT_TRUE(p.wait_caller("You said [caf\xC3\xA9 \xE2\x94\x80] (6)"));
  // Looks at the bytes as sent, since the screen test alone would depend on how the emulator
  // decodes them.
  EXPECT_NE(p.caller_raw().find("caf\xC3\xA9"), std::string::npos);
  p.send("q");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
}

TEST(CDoor, AFailedStartNamesTheDoorAndTheLibraryInTheErrorFile)
{
  NEED_C_DOOR();
  Visit v;
  std::string nobody = door32("2");
  // 10 and 8 are the lengths of the two names. Only the text goes; the empty lines stay, so the
  // fields after them keep their places.
  nobody.replace(nobody.find("John Smith"), 10, "");
  nobody.replace(nobody.find("DarkStar"), 8, "");
  Options o = v.options(nobody);
  Process p(o);
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 99);
  std::string err = v.dir.read("$door.err");
  EXPECT_NE(err.find(" Cdoor 0.1 (Tavrin 1.0.0)\r\n"), std::string::npos) << err;
  // The door opens its notes before tav_open, so a failed start is recorded too.
  EXPECT_NE(read_file(v.notes_path).find("open=-7"), std::string::npos);
}

TEST(CDoor, PcboardStartHandsTheCallBackThroughTheHostsFiles)
{
  NEED_C_DOOR();
  TempDir d;
  Bbs b(d);
  Options o;
  o.program = c_door();
  // The start is given as the directory of the host's files, not as the path of one drop file.
  o.args = {d.path(), d / "notes"};
  o.cwd = d.path();
  o.caller = Caller::socket;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Hello JOHN DOE of ANYTOWN, USA, node "));
  ASSERT_TRUE(p.wait_caller("Your name? "));
  // Answers three questions in one send: the name, the secret and the hot key. What is typed ahead
  // must survive from one input call to the next.
  p.send("Jo\r1\ra");
  ASSERT_TRUE(p.wait_caller("Keys, q ends:"));
  p.send("q");
  ASSERT_TRUE(p.wait_caller("Play again (y/N)? "));
  p.send("n");
  ASSERT_TRUE(p.wait_caller("Bye."));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  EXPECT_EQ(b.pcboard_sys().size(), 128u);
  EXPECT_EQ(b.users().size(), b.users_at_start.size());
  EXPECT_NE(b.caller_log().find("C door: the caller played it through"), std::string::npos)
      << b.caller_log();
}

TEST(CDoor, LeavingWithoutCloseStillHandsTheCallBack)
{
  NEED_C_DOOR();
  // 5 and 6 are the door's own codes for leaving by return from main and by exit().
  for (const auto& [how, code] : {std::pair<std::string, int>{"return", 5}, {"exit", 6}}) {
    SCOPED_TRACE(how);
    TempDir d;
    Bbs b(d);
    Options o;
    o.program = c_door();
    o.args = {d.path(), d / "notes", how};
    o.cwd = d.path();
    o.caller = Caller::socket;
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Your name? "));
    p.send("Jo\r1\ra");
    ASSERT_TRUE(p.wait_caller("Keys, q ends:"));
    p.send("qn");
    ASSERT_TRUE(p.wait_caller("Bye."));
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.term_signal(), 0);
    // The handing back must not replace the door's exit code with its own.
    EXPECT_EQ(p.exit_code(), code);
    EXPECT_EQ(b.pcboard_sys().size(), 128u);
    // The door logs this line before it leaves, and it must reach the host's log although the door
    // never calls tav_close.
    EXPECT_NE(b.caller_log().find("C door: the caller played it through"), std::string::npos);
  }
}

TEST(PythonDoor, LeavingWithoutCloseStillHandsTheCallBack)
{
  if (!file_exists("/usr/bin/python3")) GTEST_SKIP() << "python3 not installed";
  // A door left open at the interpreter's exit, by sys.exit inside run's
  // main and with no run at all.
  for (const std::string& how :
       {std::string("def main(d):\n    d.writeln('Left open')\n    sys.exit(3)\ntavrin.run(main)\n"),
        std::string("d = tavrin.Door.open()\nd.writeln('Left open')\nsys.exit(3)\n")}) {
    SCOPED_TRACE(how);
    Visit v;
    Options o = v.options(door32("2"));
    o.program = "/usr/bin/python3";
    // With -c Python keeps "-c" as sys.argv[0], so the drop file is sys.argv[1], as it would be
    // for a script.
    o.args = {"-c", "import sys, tavrin\n" + how, v.dir / "door32.sys"};
    o.env["PYTHONPATH"] = source_dir() + "/python";
    o.env["TAVRIN_LIBRARY"] = build_dir() + "/src/api/libtavrin.so.1";
    o.env["PYTHONDONTWRITEBYTECODE"] = "1";
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Left open"));
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.term_signal(), 0);
    EXPECT_EQ(p.exit_code(), 3);
  }
}

TEST(CDoor, OutputReachesTheCallerWithoutWaitingForTheNextInput)
{
  NEED_C_DOOR();
  Visit v;
  Options o = v.options(door32("2"));
  std::string go = v.dir / "go";
  o.args.insert(o.args.end(), {"busy", go});
  Process p(o);
  // The door makes no kit call until the file is there.
  ASSERT_TRUE(p.wait_caller("Thinking..."));
  // Made only once "Thinking..." is on the screen. If it were there earlier, the door would not
  // pause and the test would show nothing. The door looks for it every 10 ms, up to 3000 times,
  // about 30 seconds.
  v.dir.write("go", "");
  ASSERT_TRUE(p.wait_caller("Done."));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
}

TEST(CDoor, TheMonitorShowsTheDoorsOwnNameAndTakesTheSysopsKeys)
{
  NEED_C_DOOR();
  std::string tavmon = build_dir() + "/tavmon";
  if (!file_exists(tavmon)) GTEST_SKIP() << tavmon << " not built";
  Visit v;
  Options o = v.options(door32("2"));
  o.env["TAV_MONITOR_DIR"] = v.dir / "mon";
  Process p(o);  // headless: the monitor is the sysop's only screen
  ASSERT_TRUE(p.wait_caller("Your name? "));
  Options m;
  m.program = tavmon;
  // The node to watch: it matches the last line of the drop file and the 4 in the socket's name.
  m.args = {"4"};
  m.caller = Caller::none;
  m.set_com1 = false;
  m.console = Console::pty;
  m.env["TAV_MONITOR_DIR"] = v.dir / "mon";
  // The socket may take a moment to appear.
  for (int i = 0; i < 50 && !file_exists(v.dir / "mon/node4.sock"); ++i) usleep(100000);
  // Started after the wait above, which gives the socket up to about five seconds to appear.
  Process mon(m);
  ASSERT_TRUE(mon.wait_sysop("Cdoor 0.1"));
  // The prompt was written before the monitor started, so the monitor must also show what was
  // already on the screen.
  ASSERT_TRUE(mon.wait_sysop("Your name? "));
  // F10 from the monitor: chat, with the kit's banner for this door.
  mon.sysop_fkey(10);
  ASSERT_TRUE(p.wait_caller("The sysop has started a chat with you; type to answer."));
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  // The caller hangs up during the chat, and the door's waiting input call still reports the
  // hang-up as the reason.
  EXPECT_EQ(v.notes()["reason"], 1);
}
