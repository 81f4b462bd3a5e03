// The sysop's keys typed into the door's terminal: disconnect, time, input
// file, macros, chat, the shell and the node listing.
#include "e2e_util.h"

#include <sys/stat.h>

#include <functional>

using namespace e2e;

namespace {

// A caller on a socket, the sysop on a pty, the clock at 12:00:05 (logged on
// at 12:00), so the minutes left stay put while the test runs.
struct SysopVisit : TestBoard {
  // The clock needs the path of d, a base-class member, which exists by the time this member is
  // built.
  FakeClock clock{d.path(), "2026-12-22 12:00:05"};
  SysopVisit() {
    c.logon_time = "12:00";
    c.port_speed = c.connect_speed = "19200";  // no 5-second wait before the hang-up
    write_title(d);
  }
  // Writes the host files at once, so a test sets v.c (password, macros) before calling this. What
  // it changes there later is not in the files the door reads.
  Options options(bool test_door) {
    const Bbs& b = write_host_files();
    Options o = test_door ? test_door_options(b, Caller::socket, Console::pty)
                          : door_options(b, Caller::socket, Console::pty);
    // Only a pointer is stored, so the SysopVisit must outlive the Process. The tests declare v
    // before p, and C++ destroys them in the reverse order. Without libfaketime the door runs on
    // the real time.
    if (!faketime_library().empty()) o.clock = &clock;
    return o;
  }
};

// Fills with blanks up to n: "Chatting" at 21 gets 13 of them. A longer string would be cut to n.
std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

}  // namespace

TEST(SysopKeys, F8DisconnectsWithItsMessage) {
  E2E_NEED(door_binary());
  SysopVisit v;
  Process p(v.options(false));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  // The search below starts at this offset, so text sent before the key cannot satisfy it.
  size_t before = p.caller_text().size();
  p.sysop_fkey(8);
  ASSERT_TRUE(p.wait_caller_bytes("Automatic Disconnect Completed!", kWait, before));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  std::string log = v.bbs().caller_log();
  EXPECT_NE(log.find("      Automatic Disconnect Completed!"), std::string::npos) << log;
  EXPECT_NE(log.find("JOHN DOE Off Abnormally"), std::string::npos) << log;
  // Offset 9 to the end must be blank, which also fixes the length: 9 + 119 = 128 bytes.
  EXPECT_EQ(v.bbs().pcboard_sys().substr(9), std::string(119, ' '));
}

TEST(SysopKeys, UpArrowAddsFiveMinutes) {
  E2E_NEED(prog_binary("e2e_door"));
  // The exact minutes below hold only while the clock stands still, so the test cannot run on real
  // time.
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  SysopVisit v;
  Process p(v.options(true));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.send("lines 40\r");
  // The listing is used for its More prompt, which shows the minutes left. Two keys at five
  // minutes each must turn 60 into 70, and the host gets back the 10 that were added, not the
  // total.
  ASSERT_TRUE(p.wait_caller("(60 left) More:"));
  p.send("n\r");
  ASSERT_TRUE(p.wait_caller("Lines done"));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.sysop_key(kUp);
  p.sysop_key(kUp);
  // The test waits for no text that would show the arrow keys were handled, so it pauses before
  // asking for the next listing.
  p.settle(300);
  p.send("lines 40\r");
  ASSERT_TRUE(p.wait_caller("(70 left) More:"));
  p.send("n\r");
  ASSERT_TRUE(p.wait_caller("Lines done"));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
  // The credit goes back to the host with the caller.
  EXPECT_EQ(le16(v.bbs().pcboard_sys(), 78), 10);
}

TEST(SysopKeys, AltIFeedsAFileAsKeys) {
  E2E_NEED(prog_binary("e2e_door"));
  SysopVisit v;
  // Each \r ends one answer: "ask" is the command, and the second line answers the question it
  // puts. The answer comes back in capitals, hence FROM THE FILE below.
  v.d.write("keys.txt", "ask\rfrom the file\r");
  Process p(v.options(true));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.sysop_alt('i');
  ASSERT_TRUE(p.wait_sysop("Input from what file:"));
  ASSERT_TRUE(p.wait_caller("Input from what file:"));
  // The sysop types the full path here, character by character, and the \r that follows completes
  // the name.
  p.sysop_send(v.d / "keys.txt");
  p.sysop_send("\r");
  ASSERT_TRUE(p.wait_caller("Got [FROM THE FILE]"));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
}

