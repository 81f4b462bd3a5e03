// Differential check of two door binaries: every scripted visit runs through
// OLD_DOOR and NEW_DOOR on the same board files, clock and keys, and what the
// caller received, the sysop's terminal and stderr, the exit code and every
// file in the board directory are compared byte for byte. A difference is
// run through OLD_DOOR a second time, so timing noise shows as old-vs-old.
// Not part of the suite: bench/parity/parity.sh builds and runs it.
#include "e2e/e2e_util.h"
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <cstring>
#include <functional>
#include <signal.h>
namespace fs = std::filesystem;
using namespace e2e;

using Files = std::map<std::string, std::string>;
// Reads a whole tree into memory, keyed by path relative to root, so snapshots of the same
// directory taken at different times can be compared by key. Directories get no entry of their
// own, so an empty one leaves no trace in the map.
Files snap(const std::string& root)
{
    Files f;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) f[fs::relative(e.path(), root).string()] = read_file(e.path().string());
    return f;
}
// Makes the tree hold exactly the files in f: whatever an earlier run added, changed or deleted is
// undone. The root directory itself stays, so paths handed out earlier remain valid. Empty
// directories don't come back, because snap doesn't record them.
void restore(const std::string& root, const Files& f)
{
    for (auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
    for (auto& [k, v] : f) {
        // The map holds files only, so a nested key such as "a/b.txt" needs its directory made
        // before the write. For a top-level file the parent is root, which exists, and the call
        // does nothing.
        fs::create_directories(fs::path(root + "/" + k).parent_path());
        write_file(root + "/" + k, v);
    }
}
// What one visit left behind. run fills it by position in a braced list, so the order of these
// fields and of that list must change together.
struct Result {
    int code;
    std::string caller, ctext, sysop_raw, sysop_scr, err;
    Files files;
};

// One scripted visit. scenarios() fills these by position and stops early when the rest can keep
// its defaults, so a new field belongs at the end. setup and opts may be left empty and are tested
// before the call; script is called unconditionally and must be given.
struct Scn {
    std::string name;
    // Called once per test, before the pristine snapshot is taken, so files it writes and settings
    // it changes are the same for each run of either door.
    std::function<void(TempDir&, CallerSetup&)> setup;   // before Bbs
    // Called in each run, after the board files have been restored and rewritten. Deleting a host
    // file has to happen here, since the same deletion in setup would be undone by the next Bbs.
    std::function<void(TempDir&, Bbs&, Options&)> opts;  // after Bbs
    // The clock pointer is null unless clock is true, so a script that moves the time must come
    // with that flag set.
    std::function<void(Process&, FakeClock*)> script;
    // Start of the visit as "YYYY-MM-DD HH:MM:SS". The layout is fixed because the test cuts the
    // logon time out of it by position.
    std::string when = "2026-12-22 10:00:25";
    bool clock = false;  // a FakeClock the script moves, else slow fixed faketime
    // A complete faketime specification that replaces the nearly frozen default, for visits that
    // must let a delay run out. It is read only when clock is false.
    std::string ft;
};

// Makes raw terminal bytes printable on one line. The backslash is escaped as well, so an escape
// in the output can't be confused with literal text: the bytes A, CR, backslash come out as
// A\x0d\x5c.
std::string esc(const std::string& s)
{
    // The loop variable is unsigned so that a byte such as 0xB1 is printed as \xb1; as a negative
    // char it would be widened with leading ff digits. Each escape takes four characters and a
    // terminator, which fits the buffer.
    std::string o;
    char b[8];
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '\\') o += c;
        else {
            snprintf(b, 8, "\\x%02x", c);
            o += b;
        }
    }
    return o;
}
// Describes where two byte strings part, or returns an empty string when they are equal; compare
// relies on that empty result to skip a channel. The first argument is labelled old and the second
// new, whatever the caller passes.
std::string first_diff(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // Stopping at the end of just one string still counts as a difference. For "abc" against
    // "abcd", i is 3, the old part prints empty and the new part prints d; substr accepts a
    // position equal to the size.
    if (i == a.size() && i == b.size()) return "";
    std::ostringstream o;
    // The test keeps the unsigned subtraction from wrapping near the start. With i = 100 the
    // context covers bytes 40 to 99; with i = 10 it covers 0 to 9. Both strings agree up to i, so
    // the context is taken from one of them.
    size_t from = i > 60 ? i - 60 : 0;
    o << "sizes " << a.size() << " vs " << b.size() << ", first diff at " << i
      << "\n   ctx: " << esc(a.substr(from, i - from)) << "\n   old: " << esc(a.substr(i, 160))
      << "\n   new: " << esc(b.substr(i, 160));
    return o.str();
}

// Plays one scenario against one binary and collects the result. The order matters: restore the
// files, let Bbs write its host files, settle the clock, let the scenario adjust the options, then
// start the process. The runs share the directory d, so a path that shows up in the output is the
// same for both doors.
Result run(const std::string& prog, Scn& s, TempDir& d, CallerSetup& c, const Files& pristine)
{
    restore(d.path(), pristine);
    Bbs b(d, c);  // rewrites the same host files
    // Declared before the process so that it is destroyed after it: the options carry only a raw
    // pointer to this clock.
    std::unique_ptr<FakeClock> clk;
    // The plain case is a socket caller and no sysop terminal; a scenario changes either through
    // opts.
    Options o = door_options(b, Caller::socket, Console::none);
    o.program = prog;
    // Without a FakeClock the time starts at s.when and runs at one ten-thousandth of real speed:
    // ten real seconds advance it by one millisecond. Both doors thus see practically the same
    // time however long the script takes.
    if (s.clock) {
        clk = std::make_unique<FakeClock>(d.path(), s.when);
        o.clock = clk.get();
    } else o.faketime = s.ft.empty() ? "@" + s.when + " x0.0001" : s.ft;

    // Comes last among the settings so that a scenario can override the caller type, console,
    // arguments or environment chosen above.
    if (s.opts) s.opts(d, b, o);
    Process p(o);
    s.script(p, clk.get());
    // A script returns early when one of its waits fails, and the door may then still be running.
    // The check doesn't abort, so a result is still gathered and compared after a failure.
    if (!p.exited()) {
        EXPECT_TRUE(p.wait_exit(30)) << s.name << " " << prog;
    }
    // The elements of a braced list are evaluated left to right, so the directory is read last,
    // after the wait above.
    Result r{p.exit_code(),           p.caller_raw(),  p.caller_text(), p.sysop_raw(),
             p.sysop_screen().text(), p.stderr_text(), snap(d.path())};
    // The file behind the FakeClock belongs to the harness and not to the door, so it is taken out
    // of the comparison. Without a clock the name built here is a placeholder, and erasing a key
    // that isn't in the map has no effect.
    r.files.erase(fs::relative(clk ? clk->path() : d.path() + "/none", d.path()).string());
    return r;
}

