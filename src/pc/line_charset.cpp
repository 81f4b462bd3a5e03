// The caller's character set, as a line around the real one.
//
// The door, the chip and every layer above speak CP437. A caller on a UTF-8
// terminal gets every byte it would see as a picture (127-255) as that
// glyph's UTF-8; control codes and escape sequences pass as they are, and
// telnet's own bytes are made below this line, so they are never touched.
// On the way in, typed UTF-8 becomes the CP437 byte; what CP437 has not, and
// what is not UTF-8 at all, is dropped as an unknown key would be.
//
// The same line renders, for a VT-style terminal, what a PC's ANSI driver
// would show where the two differ (see Terminal in transport.h): a CAN is the
// PC's up-arrow glyph (the line editor writes and wipes three of them for a
// refused key, and a terminal that shows nothing for CAN would wipe the
// caller's text instead), ESC[2J is followed by ESC[H (the PC's clear homes
// the cursor), and an attribute reset is followed by light grey on black
// (the PC's colours after a reset; a terminal's own may be black on white).
//
// With `automatic` the first screen waits (about a second at most) until the
// caller's side has said what it is: the telnet terminal type, then a cursor
// probe (an e-acute written between two position reports: one column moved
// is UTF-8, two is a byte-per-cell terminal), CP437 when nothing answers.
// A caller the host says has no ANSI is not probed: CP437.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "pc/cp437.h"
#include "pc/line_fd.h"
#include "pc/transport.h"

namespace pc {

namespace {

Charset default_charset = Charset::cp437;
bool caller_ansi = true;

std::string lower(const char* v)
{
    std::string s;
    for (const char* p = v; *p; ++p) s += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return s;
}

Charset parse_charset(const std::string& var, const char* v)
{
    std::string s = lower(v);
    if (s == "cp437") return Charset::cp437;
    if (s == "utf8" || s == "utf-8") return Charset::utf8;
    if (s == "auto") return Charset::automatic;
    throw std::runtime_error("unknown character set " + var + "=\"" + v + "\" (cp437, utf8 or auto)");
}

// Budgets of the start-up questions, from the moment `settle` starts.
constexpr long answers_ms = 350;    // telnet options asked (type, window)
constexpr long first_cpr_ms = 500;  // the first position report
constexpr long probe_ms = 900;      // the report after the probe glyph
// A report that comes after its question was given up is still taken off
// the line for this long, so it never reaches the door as keys.
constexpr long late_cpr_ms = 5000;

// Terminal types that name a PC-character-set BBS terminal, or UTF-8 itself.
bool names_cp437(const std::string& t)
{
    static const char* const names[] = {"SYNCTERM", "NETRUNNER", "ANSI",  "ANSI-BBS", "PCANSI",
                                        "PC-ANSI",  "MTELNET",   "QODEM", "CP437",    "IBMPC"};
    for (const char* n : names)
        if (t == n) return true;
    return false;
}

bool names_utf8(const std::string& t)
{
    return t.find("UTF-8") != std::string::npos || t.find("UTF8") != std::string::npos;
}

// A run of converted output: one call below for many bytes. What one step
// of the conversion adds is bounded (a text run of 256 bytes as UTF-8, a
// rewritten sequence of csi_max bytes), and a run stops past `run_out`.
constexpr std::size_t run_out = 512;
constexpr std::size_t csi_max = 64;

struct OutRun {
    std::uint8_t b[run_out + 3 * 256 + 8 * csi_max];
    std::size_t n = 0;