TEST(SysopKeys, ShiftF3TypesMacroThree) {
  E2E_NEED(prog_binary("e2e_door"));
  SysopVisit v;
  // This entry is what Shift-F3 types. It has no \r and the test sends none, so "Lines done" also
  // proves that the key enters the command. It is set before options() writes the host files.
  v.c.dat[99] = "lines 2";
  Process p(v.options(true));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.sysop_fkey(3, kShift);
  ASSERT_TRUE(p.wait_caller("Lines done"));
  EXPECT_NE(p.caller_text().find("Line 1\r\nLine 2\r\n"), std::string::npos);
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
}

TEST(SysopChat, BothSidesTypeInTheirColoursAndOnlyTheSysopEndsIt) {
  E2E_NEED(prog_binary("e2e_door"));
  SysopVisit v;
  Process p(v.options(true));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.sysop_fkey(10);
  ASSERT_TRUE(p.wait_caller("Sysop CHAT active at "));
  ASSERT_TRUE(p.wait_sysop("Press (ESC) to exit chat mode."));
  // Checked after the sysop's terminal has shown the hint, so the door has already written it by
  // the time the caller's text is searched.
  EXPECT_EQ(p.caller_text().find("Press (ESC)"), std::string::npos) << "meant for the sysop only";

  p.sysop_send("hello");
  ASSERT_TRUE(p.wait_caller("hello"));
  p.send("\r");
  p.send("howdy");
  ASSERT_TRUE(p.wait_caller("howdy"));
  ASSERT_TRUE(p.wait_sysop("howdy"));
  ASSERT_TRUE(p.wait_sysop("hello"));
  {
    // The screen is read by reference, so the lock is held for as long as s is in use. The block
    // releases it before the test goes on typing.
    auto l = p.lock();
    const Screen& s = p.caller_screen();
    auto [hc, hr] = s.find("hello");
    auto [yc, yr] = s.find("howdy");
    // The remainder folds a bright colour onto its normal one (10 becomes 2), so either shade
    // passes.
    EXPECT_EQ(s.cell(hc, hr).pc_fg() % 8, kGreen) << s.dump();
    EXPECT_EQ(s.cell(yc, yr).pc_fg() % 8, kWhite) << s.dump();
  }

  // The caller's ESC does not end chat.
  p.send("\x1b");
  p.send("\rstill");
  ASSERT_TRUE(p.wait_caller("still"));

  // A line of 80 keys without a space wraps before column 79.
  p.sysop_send("\r" + std::string(80, 'w'));
  ASSERT_TRUE(p.wait_caller("ww"));
  // The wrap may fall on any row, so pairs of neighbouring rows are searched: 80 keys must split
  // into 78 and 2.
  ASSERT_TRUE(p.wait_until(
      [&] {
        const Screen& s = p.caller_screen();
        // Rows count from 1, and the loop stops one short of the last because the body also reads
        // row r + 1.
        for (int r = 1; r < s.rows(); ++r)
          if (s.row_text(r) == std::string(78, 'w') && s.row_text(r + 1) == "ww") return true;
        return false;
      },
      "78 keys on one row and 2 on the next"));

  // After a space, a key past column 68 starts a new line before it is sent.
  p.sysop_send("\r" + std::string(68, 'a') + " b");
  ASSERT_TRUE(p.wait_until(
      [&] {
        const Screen& s = p.caller_screen();
        for (int r = 1; r < s.rows(); ++r)
          if (s.row_text(r) == std::string(68, 'a') && s.row_text(r + 1) == "b") return true;
        return false;
      },
      "the word after the space on a new line"));

  // "Command?" was already sent before chat began, so both searches below start here and accept
  // only what follows the sysop's ESC.
  size_t before = p.caller_text().size();
  p.sysop_key(kEscape);
  ASSERT_TRUE(p.wait_caller_bytes("Sysop CHAT ended at ", kWait, before));
  // The interrupted prompt is asked again.
  ASSERT_TRUE(p.wait_caller_bytes("Command?", kWait, before));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
  std::string log = v.bbs().caller_log();
  EXPECT_NE(log.find("      Sysop CHAT active at "), std::string::npos) << log;
  EXPECT_NE(log.find("      Sysop CHAT ended at "), std::string::npos) << log;
}

