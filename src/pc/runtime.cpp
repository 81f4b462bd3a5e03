#include "pc/runtime.h"

#include "pc/clock.h"
#include "pc/handed_fd.h"
#include "pc/terminal_link.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace pc {

ExitProc exit_proc = nullptr;
int exit_code = 0;
std::uint16_t error_code = 0;
std::uint32_t error_addr = 0;
bool error_addr_set = false;
void (*halt_trap)(int code) = nullptr;

namespace {

std::vector<void (*)()>& shutdown_steps()
{
    // Never destroyed: the steps may run from an exit handler, after the
    // statics made before it are gone.
    static auto* steps = new std::vector<void (*)()>;
    return *steps;
}

std::string run_error_text(std::uint16_t code, std::uint32_t where)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "Runtime error %u at %04X:%04X", code, static_cast<unsigned>(where >> 16),
                  static_cast<unsigned>(where & 0xFFFF));
    return buf;
}

[[noreturn]] void finish()
{
    // Exit handlers may call halt again; each call resumes the chain.
    while (exit_proc) {
        ExitProc p = exit_proc;
        exit_proc = nullptr;
        p();
    }
    terminal_link.flush_log();
    if (error_addr_set) {
        // Nobody reported the failure: say it the run-time's own way.
        std::string t = run_error_text(error_code, error_addr) + "\n";
        ssize_t r = ::write(2, t.data(), t.size());
        (void)r;
    }
    run_shutdown();
    terminal_link.flush_log();
    std::fflush(nullptr);
    if (halt_trap) {
        // The kit has ended; a second halt goes straight out.
        auto trap = halt_trap;
        halt_trap = nullptr;
        trap(exit_code);
    }
    std::_Exit(exit_code);
}

// Everything the report of a fatal signal needs, made while the program is
// sound: after the fault its memory may be damaged, and the handler may only
// make system calls and read these fixed buffers.
struct CrashReport {
    bool ready = false;
    char err_path[1024] = {};
    char header_tail[96] = {};  // " Tavrin 3.0 of 06-02-89"
    struct Range {
        std::uintptr_t start, end, base;
    } ranges[64] = {};
    int range_count = 0;
    struct Modes {
        int fd;
        termios tio;
    } modes[4] = {};
    int mode_count = 0;
};
CrashReport crash;

