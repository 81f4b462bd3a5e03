// The door as a sysop installs it (make install, then make uninstall), and a
// listening line that no caller ever came to.
#include "e2e_util.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command line through sh; its output lands in `out`.
int run(const std::string& cmd, std::string* out = nullptr) {
  TempDir t;
  int rc = std::system((cmd + " >" + shell_quote(t / "out") + " 2>&1").c_str());
  if (out) *out = t.read("out");
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The prefix the build tree is configured for (the man pages name it).
std::string configured_prefix() {
  std::smatch m;
  std::string cache = read_file(build_dir() + "/CMakeCache.txt");
  static const std::regex re("CMAKE_INSTALL_PREFIX:PATH=([^\n]*)");
  return std::regex_search(cache, m, re) ? m[1].str() : std::string("/usr/local");
}

}  // namespace

// make install into a DESTDIR, a whole visit from the installed files alone,
// then make uninstall leaves nothing behind.
TEST(Install, VisitFromTheInstalledFilesThenUninstallLeavesNothing) {
  E2E_NEED(door_binary());
  TempDir top;
  const std::string dest = top / "root";  // made by the install
  const std::string prefix = configured_prefix();
  const std::string env = "BUILD=" + shell_quote(build_dir()) + " PREFIX=" + shell_quote(prefix) +
                          " DESTDIR=" + shell_quote(dest) + " ";
  const std::string script = shell_quote(source_dir() + "/scripts/install.sh");
  std::string out;
  ASSERT_EQ(run(env + script + " install", &out), 0) << out;
  // A second install over the first (a sysop's upgrade) changes nothing below.
  ASSERT_EQ(run(env + script + " install", &out), 0) << out;

  const std::string root = dest + prefix;
  for (const char* f : {"/bin/vorlane", "/bin/vorlane-hostsim", "/share/man/man6/vorlane.6",
                        "/share/man/man1/vorlane-hostsim.1", "/share/doc/vorlane/README.md",
                        "/share/doc/vorlane/CHANGELOG.md", "/share/doc/vorlane/LICENSE",
                        "/share/vorlane/door/vorlane.cfg",
                        "/share/vorlane/door/TAVCHATG", "/share/vorlane/sample-bbs/sample-bbs.host",
                        "/libexec/vorlane/vorlane-telnet",
                        "/share/doc/vorlane/examples/systemd/vorlane-telnet@.service",
                        "/bin/vorlane-league", "/share/man/man1/vorlane-league.1",
                        "/share/doc/vorlane/docs/league.md",
                        "/share/doc/vorlane/examples/league/member/binkd.conf",
                        "/share/doc/vorlane/examples/ssh/sshd_config"})
    EXPECT_TRUE(file_exists(root + f)) << f;
  if (file_exists(build_dir() + "/web/index.html")) {
    for (const char* f : {"/share/vorlane/web/index.html", "/share/vorlane/web/xterm.js",
                          "/share/vorlane/web/DejaVuSansMono.ttf", "/libexec/vorlane/vorlane-web-door"})
      EXPECT_TRUE(file_exists(root + f)) << f;
    EXPECT_EQ(access((root + "/libexec/vorlane/vorlane-web").c_str(), X_OK), 0);
    EXPECT_NE(read_file(root + "/share/doc/vorlane/examples/web/vorlane-web.service")
                  .find("--web " + prefix + "/share/vorlane/web"),
              std::string::npos);
  }
  if (file_exists(build_dir() + "/tavmon")) {
    EXPECT_TRUE(file_exists(root + "/bin/tavmon"));
    EXPECT_TRUE(file_exists(root + "/share/man/man1/tavmon.1"));
  }
  if (file_exists(build_dir() + "/tavrin-run")) {
    EXPECT_EQ(access((root + "/bin/tavrin-run").c_str(), X_OK), 0);
    EXPECT_TRUE(file_exists(root + "/share/man/man1/tavrin-run.1"));
  }
  // Every installed file or directory a man page names is there, by that name
  // (groff writes a hyphen as \-).
  {
    const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    const std::regex named(std::regex_replace(prefix, special, R"(\$&)") +
                           R"(/(?:[A-Za-z0-9_./-]|\\-)+)");
    int paths = 0;
    for (const auto& sec : fs::directory_iterator(root + "/share/man"))
      for (const auto& page : fs::directory_iterator(sec.path())) {
        const std::string text = read_file(page.path().string());
        for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m) {
          std::string path = std::regex_replace(m->str(), std::regex(R"(\\-)"), "-");
          while (!path.empty() && (path.back() == '.' || path.back() == ',')) path.pop_back();
          ++paths;
          EXPECT_TRUE(fs::exists(dest + path)) << page.path().filename() << " names " << path;
        }
      }
    EXPECT_GT(paths, 0);
  }
  // The man page and the telnet example name where the files really are.
  EXPECT_NE(read_file(root + "/share/man/man6/vorlane.6").find(prefix + "/share/vorlane/door"),
            std::string::npos);
  EXPECT_NE(read_file(root + "/share/doc/vorlane/examples/systemd/vorlane-telnet@.service")
                .find("ExecStart=" + prefix + "/libexec/vorlane/vorlane-telnet"),
            std::string::npos);
  EXPECT_EQ(access((root + "/libexec/vorlane/vorlane-telnet").c_str(), X_OK), 0);
  // Its node picker beside it, where the installed script looks.
  EXPECT_EQ(access((root + "/libexec/vorlane/vorlane-node").c_str(), X_OK), 0);
  EXPECT_NE(read_file(root + "/libexec/vorlane/vorlane-telnet").find(prefix + "/libexec/vorlane/vorlane-node"),
            std::string::npos);
  EXPECT_EQ(access((root + "/libexec/vorlane/vorlane-ssh").c_str(), X_OK), 0);
  EXPECT_NE(read_file(root + "/share/doc/vorlane/examples/ssh/sshd_config")
                .find("ForceCommand " + prefix + "/libexec/vorlane/vorlane-ssh"),
            std::string::npos);
  EXPECT_NE(read_file(root + "/share/doc/vorlane/examples/league/vorlane-league.service")
                .find("ExecStart=" + prefix + "/bin/vorlane-league export"),
            std::string::npos);

  // The sample board laid out the way the man page shows, from the installed copy.
  TempDir bbs;
  const std::string pcb = bbs / "c/PCB", door = bbs / "c/DOORS/VORLANE";
  fs::create_directories(pcb + "/GEN");
  fs::create_directories(door);
  ASSERT_EQ(run(shell_quote(root + "/bin/vorlane-hostsim") + " write " + shell_quote(pcb) + " " +
                    shell_quote(root + "/share/vorlane/sample-bbs/sample-bbs.host"),
                &out),
            0)
      << out;
  for (const auto& e : fs::directory_iterator(root + "/share/vorlane/door"))
    fs::copy_file(e.path(), door + "/" + e.path().filename().string());

  Options o;
  o.program = root + "/bin/vorlane";
  o.args = {"vorlane.cfg", "C:\\PCB"};
  o.cwd = door;
  o.caller = Caller::telnet;
  o.env["TAV_DRIVE_C"] = bbs / "c";
  {
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
    p.send("\r");
    ASSERT_TRUE(p.wait_caller("Do you need help?"));
    p.send("\r");
    ASSERT_TRUE(p.wait_caller("Enter the number to Strike out"));
    p.send("Q\r");
    ASSERT_TRUE(p.wait_caller("Do you want to play again?"));
    p.send("n\r");
    ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
    p.send("\r");
    ASSERT_TRUE(p.wait_caller("Returning you back to  The Tavrin Sample BBS"));
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0);
  }
  EXPECT_NE(read_file(door + "/vorlane.usr").find("JOHN DOE"), std::string::npos);
  EXPECT_NE(read_file(door + "/VORBLT").find("Vorlane Statistics"), std::string::npos);

  ASSERT_EQ(run(env + script + " uninstall", &out), 0) << out;
  EXPECT_FALSE(fs::exists(dest)) << out;
}