TEST(SysopChat, CarrierLossEndsChatAndTheVisit) {
  E2E_NEED(door_binary());
  SysopVisit v;
  Process p(v.options(false));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.sysop_fkey(10);
  ASSERT_TRUE(p.wait_caller("Sysop CHAT active at "));
  // The sysop never presses ESC in this test. The closed line alone must end chat, write its
  // closing entry in the log and then end the visit.
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  std::string log = v.bbs().caller_log();
  EXPECT_NE(log.find("      Sysop CHAT ended at 12:00"), std::string::npos) << log;
  EXPECT_NE(log.find("JOHN DOE Off Abnormally"), std::string::npos) << log;
  // Compares positions in the log: the end of chat must be entered before the logoff. If the
  // logoff were missing, find would give npos and this would pass, but the check above catches
  // that.
  EXPECT_LT(log.find("Sysop CHAT ended"), log.find("Off Abnormally")) << log;
}

TEST(SysopShell, F5RunsTheShellOnTheSysopsTerminalAndComesBack) {
  E2E_NEED(prog_binary("e2e_door"));
  SysopVisit v;
  std::string script = v.d / "shell.sh";
  // The script records where it was started, then moves to / and exits with 3. Neither may disturb
  // the door: a child's cd leaves its parent's directory alone, and a nonzero exit code must still
  // lead back to the prompt.
  v.d.write("shell.sh",
            "#!/bin/sh\n"
            "pwd > \"" +
                v.d.path() +
                "/shell_ran.txt\"\n"
                "echo IN THE SYSOP SHELL\n"
                "cd /\n"
                "exit 3\n");
  // The door runs this file as a program through COMSPEC, so it needs execute permission.
  chmod(script.c_str(), 0755);
  v.d.write("after.txt", "Shown after the shell\r\n");
  Options o = v.options(true);
  o.env["COMSPEC"] = script;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Command?"));
  size_t before = p.caller_text().size();
  p.sysop_fkey(5);
  ASSERT_TRUE(p.wait_caller_bytes("Sysop exited to DOS at ", kWait, before));
  ASSERT_TRUE(p.wait_caller_bytes("Sysop back from DOS at ", kWait, before));
  // Searching from the return message accepts only a prompt asked after the shell has ended.
  ASSERT_TRUE(p.wait_caller_bytes("Command?", kWait, p.caller_text().find("Sysop back")));
  EXPECT_EQ(p.caller_text().find("IN THE SYSOP SHELL"), std::string::npos)
      << "the shell's output reached the caller";
  // The raw stream is searched because it keeps text that a later repaint would wipe from the
  // screen.
  EXPECT_NE(p.sysop_raw().find("IN THE SYSOP SHELL"), std::string::npos);
  EXPECT_EQ(trim(v.d.read("shell_ran.txt")), v.d.path()) << "the shell ran elsewhere";
  // The door is back in its own directory: a relative display file is found.
  p.send("show after.txt\r");
  ASSERT_TRUE(p.wait_caller("Shown after the shell"));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
  std::string log = v.bbs().caller_log();
  EXPECT_NE(log.find("      Sysop exited to DOS at 12:00"), std::string::npos) << log;
  EXPECT_NE(log.find("      Sysop back from DOS at 12:00"), std::string::npos) << log;
}

