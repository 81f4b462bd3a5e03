// Whether anything but this program's own writes touched a file for a while,
// so that a reader who scanned a large file need not scan it again.
//
// Built on the kernel's directory-change signals: every write, cut, creation,
// rename or removal in the file's directory queues one signal, so the
// program's own writes can be counted off one by one and anything left over
// is somebody else's. Trusted only on local file systems, where every write
// raises one (on a network share the other machines' writes raise none here),
// and only for a file with no second name elsewhere. Writes made through a
// shared memory mapping raise nothing either; the door's files are written
// with write().
//
// While a watch runs, its signal and SIGIO (raised instead when the queue is
// full) are blocked; `stop` unblocks them again. Programs the door starts get
// a clean mask of their own.
#pragma once

#include <csignal>
#include <cstdint>

namespace pc {

class FileWatch {
public:
    FileWatch() = default;
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;
    ~FileWatch() { stop(); }

    // Watches the file open on DOS `handle` from now on; what an earlier
    // watch saw is forgotten.
    void start(int handle);
    // From now on the watch vouches for nothing.
    void stop();
    // True while nothing has changed the file's directory since `start`, but
    // for the writes taken in by `own_write`.
    bool untouched();
    // The program has just made one write() to the watched file: its signal
    // is taken off. Anything more, or nothing, and the watch vouches no more.
    void own_write();
    // The file open on `handle` is the watched one (not another file put in
    // its place under the same name).
    bool watches(int handle) const;

private:
    // Signals queued since the last look; -1 when some were lost.
    int take_queued();

    int dir_ = -1;
    bool touched_ = true;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    sigset_t blocked_before_{};
};

}  // namespace pc
