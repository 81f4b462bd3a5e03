// What the caller sees and types: display files, paging, the line editor,
// output pausing and cancelling, carrier loss, telnet and pty lines.
#include "e2e_util.h"

#include <termios.h>

#include <algorithm>

using namespace e2e;

namespace {

std::string numbered_lines(int n, const std::string& colour = "") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += colour + "Text line " + std::to_string(i) + "\r\n";
  return s;
}

// Each test's board: the directory, the caller, the host's files.
class CallerIO : public BoardTest {};

}  // namespace

TEST_F(CallerIO, TitleFileShowsColoursAndPagesAtThePageLength) {
  E2E_NEED(door_binary());
  for (Caller line : {Caller::socket, Caller::telnet_listen}) {
    SCOPED_TRACE(line == Caller::socket ? "socket pair" : "telnet on loopback");
    TestBoard k;
    // The caller's settings are filled in before bbs() is called, an order the tests here keep
    // wherever they change them.
    k.c.page_length = 23;
    const Bbs& b = k.bbs();
    // 30 lines: the More prompt comes once 23 have gone out.
    k.d.write("vorlane1.scr", "\x1b[1;33mYellow head\r\n\x1b[0;32m" + numbered_lines(29));
    Process p(door_options(b, line, Console::none));
    ASSERT_TRUE(p.wait_caller("More:"));
    ASSERT_TRUE(p.wait_caller("(NS)non-stop?"));
    {
      auto l = p.lock();
      const Screen& s = p.caller_screen();
      auto [col, row] = s.find("Yellow head");
      // Row 0 means the text is not on the screen, so this has to stop the test before cell() is
      // asked about that position.
      ASSERT_NE(row, 0) << s.dump();
      EXPECT_EQ(s.cell(col, row).pc_fg(), kBright + kYellow) << s.dump();
      auto [c2, r2] = s.find("Text line 1");
      ASSERT_NE(r2, 0) << s.dump();
      // The remainder by 8 drops the bright bit of a PC colour, so just the hue is compared.
      EXPECT_EQ(s.cell(c2, r2).pc_fg() % 8, kGreen) << s.dump();
      // 24 lines out (line_count passed the page length of 23), then the prompt.
      EXPECT_TRUE(s.contains("Text line 23")) << s.dump();
      EXPECT_FALSE(s.contains("Text line 24")) << s.dump();
      auto [mc, mr] = s.find("More:");
      EXPECT_TRUE(s.contains("(Enter) or (Y)es, (N)o, (NS)non-stop?")) << s.dump();
      EXPECT_EQ(s.cell(mc, mr).pc_fg() % 8, kYellow) << s.dump();
      EXPECT_TRUE(s.contains(" left) More:")) << s.dump();
    }
    p.send("\r");
    ASSERT_TRUE(p.wait_caller("Text line 29"));
    ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
    {
      // The More prompt's line was erased after the answer.
      auto l = p.lock();
      EXPECT_FALSE(p.caller_screen().contains("More:")) << p.caller_screen().dump();
    }
    p.close_caller();
    ASSERT_TRUE(p.wait_exit());
  }
}

// One visit runs through the four answers. The received text keeps growing, so each round
// remembers where it began and looks from there on.
TEST_F(CallerIO, MoreAnswersPageStopOrGoNonStop) {
  E2E_NEED(prog_binary("e2e_door"));
  c.page_length = 23;
  const Bbs& b = bbs();
  d.write("long.txt", numbered_lines(60));
  Process p(test_door_options(b, Caller::socket, Console::none));
  auto count = [](const std::string& t, const std::string& what) {
    int n = 0;
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  };
  struct Case {
    const char* answer;
    int more_prompts;  // More prompts seen in all
    bool to_the_end;
  } cases[] = {{"\r", 2, true}, {"y\r", 2, true}, {"ns\r", 1, true}, {"n\r", 1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string("answer ") + k.answer);
    ASSERT_TRUE(p.wait_caller("Command?"));
    size_t before = p.caller_text().size();
    p.send("show long.txt\r");
    int answered = 0;
    for (;;) {
      // Each prompt is answered once its hint has arrived.
      ASSERT_TRUE(p.wait_until(
          [&] {
            std::string t = p.caller_text().substr(before);
            // A prompt already answered stays in the text, so a new one shows as a count above
            // answered: after one answer both are 1, and the wait lasts until a second prompt or
            // the end. The blank behind the question mark is part of the search so that the whole
            // hint is out before a key goes back.
            return t.find("End of file") != std::string::npos || count(t, "non-stop? ") > answered;
          },
          "a More prompt or the end of the file"));
      // Looked at before answering, because an answer sent after the listing has ended would be
      // typed at the next Command? prompt. The answer n must bring "End of file" too, or the wait
      // above fails.
      if (p.caller_text().find("End of file", before) != std::string::npos) break;
      ++answered;
      p.send(k.answer);
    }
    std::string t = p.caller_text().substr(before);
    EXPECT_EQ(count(t, "More:"), k.more_prompts);
    EXPECT_EQ(t.find("Text line 60\r\n") != std::string::npos, k.to_the_end);
  }
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
}

