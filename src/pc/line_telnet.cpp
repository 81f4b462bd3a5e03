// Telnet on the caller's socket.
//
// The door says WILL ECHO (so the caller's terminal does not echo what the
// door echoes), WILL SUPPRESS-GO-AHEAD (character at a time) and
// WILL/DO TRANSMIT-BINARY (so CP437 bytes above 127 pass unmangled). What the
// caller's client negotiates is answered by the option table and never
// reaches the door; only data does, with CR NUL and CR LF as a single CR,
// which is what a modem caller's Enter sends. Until the client agrees to
// binary transmission (and after it withdraws it) the door's output is NVT
// text, where a CR that does not start CR LF must be sent as CR NUL.
//
// A request is answered only when it would change the option's state: a
// caller repeating WILL or DO for an option the door refuses gets one
// refusal, not one per request (the usual rule against negotiation loops).
#include <cstddef>
#include <cstdlib>
#include <string>

#include <libtelnet.h>

#include "pc/line_fd.h"

namespace pc {

namespace {

const telnet_telopt_t telnet_options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    // The caller may tell its terminal type and window size.
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

class TelnetLine : public FdLine {
public:
    TelnetLine(int in_fd, int out_fd) : FdLine(in_fd, out_fd)
    {
        plain_ = false;
        nvt_ = true;  // binary only once the client says DO
        // libtelnet keeps sub-negotiations in a bounded buffer and reports
        // an overflow instead of growing without limit.
        tn_ = telnet_init(telnet_options, &TelnetLine::event, 0, this);
        negotiate(TELNET_WILL, TELNET_TELOPT_ECHO);
        negotiate(TELNET_WILL, TELNET_TELOPT_SGA);
        negotiate(TELNET_WILL, TELNET_TELOPT_BINARY);
        negotiate(TELNET_DO, TELNET_TELOPT_BINARY);
        flush();
    }
    ~TelnetLine() override
    {
        if (tn_) telnet_free(tn_);
    }

protected:
    void received(const std::uint8_t* p, std::size_t n) override
    {
        std::uint8_t buf[line_inbuf + 3];
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (k + 3 > sizeof buf) {
                telnet_recv(tn_, reinterpret_cast<const char*>(buf), k);
                k = 0;
            }
            k += bound_subnegotiation(p[i], buf + k);
            if (sb_cut_) {
                // The parser still holds the sub-negotiation open: close it
                // unheard, so what follows is data to it too.
                telnet_recv(tn_, reinterpret_cast<const char*>(buf), k);
                k = 0;
                sb_cut_ = false;
                unheard_ = true;
                static constexpr char close_sb[] = {'\xFF', '\xF0'};
                telnet_recv(tn_, close_sb, sizeof close_sb);
                unheard_ = false;
                for (std::size_t j = 0; j < cut_n_; ++j) buf[k++] = cut_bytes_[j];
            }
        }
        telnet_recv(tn_, reinterpret_cast<const char*>(buf), k);
    }

    // IAC doubles, so each byte may take two places in the batch; in NVT
    // text a NUL after a CR may come in front of it.
    std::size_t byte_room() const override { return nvt_ ? 3 : 2; }

    std::size_t encode(const std::uint8_t* p, std::size_t n) override
    {
        std::size_t k = std::min(n, batch_room() / byte_room());
        if (!nvt_) {
            if (k) send_data(p, k);
            return k;
        }
        // The CR itself goes at once (a prompt may end with it); the NUL goes
        // in front of whatever follows it unless that is the LF of CR LF.
        static constexpr std::uint8_t nul = 0;
        std::size_t from = 0;
        for (std::size_t i = 0; i < k; ++i) {
            if (cr_sent_ && p[i] != '\n') {
                send_data(p + from, i - from);
                from = i;
                queue_raw(&nul, 1);
            }
            cr_sent_ = p[i] == '\r';
        }
        send_data(p + from, k - from);
        return k;
    }

private:
    // The door's own requests: the answer to each is awaited afresh.
    void negotiate(unsigned char verb, unsigned char option)
    {
        last_request_[verb == TELNET_WILL || verb == TELNET_WONT ? 1 : 0][option] = 0;
        telnet_negotiate(tn_, verb, option);
    }