    void clear() { n = 0; }
    std::size_t size() const { return n; }
    const std::uint8_t* data() const { return b; }
    std::uint8_t* end() { return b + n; }
    void add(std::string_view s)
    {
        std::memcpy(b + n, s.data(), s.size());
        n += s.size();
    }
    void add(char c) { b[n++] = static_cast<std::uint8_t>(c); }
};

// Whether SGR parameters (digits and ';' only) hold a reset: an empty one,
// or one of zeros.
bool resets(std::string_view params)
{
    bool zero = true;
    for (char c : params) {
        if (c == ';') {
            if (zero) return true;
            zero = true;
        } else if (c >= '1' && c <= '9') {
            zero = false;
        } else if (c != '0') {
            return false;
        }
    }
    return zero;
}

// The parameters of an SGR sequence, as a PC's ANSI driver takes them on a
// VT-style terminal: each reset (0, or an empty parameter) gains the PC's
// light grey and black, unless the same sequence sets that colour itself
// after the reset. ESC[0;40;37m (the door's own clear) stays as it is.
void pc_sgr(std::string_view params, OutRun& r)
{
    constexpr std::size_t most = 64;
    std::string_view part[most];
    int value[most];
    std::size_t n = 0;
    for (std::size_t at = 0;;) {
        std::size_t semi = params.find(';', at);
        std::string_view p = params.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at);
        int v = 0;
        for (char c : p) v = std::min(v * 10 + (c - '0'), 9999);
        if (n < most) {
            part[n] = p;
            value[n] = v;
            ++n;
        }
        if (semi == std::string_view::npos) break;
        at = semi + 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) r.add(';');
        // 38 and 48 carry their colour in the parameters after them.
        if (value[i] == 38 || value[i] == 48) {
            std::size_t k = i + 1 < n ? (value[i + 1] == 5 ? 2 : value[i + 1] == 2 ? 4 : 0) : 0;
            r.add(part[i]);
            for (std::size_t j = 1; j <= k && i + 1 < n; ++j) {
                ++i;
                r.add(';');
                r.add(part[i]);
            }
            continue;
        }
        if (value[i] != 0) {
            r.add(part[i]);
            continue;
        }
        bool fg = false, bg = false;
        for (std::size_t j = i + 1; j < n && value[j] != 0; ++j) {
            fg |= (value[j] >= 30 && value[j] <= 37) || value[j] == 38;
            bg |= (value[j] >= 40 && value[j] <= 47) || value[j] == 48;
        }
        r.add('0');
        if (!fg) r.add(";37");
        if (!bg) r.add(";40");
    }
}

class CharsetLine : public Line {
public:
    CharsetLine(std::unique_ptr<Line> inner, Charset c, bool telnet, Terminal t)
        : inner_(std::move(inner)), asked_(c), charset_(c), terminal_(t), telnet_(telnet),
          undecided_(c == Charset::automatic)
    {
        if (!undecided_) choose_rendering();
    }

    std::size_t send(const std::uint8_t* data, std::size_t n) override
    {
        if (!settled_) settle();
        if (!pending_.empty() && !push_pending()) return 0;
        if (charset_ != Charset::utf8 && !vt_) return inner_->send(data, n);
        if (n == 0) return 0;
        // Converted in runs, so a screen is one call below, not one per byte.
        out_.clear();
        std::size_t i = 0;
        while (i < n && out_.size() < run_out) {
            if (vt_ && out_state_ == OutState::ground && data[i] == 0x1B) {
                // A whole CSI sequence in this piece, looked at where it is.
                std::size_t k = i + 2, lim = std::min(n, i + csi_max);
                if (k <= lim && data[i + 1] == '[') {
                    while (k < lim && data[k] >= 0x20 && data[k] <= 0x3F) ++k;
                    if (k < lim && data[k] >= 0x40 && data[k] <= 0x7E) {
                        end_sequence(std::string_view(reinterpret_cast<const char*>(data + i), k + 1 - i));
                        i = k + 1;
                        continue;
                    }
                }
            }
            if (vt_ && (out_state_ != OutState::ground || data[i] == 0x1B || data[i] == 0x18)) {
                put(data[i++]);
                continue;
            }
            // Text between the codes, in one go.
            std::size_t end = i + 1, lim = std::min(n, i + 256);
            if (vt_)
                while (end < lim && data[end] != 0x1B && data[end] != 0x18) ++end;
            else
                end = lim;
            encode_run(data + i, end - i);
            i = end;
        }
        std::size_t took = inner_->send(out_.data(), out_.size());
        if (took < out_.size()) pending_.assign(out_.data() + took, out_.data() + out_.size());  // a glyph is never cut
        return i;
    }

