/*
 * Converts text between UTF-8 and CP437, splits pipe colour codes, finds and loads display files,
 * and holds a line being typed. Decoding runs through decode_utf8, which to_kit turns into single
 * CP437 bytes and the display-file check uses to tell UTF-8 from CP437. A display file is chosen
 * by name, read whole, cut by strip_sauce and then converted if needed. LineEditor stores text in
 * the door's encoding and echoes it in CP437. Apart from the file access, results depend on the
 * arguments and the editor's own fields.
 */
#include "api/text.h"

#include <cstdio>

#include "pc/cp437.h"

namespace api {

namespace {

// Decodes one UTF-8 character at s[i]; -1 for a broken sequence (one byte
// consumed). Overlong forms and surrogates count as broken.
int decode_utf8(std::string_view s, std::size_t& i)
{
    auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80) return b;
    // Lead bytes 0x80 to 0xC1 get length 0. Bytes from 0xF5 up fall into the 3 case, so the next
    // line has to reject them.
    int len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (len == 0 || (len == 3 && b >= 0xF0)) return -1;
    // The mask keeps the lead byte's payload bits. For E2 82 AC: 0xE2 & 0x0F is 2, then 0x82, then
    // 0x20AC.
    int cp = b & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        if (i >= s.size()) return -1;
        auto c = static_cast<unsigned char>(s[i]);
        // Tested before i moves on, so a byte that does not continue the sequence is decoded next
        // as a start of its own.
        if ((c & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (c & 0x3F);
        ++i;
    }
    // Two-byte overlongs need no test here, as leads 0xC0 and 0xC1 were already refused.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    return cp;
}

std::string utf8_of(int cp)
{
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// False for plain ASCII and empty text too, where conversion would change nothing.
bool valid_utf8_beyond_ascii(std::string_view s)
{
    bool beyond = false;
    for (std::size_t i = 0; i < s.size();) {
        int cp = decode_utf8(s, i);
        if (cp < 0) return false;
        beyond = beyond || cp >= 0x80;
    }
    return beyond;
}

bool file_readable(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

std::string to_kit(std::string_view door, Encoding e)
{
    if (e == Encoding::cp437) return std::string(door);
    std::string out;
    // Each decoding step takes at least one byte and adds exactly one, so the result never
    // outgrows the input.
    out.reserve(door.size());
    for (std::size_t i = 0; i < door.size();) {
        int cp = decode_utf8(door, i);
        if (cp < 0) {
            out += '?';
        } else if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            int b = pc::unicode_to_cp437(static_cast<char32_t>(cp));
            // 227 is the kit's "no more input" and never a character.
            out += b < 0x80 || b == 227 ? '?' : static_cast<char>(b);
        }
    }
    return out;
}

std::string from_kit(std::string_view kit, Encoding e)
{
    if (e == Encoding::cp437) return std::string(kit);
    return pc::cp437_to_utf8(kit, false);
}

std::string encode_char(int ch, Encoding e)
{
    if (e == Encoding::cp437) return std::string(1, static_cast<char>(ch));
    return utf8_of(ch);
}

// "a|04b" gives text "a", colour 4, text "b"; "||" gives one literal pipe, and a pipe without two
// digits stays as text. A code above 23 empties out, so no partial result is left.
bool parse_pipe_codes(std::string_view text, std::vector<Piece>& out)
{
    out.clear();
    std::string run;
    auto flush = [&] {
        if (!run.empty()) out.push_back(Piece{-1, run});
        run.clear();
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '|') {
            run += c;
        } else if (i + 1 < text.size() && text[i + 1] == '|') {
            run += '|';
            ++i;
        } else if (i + 2 < text.size() && digit(text[i + 1]) && digit(text[i + 2])) {
            int code = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
            if (code > 23) {
                out.clear();
                return false;
            }
            // Text gathered so far must go out before the colour piece, or it would take the new
            // colour.
            flush();
            out.push_back(Piece{code, {}});
            i += 2;
        } else {
            run += '|';
        }
    }
    flush();
    return true;
}

std::string sgr(int fg, int bg)
{
    // PC colour order (blue first) to ANSI order (red first).
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // The leading 0 resets first, so bold from an earlier colour does not linger. sgr(12, 1) gives
    // ESC[0;1;31;44m.
    std::string s = "\x1b[0;";
    if (fg >= 8) s += "1;";
    s += "3" + std::to_string(ansi[fg & 7]) + ";4" + std::to_string(ansi[bg & 7]) + "m";
    return s;
}

std::optional<std::string> choose_display_file(std::string_view name, bool ansi)
{
    std::string base(name);
    std::size_t slash = base.rfind('/');
    std::size_t dot = base.rfind('.');
    // A dot in a directory name or at the very end is no extension: "art.d/menu" and "menu." both
    // count as having none.
    bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                   dot + 1 < base.size();
    std::vector<std::string> tries;
    if (has_ext) {
        tries.push_back(base);
    } else {
        // The order is the preference: the first readable candidate wins. A name with an extension
        // is tried only as given.
        if (ansi) tries.push_back(base + ".ans");
        tries.push_back(base + ".asc");
        tries.push_back(base);
    }
    for (const std::string& t : tries)
        if (file_readable(t)) return t;
    return std::nullopt;
}

std::string strip_sauce(std::string b)
{
    // SAUCE: a 128-byte record at the end, maybe a comment block before it
    // ("COMNT" and 64 bytes a line), and the end-of-file mark before both.
    if (b.size() >= 128 && b.compare(b.size() - 128, 7, "SAUCE00") == 0) {
        auto lines = static_cast<unsigned char>(b[b.size() - 128 + 104]);
        std::size_t cut = b.size() - 128;
        // Two comment lines make 5 + 128 = 133 bytes. The block goes only if that many bytes
        // precede the record and they start with "COMNT"; the size test also keeps the subtraction
        // from wrapping.
        std::size_t comments = 5 + 64 * static_cast<std::size_t>(lines);
        if (lines > 0 && cut >= comments && b.compare(cut - comments, 5, "COMNT") == 0) cut -= comments;
        b.resize(cut);
    }
    // Runs with or without a record, and cuts at the first mark found.
    std::size_t eof = b.find('\x1a');
    if (eof != std::string::npos) b.resize(eof);
    return b;
}

std::optional<std::string> read_display_file(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string bytes;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return strip_sauce(std::move(bytes));
}

std::string display_text_to_kit(const std::string& bytes, Encoding e)
{
    // One broken sequence is enough to leave the whole file as CP437.
    if (e == Encoding::utf8 && valid_utf8_beyond_ascii(bytes)) return to_kit(bytes, Encoding::utf8);
    return bytes;
}

LineEditor::LineEditor(std::size_t bytes, int max, Encoding e, bool mask, bool upper)
    : bytes_(bytes), max_(max), enc_(e), mask_(mask), upper_(upper)
{}

std::optional<std::string> LineEditor::add(int ch)
{
    if (upper_ && ch >= 'a' && ch <= 'z') ch -= 32;
    std::string bytes = encode_char(ch, enc_);
    // Both limits are tested before anything changes, so a refused character leaves the line as it
    // was. With 4 bytes allowed and 2 used, a 3-byte character is refused.
    if (static_cast<int>(sizes_.size()) >= max_ || text_.size() + bytes.size() > bytes_) return std::nullopt;
    text_ += bytes;
    // Kept in step with text_: the sizes always add up to its length, which rub_out relies on to
    // remove a whole multi-byte character.
    sizes_.push_back(bytes.size());
    if (mask_) return std::string("*");
    return to_kit(bytes, enc_);
}

bool LineEditor::rub_out()
{
    if (sizes_.empty()) return false;
    text_.resize(text_.size() - sizes_.back());
    sizes_.pop_back();
    return true;
}

bool LineEditor::allowed(int ch, const std::vector<int>& set) const
{
    // Folds as add does, so with upper_ set the letters in the set must be capitals to match.
    if (upper_ && ch >= 'a' && ch <= 'z') ch -= 32;
    for (int s : set)
        if (s == ch) return true;
    return false;
}

}  // namespace api