    // The caller's WILL/WONT (about its side) or DO/DONT (about the door's):
    // the same word twice in a row cannot change the option's state, so the
    // repeat never reaches the option table and is never answered.
    bool fresh_request(std::uint8_t verb, std::uint8_t option)
    {
        constexpr std::uint8_t WILL = 251, WONT = 252;
        std::uint8_t& last = last_request_[verb == WILL || verb == WONT ? 0 : 1][option];
        if (last == verb) return false;
        last = verb;
        return true;
    }

public:
    void ask_terminal(bool type) override
    {
        if (naws_ == Ask::no) {
            naws_ = Ask::asked;
            negotiate(TELNET_DO, TELNET_TELOPT_NAWS);
        }
        if (type && ttype_ == Ask::no) {
            ttype_ = Ask::asked;
            negotiate(TELNET_DO, TELNET_TELOPT_TTYPE);
        }
        flush();
    }
    bool terminal_answers_pending() const override { return naws_ == Ask::asked || ttype_ == Ask::asked; }
    std::string terminal_type() const override { return type_; }
    int window_rows() const override { return rows_; }
    int window_cols() const override { return cols_; }

private:
    // An option the door asked for: no (not asked, or refused), asked (no
    // answer yet, or agreed and the value still to come), known.
    enum class Ask { no, asked, known };

    void agreed(unsigned char option)
    {
        // TTYPE tells nothing until asked for the name (SEND, answered by IS).
        if (option == TELNET_TELOPT_TTYPE) {
            if (ttype_ != Ask::known) ttype_ = Ask::asked;
            telnet_ttype_send(tn_);
        } else if (option == TELNET_TELOPT_NAWS && naws_ != Ask::known) {
            naws_ = Ask::asked;
        }
    }

    void refused(unsigned char option)
    {
        if (option == TELNET_TELOPT_TTYPE && ttype_ == Ask::asked) ttype_ = Ask::no;
        if (option == TELNET_TELOPT_NAWS && naws_ == Ask::asked) naws_ = Ask::no;
    }

