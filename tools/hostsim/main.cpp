// hostsim: plays the PCBoard host around a door.
//
//   hostsim write DIR [DESCRIPTION|-] [--set SECTION.KEY=VALUE]...
//       writes PCBOARD.SYS, USERS, PCBOARD.DAT, the node status file and
//       EVENT.SYS into DIR from a description (see hostsim.h or docs/host.md)
//   hostsim show DIR [--record N] [--log-lines N] [--users PATH] [--log PATH]
//       prints what the door handed back, field by field
//   hostsim sys FILE | user FILE [N] | log FILE [N] | fields
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "hostsim.h"

namespace {

// The name it was started under: installed, it is vorlane-hostsim.
std::string prog = "hostsim";

// Hands back the exit code for a bad command line, so main can return it directly. A command that
// was understood but then threw ends with 1 instead.
int usage()
{
    const char* p = prog.c_str();
    std::fprintf(stderr,
                 "usage: %s write DIR [DESCRIPTION|-] [--set SECTION.KEY=VALUE]...\n"
                 "       %s show DIR [--record N] [--log-lines N] [--users PATH] [--log PATH]\n"
                 "       %s sys FILE\n"
                 "       %s user FILE [RECORD]\n"
                 "       %s log FILE [LINES]\n"
                 "       %s fields\n"
                 "SECTION is pcboard.sys, user.N, users, pcboard.dat, node.N, nodes, event.sys or drop.\n"
                 "With drop.format=door32|door.sys|door.sys31|dorinfo the drop file is written instead.\n",
                 p, p, p, p, p, p);
    return 2;
}

// std::stoi stops at the first character it can't use, so the count of characters read is compared
// with the length: "12x" reads 2 of 3 and is refused. Text without digits, or a value too large
// for int, makes stoi itself throw, and main's handler reports that too. A minus sign passes, so
// callers check the range themselves.
int number_arg(const std::string& s)
{
    std::size_t used = 0;
    int n = std::stoi(s, &used);
    if (used != s.size()) throw hostsim::Error("not a number: " + s);
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 0 && argv[0] && *argv[0]) {
        prog = argv[0];
        // With no slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name;
        // "/usr/bin/x" becomes "x".
        prog = prog.substr(prog.rfind('/') + 1);
    }
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return usage();
    try {
        // A reference into the argument list, valid throughout because the list is not changed
        // after this point.
        const std::string& cmd = a[0];
        if (cmd == "write" && a.size() >= 2) {
            hostsim::Description d;
            std::size_t i = 2;
            // The description may be left out: a word that starts with "--" is already an option.
            // A lone "-" does not match that test, so it gets through to mean standard input.
            if (i < a.size() && a[i].rfind("--", 0) != 0) {
                std::string text;
                if (a[i] == "-") text.assign(std::istreambuf_iterator<char>(std::cin), {});
                else text = hostsim::read_file(a[i]);
                hostsim::parse_into(d, text);
                ++i;
            }
            // Settings go on after the description has been parsed, in the order given. A --set in
            // last place has no value to take and ends in the usage text.
            for (; i < a.size(); ++i) {
                if (a[i] == "--set" && i + 1 < a.size()) hostsim::apply_setting(d, a[++i]);
                else return usage();
            }
            for (const auto& p : hostsim::write_host(d, a[1])) std::cout << "wrote " << p << "\n";
            return 0;
        }
        if (cmd == "show" && a.size() >= 2) {
            std::optional<int> record;
            int lines = 10;
            std::optional<std::string> users, log;
            for (std::size_t i = 2; i < a.size(); ++i) {
                // Each option here takes a value, so one in last place is refused before its name
                // is looked at, and the a[++i] below stays in range.
                if (i + 1 >= a.size()) return usage();
                if (a[i] == "--record") record = number_arg(a[++i]);
                else if (a[i] == "--log-lines") lines = number_arg(a[++i]);
                else if (a[i] == "--users") users = a[++i];
                else if (a[i] == "--log") log = a[++i];
                else return usage();
            }
            std::cout << hostsim::show_host(a[1], record, lines, users, log);
            return 0;
        }
        if (cmd == "sys" && a.size() == 2) {
            std::string b = hostsim::read_file(a[1]);
            std::cout << "PCBOARD.SYS " << a[1] << " (" << b.size() << " bytes)\n"
                      << hostsim::describe(b, hostsim::sys_fields());
            return 0;
        }
        if (cmd == "user" && (a.size() == 2 || a.size() == 3)) {
            std::string b = hostsim::read_file(a[1]);
            int n = a.size() == 3 ? number_arg(a[2]) : 1;
            // Records count from 1, so record 3 starts at 2 * user_size. For record 0 the cast
            // wraps to a huge unsigned value, which the n < 1 test below catches before the offset
            // matters.
            std::size_t off = static_cast<std::size_t>(n - 1) * hostsim::user_size;
            // The whole record has to lie inside the file; a cut-off one at the end counts as
            // absent.
            if (n < 1 || off + hostsim::user_size > b.size())
                throw hostsim::Error("record " + std::to_string(n) + " is not in " + a[1]);
            // The view points into b, which outlives this statement, so the record is described
            // without copying it.
            std::cout << "USERS " << a[1] << " record " << n << "\n"
                      << hostsim::describe(std::string_view(b).substr(off, hostsim::user_size),
                                           hostsim::user_fields());
            return 0;
        }
        if (cmd == "log" && (a.size() == 2 || a.size() == 3)) {
            int n = a.size() == 3 ? number_arg(a[2]) : 10;
            for (const auto& l : hostsim::tail_lines(hostsim::read_file(a[1]), n)) std::cout << l << "\n";
            return 0;
        }
        if (cmd == "fields") {
            std::cout << "[pcboard.sys] (also: name, first, connect, record, speed, absent)\n";
            for (const auto& f : hostsim::sys_fields()) std::cout << "  " << f.name << "\n";
            std::cout << "[user N]\n";
            for (const auto& f : hostsim::user_fields()) std::cout << "  " << f.name << "\n";
            std::cout << "[users] file, records\n[pcboard.dat] 1..150, file, lines, absent, or:\n";
            for (const auto& [k, n] : hostsim::dat_aliases()) std::cout << "  " << k << " (" << n << ")\n";
            std::cout << "[node N] status, number, name, city, in_use\n[nodes] file\n"
                         "[event.sys] line (repeatable), file\n[drop] (writes a drop file instead)\n";
            for (const auto& [k, what] : hostsim::drop_keys()) std::cout << "  " << k << ": " << what << "\n";
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << prog << ": " << e.what() << "\n";
        return 1;
    }
    // Reached when no command matched, or when a known one came with the wrong number of words.
    return usage();
}