    bool can_send() override
    {
        if (!pending_.empty() && !push_pending()) return false;
        return inner_->can_send();
    }

    void flush() override
    {
        push_pending();
        inner_->flush();
        push_pending();
    }

    bool output_pending() const override { return !pending_.empty() || inner_->output_pending(); }

    std::size_t waiting() const override { return keys_.size(); }
    bool wants_input() const override { return keys_.size() < line_inbuf && inner_->wants_input(); }

    std::uint8_t take() override
    {
        if (keys_.empty()) return 0;
        std::uint8_t c = keys_.front();
        keys_.pop_front();
        return c;
    }

    void pump() override
    {
        inner_->pump();
        intake();
    }

    void set_dtr(bool on) override
    {
        if (!on) flush();
        inner_->set_dtr(on);
    }
    void set_rts(bool on) override { inner_->set_rts(on); }
    bool dcd() override { return inner_->dcd(); }
    bool cts() override { return inner_->cts(); }
    int input_fd() const override { return inner_->input_fd(); }
    int output_fd() const override { return inner_->output_fd(); }

    void ask_terminal(bool type) override { inner_->ask_terminal(type); }
    bool terminal_answers_pending() const override { return inner_->terminal_answers_pending(); }
    std::string terminal_type() const override { return inner_->terminal_type(); }
    bool utf8() const override { return charset_ == Charset::utf8; }
    int window_rows() const override { return inner_->window_rows(); }
    int window_cols() const override { return inner_->window_cols(); }

    void settle() override
    {
        if (settled_) return;
        settled_ = true;  // what is sent below must not come back here
        start_ms_ = real_time_ms();
        bool probing = charset_ == Charset::automatic;
        if (probing && !caller_ansi) {
            // A terminal without ANSI would show the position question as
            // text; CP437 is what such a caller had.
            charset_ = Charset::cp437;
            how_ = "the host says the caller has no ANSI";
            probing = false;
        }
        if (telnet_) inner_->ask_terminal(probing);
        if (probing) ask_position();
        inner_->flush();
        wait_for([&] { return !inner_->terminal_answers_pending() && (!probing || cpr_count_ > 0); },
                 probing ? std::max(answers_ms, first_cpr_ms) : answers_ms);
        if (probing) decide();
        undecided_ = false;
        choose_rendering();
        // Keys typed meanwhile are the caller's, now read in the set decided.
        std::string held;
        held.swap(held_);
        for (char c : held) key_byte(static_cast<std::uint8_t>(c));
    }

    std::string settle_report() const override
    {
        std::string r =
            std::string("Caller's character set: ") + (charset_ == Charset::utf8 ? "UTF-8" : "CP437");
        r += asked_ == Charset::automatic ? " (" + how_ + ")" : " (set)";
        std::string t = inner_->terminal_type();
        if (!t.empty()) r += ", terminal " + t;
        if (inner_->window_cols() > 0)
            r += ", window " + std::to_string(inner_->window_cols()) + "x" +
                 std::to_string(inner_->window_rows());
        if (vt_) r += ", screen codes rendered for a VT-style terminal";
        return r;
    }

private:
    void choose_rendering()
    {
        vt_ = terminal_ == Terminal::vt || (terminal_ == Terminal::by_charset && charset_ == Charset::utf8);
    }

    // --- the way out ------------------------------------------------------

    // At most 256 bytes.
    void encode_run(const std::uint8_t* d, std::size_t n)
    {
        if (charset_ != Charset::utf8) {
            out_.add(std::string_view(reinterpret_cast<const char*>(d), n));
            return;
        }
        std::uint8_t* p = out_.end();
        for (std::size_t j = 0; j < n; ++j) p += encode(d[j], p);
        out_.n = static_cast<std::size_t>(p - out_.b);
    }

    void encode_to(std::uint8_t b)
    {
        if (charset_ != Charset::utf8) {
            out_.add(static_cast<char>(b));
            return;
        }
        out_.n += encode(b, out_.end());
    }

