// Tavrin for C++20 doors: a header-only layer over the C ABI of tavrin.h.
//
//   #include <tavrin/tavrin.hpp>
//   int main(int argc, char** argv) {
//       return tav::run(argc, argv, {.name = "Hello", .version = "1.0"}, [](tav::Door& door) {
//           door.println("|14Hello, |15{}|07!", tav::escape(door.handle()));
//           door.pause();
//       });
//   }
//
// The visit's end (hang-up, time up, idle, sysop disconnect) is thrown as
// tav::VisitEnded from every input call, so the door's destructors and catch
// blocks run; tav::run catches it and gives the exit code the board expects.
// Output calls never throw it: a door's cleanup may still write (the kit
// drops the text once the caller is gone).
//
// print/println take a format string in the style of std::format: "{}",
// "{0}", "{:>8}", "{:08.3f}", "{:x}", "{{" and "}}" (the subset described at
// tav::format). It is implemented here, because the C++ libraries of some
// compilers still lack <format>; the result goes through the colour codes
// (|00 to |23, "||" for a '|'), so pass a caller's own text through
// tav::escape or write_raw.
#ifndef TAVRIN_TAVRIN_HPP
#define TAVRIN_TAVRIN_HPP

#if __cplusplus < 202002L
#error "tavrin.hpp needs C++20: compile with -std=c++20 (CMake: cxx_std_20)"
#else

#include <tavrin/tavrin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tav {

inline constexpr int api_version = TAV_VERSION;
// The library's version at run time (may be newer than api_version).
inline int library_version() { return tav_version(); }

// ---- errors -----------------------------------------------------------------

// A call the kit refused (a bad argument, a start that failed): code is the
// TAV_E_... result.
class Error : public std::runtime_error {
public:
    explicit Error(int code) : std::runtime_error(tav_strerror(code)), code_(code) {}
    Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

enum class EndReason { none = TAV_END_NONE, hangup = TAV_END_HANGUP, time_up = TAV_END_TIME,
                       idle = TAV_END_IDLE, sysop = TAV_END_SYSOP, fatal = TAV_END_FATAL };

inline const char* to_string(EndReason r) noexcept
{
    switch (r) {
    case EndReason::none: return "none";
    case EndReason::hangup: return "hang-up";
    case EndReason::time_up: return "time up";
    case EndReason::idle: return "idle";
    case EndReason::sysop: return "sysop disconnect";
    case EndReason::fatal: return "kit failure";
    }
    return "unknown";
}

// Thrown by every input call once the visit has ended.
class VisitEnded : public std::exception {
public:
    explicit VisitEnded(EndReason r) : reason_(r) {}
    EndReason reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return to_string(reason_); }

private:
    EndReason reason_;
};

// ---- keys -------------------------------------------------------------------

// A key: a character (its code point, or its CP437 byte for a CP437 door)
// or one of the named keys below.
using Key = int;
namespace key {
inline constexpr Key enter = 13, backspace = 8, tab = 9, esc = 27;
inline constexpr Key up = TAV_KEY_UP, down = TAV_KEY_DOWN, right = TAV_KEY_RIGHT, left = TAV_KEY_LEFT;
inline constexpr Key home = TAV_KEY_HOME, end = TAV_KEY_END, insert = TAV_KEY_INSERT,
                     del = TAV_KEY_DELETE, page_up = TAV_KEY_PGUP, page_down = TAV_KEY_PGDN;
inline constexpr Key back_tab = TAV_KEY_BACKTAB;
// F1 to F12: f(1) .. f(12).
constexpr Key f(int n) { return TAV_KEY_F1 + (n - 1); }
}  // namespace key

inline std::string key_name(Key k) { return tav_key_name(k); }

// ---- formatting -------------------------------------------------------------

// Text with every '|' doubled, so colour codes in it are shown, not obeyed.
inline std::string escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '|') out += '|';
    }
    return out;
}