TEST(NodeListing, AltMListsTheHostsNodeFile) {
  E2E_NEED(prog_binary("e2e_door"));
  SysopVisit v;
  // One record for each rule: node 1 is complete; the second has no number and is left out; a
  // blank status reads as no caller; node 4 has no city, so no brackets; a city starting with a
  // space is hidden; the last is cut to 30 bytes and must be ignored.
  std::string nodes = make_node_record('A', "1", "JOHN DOE", "ANYTOWN, USA") +
                      make_node_record('A', "", "NOT IN USE", "NOWHERE") +
                      make_node_record(' ', "3", "", "") +
                      make_node_record('Q', "4", "MARY ROE", "") +
                      make_node_record('T', "5", "BOB POE", " HIDDEN CITY") +
                      make_node_record('U', "6", "SHORT", "RECORD").substr(0, 30);
  Options o = v.options(true);
  // Written after options(), so nothing that call puts in the directory can replace it.
  v.d.write("NODES", nodes);
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Command?"));
  size_t before = p.caller_text().size();
  p.sysop_alt('m');
  ASSERT_TRUE(p.wait_caller_bytes("----   ---------------------   -------------------------", kWait,
                                  before));
  ASSERT_TRUE(p.wait_caller_bytes("Command?", kWait, before + 1));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());

  // The caller's screen after the listing, rows as shown.
  std::string text = p.caller_text().substr(before);
  // A fresh screen fed only with the bytes since the key, so nothing shown earlier can be taken
  // for part of the listing.
  Screen s(true);
  s.feed(text);
  auto row_of = [&](const std::string& what) { return s.find(what).second; };
  // find gives row 0 when the text is absent, which the next check relies on.
  int head = row_of("Node          Status                     Caller");
  ASSERT_NE(head, 0) << s.dump();
  std::vector<std::string> want = {
      " 1     " + pad("Available for Chat", 21) + "   JOHN DOE (ANYTOWN, USA)",
      " 3     " + pad("No Caller this Node", 21) + "   ",
      " 4     " + pad("Chatting", 21) + "   MARY ROE",
      " 5     " + pad("Transferring a File", 21) + "   BOB POE",
  };
  // Entries start two rows below the heading, past the ruled line. The wanted text is trimmed
  // because node 3 has no name and would end in blanks.
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(s.row_text(head + 2 + int(i)), trim(want[i])) << s.dump();
  EXPECT_FALSE(s.contains("NOT IN USE")) << s.dump();
  EXPECT_FALSE(s.contains("HIDDEN")) << s.dump();
  EXPECT_FALSE(s.contains("SHORT")) << s.dump();
  // Node numbers in red, status in green, names in cyan.
  EXPECT_EQ(s.cell(2, head + 2).pc_fg() % 8, kRed) << s.dump();
  // The columns follow from the layout: seven characters of node field put the status at 8, and 7
  // + 21 + 3 = 31 puts the name at 32.
  EXPECT_EQ(s.cell(8, head + 2).pc_fg() % 8, kGreen) << s.dump();
  EXPECT_EQ(s.cell(32, head + 2).pc_fg() % 8, kCyan) << s.dump();
}

TEST(SysopKeys, HomeAndPgDnViewsNeverShowThePassword) {
  E2E_NEED(door_binary());
  SysopVisit v;
  v.c.password = "HUSH7";
  Process p(v.options(false));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.sysop_key(kHome);
  ASSERT_TRUE(p.wait_sysop("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On"));
  ASSERT_TRUE(
      p.wait_sysop("F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat"));
  p.sysop_key(kPgDn);
  // Twelve stars stand for the five characters of HUSH7, so the mask does not give away the length
  // either.
  ASSERT_TRUE(p.wait_sysop("P/W: ************"));
  ASSERT_TRUE(p.wait_sysop("C1: FIRST COMMENT"));
  p.sysop_key(kPgUp);
  ASSERT_TRUE(p.wait_sysop(" Areas: "));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Do you need help?"));
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  // Searched after the door has ended, when its output is complete. The raw streams would also
  // reveal a password that was shown briefly and then painted over.
  for (const std::string& seen :
       {p.sysop_raw(), p.caller_raw(), p.stderr_text(), v.bbs().caller_log()})
    EXPECT_EQ(seen.find("HUSH7"), std::string::npos) << "the password was shown";
}

TEST(SysopKeys, AltIFileNameIsTakenFromTheSysopOnly) {
  E2E_NEED(prog_binary("e2e_door"));
  SysopVisit v;
  // The file really exists, so if the caller's answer were accepted, its keys would run and "Got
  // [FROM THE FILE]" would appear.
  v.d.write("k.txt", "ask\rfrom the file\r");
  Process p(v.options(true));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.sysop_alt('i');
  ASSERT_TRUE(p.wait_caller("Input from what file:"));
  p.send("k.txt\r");  // the caller tries to answer
  p.settle(300);
  // An empty name cancels the request, and the door returns to its ordinary prompt.
  p.sysop_send("\r");  // the sysop answers: none
  // The caller's keys wait for the next ordinary prompt.
  ASSERT_TRUE(p.wait_caller("Unknown [K.TXT]"));
  EXPECT_EQ(p.caller_text().find("Got [FROM THE FILE]"), std::string::npos);
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
}

