// Which standard descriptors are the caller's, and the sysop's side when headless.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/ansi_console.h"
#include "pc/cp437.h"
#include "pc/dos.h"
#include "pc/process.h"
#include "pc/slice.h"
#include "pc/sysop_terminal.h"

namespace {

struct Env {
    const char* com1;
    const char* com2;
};

void set_or_unset(const char* var, const char* v)
{
    if (v) ::setenv(var, v, 1);
    else ::unsetenv(var);
}

void command_line(std::initializer_list<const char*> args)
{
    std::vector<char*> v;
    for (const char* a : args) v.push_back(const_cast<char*>(a));
    pc::set_command_line(static_cast<int>(v.size()), v.data());
}

// Asked by number, an unset port counts as stdio. Asked without one, the answer is yes for a COM1
// that is unset or stdio, but for COM2 only when it names stdio outright. With COM1 at fd:3 and
// COM2 unset, port 2 is therefore true while the general answer is false.
TEST(CallerLine, StdioRule)
{
    struct Case {
        const char* com1;
        const char* com2;
        bool local;
        bool com0, com1_is, com2_is;
    } cases[] = {
        {nullptr, nullptr, false, true, true, true},
        {"stdio", nullptr, false, true, true, true},
        {"fd:3", nullptr, false, false, false, true},
        {"fd:3", "stdio", false, true, false, true},
        {"telnet:listen:2323", "/dev/ttyS1", false, false, false, false},
        {nullptr, nullptr, true, false, false, false},
        {"stdio", "stdio", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.com1 ? c.com1 : "-") + " " + (c.com2 ? c.com2 : "-") +
                     (c.local ? " LOCAL" : ""));
        set_or_unset("TAV_COM1", c.com1);
        set_or_unset("TAV_COM2", c.com2);
        // Only the upper-case word makes all three answers false; the lower-case one in the other
        // branch must leave them to the two variables.
        if (c.local) command_line({"vorlane", "cfg", "c:\\pcb", "LOCAL"});
        else command_line({"vorlane", "cfg", "c:\\pcb", "local"});
        EXPECT_EQ(pc::stdio_is_caller_line(), c.com0);
        EXPECT_EQ(pc::stdio_is_caller_line(1), c.com1_is);
        EXPECT_EQ(pc::stdio_is_caller_line(2), c.com2_is);
    }
    ::unsetenv("TAV_COM1");
    ::unsetenv("TAV_COM2");
    // The last cases left LOCAL on the process-wide command line, which would change the answers
    // for the tests that follow.
    command_line({"vorlane"});
}

TEST(Console, ModeSetting)
{
    ::setenv("TAV_CONSOLE", "none", 1);
    EXPECT_EQ(pc::console_mode(), pc::ConsoleMode::none);
    EXPECT_FALSE(pc::terminal_start());
    EXPECT_FALSE(pc::terminal_active());
    EXPECT_EQ(pc::terminal_fd(), -1);
    ::setenv("TAV_CONSOLE", "NONE", 1);
    EXPECT_EQ(pc::console_mode(), pc::ConsoleMode::none);
    ::setenv("TAV_CONSOLE", "tty", 1);
    EXPECT_EQ(pc::console_mode(), pc::ConsoleMode::tty);
    ::unsetenv("TAV_CONSOLE");
}

// Runs `fn` with stderr on a pipe and returns what it wrote.
template <class Fn>
std::string capture_stderr(Fn fn)
{
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    int saved = ::dup(2);
    ::dup2(p[1], 2);
    ::close(p[1]);
    // Both this call and the flush must come while descriptor 2 is the pipe; text flushed after
    // the restore would go to the real stderr and be missed.
    fn();
    pc::flush_sysop_log();  // the log is written when the door next waits
    ::dup2(saved, 2);
    ::close(saved);
    std::string out;
    char buf[256];
    ::fcntl(p[0], F_SETFL, O_NONBLOCK);
    // The loop ends at 0 when no write end is left open, or at -1 when one is and the non-blocking
    // pipe is empty.
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    return out;
}