// Returns one line per channel or file that differs, and an empty list when none does. Pass the
// reference run first, since first_diff labels its arguments by position. The test also calls it
// with two runs of the old door.
std::vector<std::string> compare(const Result& a, const Result& b)
{
    std::vector<std::string> out;
    if (a.code != b.code) out.push_back("exit " + std::to_string(a.code) + " vs " + std::to_string(b.code));
    if (auto x = first_diff(a.caller, b.caller); !x.empty()) out.push_back("caller raw: " + x);
    if (auto x = first_diff(a.sysop_scr, b.sysop_scr); !x.empty()) out.push_back("sysop screen: " + x);
    if (auto x = first_diff(a.sysop_raw, b.sysop_raw); !x.empty()) out.push_back("sysop raw: " + x);
    if (auto x = first_diff(a.err, b.err); !x.empty()) out.push_back("stderr: " + x);
    // The union of both name sets, so that a file that only one of the doors created or deleted is
    // still looked at.
    std::set<std::string> keys;
    for (auto& [k, v] : a.files) keys.insert(k);
    for (auto& [k, v] : b.files) keys.insert(k);
    for (auto& k : keys) {
        // A missing file is replaced by a marker text, which makes it differ from an empty file.
        // The lookup uses at because operator[] isn't available on a const map.
        std::string x = a.files.count(k) ? a.files.at(k) : "<missing>";
        std::string y = b.files.count(k) ? b.files.at(k) : "<missing>";
        // The two bytes at offsets 109 and 110 are expected to differ between the doors. They are
        // reported under an "(intended)" prefix, which the test recognises, and then masked in
        // both copies so that the remaining 126 bytes still get a strict comparison. A file of
        // another size is compared whole.
        if (k.find("PCBOARD.SYS") != std::string::npos && x.size() == 128 && y.size() == 128) {
            if (x.substr(109, 2) != y.substr(109, 2))
                out.push_back("(intended) PCBOARD.SYS 109-110: " + esc(x.substr(109, 2)) + " vs " +
                              esc(y.substr(109, 2)));
            // The mask is as long as what it replaces, so an offset reported by first_diff still
            // points at the right place in the file.
            x.replace(109, 2, "??");
            y.replace(109, 2, "??");
        }
        if (auto z = first_diff(x, y); !z.empty()) out.push_back("file " + k + ": " + z);
    }
    return out;
}

#include <signal.h>
// Waits for text on the caller's side and records a failure if it doesn't come. It needs a Process
// named p in scope and a function returning void. The return leaves only the function or lambda it
// is used in: when a wait fails inside title_help, the script that called title_help carries on
// with its next line.
#define W(x)                                                                                                 \
    do {                                                                                                     \
        auto r_ = p.wait_caller(x);                                                                          \
        if (!r_) {                                                                                           \
            ADD_FAILURE() << r_.message();                                                                   \
            return;                                                                                          \
        }                                                                                                    \
    } while (0)
// The same wait on the sysop's terminal, for visits where the text to wait for appears there.
#define WS(x)                                                                                                \
    do {                                                                                                     \
        auto r_ = p.wait_sysop(x);                                                                           \
        if (!r_) {                                                                                           \
            ADD_FAILURE() << r_.message();                                                                   \
            return;                                                                                          \
        }                                                                                                    \
    } while (0)
