/*
 * Runs the door's bytes through a small state machine that separates text from telnet commands and
 * builds the client's answers. The state, the pending verb and the sub-negotiation buffer are
 * members, so a command may be split between two calls of feed. The static helpers encode the
 * other direction and need no state.
 */
#include "telnet_client.h"

namespace callerkit {

namespace {
constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr unsigned char kTtype = 24, kNaws = 31;
}  // namespace

std::string TelnetClient::escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if ((unsigned char)c == IAC) out += c;
  }
  return out;
}

// Each size goes high byte first, and a byte of 255 is doubled so it isn't taken for a command. 80
// by 25 gives FF FA 1F 00 50 00 19 FF F0.
std::string TelnetClient::naws(int cols, int rows) {
  std::string r{char(IAC), char(SB), char(kNaws)};
  for (int v : {cols, rows}) {
    for (unsigned char x : {(unsigned char)(v >> 8), (unsigned char)(v & 0xFF)}) {
      r += char(x);
      if (x == IAC) r += char(IAC);
    }
  }
  return r + std::string{char(IAC), char(SE)};
}

void TelnetClient::feed(const std::string& bytes, std::string& text, std::string& reply) {
  for (unsigned char b : bytes) {
    // 0 is text, 1 follows IAC, 2 waits for the option of a verb, 3 is inside a sub-negotiation,
    // and 4 follows an IAC inside one.
    switch (state_) {
      case 0:
        if (b == IAC)
          state_ = 1;
        else
          text += char(b);
        break;
      case 1:
        if (b == IAC) {
          text += char(IAC);
          state_ = 0;
        } else if (b >= WILL && b <= DONT) {
          pending_ = std::string{char(IAC), char(b)};
          state_ = 2;
        } else if (b == SB) {
          sb_.clear();
          state_ = 3;
        } else {
          cmds_.push_back(std::string{char(IAC), char(b)});
          state_ = 0;
        }
        break;
      case 2: {
        std::string cmd = pending_ + char(b);
        // Only the first copy of a command is answered, which keeps two ends from replying to each
        // other for ever; repeats are still recorded.
        bool seen = false;
        for (auto& c : cmds_) seen |= c == cmd;
        cmds_.push_back(cmd);
        unsigned char verb = (unsigned char)pending_[1];
        if (!seen) {
          // Echo (1) is accepted when the door offers it with WILL, but a DO for it gets WONT.
          bool ok = b == 0 || b == 1 || b == 3;
          bool offer = (b == kTtype && !ttype.empty()) || (b == kNaws && cols > 0);
          if (verb == DO)
            reply += std::string{char(IAC), char(((ok && b != 1) || offer) ? WILL : WONT), char(b)};
          if (verb == WILL) reply += std::string{char(IAC), char(ok ? DO : DONT), char(b)};
          if (verb == DO && b == kNaws && offer) reply += naws(cols, rows);
        }
        state_ = 0;
        break;
      }
      case 3:
        if (b == IAC)
          state_ = 4;
        else if (sb_.size() < 64)
          sb_ += char(b);
        break;
      case 4:
        state_ = b == SE ? 0 : 3;
        // A doubled IAC stands for one data byte; the size limit drops excess bytes without
        // leaving the state.
        if (b == IAC && sb_.size() < 64) sb_ += char(b);
        if (b == SE) {
          // TTYPE SEND: the client says IS and its terminal type.
          if (sb_ == std::string{char(kTtype), char(1)} && !ttype.empty())
            reply += std::string{char(IAC), char(SB), char(kTtype), char(0)} + ttype +
                     std::string{char(IAC), char(SE)};
          sb_.clear();
        }
        break;
    }
  }
}

}  // namespace callerkit
