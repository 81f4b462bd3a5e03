#include "pc/slice.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "pc/clock.h"
#include "pc/terminal_link.h"

namespace pc {

namespace {

struct WaitFd {
    int fd;
    short events;
    short revents = 0;
    bool dead = false;  // reported a hang-up or error: polling it again would return at once
    short polled = 0;   // the events the last wait asked about (0: left out)
};

std::vector<WaitFd>& wait_fds()
{
    static std::vector<WaitFd> v;
    return v;
}

std::vector<SliceHook>& hooks()
{
    static std::vector<SliceHook> v;
    return v;
}

std::vector<SliceHook>& pre_wait_hooks()
{
    static std::vector<SliceHook> v;
    return v;
}

void add_hook(std::vector<SliceHook>& v, SliceHook hook)
{
    if (std::find(v.begin(), v.end(), hook) == v.end()) v.push_back(hook);
}

void remove_hook(std::vector<SliceHook>& v, SliceHook hook)
{
    v.erase(std::remove(v.begin(), v.end(), hook), v.end());
}

std::uint8_t g_kind = multitasker_unknown;
std::uint64_t g_slices = 0;
int g_hook_depth = 0;  // > 0 while the hooks after a wait run

}  // namespace

std::uint16_t topview_version() { return 0x0100; }
std::uint8_t dos_e4_query() { return 0; }

std::uint8_t detect_multitasker()
{
    if (g_kind == multitasker_unknown) {
        if (topview_version() != 0) g_kind = multitasker_topview;
        else if (std::uint8_t al = dos_e4_query(); al == 1 || al == 2) g_kind = multitasker_e4;
        else g_kind = multitasker_none;
    }
    return g_kind;
}

void release_time_slice(int max_ms)
{
    ++g_slices;
    max_ms = std::max(0, max_ms);
    // The sysop sees everything written before the door waits.
    terminal_link.repaint();
    if (!pre_wait_hooks().empty()) {
        static std::vector<SliceHook> before;
        before = pre_wait_hooks();
        for (SliceHook h : before) h();
    }
    if (test_clock_set()) {
        // Time passes by decree; nothing blocks, but the descriptors are still looked at.
        advance_test_clock(max_ms == 0 ? 1 : max_ms);
        max_ms = 0;
    }
    // Kept between slices: a waiting door loops here many times a second.
    static std::vector<pollfd> fds;
    fds.clear();
    if (int t = terminal_link.fd(); t >= 0) fds.push_back(pollfd{t, POLLIN, 0});
    std::size_t first_registered = fds.size();
    for (WaitFd& w : wait_fds()) {
        w.revents = 0;
        w.polled = w.dead ? 0 : w.events;
        if (!w.dead) fds.push_back(pollfd{w.fd, w.events, 0});
    }
    int ready = 0;
    if (fds.empty()) {
        if (max_ms > 0) ::poll(nullptr, 0, max_ms);
    } else if ((ready = ::poll(fds.data(), fds.size(), max_ms)) < 0) {
        for (WaitFd& w : wait_fds()) w.polled = 0;  // interrupted: nothing was learnt
    } else if (ready > 0) {
        // EINTR or a ready descriptor: either way the slice is over. A hung-up
        // line stays readable for ever; its owner still runs in the hooks.
        for (std::size_t i = first_registered; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            for (WaitFd& w : wait_fds()) {
                if (w.fd != fds[i].fd) continue;
                w.revents = fds[i].revents;
                if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) w.dead = true;
            }
        }
    }
    // A copy: a hook may remove itself.
    static std::vector<SliceHook> run;
    run = hooks();
    ++g_hook_depth;
    for (SliceHook h : run) h();
    --g_hook_depth;
}

void add_wait_fd(int fd, short events)
{
    auto& v = wait_fds();
    for (WaitFd& w : v)
        if (w.fd == fd) {
            w.events = events;
            w.dead = false;
            return;
        }
    v.push_back(WaitFd{fd, events, false});
}

void remove_wait_fd(int fd)
{
    auto& v = wait_fds();
    v.erase(std::remove_if(v.begin(), v.end(), [fd](const WaitFd& w) { return w.fd == fd; }), v.end());
}

void add_slice_hook(SliceHook hook) { add_hook(hooks(), hook); }
void remove_slice_hook(SliceHook hook) { remove_hook(hooks(), hook); }
void add_pre_wait_hook(SliceHook hook) { add_hook(pre_wait_hooks(), hook); }
void remove_pre_wait_hook(SliceHook hook) { remove_hook(pre_wait_hooks(), hook); }

short wait_fd_events(int fd)
{
    for (const WaitFd& w : wait_fds())
        if (w.fd == fd) return w.revents;
    return 0;
}

bool wait_saw(int fd, short events, short* revents)
{
    if (g_hook_depth == 0) return false;
    for (const WaitFd& w : wait_fds())
        if (w.fd == fd) {
            if ((w.polled & events) != events) return false;
            *revents = w.revents;
            return true;
        }
    return false;
}

std::uint64_t slices_released() { return g_slices; }

}  // namespace pc