namespace detail {

struct Field {
    char fill = ' ';
    char align = 0;  // '<', '>', '^' or 0 (the type's own)
    char sign = '-';
    bool alt = false, zero = false;
    int width = 0, precision = -1;
    char type = 0;
};

inline Field parse_field(std::string_view s)
{
    Field sp;
    std::size_t i = 0;
    auto is_align = [](char c) { return c == '<' || c == '>' || c == '^'; };
    if (s.size() >= 2 && is_align(s[1])) {
        sp.fill = s[0];
        sp.align = s[1];
        i = 2;
    } else if (!s.empty() && is_align(s[0])) {
        sp.align = s[0];
        i = 1;
    }
    if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) sp.sign = s[i++];
    if (i < s.size() && s[i] == '#') sp.alt = true, ++i;
    if (i < s.size() && s[i] == '0') sp.zero = true, ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        sp.width = sp.width * 10 + (s[i++] - '0');
        if (sp.width > 4096) throw Error(TAV_E_ARG, "tav::format: width above 4096");
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        sp.precision = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            sp.precision = sp.precision * 10 + (s[i++] - '0');
            if (sp.precision > 4096) throw Error(TAV_E_ARG, "tav::format: precision above 4096");
        }
    }
    if (i < s.size()) sp.type = s[i++];
    if (i != s.size()) throw Error(TAV_E_ARG, "tav::format: bad field format '" + std::string(s) + "'");
    return sp;
}

// Characters, not bytes, of UTF-8 text (for widths).
inline std::size_t text_width(std::string_view s)
{
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

inline void pad(std::string& out, std::string body, const Field& sp, char default_align)
{
    std::size_t w = text_width(body);
    if (sp.width <= 0 || w >= static_cast<std::size_t>(sp.width)) {
        out += body;
        return;
    }
    std::size_t gap = static_cast<std::size_t>(sp.width) - w;
    char a = sp.align ? sp.align : default_align;
    if (!sp.align && sp.zero && default_align == '>') {
        // Zero padding goes after the sign and any 0x.
        std::size_t at = 0;
        if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) at = 1;
        if (body.size() >= at + 2 && body[at] == '0' && (body[at + 1] == 'x' || body[at + 1] == 'X' ||
                                                         body[at + 1] == 'b' || body[at + 1] == 'o'))
            at += 2;
        body.insert(at, gap, '0');
        out += body;
        return;
    }
    std::size_t left = a == '<' ? 0 : a == '^' ? gap / 2 : gap;
    out.append(left, sp.fill);
    out += body;
    out.append(gap - left, sp.fill);
}

inline void put(std::string& out, std::string_view v, const Field& sp)
{
    if (sp.type && sp.type != 's') throw Error(TAV_E_ARG, "tav::format: text with a number's format");
    std::string body(v);
    if (sp.precision >= 0) {
        // Cut to precision characters, not bytes.
        std::size_t chars = 0, i = 0;
        for (; i < body.size(); ++i)
            if ((static_cast<unsigned char>(body[i]) & 0xC0) != 0x80 && chars++ == static_cast<std::size_t>(sp.precision))
                break;
        body.resize(i);
    }
    pad(out, std::move(body), sp, '<');
}

template <class T>
void put_integer(std::string& out, T v, const Field& sp)
{
    if (sp.type == 'c') {
        std::string ch;
        auto cp = static_cast<unsigned long>(v);
        if (cp < 0x80) ch += static_cast<char>(cp);
        else if (cp < 0x800) ch += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000)
            ch += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (cp & 0x3F))};
        else if (cp < 0x110000)
            ch += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                   static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        pad(out, ch, sp, '<');
        return;
    }
    bool neg = false;
    unsigned long long mag;
    if constexpr (std::is_signed_v<T>) {
        neg = v < 0;
        mag = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    } else {
        mag = static_cast<unsigned long long>(v);
    }
    int base = 10;
    const char* digits = "0123456789abcdef";
    std::string prefix;
    switch (sp.type) {
    case 0: case 'd': break;
    case 'x': base = 16; prefix = "0x"; break;
    case 'X': base = 16; prefix = "0X"; digits = "0123456789ABCDEF"; break;
    case 'o': base = 8; prefix = "0"; break;
    case 'b': base = 2; prefix = "0b"; break;
    default: throw Error(TAV_E_ARG, "tav::format: a number with a text's format");
    }
    std::string num;
    do {
        num.insert(num.begin(), digits[mag % static_cast<unsigned>(base)]);
        mag /= static_cast<unsigned>(base);
    } while (mag);
    std::string body = neg ? "-" : sp.sign == '+' ? "+" : sp.sign == ' ' ? " " : "";
    if (sp.alt) body += prefix;
    pad(out, body + num, sp, '>');
}