TEST_F(CallerIO, AnswersAreEditedAndUpperCased) {
  E2E_NEED(prog_binary("e2e_door"));
  for (Caller line : {Caller::socket, Caller::telnet_listen}) {
    SCOPED_TRACE(line == Caller::socket ? "socket pair" : "telnet on loopback");
    TestBoard k;
    const Bbs& b = k.bbs();
    Process p(test_door_options(b, line, Console::none));
    // Traced through: the backspace takes the x out of abx and c follows, which leaves ABC; the
    // tab after two letters adds six blanks to reach position 8; Escape throws away "wrong", so
    // "right" stands alone. The CR in each string sends the answer.
    struct Case {
      const char* name;
      std::string typed;
      std::string got;
    } cases[] = {
        {"plain", "hello there\r", "Got [HELLO THERE]"},
        {"backspace", "abx\bc\r", "Got [ABC]"},
        {"tab to a multiple of 8", "ab\tz\r", "Got [AB      Z]"},
        {"escape erases the line", "wrong\x1bright\r", "Got [RIGHT]"},
    };
    // Inside this loop k is the case and hides the board k of the loop around it.
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      ASSERT_TRUE(p.wait_caller("Command?"));
      p.send("ask\r");
      ASSERT_TRUE(p.wait_caller("Your answer:"));
      p.send(k.typed);
      ASSERT_TRUE(p.wait_caller(k.got));
      {
        auto l = p.lock();
        EXPECT_FALSE(p.caller_screen().contains("Your answer:")) << p.caller_screen().dump();
      }
    }
    p.send("q\r");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0);
  }
}

TEST_F(CallerIO, CtrlSPausesOutputAndAnyKeyResumes) {
  E2E_NEED(prog_binary("e2e_door"));
  c.page_length = 0;    // no More prompt
  c.game_cfg[0] = "I";  // the UART driver handles the pause character
  const Bbs& b = bbs();
  Options o = test_door_options(b, Caller::socket, Console::none);
  // With a small buffer the 3000 lines cannot all slip into the line while the caller is not
  // reading, so the door is still busy sending when the key arrives.
  o.small_line_buffer = true;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Command?"));
  // Reading stops before the command is sent; the other way round the output could be over before
  // the pause key gets there.
  p.hold_caller(true);
  p.send("lines 3000\r");
  // The door is now sending into a line nobody reads; pause it there.
  p.settle(300);
  p.send("\x13");
  p.settle(300);
  p.hold_caller(false);
  ASSERT_TRUE(p.wait_caller_bytes("Line 1\r\n"));
  // What had left the door before the pause may still arrive. The second of waiting gives the rest
  // time to come through as well, if the pause did not hold.
  p.settle(1000);
  EXPECT_EQ(p.caller_text().find("Lines done"), std::string::npos) << "output went on while paused";
  p.send("x");  // any key resumes and is not taken as input
  ASSERT_TRUE(p.wait_caller_bytes("Lines done"));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
  // Had the x been kept as input, it would stand in front of the q and the door would answer with
  // an unknown command beginning with X.
  EXPECT_EQ(p.caller_text().find("Unknown [X"), std::string::npos);
}

