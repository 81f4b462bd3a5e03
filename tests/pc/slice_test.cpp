#include "pc/slice.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pc/clock.h"

namespace {

int g_hook_runs = 0;
int g_ready_seen = -1;
int g_pipe_read = -1;

void count_hook() { ++g_hook_runs; }
void peek_hook()
{
    pollfd p{g_pipe_read, POLLIN, 0};
    g_ready_seen = ::poll(&p, 1, 0);
}
void self_removing_hook()
{
    ++g_hook_runs;
    pc::remove_slice_hook(self_removing_hook);
}

struct Slice : ::testing::Test {
    void TearDown() override
    {
        pc::remove_slice_hook(count_hook);
        pc::remove_slice_hook(peek_hook);
        pc::remove_slice_hook(self_removing_hook);
        pc::use_real_clock();
        g_hook_runs = 0;
    }
};

TEST_F(Slice, MultitaskerIsDetectedOnceAsTopView)
{
    EXPECT_NE(pc::topview_version(), 0);
    EXPECT_EQ(pc::detect_multitasker(), pc::multitasker_topview);
    EXPECT_EQ(pc::detect_multitasker(), pc::multitasker_topview);
}

TEST_F(Slice, HooksRunAfterEveryWaitAndMayRemoveThemselves)
{
    pc::set_test_clock(2024, 1, 1, 12, 0, 0);
    pc::add_slice_hook(count_hook);
    pc::add_slice_hook(count_hook);  // once only
    pc::add_slice_hook(self_removing_hook);
    auto before = pc::slices_released();
    pc::release_time_slice();
    pc::release_time_slice();
    EXPECT_EQ(pc::slices_released(), before + 2);
    EXPECT_EQ(g_hook_runs, 3);  // count twice, the self-removing one once
}

TEST_F(Slice, UnderTheTestClockTimePassesWithoutBlocking)
{
    pc::set_test_clock(2024, 1, 1, 23, 59, 59, 99);
    auto m = pc::monotonic_ms();
    pc::release_time_slice(40);
    EXPECT_EQ(pc::monotonic_ms(), m + 40);
    EXPECT_EQ(pc::get_date().day, 2);  // past midnight
    pc::release_time_slice(0);         // even a zero wait moves time on
    EXPECT_EQ(pc::monotonic_ms(), m + 41);
}

TEST_F(Slice, RegisteredDescriptorIsWaitedOnAndHandedToTheHooks)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    g_pipe_read = p[0];
    pc::add_wait_fd(p[0], POLLIN);
    pc::add_wait_fd(p[0], POLLIN);  // replaces, does not add
    pc::add_slice_hook(peek_hook);
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    // With a byte waiting the wait returns at once (a long timeout would
    // only make this test slow, never wrong) and the hook sees the byte.
    pc::release_time_slice(60000);
    EXPECT_EQ(g_ready_seen, 1);
    // A hung-up descriptor is dropped from the wait, or every slice would
    // return at once and a waiting door would spin.
    ::close(p[1]);
    char c;
    ASSERT_EQ(::read(p[0], &c, 1), 1);
    pc::release_time_slice(0);
    EXPECT_TRUE(pc::wait_fd_events(p[0]) & POLLHUP);
    pc::release_time_slice(0);
    EXPECT_EQ(pc::wait_fd_events(p[0]), 0);  // no longer polled
    pc::remove_wait_fd(p[0]);
    ::close(p[0]);
}

bool g_saw_in = false, g_saw_out = false;
short g_saw_revents = -1;
void saw_hook()
{
    short ev = 0;
    g_saw_in = pc::wait_saw(g_pipe_read, POLLIN, &g_saw_revents);
    g_saw_out = pc::wait_saw(g_pipe_read, POLLOUT, &ev);
}

// A hook may take the wait's answer for a descriptor instead of polling it,
// but only for what the wait asked, only right after it, and never for a
// descriptor the wait left out.
TEST_F(Slice, WaitSawAnswersOnlyForWhatTheWaitJustAsked)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    g_pipe_read = p[0];
    pc::add_wait_fd(p[0], POLLIN);
    pc::add_slice_hook(saw_hook);
    pc::release_time_slice(0);
    EXPECT_TRUE(g_saw_in);
    EXPECT_EQ(g_saw_revents, 0);
    EXPECT_FALSE(g_saw_out);  // not asked
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    pc::release_time_slice(60000);
    EXPECT_TRUE(g_saw_in);
    EXPECT_TRUE(g_saw_revents & POLLIN);
    short ev = 0;
    EXPECT_FALSE(pc::wait_saw(p[0], POLLIN, &ev));  // outside the hooks: stale
    pc::add_wait_fd(p[0], 0);
    pc::release_time_slice(0);
    EXPECT_FALSE(g_saw_in);  // no longer asked about input
    // A hung-up descriptor is left out of later waits: nothing is known of it.
    pc::add_wait_fd(p[0], POLLIN);
    ::close(p[1]);
    char c;
    ASSERT_EQ(::read(p[0], &c, 1), 1);
    pc::release_time_slice(0);
    EXPECT_TRUE(g_saw_in);
    EXPECT_TRUE(g_saw_revents & POLLHUP);
    pc::release_time_slice(0);
    EXPECT_FALSE(g_saw_in);
    pc::remove_slice_hook(saw_hook);
    pc::remove_wait_fd(p[0]);
    ::close(p[0]);
}

std::vector<std::string> g_order;
int g_seen_events = -1;
void before_wait() { g_order.push_back("before"); }
void after_wait()
{
    g_order.push_back("after");
    g_seen_events = pc::wait_fd_events(g_pipe_read);
}

TEST_F(Slice, PreWaitHooksRunFirstAndTheHooksAfterSeeWhatTheWaitSaw)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    g_pipe_read = p[0];
    pc::add_wait_fd(p[0], POLLIN);
    pc::add_pre_wait_hook(before_wait);
    pc::add_slice_hook(after_wait);
    pc::release_time_slice(0);
    EXPECT_EQ(g_seen_events, 0);  // nothing to read: no events, and no poll of its own needed
    ASSERT_EQ(::write(p[1], "x", 1), 1);
    pc::release_time_slice(60000);
    EXPECT_TRUE(g_seen_events & POLLIN);
    EXPECT_EQ(g_order, (std::vector<std::string>{"before", "after", "before", "after"}));
    pc::remove_pre_wait_hook(before_wait);
    pc::remove_slice_hook(after_wait);
    pc::remove_wait_fd(p[0]);
    EXPECT_EQ(pc::wait_fd_events(p[0]), 0);  // not registered
    ::close(p[0]);
    ::close(p[1]);
}

}  // namespace