inline void put_float(std::string& out, double v, const Field& sp)
{
    char type = sp.type ? sp.type : 'g';
    if (type != 'f' && type != 'F' && type != 'e' && type != 'E' && type != 'g' && type != 'G')
        throw Error(TAV_E_ARG, "tav::format: a floating number with a text's format");
    std::string f = "%";
    if (sp.sign == '+' || sp.sign == ' ') f += sp.sign;
    if (sp.alt) f += '#';
    if (sp.precision >= 0) f += "." + std::to_string(sp.precision);
    else if (!sp.type) f += ".17";  // round trip, then trimmed by %g
    f += type;
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, f.c_str(), v);
    std::string body(buf, n < 0 ? 0 : static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
    if (!sp.type && sp.precision < 0) {
        // The shortest text that reads back the same, as std::format gives.
        for (int p = 1; p <= 17; ++p) {
            std::snprintf(buf, sizeof buf, "%.*g", p, v);
            if (std::strtod(buf, nullptr) == v) {
                body = (sp.sign == '+' && v >= 0 ? "+" : sp.sign == ' ' && v >= 0 ? " " : "") + std::string(buf);
                break;
            }
        }
    }
    pad(out, body, sp, '>');
}

template <class T>
void put_arg(std::string& out, const T& v, const Field& sp)
{
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        if (sp.type && sp.type != 's') put_integer(out, v ? 1 : 0, sp);
        else put(out, v ? "true" : "false", sp);
    } else if constexpr (std::is_same_v<U, char>) {
        if (sp.type && sp.type != 'c') put_integer(out, static_cast<int>(v), sp);
        else pad(out, std::string(1, v), sp, '<');
    } else if constexpr (std::is_integral_v<U>) {
        put_integer(out, v, sp);
    } else if constexpr (std::is_floating_point_v<U>) {
        put_float(out, static_cast<double>(v), sp);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        put(out, std::string_view(v), sp);
    } else if constexpr (std::is_same_v<U, std::chrono::minutes> || std::is_same_v<U, std::chrono::seconds>) {
        put_integer(out, v.count(), sp);
    } else {
        static_assert(std::is_integral_v<U>, "tav::format: no formatting for this type");
    }
}

using Putter = void (*)(std::string&, const void*, const Field&);

template <class T>
void put_erased(std::string& out, const void* v, const Field& sp)
{
    put_arg(out, *static_cast<const T*>(v), sp);
}

inline std::string vformat(std::string_view fmt, const std::vector<std::pair<Putter, const void*>>& args)
{
    std::string out;
    std::size_t next = 0;
    bool manual = false, automatic = false;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c == '}') {
            if (i + 1 < fmt.size() && fmt[i + 1] == '}') ++i;
            else throw Error(TAV_E_ARG, "tav::format: a lone '}'");
            out += '}';
            continue;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        std::size_t close = fmt.find('}', i);
        if (close == std::string_view::npos) throw Error(TAV_E_ARG, "tav::format: a '{' without its '}'");
        std::string_view field = fmt.substr(i + 1, close - i - 1);
        std::size_t colon = field.find(':');
        std::string_view index = field.substr(0, colon);
        std::size_t n;
        if (index.empty()) {
            automatic = true;
            n = next++;
        } else {
            manual = true;
            n = 0;
            for (char d : index) {
                if (d < '0' || d > '9' || n > 1000) throw Error(TAV_E_ARG, "tav::format: bad argument index");
                n = n * 10 + static_cast<std::size_t>(d - '0');
            }
        }
        if (manual && automatic) throw Error(TAV_E_ARG, "tav::format: '{}' and '{n}' mixed");
        if (n >= args.size()) throw Error(TAV_E_ARG, "tav::format: too few arguments");
        Field sp = colon == std::string_view::npos ? Field{} : parse_field(field.substr(colon + 1));
        args[n].first(out, args[n].second, sp);
        i = close;
    }
    return out;
}

}  // namespace detail

// Formats as std::format does, for this subset (a floating number without
// a type is the shortest %g text that reads back the same):
//   {} {0} {1}          the next or the numbered argument (not mixed)
//   {:[[fill]align][sign][#][0][width][.precision][type]}
//   align < > ^; sign + - space; # gives 0x/0X/0b/0; 0 pads with zeros;
//   types d x X o b c (integers), f F e E g G (floating), s (text, bool)
//   {{ and }} for the braces themselves.
// Arguments: integers, floating numbers, bool, char, text (std::string,
// std::string_view, const char*), std::chrono::minutes and seconds (their
// count alone, "60", not std::format's "60min").
// A bad format throws tav::Error(TAV_E_ARG).
template <class... Args>
std::string format(std::string_view fmt, const Args&... args)
{
    std::vector<std::pair<detail::Putter, const void*>> erased{
        {&detail::put_erased<Args>, static_cast<const void*>(&args)}...};
    return detail::vformat(fmt, erased);
}