TEST(Console, HeadlessSysopTextGoesToStderrAsUtf8)
{
    ::setenv("TAV_COM1", "fd:3", 1);  // stdio is not the caller's here
    std::string out =
        capture_stderr([] { pc::sysop_text_out(" DOS error [\xC9\xCD\xBB] \r\n\x07\x1b[2J\x01"); });
    // CR is dropped and LF kept, the bell byte stays a bell, and ESC and 0x01 come out as the
    // glyphs U+2190 and U+263A. The clear-screen sequence thus reaches stderr as visible text, not
    // as a command.
    EXPECT_EQ(out, " DOS error [\u2554\u2550\u2557] \n\a\u2190[2J\u263A");
    ::unsetenv("TAV_COM1");
}

TEST(Console, HeadlessBellGoesToStderr)
{
    ::setenv("TAV_COM1", "fd:3", 1);
    // Only the two bells reach stderr; the letters and the bold sequence between them do not.
    std::string out = capture_stderr([] { pc::stdout_write("a\a\x1b[1mb\a"); });
    EXPECT_EQ(out, "\a\a");
    ::unsetenv("TAV_COM1");
}

TEST(Console, HeadlessLogIsHeldUntilTheDoorWaitsAndKeepsItsOrder)
{
    ::setenv("TAV_COM1", "fd:3", 1);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::fcntl(p[0], F_SETFL, O_NONBLOCK);
    int saved = ::dup(2);
    ::dup2(p[1], 2);
    // The pipe's write end stays open while this is used, so without O_NONBLOCK a drain would hang
    // as soon as the pipe is empty.
    auto drain = [&] {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    };
    std::vector<std::string> seen;
    pc::sysop_text_out("line one\r\n");
    seen.push_back(drain());  // held: a display costs no write per line
    pc::sysop_bell();
    seen.push_back(drain());  // the bell calls the sysop now, after the text before it
    pc::sysop_text_out("two");
    pc::terminal_suspend();  // another writer comes next
    std::fputs("[other]", stderr);
    std::fflush(stderr);
    pc::sysop_text_out("three");
    seen.push_back(drain());
    pc::release_time_slice(0);  // the door waits
    seen.push_back(drain());
    // All 40000 bytes must be accepted before the drain reads any, which works because a Linux
    // pipe holds 65536 bytes by default.
    pc::sysop_text_out(std::string(40000, 'x'));
    seen.push_back(std::to_string(drain().size()));  // a long run goes out without a wait
    ::dup2(saved, 2);
    ::close(saved);
    ::close(p[1]);
    ::close(p[0]);
    ::unsetenv("TAV_COM1");
    EXPECT_EQ(seen, (std::vector<std::string>{"", "line one\n\a", "two[other]", "three", "40000"}));
}

TEST(Console, SysopTextNeverReachesACallerOnStderr)
{
    // The caller's socket as all three standard descriptors: stdin and stderr are one file.
    ::unsetenv("TAV_COM1");
    command_line({"vorlane", "cfg", "c:\\pcb"});
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // Only the identity of the file matters, so the pipe's write end serves as stdin too, and the
    // one read end shows anything sent to either descriptor.
    int saved0 = ::dup(0), saved2 = ::dup(2);
    ::dup2(p[1], 0);
    ::dup2(p[1], 2);
    EXPECT_FALSE(pc::sysop_text_to_stderr());
    pc::sysop_text_out("secret sysop line\r\n");
    pc::flush_sysop_log();
    ::dup2(saved0, 0);
    ::dup2(saved2, 2);
    ::close(saved0);
    ::close(saved2);
    ::close(p[1]);
    char buf[64];
    ::fcntl(p[0], F_SETFL, O_NONBLOCK);
    // A leaked byte would give a positive count; 0 is end of file and -1 an empty pipe, and both
    // pass.
    EXPECT_LE(::read(p[0], buf, sizeof buf), 0);
    ::close(p[0]);
}

