/* make bench's lock-wait meter: preloaded into the door and into its
 * reference, it times every lock call that may wait (fcntl F_SETLKW and
 * F_OFD_SETLKW, flock without LOCK_NB) and appends "PID NANOSECONDS LOCK" for each
 * to the file named by LOCKWAIT_LOG, in one write a line (so doors ended by
 * _exit or a signal still leave theirs). Nothing else changes.
 *
 *   cc -O2 -shared -fPIC -o lockwait.so lockwait.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

static long long now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void note(long long ns, const char* what)
{
    static int fd = -2;
    if (fd == -2) {
        const char* path = getenv("LOCKWAIT_LOG");
        fd = path ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    }
    if (fd < 0) return;
    char line[128];
    int n = snprintf(line, sizeof line, "%d %lld %s\n", (int)getpid(), ns, what);
    if (write(fd, line, (size_t)n) < 0) {
    }
}

int fcntl(int fd, int cmd, ...)
{
    static int (*real)(int, int, ...);
    if (!real) real = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (cmd != F_SETLKW && cmd != F_OFD_SETLKW) return real(fd, cmd, arg);
    long long t0 = now_ns();
    int r = real(fd, cmd, arg);
    struct flock* fl = arg;
    if (fl->l_type != F_UNLCK) {
        char what[64];
        snprintf(what, sizeof what, "%s:%lld+%lld", fl->l_type == F_RDLCK ? "read" : "write", (long long)fl->l_start,
                 (long long)fl->l_len);
        note(now_ns() - t0, what);
    }
    return r;
}

int fcntl64(int fd, int cmd, ...) __attribute__((alias("fcntl")));

int flock(int fd, int op)
{
    static int (*real)(int, int);
    if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    if ((op & LOCK_NB) || (op & LOCK_UN)) return real(fd, op);
    long long t0 = now_ns();
    int r = real(fd, op);
    note(now_ns() - t0, "flock");
    return r;
}
