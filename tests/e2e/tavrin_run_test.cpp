// tavrin-run, the door author's test tool, driving the real door: it writes
// the drop file, plays the script, prints the caller's screen and fails
// when a check does.
#include "e2e_util.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

std::string tool() { return build_dir() + "/tavrin-run"; }

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Result {
  int code = -1;
  std::string out, err;
};

// Runs tavrin-run with `args` in the door directory `cwd`.
Result run_tool(const std::string& cwd, const std::string& args) {
  TempDir t;
  std::string cmd = "cd " + quote(cwd) + " && " + quote(tool()) + " " + args + " >" +
                    quote(t / "out") + " 2>" + quote(t / "err") + " </dev/null";
  int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, t.read("out"), t.read("err")};
}

// The sample door directory, where the real door finds its screens.
void sample_door(const TempDir& d) {
  for (const auto& e : fs::directory_iterator(source_dir() + "/sample/door"))
    fs::copy_file(e.path(), d / e.path().filename().string());
}

std::string door_args() { return "-- " + quote(door_binary()) + " vorlane.cfg %f"; }

}  // namespace

// A whole visit from a script file: every expect met, the door's exit code
// checked, and the caller's last screen printed as text.
TEST(TavrinRun, PlaysAWholeVisitFromAScriptAndPrintsTheLastScreen) {
  E2E_NEED(tool());
  E2E_NEED(door_binary());
  TempDir d;
  sample_door(d);
  d.write("visit.txt",
          "# one game given up at once\n"
          "expect \"Press (Enter) to continue:\"\n"
          "send \\r\n"
          "expect Do you need help?\n"
          "key enter\n"
          "expect \"Enter the number to Strike out\"\n"
          "send \"Q\\r\"\n"
          "expect \"Do you want to play again?\"\n"
          "send n\\r\n"
          "expect \"Press (Enter) to continue:\"\n"
          "send \\r\n"
          "exit 0\n");
  Result r = run_tool(d.path(), "-s visit.txt " + door_args());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Thank you for playing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Returning you back to  The Tavrin Sample BBS"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("the door exited with code 0"), std::string::npos) << r.err;
  // The game's files show the visit really was played.
  EXPECT_NE(d.read("vorlane.usr").find("JOHN DOE"), std::string::npos);
}

// Every drop file it writes starts the door for the caller it names, on the
// line that drop file implies (a socket for DOOR32.SYS, a pty for the others).
TEST(TavrinRun, EachDropFileStartsTheDoorForTheNamedCaller) {
  E2E_NEED(tool());
  E2E_NEED(door_binary());
  for (const char* drop : {"door32", "door.sys", "dorinfo"}) {
    SCOPED_TRACE(drop);
    TempDir d, node;
    sample_door(d);
    Result r = run_tool(d.path(), std::string("--quiet --drop ") + drop + " --name 'ALICE SMITH' --dir " +
                                      quote(node.path()) +
                                      " -e 'expect \"Good luck, ALICE!\"' -e hangup -e 'exit 0' " +
                                      door_args());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");  // --quiet: nothing printed when all went well
    bool wrote = false;
    for (const auto& e : fs::directory_iterator(node.path())) wrote = wrote || e.is_regular_file();
    EXPECT_TRUE(wrote) << "no drop file in the node directory";
  }
}

// A caller's terminal that is UTF-8 sees the PC line drawing as Unicode.
TEST(TavrinRun, AUtf8CallerSeesTheLineDrawing) {
  E2E_NEED(tool());
  E2E_NEED(door_binary());
  TempDir d;
  sample_door(d);
  Result r = run_tool(d.path(), "--utf8 -e 'expect \"Press (Enter)\"' -e hangup " + door_args());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("╔══"), std::string::npos) << r.out;
}

// The failures a test runner must see: the check that failed and its line,
// the screen at that moment; a script error before the door starts.
TEST(TavrinRun, FailsWithTheCheckThatDidNotHold) {
  E2E_NEED(tool());
  E2E_NEED(door_binary());
  struct Case {
    const char* name;
    const char* script;
    int code;
    const char* said;
  } cases[] = {
      {"text never shown", "expect \"Press (Enter)\"\nexpect \"no such words\"\n", 1,
       "script.txt:2: expect \"no such words\": not on the screen"},
      {"text that must not show", "expect \"Press (Enter)\"\nreject \"Press (Enter)\"\n", 1,
       "script.txt:2: reject \"Press (Enter)\": it is on the screen"},
      {"wrong exit code", "expect \"Press (Enter)\"\nhangup\nexit 3\n", 1,
       "script.txt:3: exit 3: the door exited with code 0"},
      {"misspelt command", "expect \"Press (Enter)\"\nexpct x\n", 2,
       "script.txt:2: unknown script command 'expct'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    sample_door(d);
    d.write("script.txt", c.script);
    Result r = run_tool(d.path(), "--timeout 3 -s script.txt " + door_args());
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    if (c.code == 1) {
      EXPECT_NE(r.err.find("Press (Enter) to continue:"), std::string::npos) << r.err;
    }
  }
}

// A door that never ends by itself is hung up on, as a board does, and the
// run still reports on it instead of waiting for ever.
TEST(TavrinRun, HangsUpOnADoorStillRunningAtTheScriptsEnd) {
  E2E_NEED(tool());
  TempDir d;
  d.write("door.sh", "#!/bin/sh\necho started >&2\nexec sleep 600\n");
  fs::permissions(d / "door.sh", fs::perms::owner_all);
  Result r = run_tool(d.path(), "-e 'wait 0.1' -- ./door.sh");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("killed by SIGHUP"), std::string::npos) << r.err;
}

// What the door writes to its standard error can be checked, such as the
// line its cleanup writes once the caller has gone; the door's environment
// comes from the script (env) or the command line (--env).
TEST(TavrinRun, ChecksTheDoorsStandardErrorAndSetsItsEnvironment) {
  E2E_NEED(tool());
  TempDir d;
  d.write("door.sh",
          "#!/bin/sh\necho \"$GREETING $TAV_CONSOLE\" >&3\nread -r line <&3\necho \"cleanup: $line\" >&2\n");
  fs::permissions(d / "door.sh", fs::perms::owner_all);
  d.write("ok.txt", "expect \"hi there none\"\nsend bye\\n\nstderr \"cleanup: bye\"\nexit 0\nenv GREETING=hi there\n");
  Result ok = run_tool(d.path(), "-s ok.txt -- ./door.sh");
  EXPECT_EQ(ok.code, 0) << ok.err;
  Result flag = run_tool(d.path(), "--env GREETING=ho -e 'expect \"ho none\"' -- ./door.sh");
  EXPECT_EQ(flag.code, 0) << flag.err;
  Result bad = run_tool(d.path(), "--timeout 2 -e 'expect hi' -e 'send bye\\n' -e 'stderr \"cleanup: no\"' "
                                  "-e 'env GREETING=hi' -- ./door.sh");
  EXPECT_EQ(bad.code, 1) << bad.err;
  EXPECT_NE(bad.err.find("stderr \"cleanup: no\": not in the door's standard error"), std::string::npos)
      << bad.err;
  Result wrong = run_tool(d.path(), "-e 'env =x' -- ./door.sh");
  EXPECT_EQ(wrong.code, 2);
  EXPECT_NE(wrong.err.find("env wants NAME=VALUE, not '=x'"), std::string::npos) << wrong.err;
}