// What was there before the install stays: uninstall takes only its own files
// and the directories it made.
TEST(Install, UninstallKeepsWhatWasThereBefore) {
  E2E_NEED(door_binary());
  TempDir dest;
  const std::string prefix = configured_prefix();
  const std::string mine = dest.path() + prefix + "/bin/other-door";
  fs::create_directories(dest.path() + prefix + "/bin");
  write_file(mine, "#!/bin/sh\n");
  const std::string env = "BUILD=" + shell_quote(build_dir()) + " PREFIX=" + shell_quote(prefix) +
                          " DESTDIR=" + shell_quote(dest.path()) + " ";
  const std::string script = shell_quote(source_dir() + "/scripts/install.sh");
  std::string out;
  ASSERT_EQ(run(env + script + " install", &out), 0) << out;
  ASSERT_TRUE(file_exists(dest.path() + prefix + "/bin/vorlane"));
  ASSERT_EQ(run(env + script + " uninstall", &out), 0) << out;
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(dest.path()))
    left.push_back(e.path().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> want;
  for (fs::path p = mine; p != fs::path(dest.path()); p = p.parent_path())
    want.push_back(p.string());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want) << out;
}

// Before anyone calls, the sysop's Ctrl-C (or the host's SIGTERM or SIGHUP)
// ends the wait on a listening line; with no caller nothing is logged or
// written back.
TEST(Install, ListeningLineStoppedBeforeAnyCallerWritesNothing) {
  E2E_NEED(door_binary());
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir d;
    Bbs b(d);
    Options o = door_options(b, Caller::none, Console::none);
    o.set_com1 = false;
    o.env["TAV_COM1"] = "telnet:listen:" + std::to_string(free_port());
    Process p(o);
    ASSERT_TRUE(p.wait_stderr("waiting for a caller"));
    p.signal(sig);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0);
    EXPECT_NE(p.stderr_text().find("no caller came"), std::string::npos) << p.stderr_text();
    EXPECT_EQ(b.pcboard_sys(), b.sys_at_start);
    EXPECT_EQ(b.users(), b.users_at_start);
    EXPECT_FALSE(d.exists("CALLER.LOG"));
    EXPECT_FALSE(d.exists("$door.err"));
  }
}