    void window(const char* p, std::size_t n)
    {
        if (n != 4) return;
        auto b = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(p[i])); };
        // 0 means the client does not know; the last size told stays then.
        int cols = b(0) << 8 | b(1), rows = b(2) << 8 | b(3);
        if (cols > 0) cols_ = cols;
        if (rows > 0) rows_ = rows;
        naws_ = Ask::known;
    }

    void type_name(const char* name)
    {
        // A name for a log line: printable ASCII, upper case, bounded.
        type_.clear();
        for (const char* q = name; q && *q && type_.size() < 40; ++q) {
            unsigned char c = static_cast<unsigned char>(*q);
            if (c > 32 && c < 127) type_ += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        ttype_ = Ask::known;
    }

    static void event(telnet_t*, telnet_event_t* ev, void* user)
    {
        auto* self = static_cast<TelnetLine*>(user);
        // A sub-negotiation cut at its bound tells nothing.
        if (self->unheard_ && (ev->type == TELNET_EV_SUBNEGOTIATION || ev->type == TELNET_EV_TTYPE))
            return;
        switch (ev->type) {
        case TELNET_EV_WILL: self->agreed(ev->neg.telopt); break;
        case TELNET_EV_SUBNEGOTIATION:
            if (ev->sub.telopt == TELNET_TELOPT_NAWS) self->window(ev->sub.buffer, ev->sub.size);
            break;
        case TELNET_EV_TTYPE:
            if (ev->ttype.cmd == TELNET_TTYPE_IS) self->type_name(ev->ttype.name);
            break;
        case TELNET_EV_DATA:
            self->data(reinterpret_cast<const std::uint8_t*>(ev->data.buffer), ev->data.size);
            break;
        case TELNET_EV_DO:
            // The client takes our binary transmission (or stops taking it).
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) self->nvt_ = false;
            break;
        case TELNET_EV_DONT:
            if (ev->neg.telopt == TELNET_TELOPT_BINARY) {
                self->nvt_ = true;
                self->cr_sent_ = false;
            }
            break;
        case TELNET_EV_SEND:
            // Negotiation answers are a few bytes; they may pass the batch bound.
            self->queue_raw(reinterpret_cast<const std::uint8_t*>(ev->data.buffer), ev->data.size);
            break;
        default: break;  // options, sub-negotiations, warnings: nothing for the door
        }
    }

    void send_data(const std::uint8_t* p, std::size_t n)
    {
        if (n) telnet_send(tn_, reinterpret_cast<const char*>(p), n);
    }

    void data(const std::uint8_t* p, std::size_t n)
    {
        std::uint8_t buf[line_inbuf];
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t c = p[i];
            if (after_cr_) {
                after_cr_ = false;
                if (c == 0 || c == 10) continue;
            }
            if (c == 13) after_cr_ = true;
            if (k == sizeof buf) {
                keep_input(buf, k);
                k = 0;
            }
            buf[k++] = c;
        }
        keep_input(buf, k);
    }

    // A sub-negotiation never closed would swallow every later key, so one
    // is bounded here: its first `sb_limit` bytes (the option's included)
    // are the sub-negotiation; at the next one it is dropped unheard, and
    // that byte and the rest are read as data again. Repeated option
    // requests are dropped here too. Returns the bytes to pass on (at most 3).
    static constexpr std::size_t sb_limit = 512;
    enum class Sb { data, iac, option, in_sb, sb_iac };

    std::size_t bound_subnegotiation(std::uint8_t c, std::uint8_t* out)
    {
        constexpr std::uint8_t IAC = 255, SB = 250, WILL = 251, DONT = 254;
        switch (sb_) {
        case Sb::data:
            if (c == IAC) {
                sb_ = Sb::iac;
                return 0;  // held until the next byte says what it is
            }
            break;
        case Sb::iac:
            if (c >= WILL && c <= DONT) {
                sb_ = Sb::option;
                verb_ = c;
                return 0;  // held until the option says whether it passes
            }
            if (c == SB) {
                sb_ = Sb::in_sb;
                sb_len_ = 0;
            } else {
                sb_ = Sb::data;
            }
            out[0] = IAC;
            out[1] = c;
            return 2;
        case Sb::option:
            sb_ = Sb::data;
            if (!fresh_request(verb_, c)) return 0;
            // The parser reports no event for a refusal of the door's own
            // request, so it is seen here.
            if (verb_ == 252) refused(c);
            out[0] = IAC;
            out[1] = verb_;
            out[2] = c;
            return 3;
        case Sb::in_sb:
            if (c == IAC) {
                sb_ = Sb::sb_iac;
                return 0;  // held until the next byte says what it is
            }
            if (++sb_len_ > sb_limit) return cut_subnegotiation(c, 1);
            break;
        case Sb::sb_iac:
            if (c == IAC) {
                sb_ = Sb::in_sb;
                // An escaped 255 past the bound is a 255 of data.
                if (++sb_len_ > sb_limit) return cut_subnegotiation(IAC, 2);
            } else {
                sb_ = Sb::data;
            }
            out[0] = IAC;
            out[1] = c;
            return 2;
        }
        out[0] = c;
        return 1;
    }

    // The byte past the bound is data: `n` copies of `c` (two for an
    // escaped 255), which received() passes on once the parser's
    // sub-negotiation is closed.
    std::size_t cut_subnegotiation(std::uint8_t c, std::size_t n)
    {
        sb_ = Sb::data;
        sb_cut_ = true;
        cut_bytes_[0] = cut_bytes_[1] = c;
        cut_n_ = n;
        return 0;
    }

    telnet_t* tn_ = nullptr;
    bool sb_cut_ = false;   // the open sub-negotiation just passed its bound
    bool unheard_ = false;  // the parser is closing a cut sub-negotiation
    std::uint8_t cut_bytes_[2] = {};
    std::size_t cut_n_ = 0;
    bool after_cr_ = false;
    bool cr_sent_ = false;  // NVT output: the last byte sent was a CR
    Sb sb_ = Sb::data;
    std::size_t sb_len_ = 0;
    std::uint8_t verb_ = 0;  // of the option request being read
    Ask naws_ = Ask::no, ttype_ = Ask::no;
    std::string type_;  // the caller's terminal type, as told
    int rows_ = 0, cols_ = 0;
    // The caller's last request per option: [0] WILL/WONT, [1] DO/DONT.
    std::uint8_t last_request_[2][256] = {};
};

}  // namespace

std::unique_ptr<FdLine> make_telnet_line(int in_fd, int out_fd)
{
    return std::make_unique<TelnetLine>(in_fd, out_fd);
}

}  // namespace pc