TEST(Cp437, GlyphTable)
{
    struct Case {
        std::uint8_t b;
        char32_t u;
    } cases[] = {
        {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x0F, U'\u263C'}, {0x10, U'\u25BA'},
        {0x18, U'\u2191'}, {0x1F, U'\u25BC'}, {0x7F, U'\u2302'}, {'A', U'A'},       {0xB0, U'\u2591'},
        {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xBB, U'\u2557'}, {0xBA, U'\u2551'}, {0xC8, U'\u255A'},
        {0xBC, U'\u255D'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xFA, U'\u00B7'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.b));
        EXPECT_EQ(pc::cp437_unicode[c.b], c.u);
        EXPECT_EQ(pc::unicode_to_cp437(c.u), c.b);
    }
    // Every byte has its own glyph (0 and 255 both show as blanks).
    for (int i = 1; i < 256; ++i) {
        if (i != 0x20 && i != 0xFF) {
            EXPECT_EQ(pc::unicode_to_cp437(pc::cp437_unicode[i]), i) << i;
        }
    }
    EXPECT_EQ(pc::cp437_to_utf8("\xC9\xCD"), "\u2554\u2550");
    EXPECT_EQ(pc::cp437_to_utf8("a\r\n", false), "a\r\n");
    EXPECT_EQ(pc::unicode_to_cp437(U'\u20AC'), -1);  // no euro sign on the PC
}

// A named program wins if it exists, then COMSPEC, then SHELL, with /bin/sh as the last resort.
// C:\COMMAND.COM therefore gives /bin/sh at first, and /bin/true once COMSPEC names that.
TEST(Process, ShellChoiceAndExitCodes)
{
    ::setenv("SHELL", "/bin/sh", 1);
    ::unsetenv("COMSPEC");
    // A DOS interpreter that does not exist here falls through.
    EXPECT_EQ(pc::shell_program("C:\\COMMAND.COM"), "/bin/sh");
    EXPECT_EQ(pc::shell_program(""), "/bin/sh");
    ::setenv("SHELL", "/nonexistent/shell", 1);
    EXPECT_EQ(pc::shell_program(""), "/bin/sh");
    EXPECT_EQ(pc::shell_program("/bin/true"), "/bin/true");
    ::setenv("COMSPEC", "/bin/true", 1);
    EXPECT_EQ(pc::shell_program("C:\\COMMAND.COM"), "/bin/true");
    ::unsetenv("COMSPEC");
    ::unsetenv("SHELL");

    EXPECT_EQ(pc::run_program_wait("/bin/true"), 0);
    EXPECT_EQ(pc::run_program_wait("/bin/false"), 1);
    // The two blanks must not yield an empty argument between them: sh -c with an empty command
    // would exit 0, not 1.
    EXPECT_EQ(pc::run_program_wait("/bin/sh", "-c  false"), 1);  // arguments split at blanks
    EXPECT_EQ(pc::run_program_wait("/nonexistent/program"), -1);
}

TEST(Process, ChildGetsNoneOfOurDescriptors)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);  // not close-on-exec, as an inherited caller socket would be
    std::string probe = "test -e /proc/self/fd/" + std::to_string(p[1]);
    // mkstemp replaces the X's in place, so this has to be a writable array; afterwards it holds
    // the name of the file to run.
    char tmpl[] = "/tmp/pc_probe_XXXXXX";
    int fd = ::mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    std::string script = "#!/bin/sh\n" + probe + " && exit 7\nexit 0\n";
    ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(fd);
    ::chmod(tmpl, 0700);
    // The script's own descriptor is closed before this, since Linux refuses to execute a file
    // that is open for writing, and the chmod is needed because mkstemp creates files without
    // execute permission.
    EXPECT_EQ(pc::run_program_wait(tmpl), 0);
    ::unlink(tmpl);
    ::close(p[0]);
    ::close(p[1]);
}

}  // namespace