// Appends to a fixed buffer, cutting at its end.
struct Out {
    char* p;
    char* end;
    void put(const char* s)
    {
        while (*s && p < end) *p++ = *s++;
    }
    void put(char c)
    {
        if (p < end) *p++ = c;
    }
    void num(unsigned v, int digits)  // zero-padded to `digits`, wider when needed
    {
        char d[12];
        int n = 0;
        do {
            d[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v && n < 12);
        while (n < digits) d[n++] = '0';
        while (n) put(d[--n]);
    }
    void hex4(unsigned v)
    {
        static const char digits[] = "0123456789ABCDEF";
        for (int s = 12; s >= 0; s -= 4) put(digits[(v >> s) & 0xF]);
    }
};

void write_all(int fd, const char* p, std::size_t n)
{
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

std::uint32_t crash_place(std::uintptr_t pc)
{
    for (int i = 0; i < crash.range_count; ++i)
        if (pc >= crash.ranges[i].start && pc < crash.ranges[i].end)
            return static_cast<std::uint32_t>(pc - crash.ranges[i].base);
    return static_cast<std::uint32_t>(pc);
}

void on_fatal_signal(int sig, siginfo_t*, void* uc)
{
    int saved_errno = errno;
    std::uintptr_t pc = 0;
    auto* ctx = static_cast<ucontext_t*>(uc);
#if defined(__x86_64__)
    pc = static_cast<std::uintptr_t>(ctx->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    pc = static_cast<std::uintptr_t>(ctx->uc_mcontext.pc);
#else
    (void)ctx;
#endif
    for (int i = 0; i < crash.mode_count; ++i) tcsetattr(crash.modes[i].fd, TCSANOW, &crash.modes[i].tio);
    const unsigned code = sig == SIGFPE ? 200 : 216;  // division by zero; general protection fault
    const std::uint32_t where = crash_place(pc);

    char error[64];
    Out e{error, error + sizeof error};
    if (!crash.ready) {
        // Before start-up could say where reports go: the run-time's own words.
        e.put("Runtime error ");
        e.num(code, 1);
        e.put(" at ");
        e.hex4(where >> 16);
        e.put(':');
        e.hex4(where & 0xFFFF);
        e.put('\n');
        write_all(2, error, static_cast<std::size_t>(e.p - error));
        ::_exit(static_cast<int>(code));
    }
    e.put(" Runtime error: ");
    e.num(code, 1);
    e.put(" PC=");
    e.hex4(where >> 16);
    e.put(':');
    e.hex4(where & 0xFFFF);
    const std::size_t error_len = static_cast<std::size_t>(e.p - error);

    char header[160];
    Out h{header, header + sizeof header};
    char stamp[14];
    crash_stamp(stamp);
    for (char c : stamp) h.put(c);
    h.put(crash.header_tail);
    const std::size_t header_len = static_cast<std::size_t>(h.p - header);

    // The error file gets the two lines as the fatal path writes them; no
    // other file is touched by a process that may be damaged.
    int fd = ::open(crash.err_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        write_all(fd, header, header_len);
        write_all(fd, "\r\n", 2);
        write_all(fd, error, error_len);
        write_all(fd, "\r\n", 2);
        ::close(fd);
    }
    write_all(2, "\n", 1);  // the sysop's log may hold an open line
    write_all(2, header, header_len);
    write_all(2, "\n", 1);
    write_all(2, error, error_len);
    write_all(2, "\n", 1);
    errno = saved_errno;
    ::_exit(99);
}

int note_range(dl_phdr_info* info, std::size_t, void*)
{
    for (int i = 0; i < info->dlpi_phnum && crash.range_count < 64; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        crash.ranges[crash.range_count++] = {start, start + ph.p_memsz, info->dlpi_addr};
    }
    return 0;
}

}  // namespace

RunError::RunError(std::uint16_t c, std::uint32_t w)
    : std::runtime_error(run_error_text(c, w)), code(c), where(w)
{}

std::uint32_t code_place(const void* address)
{
    Dl_info info{};
    auto a = reinterpret_cast<std::uintptr_t>(address);
    // Taking off the load base makes the place independent of where the program was loaded:
    // 0x555555566789 with base 0x555555554000 gives 0x12789.
    if (dladdr(address, &info) && info.dli_fbase) a -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return static_cast<std::uint32_t>(a);
}

void run_error(std::uint16_t code)
{
    // The return address points just after the call; one back is inside it.
    auto* ra = static_cast<const char*>(__builtin_return_address(0));
    throw RunError(code, code_place(ra - 1));
}

// An error already recorded stays recorded: halt called by an exit handler changes only the exit
// code.
void halt(int code)
{
    exit_code = code;
    finish();
}

void halt_on_error(std::uint16_t code, std::uint32_t where)
{
    exit_code = code;
    error_code = code;
    error_addr = where;
    error_addr_set = true;
    finish();
}

void at_shutdown(void (*fn)()) { shutdown_steps().push_back(fn); }

void run_shutdown()
{
    // The steps put the terminals' modes back; a crash after them has none to restore.
    crash.mode_count = 0;
    auto& steps = shutdown_steps();
    while (!steps.empty()) {
        auto fn = steps.back();
        steps.pop_back();
        fn();
    }
}

void restore_modes_on_crash(int fd, const termios& modes)
{
    for (int i = 0; i < crash.mode_count; ++i)
        if (crash.modes[i].fd == fd) return;  // the first modes seen are the ones to go back to
    if (crash.mode_count < 4) crash.modes[crash.mode_count++] = {fd, modes};
}

void prepare_crash_report(std::string_view err_path, std::string_view header_tail)
{
    crash.ready = false;
    std::size_t n = std::min(err_path.size(), sizeof crash.err_path - 1);
    std::memcpy(crash.err_path, err_path.data(), n);
    crash.err_path[n] = 0;
    n = std::min(header_tail.size(), sizeof crash.header_tail - 1);
    std::memcpy(crash.header_tail, header_tail.data(), n);
    crash.header_tail[n] = 0;
    crash.range_count = 0;
    dl_iterate_phdr(note_range, nullptr);
    refresh_utc_offset();
    crash.ready = true;
}

void run_program(void (*entry)())
{
    // Before anything of the door's own is opened: what the board handed over.
    note_handed_descriptors();
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    // A fault inside the report ends the process the default way.
    sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
    sigaction(SIGFPE, &sa, nullptr);
    sigaction(SIGILL, &sa, nullptr);
    try {
        entry();
    } catch (const RunError& e) {
        halt_on_error(e.code, e.where);
    } catch (const std::bad_alloc&) {
        halt_on_error(203, 0);
    } catch (const std::exception&) {
        // An escaping library exception: reported as an I/O-class failure
        // at an unknown place.
        halt_on_error(217, 0);
    } catch (...) {
        halt_on_error(217, 0);
    }
    halt(0);
}

}  // namespace pc