TEST_F(CallerIO, KeysWhileWaitingForOne) {
  E2E_NEED(prog_binary("e2e_door"));
  c.game_cfg[0] = "I";
  const Bbs& b = bbs();
  Process p(test_door_options(b, Caller::socket, Console::none));
  // "Key [n]" gives the byte in decimal: 0x13 is 19, the letter a is 97, and 0xE3 is the 227 that
  // must be passed over. The second literal is split because an a right after \xe3 would be read
  // as one more hex digit.
  struct Case {
    const char* name;
    std::string typed;
    std::string shown;
  } cases[] = {
      {"Ctrl-S is an ordinary key at a prompt", "\x13", "Key [19]"},
      {"a received 227 is never a key",
       "\xe3"
       "a",
       "Key [97]"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(p.wait_caller("Command?"));
    size_t before = p.caller_text().size();
    p.send("key\r");
    // The door must already be waiting for a key, or the byte would be met during other work and
    // handled by different rules.
    p.settle(200);
    p.send(k.typed);
    ASSERT_TRUE(p.wait_caller_bytes(k.shown, kWait, before));
    EXPECT_EQ(p.caller_text().find("Key [227]", before), std::string::npos);
  }
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
}

TEST_F(CallerIO, CtrlKEmptiesWhatIsQueued) {
  E2E_NEED(prog_binary("e2e_door"));
  c.page_length = 0;
  c.game_cfg[0] = "I";
  const Bbs& b = bbs();
  Options o = test_door_options(b, Caller::socket, Console::none);
  o.small_line_buffer = true;
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.hold_caller(true);
  p.send("lines 3000\r");
  p.settle(300);
  p.send("\x0b");
  p.settle(300);
  p.hold_caller(false);
  // The search starts at byte 100 because the prompt that was there before the listing would end
  // the wait at once if it started at 0.
  ASSERT_TRUE(p.wait_caller_bytes("Command?", kWait, 100));
  EXPECT_EQ(p.caller_text().find("Line 3000"), std::string::npos) << "nothing was cancelled";
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
}

// Ctrl-K at a waiting prompt answers it at once, whichever driver reads the
// line: the interrupt driver takes the key itself and leaves a CR in type-ahead.
TEST_F(CallerIO, CtrlKAnswersAWaitingPromptAtOnceInEveryPortMode) {
  E2E_NEED(prog_binary("e2e_door"));
  // For the first two rows "after" is the text that follows the answered prompt. In the flag row
  // it is the question itself, which therefore has to be printed a second time, behind the mark
  // taken before Ctrl-K, for the row to pass.
  struct Prompt {
    const char* name;
    std::string to_prompt;  // typed at "Command?" (and at More, for the flag question)
    std::string waiting;    // the prompt that then waits
    std::string after;      // what Ctrl-K brings without another key
  } prompts[] = {
      {"Press (Enter)", "press\r", "Press (Enter) to continue:", "Pressed"},
      {"More", "lines 20\r", "More:", "Lines done"},
      {"flag question", "lines 20\r", "More:", "Filename(s) to flag:"},
  };
  for (const char* mode : {"I", "H", "B", "P"}) {
    for (const Prompt& q : prompts) {
      SCOPED_TRACE(std::string("port mode ") + mode + ", " + q.name);
      TestBoard k;
      // A page of 11 stops the 20 lines once and not twice, so a single Ctrl-K at More is enough
      // to reach "Lines done".
      k.c.page_length = 11;
      k.c.game_cfg[0] = mode;
      const Bbs& b = k.bbs();
      Process p(test_door_options(b, Caller::socket, Console::none));
      ASSERT_TRUE(p.wait_caller("Command?"));
      p.send(q.to_prompt);
      ASSERT_TRUE(p.wait_caller_bytes(q.waiting));
      if (std::string(q.name) == "flag question") {
        p.send("F\r");
        ASSERT_TRUE(p.wait_caller_bytes(q.after));
      }
      // The prompt's last bytes must be in before the mark is set, or they could pass for the
      // reply to Ctrl-K.
      p.settle(200);
      size_t before = p.caller_text().size();
      p.send("\x0b");
      ASSERT_TRUE(p.wait_caller_bytes(q.after, 5.0, before)) << "the prompt still waits";
    }
  }
}

// A telnet client on a raw line sends Enter as CR NUL: the NUL is no key.
TEST_F(CallerIO, RawLineCrNulIsOneEnter) {
  E2E_NEED(prog_binary("e2e_door"));
  const Bbs& b = bbs();
  Process p(test_door_options(b, Caller::socket, Console::none));
  ASSERT_TRUE(p.wait_caller("Command?"));
  // The length is given because a string made from the bare literal would end before the NUL: ask,
  // CR and NUL are 5 bytes, hello, CR and NUL are 7.
  p.send_raw(std::string("ask\r\0", 5));
  ASSERT_TRUE(p.wait_caller("Your answer:"));
  p.send_raw(std::string("hello\r\0", 7));
  ASSERT_TRUE(p.wait_caller_bytes("Got [HELLO]"));
  ASSERT_TRUE(p.wait_caller("Command?"));
  p.settle(200);
  EXPECT_EQ(p.caller_text().find("\x18\x18\x18"), std::string::npos)
      << "a NUL was refused as a key";
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
}

TEST_F(CallerIO, ClosedSocketEndsTheVisitAfterTheGrace) {
  E2E_NEED(door_binary());
  write_title(d);
  const Bbs& b = bbs();
  Process p(door_options(b, Caller::socket, Console::none));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  // The clock is read before the line is closed, so the time measured further down cannot come out
  // shorter than the real wait.
  auto closed = std::chrono::steady_clock::now();
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  // A lost carrier is an ordinary end of a visit: exit code 0, with the loss told in the caller
  // log.
  EXPECT_EQ(p.exit_code(), 0);
  EXPECT_GE(p.seconds_since(closed), 1.9) << "no grace before the carrier counts as lost";
  auto lines = log_lines(b.caller_log());
  ASSERT_GE(lines.size(), 1u) << b.caller_log();
  EXPECT_EQ(trim(lines[0]), "      Carrier Lost ...");
}

TEST_F(CallerIO, TelnetCallerGetsOneFFFromADisplayFile) {
  E2E_NEED(door_binary());
  // The literal is split because the B would otherwise be read as a further hex digit of \xff.
  d.write("vorlane1.scr", std::string("A\xff"
                                      "B\r\n"));
  const Bbs& b = bbs();
  Process p(door_options(b, Caller::telnet, Console::none));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  // The same byte is looked for twice: once in the caller's text after telnet decoding, where it
  // stands alone, and once in the raw stream, where telnet needs it doubled because a single 0xFF
  // starts a command.
  EXPECT_NE(p.caller_text().find("A\xff"
                                 "B"),
            std::string::npos);
  EXPECT_NE(p.caller_raw().find("A\xff\xff"
                                "B"),
            std::string::npos)
      << "0xFF not escaped on the telnet line";
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Do you need help?"));
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
}

TEST_F(CallerIO, TelnetEnterAsCrLfOrCrNulIsOneEnter) {
  E2E_NEED(prog_binary("e2e_door"));
  const Bbs& b = bbs();
  Process p(test_door_options(b, Caller::telnet, Console::none));
  ASSERT_TRUE(p.wait_caller("Command?"));
  // The door echoes, so the caller's client must not.
  auto cmds = p.telnet_commands();
  // 0xFF 0xFB 0x01 is telnet's IAC WILL ECHO.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), std::string("\xff\xfb\x01")), cmds.end())
      << "no WILL ECHO";
  for (const std::string& enter : {std::string("\r\n"), std::string("\r\0", 2)}) {
    SCOPED_TRACE(enter[1] == '\n' ? "CR LF" : "CR NUL");
    size_t before = p.caller_text().size();
    // Command and answer go out in one piece. If the LF or the NUL counted as an Enter of its own,
    // it would answer the question before "hello" and the door would show an empty "Got []".
    p.send("ask" + enter + "hello" + enter);
    ASSERT_TRUE(p.wait_caller_bytes("Got [", kWait, before));
    // The search begins at this round's "Got [", so an earlier prompt cannot match and the reply
    // is complete before it is copied.
    ASSERT_TRUE(p.wait_caller_bytes("Command?", kWait, p.caller_text().find("Got [", before)));
    std::string t = p.caller_text().substr(before);
    EXPECT_NE(t.find("Got [HELLO]"), std::string::npos) << t;
  }
  p.send("q\r\n");
  ASSERT_TRUE(p.wait_exit());
}

TEST_F(CallerIO, FloodsFromTheLineAreBounded) {
  E2E_NEED(prog_binary("e2e_door"));
  const Bbs& b = bbs();
  Process p(test_door_options(b, Caller::telnet, Console::none));
  ASSERT_TRUE(p.wait_caller("Command?"));
  // A sub-negotiation that never seems to end: past its bound it is dropped
  // and the rest is typed text, one bounded line; then an answer far past 255.
  p.send_raw("\xff\xfa\x18" + std::string(100000, 'A') + "\xff\xf0");
  // This CR ends the one line the flood has turned into, and the door answers it as an unknown
  // command.
  p.send("\r");
  ASSERT_TRUE(p.wait_caller_bytes("Unknown [AAAA"));
  ASSERT_TRUE(p.wait_caller_bytes("Command?", kWait, p.caller_text().find("Unknown [")));
  p.send("ask\r");
  ASSERT_TRUE(p.wait_caller("Your answer:"));
  p.send(std::string(1000, 'x') + "\r");
  // The closing bracket right after 255 letters shows that the 1000 typed ones were cut exactly
  // there.
  ASSERT_TRUE(p.wait_caller_bytes("Got [" + std::string(255, 'X') + "]"));
  ASSERT_TRUE(p.wait_caller_bytes("Command?", kWait, p.caller_text().find("Got [")));
  p.send("q\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
}

TEST_F(CallerIO, TelnetOverListeningPort) {
  E2E_NEED(door_binary());
  write_title(d);
  const Bbs& b = bbs();
  Process p(door_options(b, Caller::telnet_listen, Console::none));
  ASSERT_TRUE(p.wait_caller("VORLANE TITLE"));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Do you need help?"));
  p.close_caller();
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
}

TEST_F(CallerIO, PtyHandedOverAsStdioEchoesOnceAndIsRestored) {
  E2E_NEED(door_binary());
  // A caller without graphics is asked the ANSI question first, which gives a prompt where a typed
  // key can be watched.
  c.graphics = false;
  const Bbs& b = bbs();
  Process p(door_options(b, Caller::pty_stdio, Console::none));
  ASSERT_TRUE(p.wait_caller("Do you want ANSI Graphics ? (Y/n)"));
  termios after{};
  p.send("q");
  ASSERT_TRUE(p.wait_caller("(Y/n)  q"));
  p.settle(300);
  {
    auto l = p.lock();
    // If the terminal still echoed on its own, the q would appear twice, once from it and once
    // from the door.
    EXPECT_FALSE(p.caller_screen().contains("qq")) << p.caller_screen().dump();
  }
  // The backspace takes the q away again, so that n is the whole answer.
  p.send("\b");
  p.send("n\r");
  ASSERT_TRUE(p.wait_caller("Thank you for playing"));
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0);
  // The settings belong to the terminal and not to the process, so they can be read from the slave
  // side after the door has ended.
  ASSERT_EQ(tcgetattr(p.caller_pty_slave(), &after), 0);
  EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo not restored";
  EXPECT_NE(after.c_lflag & ICANON, 0u) << "line mode not restored";
}

// A UTF-8 caller's accented letter reaches the door as its PC byte (and the
// answer comes back as UTF-8); a character the PC set has not is refused.
TEST_F(CallerIO, Utf8AnswerReachesTheDoorAsPcBytes) {
  E2E_NEED(prog_binary("e2e_door"));
  for (Caller line : {Caller::socket, Caller::telnet}) {
    SCOPED_TRACE(line == Caller::socket ? "socket pair" : "telnet");
    TestBoard k;
    const Bbs& b = k.bbs();
    k.d.write("DEBUG.OUT", "");
    Options o = test_door_options(b, line, Console::none);
    o.caller_utf8 = true;
    o.env["TAV_CHARSET"] = "utf8";
    o.env["TAVDEBUG"] = "on";
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Command?"));
    p.send("ask\r");
    ASSERT_TRUE(p.wait_caller("Your answer:"));
    // C3 A9 is an accented e. E2 82 AC is the euro sign, which code page 437 lacks, so it is
    // dropped and the 5 behind it stays. C3 opens a u with two dots whose second byte, BC, comes
    // with the next send. The literals are split where a 5 or a b would be read as a hex digit.
    p.send(
        "caf\xC3\xA9 \xE2\x82\xAC"
        "5 \xC3");  // a sequence cut here ...
    p.settle(100);
    p.send(
        "\xBC"
        "ber\r");  // ... ends in the next read
    // Upper-casing changes the plain letters and leaves the two accented ones small. In the door's
    // own debug file they are the single bytes 0x82 and 0x81 of code page 437.
    ASSERT_TRUE(p.wait_caller("Got [CAF\u00E9 5 \u00FCBER]"));
    p.send("q\r");
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0);
    // What the door itself handled: the PC's bytes.
    EXPECT_NE(k.d.read("DEBUG.OUT")
                  .find("Got [CAF\x82 5 \x81"
                        "BER]"),
              std::string::npos)
        << k.d.read("DEBUG.OUT");
  }
}
