// PCBOARD.SYS bytes 109-110 (minutes_remaining) as the door hands them back:
// the minutes left by the clock at the moment of the exit, whatever the last
// reading during the visit was; blank where the caller is logged off.
#include "e2e_util.h"

using namespace e2e;

namespace {

enum class End { normal, carrier_loss, time_limit, sysop_disconnect };

struct Case {
  const char* name;
  End end;
  const char* clock_before_end;  // the clock is moved here just before the end
  std::string bytes;             // bytes 109-110 handed back
};

std::string le(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

}  // namespace

TEST(MinutesRemaining, TheClockAtEveryKindOfExit) {
  E2E_NEED(door_binary());
  if (faketime_library().empty()) GTEST_SKIP() << "libfaketime not installed";
  const Case cases[] = {
      // 60 minutes from 12:00: 40 are left at 12:20, 5 at 12:55.
      {"normal end twenty minutes on", End::normal, "2026-12-22 12:20:00", le(40)},
      {"normal end near the limit", End::normal, "2026-12-22 12:55:00", le(5)},
      {"carrier loss", End::carrier_loss, "2026-12-22 12:20:00", "  "},
      {"time limit", End::time_limit, "2026-12-22 13:00:00", "  "},
      {"sysop disconnect", End::sysop_disconnect, "2026-12-22 12:20:00", "  "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestBoard board;
    FakeClock clock(board.d.path(), "2026-12-22 12:00:05");
    board.c.logon_time = "12:00";
    board.c.time_allowed = 60;
    board.c.port_speed = board.c.connect_speed = "19200";  // no 5-second wait before the hang-up
    write_title(board.d);
    const Bbs& b = board.bbs();
    Options o = door_options(b, Caller::socket,
                             k.end == End::sysop_disconnect ? Console::pty : Console::none);
    o.clock = &clock;
    Process p(o);
    ASSERT_TRUE(p.wait_caller("Press (Enter) to continue:"));
    p.send("\r");
    ASSERT_TRUE(p.wait_caller("Do you need help?"));
    p.send("\r");
    ASSERT_TRUE(p.wait_caller("[Q]uit"));
    size_t before = p.caller_text().size();
    switch (k.end) {
      case End::normal:
        p.send("Q\r");
        ASSERT_TRUE(p.wait_caller_bytes("Press (Enter) to continue:", kWait, before));
        // The last reading of the time left was taken before the clock moves.
        p.settle(300);
        clock.set(k.clock_before_end);
        p.send("\r");
        ASSERT_TRUE(p.wait_caller("Returning you back to"));
        break;
      case End::carrier_loss:
        clock.set(k.clock_before_end);
        p.settle(300);
        p.close_caller();
        break;
      case End::time_limit:
        clock.set(k.clock_before_end);
        ASSERT_TRUE(p.wait_caller_bytes("Time Limit Exceeded!", kWait, before));
        break;
      case End::sysop_disconnect:
        clock.set(k.clock_before_end);
        p.settle(300);
        p.sysop_fkey(8);
        ASSERT_TRUE(p.wait_caller_bytes("Automatic Disconnect Completed!", kWait, before));
        break;
    }
    ASSERT_TRUE(p.wait_exit());
    EXPECT_EQ(p.exit_code(), 0);
    std::string sys = b.pcboard_sys();
    ASSERT_EQ(sys.size(), 128u);
    EXPECT_EQ(sys.substr(109, 2), k.bytes);
    if (k.end == End::normal) {
      // Nothing else of the image moved on a plain return to the board.
      std::string want = b.sys_at_start;
      want.replace(109, 2, k.bytes);
      EXPECT_TRUE(same_except(want, sys, {}));
    }
  }
}