    // One byte of the door's output, rendered for the caller's terminal.
    void put(std::uint8_t b)
    {
        if (!vt_) {
            encode_to(b);
            return;
        }
        switch (out_state_) {
        case OutState::ground:
            if (b == 0x1B) {
                seq_out_.assign(1, '\x1b');
                out_state_ = OutState::escape;
            } else if (b == 0x18) {
                // The PC's up arrow. CP437 has no other byte for it: a CP437
                // terminal of VT style gets a caret, one cell as well.
                out_.add(charset_ == Charset::utf8 ? "\xE2\x86\x91" : "^");
            } else {
                encode_to(b);
            }
            return;
        case OutState::escape:
            if (b == '[') {
                seq_out_ += '[';
                out_state_ = OutState::csi;
                return;
            }
            out_.add(seq_out_);
            out_state_ = OutState::ground;
            put(b);
            return;
        case OutState::csi:
            if (b >= 0x20 && b <= 0x3F && seq_out_.size() < csi_max) {
                seq_out_ += static_cast<char>(b);
                return;
            }
            if (b >= 0x40 && b <= 0x7E) {
                seq_out_ += static_cast<char>(b);
                end_sequence(seq_out_);
                out_state_ = OutState::ground;
                return;
            }
            // Too long, or a control inside: what came goes as it is, and the
            // terminal makes of the rest what it always did.
            out_.add(seq_out_);
            out_state_ = OutState::ground;
            if (b == 0x18) out_.add('\x18');  // it cancels the sequence; no glyph
            else put(b);
            return;
        }
    }

    // A whole CSI sequence: ESC [ parameters final.
    void end_sequence(std::string_view seq)
    {
        char last = seq.back();
        std::string_view params(seq.data() + 2, seq.size() - 3);
        if (last == 'm' && resets(params)) {
            out_.add("\x1b[");
            pc_sgr(params, out_);
            out_.add('m');
            return;
        }
        out_.add(seq);
        if (last == 'J' && params == "2") out_.add("\x1b[H");
    }

    static std::size_t encode(std::uint8_t b, std::uint8_t* out)
    {
        if (b < 127) {
            out[0] = b;
            return 1;
        }
        char32_t c = cp437_unicode[b];
        if (c < 0x800) {
            out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
            out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
            return 2;
        }
        out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }

    bool push_pending()
    {
        if (pending_.empty()) return true;
        std::size_t took = inner_->send(pending_.data(), pending_.size());
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(took));
        return pending_.empty();
    }

    void send_raw(const char* s)
    {
        std::size_t n = std::strlen(s), done = 0;
        for (int tries = 0; done < n && tries < 100; ++tries) {
            done += inner_->send(reinterpret_cast<const std::uint8_t*>(s) + done, n - done);
            if (done < n) inner_->flush();
        }
    }

    // --- the way in -----------------------------------------------------

    void intake()
    {
        while (inner_->waiting() && keys_.size() < line_inbuf) {
            std::uint8_t b = inner_->take();
            if (cpr_asked_ > 0 || !seq_.empty()) {
                if (filter_report(b)) continue;
            }
            deliver(b);
        }
        // A report given up on long ago: what was held as one is keys after all.
        if (!seq_.empty() && real_time_ms() - asked_ms_ > late_cpr_ms) release_seq();
        if (cpr_asked_ > 0 && real_time_ms() - asked_ms_ > late_cpr_ms) cpr_asked_ = 0;
    }

    // Takes ESC [ row ; col R off the line while a report is awaited.
    // Returns true when the byte was kept here.
    bool filter_report(std::uint8_t b)
    {
        if (seq_.empty()) {
            if (b != 0x1B) return false;
            seq_ += static_cast<char>(b);
            return true;
        }
        seq_ += static_cast<char>(b);
        std::size_t n = seq_.size();
        if (n == 2) {
            if (b == '[') return true;
        } else if (std::isdigit(b) || (b == ';' && seq_.find(';') == n - 1)) {
            if (n < 16) return true;
        } else if (b == 'R' && seq_.find(';') != std::string::npos &&
                   std::isdigit(static_cast<unsigned char>(seq_[n - 2]))) {
            int row = std::atoi(seq_.c_str() + 2);
            int col = std::atoi(seq_.c_str() + seq_.find(';') + 1);
            seq_.clear();
            if (cpr_asked_ > 0) --cpr_asked_;
            cpr_row_ = row;
            cpr_col_ = col;
            ++cpr_count_;
            return true;
        }
        // Not a report: an arrow key or the like, kept as the caller typed it.
        std::string s;
        s.swap(seq_);
        s.pop_back();
        for (char c : s) deliver(static_cast<std::uint8_t>(c));
        return filter_report(b) || (deliver(b), true);
    }

    void release_seq()
    {
        std::string s;
        s.swap(seq_);
        for (char c : s) deliver(static_cast<std::uint8_t>(c));
    }

    void deliver(std::uint8_t b)
    {
        if (!undecided_) key_byte(b);
        else if (held_.size() < line_inbuf) held_ += static_cast<char>(b);  // as a full ring drops
    }

    void key_byte(std::uint8_t b)
    {
        if (charset_ != Charset::utf8) {
            keys_.push_back(b);
            return;
        }
        if (need_ == 0) {
            if (b < 0x80) {
                keys_.push_back(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                start_seq(b & 0x1F, 1, 0x80, 0xBF);
            } else if (b >= 0xE0 && b <= 0xEF) {
                // Second-byte bounds keep out overlong forms and surrogates.
                start_seq(b & 0x0F, 2, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF);
            } else if (b >= 0xF0 && b <= 0xF4) {
                start_seq(b & 0x07, 3, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF);
            }
            // else: a stray continuation byte or a byte UTF-8 never uses
            return;
        }
        if (b < lo_ || b > hi_) {
            need_ = 0;    // the sequence broke off: it is dropped,
            key_byte(b);  // and this byte starts afresh
            return;
        }
        lo_ = 0x80;
        hi_ = 0xBF;
        cp_ = (cp_ << 6) | (b & 0x3F);
        if (--need_ > 0) return;
        int byte = unicode_to_cp437(cp_);
        // Only the PC's own glyph bytes: a picture of a control code (such
        // as the one for Ctrl-K) must not act as that control.
        if (byte >= 128) keys_.push_back(static_cast<std::uint8_t>(byte));
    }

    void start_seq(char32_t bits, int need, std::uint8_t lo, std::uint8_t hi)
    {
        cp_ = bits;
        need_ = need;
        lo_ = lo;
        hi_ = hi;
    }

    // --- finding out ------------------------------------------------------

    void ask_position()
    {
        send_raw("\x1b[6n");
        ++cpr_asked_;
        asked_ms_ = real_time_ms();
    }

    template <typename Pred>
    bool wait_for(Pred done, long budget_ms)
    {
        long until = start_ms_ + budget_ms;
        long quiet_left = budget_ms / 20 + 1;
        for (;;) {
            inner_->pump();
            intake();
            if (done()) break;
            if (!inner_->dcd()) break;
            long left = until - real_time_ms();
            if (left <= 0 || quiet_left <= 0) break;
            inner_->flush();
            // A line without a descriptor (tests, tools) is looked at again shortly.
            int fd = inner_->input_fd();
            if (real_wait_input(fd, fd >= 0 ? static_cast<int>(std::min(left, 20L)) : 2) == 0) --quiet_left;
        }
        return done();
    }

    void decide()
    {
        std::string type = inner_->terminal_type();
        for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (names_utf8(type)) {
            charset_ = Charset::utf8;
            how_ = "terminal type";
            return;
        }
        if (names_cp437(type)) {
            charset_ = Charset::cp437;
            how_ = "terminal type";
            return;
        }
        charset_ = Charset::cp437;
        if (cpr_count_ == 0) {
            how_ = "no answer to the position probe";
            return;
        }
        int row = cpr_row_, col = cpr_col_;
        int before = cpr_count_;
        // U+00E9: two bytes, one cell on a UTF-8 terminal, two on a
        // terminal that shows one glyph per byte.
        send_raw("\xC3\xA9");
        ask_position();
        inner_->flush();
        wait_for([&] { return cpr_count_ > before; }, probe_ms);
        std::string erase = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
        std::string back = erase;
        if (cpr_count_ == before) {
            how_ = "no answer after the probe";
            erase += "\x1b[K";
        } else if (cpr_row_ == row && (cpr_col_ == col + 1 || cpr_col_ == col)) {
            // Same column: the glyph went into the last one, the wrap pending.
            charset_ = Charset::utf8;
            how_ = "probe moved one column";
            erase += " ";
        } else if (cpr_row_ == row && cpr_col_ == col + 2) {
            how_ = "probe moved two columns";
            erase += "  ";
        } else {
            how_ = "probe wrapped";
            erase += "\x1b[K\x1b[" + std::to_string(cpr_row_) + ";1H\x1b[K";
        }
        send_raw((erase + back).c_str());
        inner_->flush();
    }

    std::unique_ptr<Line> inner_;
    Charset asked_;
    Charset charset_;
    Terminal terminal_;
    bool vt_ = false;  // screen codes rendered for a VT-style terminal
    bool telnet_;
    bool undecided_;  // automatic, not found out yet: typed bytes wait
    bool settled_ = false;
    long start_ms_ = 0;
    std::string how_;

    std::vector<std::uint8_t> pending_;  // converted output the line could not take yet
    OutRun out_;                         // a run of output being converted

    // An escape sequence of the door's output, held until its final byte.
    enum class OutState : std::uint8_t { ground, escape, csi };
    OutState out_state_ = OutState::ground;
    std::string seq_out_;
    std::deque<std::uint8_t> keys_;      // keys for the chip, in CP437
    std::string held_;                   // typed while the set was not known yet

    // UTF-8 decoding across reads.
    char32_t cp_ = 0;
    int need_ = 0;
    std::uint8_t lo_ = 0x80, hi_ = 0xBF;

    // Position reports.
    std::string seq_;
    int cpr_asked_ = 0;
    int cpr_count_ = 0;
    int cpr_row_ = 0, cpr_col_ = 0;
    long asked_ms_ = 0;
};

}  // namespace