// Takes the caller from the title page to the first strike prompt. Enter at the help question
// accepts the capital N, so the help text is skipped; scripts that want the help text walk these
// steps themselves.
static void title_help(Process& p)
{
    W("Press (Enter) to continue:");
    p.send("\r");
    W("Do you need help?  (y/N)");
    p.send("\r");
    W("Enter the number to Strike out, [R]edisplay screen or [Q]uit");
}
// Follows the farewell screens to the end of the process. Only the tally line depends on how the
// visit went, so the caller passes it in. The final wait lets the door finish before its files are
// collected.
static void closing(Process& p, const char* line)
{
    W(line);
    W("Try your luck again later.");
    W("Press (Enter) to continue:");
    p.send("\r");
    W("Returning you back to  TEST BBS");
    p.wait_exit();
}
// A complete won game from a fixed list of keys. It works only while the door plays out the same
// way each time, and the scenarios using it all keep the default start time of 10:00:25. Check the
// keys again if that time changes. The unnamed clock parameter is there so the function fits
// Scn::script.
static void win(Process& p, FakeClock* = nullptr)
{
    title_help(p);
    p.send("10\r\r");
    p.send("9\r");
    // Waits until the screen itself shows the 9 as struck, with the light shade character in its
    // cell. The second 9 below is therefore sent for a number that is already gone and exercises
    // the door's answer to a repeated strike.
    p.wait_until([&] { return p.caller_screen().cell(72, 2).ch == 0x2591u; }, "9 shaded");
    p.send("9\r");
    p.send("R\r");
    // This prompt says "one number" where the first one said "the number", so the wait can't be
    // met by the text title_help already saw.
    W("Enter one number to Strike out, [R]edisplay screen or [Q]uit");
    // Strikes the remaining numbers in pairs that each add up to 9: 1+8, 2+7, 3+6 and 4+5.
    // Together with the 10 and the 9 sent earlier, the script has now named each number from 1 to
    // 10.
    p.send("1\r8\r2\r7\r3\r6\r4\r5\r");
    W("Congratulation you have won!!!");
    W("Press any key to continue");
    p.send("x");
    closing(p, "Well at least you won 1");
}
// The shortest orderly visit: reach the game, leave at once and follow the farewell. Scenarios use
// it when the point of interest is the startup or the configuration and not the play.
static void quit(Process& p, FakeClock* = nullptr)
{
    title_help(p);
    p.send("Q\r");
    closing(p, "Wow!! You didn't win any games");
}
// a real lost game: strike whatever, until the door says lost
static void finish(Process& p);
// Sends four strikes, an empty line and Q in one burst without waiting for the prompts between
// them, then expects the same tally line as quit.
static void lose(Process& p, FakeClock* = nullptr)
{
    title_help(p);
    p.send("1\r2\r3\r4\rQ\r");
    closing(p, "Wow!! You didn't win any games");
}
// answers whatever the door waits for until it ends: the prompt seen last wins
static void finish(Process& p)
{
    // Each entry pairs a prompt with the answer that leads out of the door: decline, quit or move
    // on. A new prompt that needs something other than a bare Enter has to be added here.
    const std::pair<const char*, const char*> prompts[] = {{"(Y/n)", "n\r"},        {"(y/N)", "n\r"},
                                                           {"[Q]uit", "Q\r"},       {"Press any key", "x"},
                                                           {"Press (Enter)", "\r"}, {"More", "\r"}};
    // Counts how often the answer was Q. After three of them without an exit the script hangs up,
    // so a door that keeps coming back to its game prompt still ends.
    int qs = 0;
    // At most 30 rounds, which bounds the loop even if the door never asks for anything known. The
    // pause lets the output come to rest, so the decision is made on a complete prompt.
    for (int i = 0; i < 30 && !p.exited(); ++i) {
        p.settle(400);
        if (qs >= 3) {
            p.close_caller();
            break;
        }
        if (p.exited()) break;
        // The text still contains prompts answered earlier, so the search below looks for the last
        // occurrence of each and takes the one furthest along.
        std::string t = p.caller_text();
        // Holds position plus one, so that 0 can mean nothing found and a match at position 0
        // still counts. With "(Y/n)" last seen at 80 and "(y/N)" at 120, best goes from 81 to 121
        // and the second entry's answer is sent.
        size_t best = 0;
        // Enter is what gets sent when none of the prompts has appeared.
        const char* key = "\r";
        for (auto& [w, k] : prompts) {
            size_t at = t.rfind(w);
            if (at != std::string::npos && at + 1 > best) {
                best = at + 1;
                key = k;
            }
        }
        if (key[0] == 'Q') ++qs;
        p.send(key);
    }
    p.wait_exit(30);
}
// Builds a setup step that puts m in the first game configuration entry. The lambda keeps the
// pointer and runs long after the table was built, so pass a string literal or something that
// lives as long.
static std::function<void(TempDir&, CallerSetup&)> mode(const char* m)
{
    return [m](TempDir&, CallerSetup& c) { c.game_cfg[0] = m; };
}
// Builds an opts step that changes only how the caller connects. A scenario that needs a second
// option as well has to write its own lambda.
static std::function<void(TempDir&, Bbs&, Options&)> caller(Caller k)
{
    return [k](TempDir&, Bbs&, Options& o) { o.caller = k; };
}
// Builds one 44-byte player record: name length at 0, name at 1 to 24, games played at 25, games
// won at 29, date length at 33, date at 34 to 41 and a 16-bit count at 42. The length bytes come
// from the uncut arguments, so keep the name to 24 characters and the date to 8.
static std::string usr_rec(const std::string& name, int played, int won, const std::string& date, int today)
{
    std::string r(44, '\0');
    r[0] = char(name.size());
    // Pads with spaces and cuts to the field width, so the record keeps its size. "JOHN DOE" gets
    // a length byte of 8 and 16 spaces behind it.
    r.replace(1, 24, (name + std::string(24, ' ')).substr(0, 24));
    // The integers sit at odd offsets, so they are copied bytewise in the machine's own byte order
    // instead of being written through an int pointer.
    memcpy(&r[25], &played, 4);
    memcpy(&r[29], &won, 4);
    r[33] = char(date.size());
    r.replace(34, 8, (date + std::string(8, ' ')).substr(0, 8));
    int16_t t = today;
    memcpy(&r[42], &t, 2);
    return r;
}
// The table of visits, built on the first call and kept for the life of the program. It is a
// function-local static because the test registration asks for it during static initialization,
// when a global vector in another place might not exist yet. Names become test names, so they must
// be unique and consist of letters, digits and underscores.
std::vector<Scn>& scenarios()
{
    static std::vector<Scn> v = [] {
        std::vector<Scn> v;
        // Three outcomes for each of three values of the first configuration entry. The winning
        // keys go with the default time, while quit and lose start at 10:00:03.
        for (const char* m : {"H", "P", "B"}) {
            v.push_back({std::string("win_") + m + "_socket", mode(m), {}, win});
            v.push_back({std::string("quit_") + m + "_socket", mode(m), {}, quit, "2026-12-22 10:00:03"});
            v.push_back({std::string("lose_") + m + "_socket", mode(m), {}, lose, "2026-12-22 10:00:03"});
        }
        // The same scripts over the other kinds of connection. Since the script stays the same, a
        // difference that shows up only here points at the connection and not at the game.
        for (const char* m : {"H", "B"}) {
            v.push_back({std::string("win_") + m + "_telnet", mode(m), caller(Caller::telnet), win});
            v.push_back(
                {std::string("win_") + m + "_telnetlisten", mode(m), caller(Caller::telnet_listen), win});
            v.push_back({std::string("win_") + m + "_pty", mode(m), caller(Caller::pty_stdio), win});
            v.push_back({std::string("win_") + m + "_modem", mode(m), caller(Caller::modem_pty), win});
            v.push_back({std::string("lose_") + m + "_listen", mode(m), caller(Caller::listen), lose,
                         "2026-12-22 10:00:03"});
        }
        // With a pty as console there is a sysop terminal to record, so its raw output and final
        // screen take part in the comparison.
        v.push_back({"win_H_socket_sysoppty", mode("H"),
                     [](TempDir&, Bbs&, Options& o) { o.console = Console::pty; }, win});
        v.push_back({"win_P_socket_sysoppty", mode("P"),
                     [](TempDir&, Bbs&, Options& o) { o.console = Console::pty; }, win});
        // The telnet caller here also announces a terminal type and a window size of 80 by 25,
        // which the plain telnet scenarios don't set.
        v.push_back({"telnet_offers_ttype", mode("H"),
                     [](TempDir&, Bbs&, Options& o) {
                         o.caller = Caller::telnet;
                         o.telnet_ttype = "ANSI";
                         o.telnet_cols = 80;
                         o.telnet_rows = 25;
                     },
                     quit});
        // Ctrl-S during the help text, then a key resumes
        for (const char* m : {"H", "B"}) {
            v.push_back({std::string("ctrlS_help_") + m, mode(m),
                         [](TempDir&, Bbs&, Options& o) { o.small_line_buffer = true; },
                         [](Process& p, FakeClock*) {
                             W("Press (Enter) to continue:");
                             p.send("\r");
                             W("Do you need help?  (y/N)");
                             // The caller is held and the line buffer is small, so the help text
                             // can back up while the door is still sending it. The control key
                             // below is meant to arrive in that state; with a free-running caller
                             // the text could be finished first.
                             p.hold_caller(true);
                             p.send("y\r");
                             p.settle(300);
                             p.send("\x13");
                             p.settle(300);
                             p.hold_caller(false);
                             p.settle(800);
                             p.send("x");
                             // How much of the help text is left depends on where the key took
                             // effect, so the rest is answered by prompt instead of by a fixed
                             // list of keys.
                             finish(p);
                         },
                         "2026-12-22 10:00:03"});
            // The same build-up with Ctrl-K (0x0b). No resume key follows, because finish takes
            // over as soon as the caller has been released.
            v.push_back({std::string("ctrlK_help_") + m, mode(m),
                         [](TempDir&, Bbs&, Options& o) { o.small_line_buffer = true; },
                         [](Process& p, FakeClock*) {
                             W("Press (Enter) to continue:");
                             p.send("\r");
                             W("Do you need help?  (y/N)");
                             p.hold_caller(true);
                             p.send("y\r");
                             p.settle(300);
                             p.send("\x0b");
                             p.settle(300);
                             p.hold_caller(false);
                             p.settle(800);
                             finish(p);
                         },
                         "2026-12-22 10:00:03"});
            // Hangs up while the help text is still held back, so the door loses its caller in the
            // middle of output. The hold is not lifted before the close.
            v.push_back({std::string("carrier_help_") + m, mode(m),
                         [](TempDir&, Bbs&, Options& o) { o.small_line_buffer = true; },
                         [](Process& p, FakeClock*) {
                             W("Press (Enter) to continue:");
                             p.send("\r");
                             W("Do you need help?  (y/N)");
                             p.hold_caller(true);
                             p.send("y\r");
                             p.settle(300);
                             p.close_caller();
                             p.wait_exit(30);
                         },
                         "2026-12-22 10:00:03", true});
            // Hangs up after one strike, when the door is in the game and not busy sending a long
            // text.
            v.push_back({std::string("carrier_game_") + m,
                         mode(m),
                         {},
                         [](Process& p, FakeClock*) {
                             title_help(p);
                             p.send("9\r");
                             p.settle(300);
                             p.close_caller();
                             p.wait_exit(30);
                         },
                         "2026-12-22 10:00:25",
                         true});
        }
        // time limit: 2 minutes allowed, clock moves on
        v.push_back({"timelimit",
                     [](TempDir&, CallerSetup& c) {
                         // Two minutes allowed, with the visit starting at 10:00:25. The clock
                         // moves to 65, 135 and 185 seconds after the start, so the first step
                         // lies within the allowance and the later two lie beyond it.
                         c.time_allowed = 2;
                         c.port_speed = c.connect_speed = "19200";
                     },
                     {},
                     [](Process& p, FakeClock* k) {
                         title_help(p);
                         p.settle(300);
                         k->set("2026-12-22 10:01:30");
                         // The redisplay request gives the door something to handle after the
                         // clock has moved, and the pause after it lets that finish before the
                         // next jump.
                         p.send("R\r");
                         p.settle(500);
                         k->set("2026-12-22 10:02:40");
                         p.send("R\r");
                         p.settle(500);
                         k->set("2026-12-22 10:03:30");
                         p.send("R\r");
                         p.wait_exit(30);
                     },
                     "2026-12-22 10:00:25",
                     true});
        // inactivity: 2 minutes limit, bells then logoff
        v.push_back({"inactivity",
                     [](TempDir&, CallerSetup& c) {
                         // No key is sent after title_help, so only the clock moves. Counted from
                         // the start it stands at 35, 95, 115 and then 195 seconds, and the last
                         // step is the one that passes two minutes.
                         c.dat[89] = "2";
                         c.port_speed = c.connect_speed = "19200";
                     },
                     {},
                     [](Process& p, FakeClock* k) {
                         title_help(p);
                         p.settle(300);
                         k->set("2026-12-22 10:01:00");
                         // The door needs real time to notice each new clock value. Without the
                         // pause the steps would run together and the warnings before the limit
                         // could be skipped.
                         p.settle(1500);
                         k->set("2026-12-22 10:02:00");
                         p.settle(1500);
                         k->set("2026-12-22 10:02:20");
                         p.settle(1500);
                         k->set("2026-12-22 10:03:40");
                         p.wait_exit(30);
                     },
                     "2026-12-22 10:00:25",
                     true});
        v.push_back({"daily_limit",
                     [](TempDir& d, CallerSetup&) {
                         // The caller's record carries the scenario's own date and a count of 3,
                         // and the script expects the door to turn him away. The first record
                         // belongs to another player, so the right one has to be found by name.
                         d.write("vorlane.usr", usr_rec("SYSOP", 2, 1, "12-20-26", 1) +
                                                    usr_rec("JOHN DOE", 5, 2, "12-22-26", 3));
                     },
                     {},
                     [](Process& p, FakeClock*) {
                         W("Press (Enter) to continue:");
                         p.send("\r");
                         W("Please try again tomorrow");
                         p.send("\r");
                         W("Thank you for playing");
                         p.wait_exit();
                     }});
        v.push_back({"daily_next_day",
                     [](TempDir& d, CallerSetup&) {
                         // Differs from daily_limit only in the date, which is the day before the
                         // visit. The same count of 3 no longer blocks the caller, and a full game
                         // can be played.
                         d.write("vorlane.usr", usr_rec("SYSOP", 2, 1, "12-20-26", 1) +
                                                    usr_rec("JOHN DOE", 5, 2, "12-21-26", 3));
                     },
                     {},
                     win});
        // A caller without graphics is asked about them first. Answering N ends the visit before
        // the title page, so none of the shared helpers apply.
        v.push_back({"graphics_no",
                     [](TempDir&, CallerSetup& c) { c.graphics = false; },
                     {},
                     [](Process& p, FakeClock*) {
                         W("Do you want ANSI Graphics ? (Y/n)");
                         p.send("N\r");
                         W("Thank you for playing");
                         p.wait_exit();
                     }});
        // Enter at the graphics question accepts the capital Y. The script then reads the help
        // text and goes through the "Do you want to play" question, a path that title_help avoids.
        v.push_back({"graphics_yes",
                     [](TempDir&, CallerSetup& c) { c.graphics = false; },
                     {},
                     [](Process& p, FakeClock*) {
                         W("Do you want ANSI Graphics ? (Y/n)");
                         p.send("\r");
                         W("Press (Enter) to continue:");
                         p.send("\r");
                         W("Do you need help?  (y/N)");
                         p.send("y\r");
                         W("How to play Vorlane");
                         p.send("\r");
                         W("Do you want to play (Y/n)");
                         p.send("\r");
                         W("Enter the number");
                         p.send("Q\r");
                         closing(p, "Wow!! You didn't win any games");
                     }});
        // The caller sends nothing after the game prompt; the visit has to end because of the
        // sysop's key alone. There is no closing text to wait for, only the exit.
        v.push_back({"sysop_F8", [](TempDir&, CallerSetup& c) { c.port_speed = c.connect_speed = "19200"; },
                     [](TempDir&, Bbs&, Options& o) { o.console = Console::pty; },
                     [](Process& p, FakeClock*) {
                         title_help(p);
                         p.settle(300);
                         p.sysop_fkey(8);
                         p.wait_exit(30);
                     },
                     "2026-12-22 10:00:25", true});
        // Two presses up and one down leave a net change of one step. The pauses keep the key
        // sequences apart, and the game is then left normally to show that play goes on.
        v.push_back({"sysop_updown",
                     [](TempDir&, CallerSetup& c) { c.port_speed = c.connect_speed = "19200"; },
                     [](TempDir&, Bbs&, Options& o) { o.console = Console::pty; },
                     [](Process& p, FakeClock*) {
                         title_help(p);
                         p.settle(300);
                         p.sysop_key(kUp);
                         p.settle(300);
                         p.sysop_key(kUp);
                         p.settle(300);
                         p.sysop_key(kDown);
                         p.settle(300);
                         p.send("Q\r");
                         closing(p, "Wow!! You didn't win any games");
                     },
                     "2026-12-22 10:00:25", true});
        v.push_back({"fatal_no_dat_pty",
                     {},
                     [](TempDir&, Bbs& b, Options& o) {
                         // Removed in opts because the Bbs built at the start of each run writes
                         // the host files again.
                         std::remove(b.dat_path.c_str());
                         o.console = Console::pty;
                     },
                     [](Process& p, FakeClock*) {
                         // The error screen waits 15 seconds. The faketime setting of this
                         // scenario runs at ten times real speed, so that delay takes about one
                         // and a half real seconds and fits well within the limit below.
                         WS("(15 second delay) Press (Enter):");
                         p.wait_exit(40);
                     },
                     "2026-12-22 10:00:25",
                     false,
                     "@2026-12-22 10:00:25 x10"});
        // The same missing file without a sysop terminal. There is no screen to wait for, so
        // stderr, the exit code and the files carry the comparison.
        v.push_back({"fatal_no_dat_headless",
                     {},
                     [](TempDir&, Bbs& b, Options&) { std::remove(b.dat_path.c_str()); },
                     [](Process& p, FakeClock*) { p.wait_exit(40); },
                     "2026-12-22 10:00:25",
                     false,
                     "@2026-12-22 10:00:25 x10"});
        // Here the users file is missing while the configuration file is present, which gets the
        // door one step further before it fails.
        v.push_back({"fatal_no_users_headless",
                     {},
                     [](TempDir&, Bbs& b, Options&) { std::remove(b.users_path.c_str()); },
                     [](Process& p, FakeClock*) { p.wait_exit(40); },
                     "2026-12-22 10:00:25",
                     false,
                     "@2026-12-22 10:00:25 x10"});
        // There is no caller, so prompts are read from the sysop's terminal and the keys are typed
        // there. title_help and closing can't be used, because they talk to the caller's side.
        v.push_back({"local",
                     {},
                     [](TempDir&, Bbs& b, Options& o) {
                         o.args = b.args({"LOCAL"});
                         o.caller = Caller::none;
                         o.console = Console::pty;
                     },
                     [](Process& p, FakeClock*) {
                         WS("Press (Enter) to continue:");
                         p.settle(500);
                         p.sysop_send("\r");
                         WS("Do you need help?");
                         p.sysop_send("y\r");
                         WS("How to play");
                         p.settle(500);
                         p.sysop_send("\r");
                         WS("Do you want to play (Y/n)");
                         p.sysop_send("\r");
                         WS("Enter the number");
                         p.settle(300);
                         p.sysop_send("Q\r");
                         WS("Try your luck again later.");
                         p.settle(300);
                         p.sysop_send("\r");
                         p.wait_exit();
                     }});
        // The empty file exists before the snapshot, so it is back to empty for each run, and what
        // a door writes into it is compared like any other board file.
        v.push_back({"debug_out", [](TempDir& d, CallerSetup&) { d.write("DEBUG.OUT", ""); },
                     [](TempDir&, Bbs&, Options& o) { o.env["TAVDEBUG"] = "ON"; }, win});
        v.push_back({"rundmode_G",
                     {},
                     [](TempDir&, Bbs& b, Options& o) { o.args = b.args({"G"}); },
                     quit,
                     "2026-12-22 10:00:03"});
        // With a page length of 10 the help text may stop for the reader. How often depends on the
        // text, so finish answers each "More" as it comes.
        v.push_back({"page_more",
                     [](TempDir&, CallerSetup& c) { c.page_length = 10; },
                     {},
                     [](Process& p, FakeClock*) {
                         W("Press (Enter) to continue:");
                         p.send("\r");
                         W("Do you need help?  (y/N)");
                         p.send("y\r");
                         finish(p);
                     },
                     "2026-12-22 10:00:03"});

        // Repeats the held-output and hangup visits for the value P, which the earlier loop leaves
        // out, and adds three more connection types. The value is part of each name, so the names
        // don't clash.
        for (const char* m : {"P"}) {
            v.push_back({std::string("ctrlS_help_") + m, mode(m),
                         [](TempDir&, Bbs&, Options& o) { o.small_line_buffer = true; },
                         [](Process& p, FakeClock*) {
                             W("Press (Enter) to continue:");
                             p.send("\r");
                             W("Do you need help?  (y/N)");
                             p.hold_caller(true);
                             p.send("y\r");
                             p.settle(300);
                             p.send("\x13");
                             p.settle(300);
                             p.hold_caller(false);
                             p.settle(800);
                             p.send("x");
                             finish(p);
                         },
                         "2026-12-22 10:00:03"});
            v.push_back({std::string("ctrlK_help_") + m, mode(m),
                         [](TempDir&, Bbs&, Options& o) { o.small_line_buffer = true; },
                         [](Process& p, FakeClock*) {
                             W("Press (Enter) to continue:");
                             p.send("\r");
                             W("Do you need help?  (y/N)");
                             p.hold_caller(true);
                             p.send("y\r");
                             p.settle(300);
                             p.send("\x0b");
                             p.settle(300);
                             p.hold_caller(false);
                             p.settle(800);
                             finish(p);
                         },
                         "2026-12-22 10:00:03"});
            v.push_back({std::string("carrier_help_") + m, mode(m),
                         [](TempDir&, Bbs&, Options& o) { o.small_line_buffer = true; },
                         [](Process& p, FakeClock*) {
                             W("Press (Enter) to continue:");
                             p.send("\r");
                             W("Do you need help?  (y/N)");
                             p.hold_caller(true);
                             p.send("y\r");
                             p.settle(300);
                             p.close_caller();
                             p.wait_exit(30);
                         },
                         "2026-12-22 10:00:03", true});
            v.push_back({std::string("carrier_game_") + m,
                         mode(m),
                         {},
                         [](Process& p, FakeClock*) {
                             title_help(p);
                             p.send("9\r");
                             p.settle(300);
                             p.close_caller();
                             p.wait_exit(30);
                         },
                         "2026-12-22 10:00:25",
                         true});
            v.push_back({std::string("win_") + m + "_telnet", mode(m), caller(Caller::telnet), win});
            v.push_back({std::string("win_") + m + "_pty", mode(m), caller(Caller::pty_stdio), win});
            v.push_back({std::string("win_") + m + "_modem", mode(m), caller(Caller::modem_pty), win});
        }
        // Sends Ctrl-S over a telnet connection. Both options are set in one lambda because the
        // caller helper sets only the connection type.
        v.push_back({"ctrlS_help_H_telnet", mode("H"),
                     [](TempDir&, Bbs&, Options& o) {
                         o.small_line_buffer = true;
                         o.caller = Caller::telnet;
                     },
                     [](Process& p, FakeClock*) {
                         W("Press (Enter) to continue:");
                         p.send("\r");
                         W("Do you need help?  (y/N)");
                         p.hold_caller(true);
                         p.send("y\r");
                         p.settle(300);
                         p.send("\x13");
                         p.settle(300);
                         p.hold_caller(false);
                         p.settle(800);
                         p.send("x");
                         finish(p);
                     },
                     "2026-12-22 10:00:03"});
        v.push_back({"midnight",
                     [](TempDir&, CallerSetup& c) {
                         // The last visit is dated the day the scenario starts, with 30 already
                         // used on that day. The script then crosses into the next day, so the
                         // door has to deal with a date that changed during the visit.
                         c.last_date_on = "261222";
                         c.elapsed_today = 30;
                     },
                     {},
                     [](Process& p, FakeClock* k) {
                         W("Press (Enter) to continue:");
                         // The time jumps from 23:50:05 to 00:10:00 before the key is sent, so the
                         // door handles that key with the new date in force.
                         k->set("2026-12-23 00:10:00");
                         p.send("\r");
                         p.settle(500);
                         p.close_caller();
                         p.wait_exit(30);
                     },
                     "2026-12-22 23:50:05",
                     true});
        v.push_back({"event_due",
                     [](TempDir& d, CallerSetup& c) {
                         // The entry at 113 holds the time 10:30, and the script moves the clock
                         // to exactly that minute. The caller presses nothing, so the exit has to
                         // come from the door noticing the time.
                         c.dat[112] = "-1";
                         c.dat[113] = "10:30";
                         c.dat[114] = "0";
                         c.dat[116] = " 0";
                         c.port_speed = c.connect_speed = "19200";
                         d.write("EVENT.SYS", "@ECHO OFF\r\nrem nightly\r\n");
                     },
                     {},
                     [](Process& p, FakeClock* k) {
                         W("Press (Enter) to continue:");
                         p.settle(300);
                         k->set("2026-12-22 10:30:00");
                         p.wait_exit(30);
                     },
                     "2026-12-22 10:00:05",
                     true});
        // The same visit as the plain quit, with two further entries of the board configuration
        // filled in. multinode_carrier uses the same entries and hangs up at the title page
        // instead.
        v.push_back({"multinode_quit",
                     [](TempDir&, CallerSetup& c) {
                         c.dat[90] = "-1";
                         c.dat[91] = "3";
                     },
                     {},
                     quit,
                     "2026-12-22 10:00:03"});
        v.push_back({"multinode_carrier",
                     [](TempDir&, CallerSetup& c) {
                         c.dat[90] = "-1";
                         c.dat[91] = "3";
                     },
                     {},
                     [](Process& p, FakeClock*) {
                         W("Press (Enter) to continue:");
                         p.close_caller();
                         p.wait_exit(30);
                     },
                     "2026-12-22 10:00:03",
                     true});
        v.push_back({"no_caller",
                     [](TempDir& d, CallerSetup& c) {
                         // With an empty name there is no visit to play, so the script only waits
                         // for the exit. The batch file is part of the pristine files, so it shows
                         // in the comparison if a door changes or removes it.
                         c.name = "";
                         d.write("$DOOR.BAT", "rem\r\n");
                     },
                     {},
                     [](Process& p, FakeClock*) { p.wait_exit(); }});
        // Passes the argument with a leading dash, where rundmode_G passes it bare.
        v.push_back({"runmode_dashG",
                     {},
                     [](TempDir&, Bbs& b, Options& o) { o.args = b.args({"-G"}); },
                     quit,
                     "2026-12-22 10:00:03"});
        // Sets the low eight bits of the flags at once and plays the full winning game, so prompts
        // throughout the visit are covered.
        v.push_back({"hotkey_flags", [](TempDir&, CallerSetup& c) { c.kit_flags = 0xFF; }, {}, win});
        // Points the entry at a path whose parent directory isn't created. A file that a door puts
        // there anyway would show up in the snapshot under "nodir".
        v.push_back({"blt_dir_missing",
                     [](TempDir& d, CallerSetup& c) { c.game_cfg[6] = d / "nodir/blt"; },
                     {},
                     quit,
                     "2026-12-22 10:00:03"});
        v.push_back({"sysop_F8_P",
                     [](TempDir&, CallerSetup& c) {
                         c.port_speed = c.connect_speed = "19200";
                         c.game_cfg[0] = "P";
                     },
                     [](TempDir&, Bbs&, Options& o) { o.console = Console::pty; },
                     [](Process& p, FakeClock*) {
                         title_help(p);
                         p.settle(300);
                         p.sysop_fkey(8);
                         p.wait_exit(30);
                     },
                     "2026-12-22 10:00:25", true});
        // The debug file exists here, but the environment variable that debug_out sets is left
        // alone. The sysop's Alt-F comes at the title page, before the caller has answered
        // anything.
        v.push_back({"sysop_altF_debug", [](TempDir& d, CallerSetup&) { d.write("DEBUG.OUT", ""); },
                     [](TempDir&, Bbs&, Options& o) { o.console = Console::pty; },
                     [](Process& p, FakeClock*) {
                         W("Press (Enter) to continue:");
                         p.sysop_alt('f');
                         p.settle(300);
                         p.send("\r");
                         W("Do you need help?  (y/N)");
                         p.send("\r");
                         W("Enter the number");
                         p.send("Q\r");
                         closing(p, "Wow!! You didn't win any games");
                     },
                     "2026-12-22 10:00:03"});
        // Both sides type a line while the chat is open, so each direction is recorded on both
        // terminals. Escape ends it, and finish takes over because the prompt left on the screen
        // is an older one.
        v.push_back({"sysop_F10_chat",
                     [](TempDir&, CallerSetup& c) { c.port_speed = c.connect_speed = "19200"; },
                     [](TempDir&, Bbs&, Options& o) { o.console = Console::pty; },
                     [](Process& p, FakeClock*) {
                         W("Press (Enter) to continue:");
                         p.sysop_fkey(10);
                         p.settle(800);
                         p.sysop_send("hello caller\r");
                         p.settle(300);
                         p.send("hi sysop\r");
                         p.settle(300);
                         p.sysop_key(kEscape);
                         p.settle(800);
                         finish(p);
                     },
                     "2026-12-22 10:00:05", true});
        v.push_back({"timelimit_P",
                     [](TempDir&, CallerSetup& c) {
                         c.time_allowed = 2;
                         c.port_speed = c.connect_speed = "19200";
                         c.game_cfg[0] = "P";
                     },
                     {},
                     [](Process& p, FakeClock* k) {
                         title_help(p);
                         p.settle(300);
                         k->set("2026-12-22 10:01:30");
                         p.send("R\r");
                         p.settle(500);
                         k->set("2026-12-22 10:02:40");
                         p.send("R\r");
                         p.settle(500);
                         k->set("2026-12-22 10:03:30");
                         p.send("R\r");
                         p.wait_exit(30);
                     },
                     "2026-12-22 10:00:25",
                     true});
        // The entry that inactivity sets to 2 is 3 here, and the caller idles at the title page
        // instead of in the game. From the start at 10:00:05 the clock stands at 55, 125, 155,
        // 175, 195 and 265 seconds, so the fifth step is the first past three minutes.
        v.push_back({"inactivity_P_morebells",
                     [](TempDir&, CallerSetup& c) {
                         c.dat[89] = "3";
                         c.port_speed = c.connect_speed = "19200";
                         c.game_cfg[0] = "P";
                     },
                     {},
                     [](Process& p, FakeClock* k) {
                         W("Press (Enter) to continue:");
                         p.settle(300);
                         for (const char* t :
                              {"2026-12-22 10:01:00", "2026-12-22 10:02:10", "2026-12-22 10:02:40",
                               "2026-12-22 10:03:00", "2026-12-22 10:03:20", "2026-12-22 10:04:30"}) {
                             k->set(t);
                             p.settle(1200);
                         }
                         p.wait_exit(30);
                     },
                     "2026-12-22 10:00:05",
                     true});

        return v;
    }();
    return v;
}