TEST(SysopShell, InteractiveShellReturnsOnExitAndKeepsTheCallersKeys) {
  E2E_NEED(prog_binary("e2e_door"));
  SysopVisit v;
  Options o = v.options(true);
  o.env["SHELL"] = "/bin/sh";
  // COMSPEC is removed so that it cannot choose the program, as it does in the other shell test.
  o.env.erase("COMSPEC");
  // On an xterm, handing the terminal over leaves curses' alternate screen:
  // the sysop must still see where he is.
  o.sysop_altscreen = true;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.sysop_fkey(5);
  ASSERT_TRUE(p.wait_sysop("Type EXIT to return to Tavrin"));
  // These keys must be held until the shell ends. They then run as a command, which is why "Your
  // answer:" appears below without the caller typing again.
  p.send("ask\r");  // the caller types while the sysop is in the shell
  p.settle(300);
  // The terminal's echo of this line holds the sum, not its result, so "shell-42" can only come
  // from a shell that ran it.
  p.sysop_send("echo shell-$((6*7))\r");
  ASSERT_TRUE(p.wait_sysop("shell-42"));
  p.sysop_send("exit\r");
  ASSERT_TRUE(p.wait_caller("Sysop back from DOS at "));
  ASSERT_TRUE(p.wait_caller("Your answer:"));
  EXPECT_EQ(p.caller_text().find("shell-42"), std::string::npos);
  p.send("done\r");
  ASSERT_TRUE(p.wait_caller("Got [DONE]"));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
}

TEST(NodeListing, MissingNodeFileShowsNothing) {
  E2E_NEED(prog_binary("e2e_door"));
  SysopVisit v;
  Process p(v.options(true));
  ASSERT_TRUE(p.wait_caller("Command?"));
  // The test writes no NODES file. The proof is a new prompt after this offset with no heading
  // before it, and then a command that still works.
  size_t before = p.caller_text().size();
  p.sysop_alt('m');
  ASSERT_TRUE(p.wait_caller_bytes("Command?", kWait, before));
  EXPECT_EQ(p.caller_text().find("Node          Status", before), std::string::npos);
  p.send("ask\r");
  ASSERT_TRUE(p.wait_caller("Your answer:"));
  p.send("fine\r");
  ASSERT_TRUE(p.wait_caller("Got [FINE]"));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
}

TEST(SysopKeys, SwitchesGoBackToTheHostInPcboardSys) {
  E2E_NEED(prog_binary("e2e_door"));
  // Each case presses its keys and names the bytes they must leave in the record: the first three
  // fill a field of two characters, the others a single one at offset 8.
  struct Case {
    const char* name;
    std::function<void(Process&)> press;
    size_t offset;
    std::string bytes;
  } cases[] = {
      {"F3 printer on", [](Process& p) { p.sysop_fkey(3); }, 2, "-1"},
      {"F4 page bell on", [](Process& p) { p.sysop_fkey(4); }, 4, "-1"},
      {"F7 caller alarm off", [](Process& p) { p.sysop_fkey(7); }, 6, " 0"},
      {"Alt-X", [](Process& p) { p.sysop_alt('x'); }, 8, "X"},
      {"Alt-N twice",
       [](Process& p) {
         // The second press takes back the first, so the field is blank again.
         p.sysop_alt('n');
         p.sysop_alt('n');
       },
       8, " "},
      {"Alt-X then Alt-N",
       [](Process& p) {
         // The two keys share one field and the later one wins: N replaces X.
         p.sysop_alt('x');
         p.sysop_alt('n');
       },
       8, "N"},
  };
  // Every case gets its own board and door, so no switch carries over into the next.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SysopVisit v;
    Process p(v.options(true));
    ASSERT_TRUE(p.wait_caller("Command?"));
    k.press(p);
    p.settle(300);
    p.send("q\r");
    ASSERT_TRUE(p.wait_exit());
    std::string sys = v.bbs().pcboard_sys();
    EXPECT_EQ(sys.substr(k.offset, k.bytes.size()), k.bytes);
    // The expected record is the starting one with only this field replaced, so a key that altered
    // any other byte fails too. Without libfaketime, bytes 109 and 110 are left out of the
    // comparison.
    std::string want = v.bbs().sys_at_start;
    want.replace(k.offset, k.bytes.size(), k.bytes);
    // Within the minute of the logon: the whole hour comes back as the minutes left.
    EXPECT_TRUE(same_except(
        want, sys, faketime_library().empty() ? std::set<size_t>{109, 110} : std::set<size_t>{}));
  }
}

