// The node's monitor socket on the Linux side: where it lives, who may
// reach it, and the stale socket a killed door leaves behind.
//
// Sockets live in one private directory: TAV_MONITOR_DIR, else "tavrin"
// under $XDG_RUNTIME_DIR, else /tmp/tavrin-<uid>. It must be a real directory of
// this user with mode 0700 (made so when missing); any other is refused,
// never used, because whoever can reach a socket there can type at the
// sysop's keyboard.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pc {

// The directory the setting names (not checked).
std::string monitor_dir();
// Where this user's doors may have their sockets, the door's own first: a
// door run by a service (no $XDG_RUNTIME_DIR) uses /tmp/tavrin-<uid> while
// the sysop's login shell has one.
std::vector<std::string> monitor_dirs();
// Makes the directory when it is missing (`create`), then checks it. Empty
// when it may be used; else the line that says why not.
std::string check_monitor_dir(const std::string& dir, bool create);
// dir/node<N>.sock
std::string monitor_socket_path(const std::string& dir, int node);

// Listens on `path` (mode 0600, non-blocking, close-on-exec). A socket left
// there by a door that is gone is removed first; one that still answers
// belongs to a live door and is left alone. -1 with `error` set on failure.
int monitor_listen(const std::string& path, std::string& error);
// Connects to a door's socket (blocking, close-on-exec); -1 with `error`.
// `refused` is set when nobody listens there (a stale socket).
int monitor_connect(const std::string& path, std::string& error, bool* refused = nullptr);

// The uid of the process at the other end of a connected Unix socket, or
// -1 when the kernel will not say.
long peer_uid(int fd);
// Only the door's own user may watch or type: the peer's uid must be ours.
// (A monitor run by root at another user's door is refused as well: it can
// switch to that user if it must.)
bool peer_allowed(long peer, uid_t owner);

}  // namespace pc
