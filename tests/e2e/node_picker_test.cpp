// vorlane-node, the node picker of the public examples: a node is a lock of
// one byte of nodes.lock held on the script's own open file.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_util.h"

using namespace e2e;

namespace {

std::string picker() { return build_dir() + "/vorlane-node"; }

struct Picked {
  int status = -1;  // exit code
  std::string out;
};

// Runs the picker on `fd` as a script would: the lock it takes stays with fd.
Picked pick(int fd, const std::string& nodes, const std::string& dir) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t k = fork();
  if (k == 0) {
    dup2(out[1], 1);
    close(out[0]);
    const std::string f = std::to_string(fd);
    execl(picker().c_str(), "vorlane-node", f.c_str(), nodes.c_str(), dir.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  Picked p;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) p.out.append(buf, size_t(n));
  close(out[0]);
  int st = 0;
  waitpid(k, &st, 0);
  p.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return p;
}

}  // namespace

TEST(NodePicker, GivesFreeNodesInTurnSkipsHeldOnesAndSaysWhenAllAreBusy) {
  E2E_NEED(picker());
  TempDir d;
  const std::string lock = d.path() + "/nodes.lock";
  auto open_lock = [&] { return ::open(lock.c_str(), O_RDWR | O_CREAT, 0600); };
  // A count left by an older script: the numbers go on from it.
  write_file(d.path() + "/callers", "41\n");
  std::vector<int> held;
  for (const char* want : {"1 42\n", "2 43\n", "3 44\n"}) {
    held.push_back(open_lock());
    EXPECT_EQ(pick(held.back(), "3", d.path()).out, want);
  }
  // All three held: refused, and no caller is counted.
  const int extra = open_lock();
  Picked busy = pick(extra, "3", d.path());
  EXPECT_EQ(busy.status, 3);
  EXPECT_EQ(busy.out, "");
  // A visit ends (its descriptor closes): that node is free again, and the
  // search goes on after the node given last.
  close(held[1]);
  EXPECT_EQ(pick(extra, "3", d.path()).out, "2 45\n");
  close(held[0]);
  const int next = open_lock();
  EXPECT_EQ(pick(next, "3", d.path()).out, "1 46\n");
  for (int fd : {held[2], extra, next}) close(fd);
  // Up to a thousand nodes; more, or none, is a usage error.
  const int fd = open_lock();
  EXPECT_EQ(pick(fd, "1000", d.path()).status, 0);
  EXPECT_EQ(pick(fd, "1001", d.path()).status, 2);
  EXPECT_EQ(pick(fd, "0", d.path()).status, 2);
  EXPECT_EQ(pick(99, "4", d.path()).status, 2);  // no such descriptor
  close(fd);
}

// A thousand callers at once, each on its own node.
TEST(NodePicker, AThousandNodesEachGivenOnce) {
  E2E_NEED(picker());
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur < 1100 && r.rlim_max >= 1100) {
    r.rlim_cur = 1100;
    setrlimit(RLIMIT_NOFILE, &r);
  }
  TempDir d;
  const std::string lock = d.path() + "/nodes.lock";
  std::vector<int> fds;
  std::vector<bool> seen(1001, false);
  for (int i = 0; i < 1000; ++i) {
    fds.push_back(::open(lock.c_str(), O_RDWR | O_CREAT, 0600));
    Picked p = pick(fds.back(), "1000", d.path());
    ASSERT_EQ(p.status, 0) << i;
    const int node = std::stoi(p.out);
    ASSERT_TRUE(node >= 1 && node <= 1000 && !seen[size_t(node)]) << p.out;
    seen[size_t(node)] = true;
  }
  const int one_more = ::open(lock.c_str(), O_RDWR);
  EXPECT_EQ(pick(one_more, "1000", d.path()).status, 3);
  for (int fd : fds) close(fd);
  close(one_more);
}