// The door's last screen stays on the sysop's terminal after it ends, as on
// the PC, even where curses would use the terminal's alternate screen.
TEST(SysopTerminal, ClosingScreenStaysAfterTheDoorEnds) {
  E2E_NEED(door_binary());
  SysopVisit v;
  Options o = v.options(false);
  o.sysop_altscreen = true;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Do you need help?"));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("[Q]uit"));
  p.send("Q\r");
  ASSERT_TRUE(p.wait_caller("Try your luck again later."));
  p.send("\r");
  ASSERT_TRUE(p.wait_exit());
  auto lock = p.lock();
  // Read after the exit, because a terminal that leaves its alternate screen brings back what was
  // there before, and the closing text would be gone.
  const Screen& s = p.sysop_screen();
  EXPECT_TRUE(s.contains("Thank you for playing")) << s.dump();
  EXPECT_TRUE(s.contains("Returning you back to")) << s.dump();
}

// An 80x24 terminal loses the last status row: the sysop is told on the
// last row, the door goes on, and 80x25 brings the whole screen back.
TEST(SysopTerminal, SmallTerminalIsWarnedAndResizingRepaints) {
  E2E_NEED(door_binary());
  SysopVisit v;
  Options o = v.options(false);
  o.sysop_rows = 24;
  Process p(o);
  ASSERT_TRUE(p.wait_sysop("Terminal 80x24 is smaller than 80x25"));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Do you need help?"));
  ASSERT_TRUE(p.wait_sysop("Do you need help?"));
  // Takes rows before columns, while the door's warning gives columns first: 25, 80 is its 80x25.
  p.sysop_resize(25, 80);
  ASSERT_TRUE(
      p.wait_until([&] { return !p.sysop_screen().contains("smaller than"); }, "the warning gone"));
  ASSERT_TRUE(p.wait_until(
      [&] { return p.sysop_screen().row_text(24).find("JOHN DOE") != std::string::npos; },
      "status rows back"));
  {
    auto lock = p.lock();
    EXPECT_TRUE(p.sysop_screen().contains("Do you need help?")) << p.sysop_screen().dump();
  }
  // Width counts as well as height: 25 rows are enough, but 60 columns bring the warning back.
  p.sysop_resize(25, 60);
  ASSERT_TRUE(p.wait_sysop("Terminal 60x25 is smaller"));
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
}

// The sysop's own visit (as make play runs it): after the door ends, the
// closing screen is on the terminal, and what runs next starts below it.
TEST(SysopTerminal, LocalVisitLeavesTheClosingScreenAboveWhatComesNext) {
  E2E_NEED(door_binary());
  SysopVisit v;
  for (const char* f : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp"})
    v.d.write(f, read_file(source_dir() + "/sample/door/" + f));
  // Built without v.options(), so the fake clock is not used. There is no caller's line here, and
  // every answer is typed on the sysop's terminal.
  Options o = door_options(v.write_host_files(), Caller::none, Console::pty, {"LOCAL"});
  o.sysop_altscreen = true;
  Process p(o);
  ASSERT_TRUE(p.wait_sysop("Press (Enter) to continue:"));
  p.sysop_send("\r");
  ASSERT_TRUE(p.wait_sysop("Do you need help?"));
  p.sysop_send("\r");
  ASSERT_TRUE(p.wait_sysop("[Q]uit"));
  p.sysop_send("Q\r");
  ASSERT_TRUE(p.wait_sysop("Try your luck again later."));
  p.sysop_send("\r");
  ASSERT_TRUE(p.wait_exit());
  auto lock = p.lock();
  const Screen& s = p.sysop_screen();
  EXPECT_EQ(s.find("Thank you for playing").second, 1) << s.dump();
  auto closing = s.find("Closing the Door!");
  ASSERT_NE(closing.second, 0) << s.dump();
  // find and cursor both give column, then row. With the last text on row 12, say, the cursor must
  // be at column 1 of row 13.
  EXPECT_EQ(s.cursor(), std::make_pair(1, closing.second + 1)) << s.dump();
}