// ---- the session ------------------------------------------------------------

struct Options {
    // Default member initializers all round, so designated initializers
    // may leave any of them out without a warning.
    std::string name = {};         // shown on the status row and in the monitor
    std::string version = {};
    bool text_cp437 = false;       // the door's text is CP437 bytes, not UTF-8
    std::string chat_banner = {};  // display file shown as chat starts; empty: the kit's own
};

enum class Charset { cp437 = TAV_CHARSET_CP437, utf8 = TAV_CHARSET_UTF8 };

struct WindowSize {
    int cols = 80, rows = 24;
};

struct LineOptions {
    std::string_view allowed = {};  // the characters taken; empty: every printable one
    bool mask = false;         // echo '*' (passwords)
    bool upper = false;        // letters in upper case
};

// One visit. Move-only; the destructor hands the call back if close() was
// not called. After close() every call but close() throws
// tav::Error(TAV_E_CLOSED); a moved-from Door throws tav::Error(TAV_E_NULL).
class Door {
public:
    // Starts the visit from the command line (see tav_open); throws
    // tav::Error when the start fails.
    static Door open(int argc, char** argv, const Options& options = {})
    {
        tav_options o;
        tav_options_init(&o);
        o.name = options.name.empty() ? nullptr : options.name.c_str();
        o.version = options.version.empty() ? nullptr : options.version.c_str();
        o.text_cp437 = options.text_cp437 ? 1 : 0;
        o.chat_banner = options.chat_banner.empty() ? nullptr : options.chat_banner.c_str();
        tav_door* d = nullptr;
        int r = tav_open(argc, argv, &o, &d);
        if (r != TAV_OK) throw Error(r);
        return Door(d);
    }

    Door(Door&& o) noexcept
        : d_(std::exchange(o.d_, nullptr)), closed_(std::exchange(o.closed_, false)), code_(o.code_)
    {
    }
    Door& operator=(Door&& o) noexcept
    {
        if (this != &o) {
            if (d_ && !closed_) tav_close(d_);
            d_ = std::exchange(o.d_, nullptr);
            closed_ = std::exchange(o.closed_, false);
            code_ = o.code_;
        }
        return *this;
    }
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;
    ~Door()
    {
        if (d_ && !closed_) tav_close(d_);
    }

    // Hands the call back; the exit code for main. Later calls give the
    // same code.
    int close()
    {
        if (d_ && !closed_) {
            int r = tav_close(d_);
            closed_ = true;  // the handle is kept: later calls are told it is closed
            code_ = r >= 0 ? r : TAV_EXIT_FATAL;
        }
        return code_;
    }
    // The C handle, for calls the C++ layer does not wrap.
    tav_door* handle_ptr() const noexcept { return d_; }

    // -- the caller
    std::string name() const { return tav_caller_name(d_); }
    std::string handle() const { return tav_caller_handle(d_); }
    // The caller's location; none when the board gave none.
    std::optional<std::string> location() const
    {
        std::string s = tav_caller_location(d_);
        if (s.empty()) return std::nullopt;
        return s;
    }
    int node() const { return checked(tav_node(d_)); }
    std::chrono::minutes time_left() const { return std::chrono::minutes(checked(tav_minutes_left(d_))); }
    bool ansi() const { return checked(tav_ansi(d_)) == 1; }
    Charset charset() const { return static_cast<Charset>(checked(tav_charset(d_))); }
    WindowSize window() const
    {
        WindowSize w;
        checked(tav_window_size(d_, &w.cols, &w.rows));
        return w;
    }
    bool local() const { return checked(tav_local(d_)) == 1; }
    EndReason end_reason() const { return static_cast<EndReason>(checked(tav_end_reason(d_))); }
    bool ended() const { return end_reason() != EndReason::none; }

    // -- output (never throws VisitEnded)
    void write(std::string_view text) { out(tav_write(d_, c_str(text))); }
    void writeln(std::string_view text = {}) { out(tav_writeln(d_, c_str(text))); }
    void write_raw(std::string_view text) { out(tav_write_raw(d_, c_str(text))); }
    template <class... Args>
    void print(std::string_view fmt, const Args&... args)
    {
        write(tav::format(fmt, args...));
    }
    template <class... Args>
    void println(std::string_view fmt, const Args&... args)
    {
        writeln(tav::format(fmt, args...));
    }
    void color(int code) { out(tav_color(d_, code)); }
    void gotoxy(int col, int row) { out(tav_gotoxy(d_, col, row)); }
    void clear_screen() { out(tav_clear_screen(d_)); }
    void clear_eol() { out(tav_clear_eol(d_)); }
    // false when no variant of the file exists. Throws VisitEnded when the
    // visit ends while it shows (the caller waits at More meanwhile).
    bool display_file(std::string_view name)
    {
        int r = tav_display_file(d_, c_str(name));
        if (r == TAV_E_NOT_FOUND) return false;
        in(r);
        return true;
    }

