// Shared pieces of the end-to-end tests of the door binary.
#pragma once

#include "harness/harness.h"

#include <set>
#include <string>
#include <vector>

namespace e2e {

using namespace harness;

// The door started in the BBS directory (it writes $door.err and looks for
// its display files there).
inline Options door_options(const Bbs& b, Caller caller, Console console,
                            const std::vector<std::string>& extra = {}) {
  Options o;
  o.args = b.args(extra);
  o.cwd = b.dir.path();
  o.caller = caller;
  o.console = console;
  return o;
}

inline Options test_door_options(const Bbs& b, Caller caller, Console console,
                                 const std::vector<std::string>& extra = {}) {
  Options o = door_options(b, caller, console, extra);
  o.program = prog_binary("e2e_door");
  return o;
}

// A program run to its end with no line and no console: its exit code (-1
// when it did not end in time) and what it wrote on stderr.
struct Ran {
  int code = -1;
  std::string err;
};
inline Ran run_program(const std::string& program, const std::vector<std::string>& args,
                       double timeout = 30) {
  Options o;
  o.program = program;
  o.args = args;
  o.caller = Caller::none;
  o.console = Console::none;
  o.set_com1 = false;
  Process p(o);
  Ran r;
  if (!p.wait_exit(timeout)) return r;
  r.code = p.exit_code();
  r.err = p.stderr_text();
  return r;
}

// Skips the test while the binary under test is not built yet.
#define E2E_NEED(path)                                                         \
  do {                                                                         \
    if (!::harness::file_exists(path)) GTEST_SKIP() << (path) << " not built"; \
  } while (0)

// Bytes of a and b differ only at the given offsets.
inline ::testing::AssertionResult same_except(const std::string& want, const std::string& got,
                                              const std::set<size_t>& allowed) {
  if (want.size() != got.size())
    return ::testing::AssertionFailure() << "size " << got.size() << ", expected " << want.size();
  std::string bad;
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i] && !allowed.count(i)) bad += " " + std::to_string(i);
  if (!bad.empty())
    return ::testing::AssertionFailure()
           << "bytes changed at" << bad << ": " << diff_bytes(want, got);
  return ::testing::AssertionSuccess();
}

// Lines of the caller log (each 62 characters, CR LF removed).
inline std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < log.size()) {
    size_t e = log.find("\r\n", at);
    if (e == std::string::npos) e = log.size();
    out.push_back(log.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

inline std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// A small title file so the game's first screen is known.
inline void write_title(const TempDir& d) {
  d.write("vorlane1.scr", "\x1b[1;33mVORLANE TITLE\r\n\x1b[0;36mThe dice game\r\n");
}

}  // namespace e2e
