// examples/ssh: the door behind an sshd of its own. The test starts an sshd
// on a loopback port with its own host key and a configuration made from the
// example's (only the account, the key login and the paths of this tree put
// in), and plays through the real ssh client on a pty; a command, sftp and
// port forwarding are refused.
#include "e2e_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

using namespace e2e;
namespace fs = std::filesystem;

namespace {

const char* const kSshd = "/usr/sbin/sshd";
const char* const kSsh = "/usr/bin/ssh";
const char* const kSftp = "/usr/bin/sftp";
const char* const kKeygen = "/usr/bin/ssh-keygen";

std::string replace_line(std::string text, const std::string& pattern, const std::string& with) {
  return std::regex_replace(text, std::regex(pattern, std::regex::multiline), with);
}

bool listening(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

class SshExample : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {kSshd, kSsh, kSftp, kKeygen})
      if (!file_exists(p)) GTEST_SKIP() << p << " not installed (Debian's openssh-server and openssh-client)";
    E2E_NEED(door_binary());
    if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    user_ = me->pw_name;
    ASSERT_EQ(run_program(kKeygen, {"-q", "-t", "ed25519", "-N", "", "-f", dir_ / "host_key"}).code, 0);
    ASSERT_EQ(run_program(kKeygen, {"-q", "-t", "ed25519", "-N", "", "-f", dir_ / "client_key"}).code, 0);
    write_file(dir_ / "authorized_keys", read_file(dir_ / "client_key.pub"));
    // sshd started by root separates privileges into this directory.
    if (getuid() == 0) mkdir("/run/sshd", 0755);

    // The example's own settings, with this test's account logging in by
    // key (an empty password needs a system account) and the tree's paths.
    std::string c = read_file(source_dir() + "/examples/ssh/sshd_config");
    ASSERT_NE(c.find("ForceCommand"), std::string::npos);
    c = replace_line(c, "^Port .*$", "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1");
    c = replace_line(c, "^HostKey .*$", "HostKey " + dir_ / "host_key");
    c = replace_line(c, "^PidFile .*$", "PidFile " + dir_ / "sshd.pid");
    c = replace_line(c, "^AllowUsers play$", "AllowUsers " + user_);
    c = replace_line(c, "^Match User play$", "Match User " + user_);
    if (getuid() == 0) c = replace_line(c, "^PermitRootLogin no$", "PermitRootLogin yes");
    c = replace_line(c, "^UsePAM yes$", "UsePAM no");
    c = replace_line(c, "^PasswordAuthentication yes$", "PasswordAuthentication no");
    c = replace_line(c, "^PubkeyAuthentication no$",
                     "PubkeyAuthentication yes\nAuthorizedKeysFile " + dir_ / "authorized_keys" +
                         "\nStrictModes no");
    // From 10:00:25 on this slow clock every roll is 5 and 4. This account's
    // shell may be a bash whose rc files (read for sshd's commands) do slow
    // work: HOME points it at none.
    c = replace_line(c, "^    ForceCommand .*$",
                     "    ForceCommand " + source_dir() + "/examples/ssh/vorlane-ssh\n" +
                         "    SetEnv HOME=" + dir_.path() + " VORLANE_HOME=" + dir_ / "home" + " VORLANE=" + door_binary() +
                         " VORLANE_SAMPLE=" + source_dir() + "/sample/door TAV_MONITOR_DIR=" + dir_ / "monitor" +
                         " LD_PRELOAD=" + faketime_library() + " \"FAKETIME=@2026-12-22 10:00:25 x0.0001\"");
    write_file(dir_ / "sshd_config", c);
    Ran t = run_program(kSshd, {"-t", "-f", dir_ / "sshd_config"});
    ASSERT_EQ(t.code, 0) << t.err << c;

    Options o;
    o.program = kSshd;
    o.args = {"-D", "-e", "-f", dir_ / "sshd_config"};
    o.caller = Caller::none;
    o.console = Console::none;
    o.set_com1 = false;
    sshd_ = std::make_unique<Process>(o);
    for (int i = 0; i < 100 && !listening(port_); ++i) usleep(50000);
    ASSERT_TRUE(listening(port_)) << sshd_->stderr_text();
  }

  std::vector<std::string> client_options() const {
    return {"-i", dir_ / "client_key", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
            "-o", "BatchMode=yes", "-o", "LogLevel=ERROR", "-o", "ConnectTimeout=10"};
  }
  std::vector<std::string> ssh_args(std::vector<std::string> before, const std::vector<std::string>& after = {}) {
    std::vector<std::string> a = {"-p", std::to_string(port_)};
    a.insert(a.end(), before.begin(), before.end());
    for (const auto& s : client_options()) a.push_back(s);
    a.push_back(user_ + "@127.0.0.1");
    a.insert(a.end(), after.begin(), after.end());
    return a;
  }

  TempDir dir_;
  int port_ = free_port();
  std::string user_;
  std::unique_ptr<Process> sshd_;
};

