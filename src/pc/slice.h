// Giving up the time slice. On DOS a multitasker (TopView-compatible or one
// that answers function E4h) took the processor; here the door blocks in
// poll() on its input sources for a few milliseconds, so a waiting door uses
// no processor, and wakes as soon as a key or a line byte comes.
#pragma once

#include <cstdint>

namespace pc {

// Multitasker kinds as the door keeps them: 0 TopView-compatible, 1 one that
// answers DOS E4h, 2 none, 3 not yet detected.
constexpr std::uint8_t multitasker_topview = 0;
constexpr std::uint8_t multitasker_e4 = 1;
constexpr std::uint8_t multitasker_none = 2;
constexpr std::uint8_t multitasker_unknown = 3;

// Int 15h AX=1022h: BX on return, nonzero when a TopView-compatible
// multitasker answers. Linux's scheduler always does.
std::uint16_t topview_version();
// DOS AX=E400h: AL on return (1 or 2 when a multitasker answers).
std::uint8_t dos_e4_query();
// The kind, detected once on first use.
std::uint8_t detect_multitasker();

// Longest single wait.
constexpr int default_slice_ms = 10;

// Int 15h AX=1000h / int FEh: waits at most `max_ms` (default a slice)
// for input on the terminal or any registered descriptor, then runs the slice
// hooks; the sysop's screen is repainted first. Under the test clock it does
// not block and advances the clock by `max_ms` instead (1 ms for 0), so every
// wait loop ends.
void release_time_slice(int max_ms = default_slice_ms);

// Descriptors to wake on (the caller's line). `events` as for poll().
void add_wait_fd(int fd, short events);
void remove_wait_fd(int fd);
// Run after every wait, in the order added (the serial ports read their
// lines and write out their batches here).
using SliceHook = void (*)();
void add_slice_hook(SliceHook hook);
void remove_slice_hook(SliceHook hook);
// Run before every wait, after the sysop's screen is painted (what others
// are shown of the screen must be current before the door sleeps).
void add_pre_wait_hook(SliceHook hook);
void remove_pre_wait_hook(SliceHook hook);
// What the last wait saw on a registered descriptor (poll() revents; 0 when
// nothing), so a hook need not poll again.
short wait_fd_events(int fd);
// While the hooks after a wait run: true when that wait asked `fd` about
// `events` (at least), with what it saw in `revents`. A hook then knows the
// descriptor's state as of a moment ago without a poll of its own.
bool wait_saw(int fd, short events, short* revents);

// Number of slices given up so far (tests and benchmarks).
std::uint64_t slices_released();

}  // namespace pc
