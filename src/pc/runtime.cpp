#include "pc/runtime.h"

#include "pc/handed_fd.h"
#include "pc/terminal_link.h"

#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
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

namespace {

std::vector<void (*)()>& shutdown_steps()
{
    static std::vector<void (*)()> steps;
    return steps;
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
    std::_Exit(exit_code);
}

sigjmp_buf signal_return;
volatile sig_atomic_t signal_code = 0;
volatile std::uintptr_t signal_pc = 0;

void on_fatal_signal(int sig, siginfo_t*, void* uc)
{
    auto* ctx = static_cast<ucontext_t*>(uc);
#if defined(__x86_64__)
    signal_pc = static_cast<std::uintptr_t>(ctx->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    signal_pc = static_cast<std::uintptr_t>(ctx->uc_mcontext.pc);
#else
    (void)ctx;
    signal_pc = 0;
#endif
    switch (sig) {
    case SIGFPE: signal_code = 200; break;  // division by zero
    case SIGILL: signal_code = 216; break;
    default: signal_code = 216; break;  // general protection fault
    }
    // A second fault while reporting the first must not loop.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGSEGV, &dfl, nullptr);
    sigaction(SIGBUS, &dfl, nullptr);
    sigaction(SIGFPE, &dfl, nullptr);
    sigaction(SIGILL, &dfl, nullptr);
    siglongjmp(signal_return, 1);
}

}  // namespace

RunError::RunError(std::uint16_t c, std::uint32_t w)
    : std::runtime_error(run_error_text(c, w)), code(c), where(w)
{}

std::uint32_t code_place(const void* address)
{
    Dl_info info{};
    auto a = reinterpret_cast<std::uintptr_t>(address);
    if (dladdr(address, &info) && info.dli_fbase) a -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    return static_cast<std::uint32_t>(a);
}

void run_error(std::uint16_t code)
{
    // The return address points just after the call; one back is inside it.
    auto* ra = static_cast<const char*>(__builtin_return_address(0));
    throw RunError(code, code_place(ra - 1));
}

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
    auto& steps = shutdown_steps();
    while (!steps.empty()) {
        auto fn = steps.back();
        steps.pop_back();
        fn();
    }
}

void run_program(void (*entry)())
{
    // Before anything of the door's own is opened: what the board handed over.
    note_handed_descriptors();
    struct sigaction sa {};
    sa.sa_sigaction = on_fatal_signal;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    if (sigsetjmp(signal_return, 1) != 0) {
        halt_on_error(static_cast<std::uint16_t>(signal_code),
                      code_place(reinterpret_cast<const void*>(signal_pc)));
    }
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