TEST_F(SshExample, ACallerPlaysAWholeGameInUtf8FromTheLocaleTheClientSends) {
  Options o;
  o.program = kSsh;
  o.args = ssh_args({"-tt", "-o", "SendEnv=LANG"});
  o.caller = Caller::pty_stdio;
  o.caller_utf8 = true;
  o.set_com1 = false;
  o.env["LANG"] = "C.UTF-8";
  Process p(o);
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:")) << "sshd: " << sshd_->stderr_text();
  // The board's frame arrives as UTF-8 box drawing.
  EXPECT_NE(p.caller_raw().find("\xE2\x95\x94"), std::string::npos);
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Do you need help?"));
  p.send("\r");
  ASSERT_TRUE(p.wait_caller("Enter the number to Strike out"));
  p.send("9\r1\r8\r2\r7\r3\r6\r4\r5\r");
  ASSERT_TRUE(p.wait_caller("Press any key to continue"));
  p.send("x");
  ASSERT_TRUE(p.wait_caller("Do you want to play again?"));
  p.send("n\r");
  ASSERT_TRUE(p.wait_caller("Well at least you won 1"));
  ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
  p.send("\r");
  ASSERT_TRUE(p.wait_exit());
  EXPECT_EQ(p.exit_code(), 0) << p.stderr_text();

  // The node's DOOR32.SYS names the session's terminal as the line.
  const std::string drop = read_file(dir_ / "home/nodes/node1/DOOR32.SYS");
  EXPECT_EQ(drop.substr(0, 6), "1\r\n0\r\n") << drop;
  EXPECT_NE(read_file(dir_ / "home/door/vorblt").find("Guest 1"), std::string::npos);
}

TEST_F(SshExample, ACommandSftpAndForwardingAreRefused) {
  // A command runs nothing but the refusal.
  Ran cmd = run_program(kSsh, ssh_args({}, {"sh", "-c", "'echo ran > " + dir_ / "ran" + "'"}));
  EXPECT_NE(cmd.code, 0);
  EXPECT_NE(cmd.err.find("This account only plays Vorlane"), std::string::npos)
      << "ssh: " << cmd.err << "\nsshd: " << sshd_->stderr_text();
  EXPECT_FALSE(file_exists(dir_ / "ran"));
  // No terminal, no game.
  Ran plain = run_program(kSsh, ssh_args({"-T"}));
  EXPECT_NE(plain.code, 0);
  EXPECT_NE(plain.err.find("needs a terminal"), std::string::npos) << plain.err;
  // sftp: no such subsystem.
  std::vector<std::string> sftp = {"-b", "/dev/null", "-P", std::to_string(port_)};
  for (const auto& s : client_options()) sftp.push_back(s);
  sftp.push_back(user_ + "@127.0.0.1");
  EXPECT_NE(run_program(kSftp, sftp).code, 0);
  // A remote forward is refused at once; a local one opens no connection.
  Ran remote = run_program(kSsh, ssh_args({"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:9"}));
  EXPECT_NE(remote.code, 0);
  EXPECT_NE(remote.err.find("forwarding failed"), std::string::npos) << remote.err;

  int target = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(target, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(target, 1), 0);
  ASSERT_EQ(getsockname(target, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int local = free_port();
  Options o;
  o.program = kSsh;
  o.args = ssh_args({"-N", "-L", std::to_string(local) + ":127.0.0.1:" + std::to_string(ntohs(a.sin_port))});
  o.caller = Caller::none;
  o.console = Console::none;
  o.set_com1 = false;
  Process tunnel(o);
  for (int i = 0; i < 100 && !listening(local); ++i) usleep(50000);
  ASSERT_TRUE(listening(local)) << tunnel.stderr_text();
  // The server refuses the channel: ssh closes the local end unanswered.
  {
    int c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in l{};
    l.sin_family = AF_INET;
    l.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    l.sin_port = htons(uint16_t(local));
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&l), sizeof l), 0);
    pollfd pf{c, POLLIN, 0};
    ASSERT_EQ(poll(&pf, 1, 10000), 1) << "the forwarded connection stayed open";
    char b;
    EXPECT_LE(read(c, &b, 1), 0);
    close(c);
  }
  sockaddr_in from{};
  socklen_t from_len = sizeof from;
  fcntl(target, F_SETFL, O_NONBLOCK);
  EXPECT_LT(accept(target, reinterpret_cast<sockaddr*>(&from), &from_len), 0) << "the forward reached its target";
  close(target);
}

}  // namespace