// The parameter is an index into scenarios(), which keeps the registration simple: only a number
// has to be copied and printed.
class Diff : public ::testing::TestWithParam<int> {};
// Prepares one directory, runs the old and the new door on it in turn and prints what differs. The
// differences go to the output and are not asserted; a failure comes from a wait in a script or
// from the exit check in run.
TEST_P(Diff, Same)
{
    Scn& s = scenarios()[GetParam()];
    TempDir d;
    CallerSetup c;
    // Takes the hours and minutes out of the start time, "10:00" from "2026-12-22 10:00:25", so
    // the logon agrees with the clock the door will see.
    c.logon_time = s.when.substr(11, 5);
    c.connect_speed = c.port_speed = "2400";
    for (const char* f : {"vorlane1.scr", "vorlane2.scr", "vorlane.hlp"})
        d.write(f, read_file(source_dir() + "/sample/door/" + f));
    // These defaults have to be in place before setup runs, because mode and some scenarios
    // overwrite single entries by index.
    c.game_cfg = {"B", "TEST BBS", "", "", "", "1", d / "blt", "3"};
    if (s.setup) s.setup(d, c);
    {
        // Built only so that it writes the host files into the directory, and destroyed again
        // before the snapshot. The pristine set then holds the board files as well as the
        // scenario's own.
        Bbs b(d, c);
    }
    Files pristine = snap(d.path());
    // Both variables must be set, as their values go straight into strings.
    std::string oldp = getenv("OLD_DOOR"), newp = getenv("NEW_DOOR");
    Result o1 = run(oldp, s, d, c, pristine);
    Result n1 = run(newp, s, d, c, pristine);
    auto diffs = compare(o1, n1);
    bool real = false;
    // Lines that begin with the "(intended)" prefix don't count. If those are the only
    // differences, the extra run of the old door is skipped.
    for (auto& x : diffs) real |= x.rfind("(intended)", 0) != 0;
    std::vector<std::string> noise;
    if (real) {
        // What the old door does differently from itself can't be blamed on the new one. The two
        // lists are printed one after the other for the reader to weigh; nothing is subtracted
        // automatically.
        Result o2 = run(oldp, s, d, c, pristine);
        noise = compare(o1, o2);
    }
    std::cout << "=== " << s.name << ": exit " << o1.code << "/" << n1.code << ", caller bytes "
              << o1.caller.size() << "/" << n1.caller.size() << ", files " << o1.files.size()
              << (diffs.empty() ? "  SAME" : "  DIFFERS") << "\n";
    for (auto& x : diffs) std::cout << "  - " << x << "\n";
    for (auto& x : noise) std::cout << "  ~ old-vs-old: " << x.substr(0, 200) << "\n";
    // DUMP names a directory that receives the raw captures and every board file of both doors, so
    // a difference can be examined beyond the short excerpt printed above.
    if (getenv("DUMP")) {
        write_file((std::string(getenv("DUMP")) + "/") + s.name + ".old.caller", o1.caller);
        write_file((std::string(getenv("DUMP")) + "/") + s.name + ".new.caller", n1.caller);
        write_file((std::string(getenv("DUMP")) + "/") + s.name + ".old.sysop", o1.sysop_raw);
        write_file((std::string(getenv("DUMP")) + "/") + s.name + ".new.sysop", n1.sysop_raw);
        write_file((std::string(getenv("DUMP")) + "/") + s.name + ".old.err", o1.err);
        for (auto& [k, v] : o1.files) {
            std::string q = k;
            // The key may contain directories, while the dump is flat: "a/b.txt" is stored with
            // the name "a_b.txt" at its end.
            for (auto& ch : q)
                if (ch == '/') ch = '_';
            write_file(std::string(getenv("DUMP")) + "/" + s.name + ".old.file." + q, v);
        }
        for (auto& [k, v] : n1.files) {
            std::string q = k;
            for (auto& ch : q)
                if (ch == '/') ch = '_';
            write_file(std::string(getenv("DUMP")) + "/" + s.name + ".new.file." + q, v);
        }
        write_file((std::string(getenv("DUMP")) + "/") + s.name + ".new.err", n1.err);
    }
}
// Registers one test per table entry. The upper end of Range is exclusive, so the indices run from
// 0 to size minus one. The lambda names each test after its scenario, which lets a single visit be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(All, Diff, ::testing::Range(0, int(scenarios().size())),
                         [](const auto& i) { return scenarios()[i.param].name; });
