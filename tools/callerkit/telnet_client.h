// The caller's telnet client, as plain as the ones callers use: it takes the
// door's bytes apart into text and commands, and answers each request once
// (binary, echo and suppress-go-ahead accepted, terminal type and window
// size when it has them, everything else refused).
#pragma once

#include <string>
#include <vector>

namespace callerkit {

class TelnetClient {
 public:
  // What the client offers when the door asks (empty / 0: refused).
  std::string ttype;
  int cols = 0, rows = 0;

  // Takes bytes off the line; appends the text they carry to `text` and the
  // client's answers, to be sent back, to `reply`.
  void feed(const std::string& bytes, std::string& text, std::string& reply);
  // The commands seen, as "IAC verb option" (or "IAC cmd") strings in order.
  const std::vector<std::string>& commands() const { return cmds_; }
  // Text for the line: IAC doubled.
  static std::string escape(const std::string& text);
  // The window-size report (NAWS) for cols x rows.
  static std::string naws(int cols, int rows);

 private:
  int state_ = 0;
  std::string pending_;
  std::string sb_;  // the sub-negotiation being read, bounded
  std::vector<std::string> cmds_;
};

}  // namespace callerkit