    // -- input (throws VisitEnded)
    void pause() { in(tav_pause(d_)); }
    Key get_key() { return in(tav_get_key(d_)); }
    // The key of `keys` that was pressed, as it stands in `keys` (a letter
    // matches in either case).
    Key hot_key(std::string_view keys) { return in(tav_hot_key(d_, c_str(keys))); }
    // A line of at most max characters (cut to 4095 bytes).
    std::string input_line(int max, const LineOptions& lo = {})
    {
        std::string allowed(lo.allowed);
        unsigned flags = (lo.mask ? TAV_LINE_MASK : 0u) | (lo.upper ? TAV_LINE_UPPER : 0u);
        std::vector<char> buf(4096);
        int r = in(tav_input_line(d_, buf.data(), buf.size(), max, lo.allowed.empty() ? nullptr : allowed.c_str(),
                                  flags));
        return std::string(buf.data(), static_cast<std::size_t>(r));
    }
    bool yes_no(std::string_view question, bool default_yes = false)
    {
        return in(tav_yes_no(d_, c_str(question), default_yes ? 1 : 0)) == 1;
    }

    // -- the board
    void log(std::string_view text) { out(tav_log(d_, c_str(text))); }
    void sysop_line(std::string_view text) { out(tav_sysop_line(d_, c_str(text))); }
    // Gives (or, negative, takes) time; the time left after.
    std::chrono::minutes adjust_time(std::chrono::minutes delta)
    {
        int r = tav_adjust_time(d_, static_cast<int>(delta.count()));
        if (r == TAV_ENDED) return std::chrono::minutes(0);
        return std::chrono::minutes(checked(r));
    }
    // false when the board keeps no node listing.
    bool node_list()
    {
        int r = tav_node_list(d_);
        if (r == TAV_E_UNAVAILABLE) return false;
        in(r);
        return true;
    }

private:
    explicit Door(tav_door* d) : d_(d) {}

    // The C calls take terminated text; a string_view may not be.
    const char* c_str(std::string_view s)
    {
        scratch_.assign(s.data(), s.size());
        return scratch_.c_str();
    }
    static int checked(int r)
    {
        if (r < 0 && r != TAV_ENDED) throw Error(r);
        return r;
    }
    void out(int r) const { checked(r); }
    int in(int r) const
    {
        if (r == TAV_ENDED) {
            int why = tav_end_reason(d_);
            throw VisitEnded(why > 0 ? static_cast<EndReason>(why) : EndReason::hangup);
        }
        return checked(r);
    }

    tav_door* d_ = nullptr;
    bool closed_ = false;
    int code_ = TAV_EXIT_OK;
    std::string scratch_;
};

// Opens the door, runs door_main(door), and hands the call back: the exit
// code for main. The visit's end (VisitEnded) is the ordinary way out of
// door_main; any other exception is told to the sysop and on standard
// error, the call still handed back, and the exit code is TAV_EXIT_FATAL.
// A start that fails gives TAV_EXIT_FATAL (the kit said why).
template <class F>
int run(int argc, char** argv, const Options& options, F&& door_main)
{
    std::optional<Door> door;
    try {
        door.emplace(Door::open(argc, argv, options));
    } catch (const Error&) {
        return TAV_EXIT_FATAL;
    }
    bool failed = false;
    try {
        door_main(*door);
    } catch (const VisitEnded&) {
    } catch (const std::exception& e) {
        failed = true;
        std::string what = std::string("Door failed: ") + e.what();
        tav_sysop_line(door->handle_ptr(), what.c_str());
        std::fprintf(stderr, "%s\n", what.c_str());
    } catch (...) {
        failed = true;
        tav_sysop_line(door->handle_ptr(), "Door failed: an unknown exception");
        std::fputs("Door failed: an unknown exception\n", stderr);
    }
    int code = door->close();
    return failed ? TAV_EXIT_FATAL : code;
}

template <class F>
int run(int argc, char** argv, F&& door_main)
{
    return run(argc, argv, Options{}, std::forward<F>(door_main));
}

}  // namespace tav

#endif  // C++20
#endif