// The caller waits in real time, whatever the door's clock is made to say
// (a test may run it slowed down): the start-up questions read the kernel's
// clock and wait in the kernel directly.
long real_time_ms()
{
    timespec ts{};
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int real_wait_input(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    return static_cast<int>(syscall(SYS_ppoll, &p, fd >= 0 ? 1 : 0, &ts, nullptr, 0));
}

void set_default_charset(Charset c) { default_charset = c; }
void set_caller_ansi(bool ansi) { caller_ansi = ansi; }

const char* charset_name(Charset c)
{
    switch (c) {
    case Charset::cp437: return "cp437";
    case Charset::utf8: return "utf8";
    case Charset::automatic: return "auto";
    }
    return "cp437";
}

CharsetSetting charset_setting_default() { return {default_charset, false}; }

CharsetSetting charset_setting(int com_index)
{
    std::string port_var = com_index == 1 ? "TAV_CHARSET2" : "TAV_CHARSET1";
    for (const std::string& var : {port_var, std::string("TAV_CHARSET")}) {
        const char* v = std::getenv(var.c_str());
        if (v && *v) return {parse_charset(var, v), true};
    }
    return {default_charset, false};
}

Terminal terminal_setting(int com_index)
{
    std::string port_var = com_index == 1 ? "TAV_TERMINAL2" : "TAV_TERMINAL1";
    for (const std::string& var : {port_var, std::string("TAV_TERMINAL")}) {
        const char* v = std::getenv(var.c_str());
        if (!v || !*v) continue;
        std::string s = lower(v);
        if (s == "pc") return Terminal::pc;
        if (s == "vt") return Terminal::vt;
        throw std::runtime_error("unknown terminal " + var + "=\"" + v + "\" (pc or vt)");
    }
    return Terminal::by_charset;
}

std::unique_ptr<Line> make_charset_line(std::unique_ptr<Line> inner, Charset c, bool telnet, Terminal t)
{
    return std::make_unique<CharsetLine>(std::move(inner), c, telnet, t);
}

}  // namespace pc
