// A caller's line the door cannot open is the sysop's mistake, not a caller
// who dropped: a clear line on stderr, exit code 98, no caller logged, the
// host's files as they were.
#include "e2e_util.h"

#include <pty.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace e2e;

TEST(BadLine, ExitsWithItsOwnCodeAndLogsNoCaller) {
  E2E_NEED(door_binary());
  // A port in use: a TCP port bound here, a serial device another program holds.
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  getsockname(busy, reinterpret_cast<sockaddr*>(&sa), &len);
  const std::string port = std::to_string(ntohs(sa.sin_port));
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string dev = ptsname(master);
  int holder = open(dev.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  struct {
    std::string setting, says;
  } rows[] = {
      {"bogus", "unknown line setting \"bogus\""},
      {"fd:77", "descriptor 77 is not open"},
      {"telnet:listen:" + port, "cannot listen on 127.0.0.1:" + port},
      {dev, dev + " is in use by another program"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.setting);
    TestBoard board;
    const Bbs& b = board.bbs();
    Options o = door_options(b, Caller::none, Console::none);
    o.set_com1 = false;
    o.env["TAV_COM1"] = r.setting;
    Process p(o);
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 98);
    EXPECT_NE(p.stderr_text().find("Tavrin: COM1 (TAV_COM1=" + r.setting + "): " + r.says),
              std::string::npos)
        << p.stderr_text();
    EXPECT_NE(p.stderr_text().find("ending with exit code 98"), std::string::npos);
    EXPECT_FALSE(board.d.exists("CALLER.LOG"));
    EXPECT_FALSE(board.d.exists("$door.err"));
    EXPECT_EQ(b.pcboard_sys(), b.sys_at_start);
    EXPECT_EQ(b.users(), b.users_at_start);
  }
  close(holder);
  close(slave);
  close(master);
  close(busy);
}
