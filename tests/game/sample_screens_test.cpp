// The sample board's display files, rendered as a caller's ANSI terminal shows
// them: every frame drawn in them must close, its corners and sides in line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using harness::Screen;

// Line-drawing pieces (Unicode, as the CP437 glyphs render).
struct Pieces {
    uint32_t tl, tr, bl, br, h, v;
};
constexpr Pieces single_line{0x250C, 0x2510, 0x2514, 0x2518, 0x2500, 0x2502};
constexpr Pieces double_line{0x2554, 0x2557, 0x255A, 0x255D, 0x2550, 0x2551};

struct Frame {
    int left, top, right, bottom;
};

// Every frame whose top-left corner has a side below it; a failure names the
// first place where the frame does not close.
std::vector<Frame> frames(const Screen& s, const Pieces& p, std::vector<std::string>& faults)
{
    std::vector<Frame> out;
    auto ch = [&](int col, int row) { return s.cell(col, row).ch; };
    for (int row = 1; row < s.rows(); ++row) {
        for (int col = 1; col <= s.cols(); ++col) {
            if (ch(col, row) != p.tl || ch(col, row + 1) != p.v) continue;
            Frame f{col, row, 0, 0};
            for (int c = col + 1; c <= s.cols() && !f.right; ++c)
                if (ch(c, row) == p.tr) f.right = c;
            for (int r = row + 1; r <= s.rows() && !f.bottom; ++r)
                if (ch(col, r) == p.bl) f.bottom = r;
                else if (ch(col, r) != p.v) break;
            std::string at = "frame at column " + std::to_string(col) + ", row " + std::to_string(row);
            if (!f.right || !f.bottom) {
                faults.push_back(at + ": no " + (f.right ? "bottom-left" : "top-right") + " corner");
                continue;
            }
            for (int r = row + 1; r < f.bottom; ++r)
                if (ch(f.right, r) != p.v)
                    faults.push_back(at + ": right side missing at column " + std::to_string(f.right) +
                                     ", row " + std::to_string(r));
            if (ch(f.right, f.bottom) != p.br)
                faults.push_back(at + ": bottom-right corner not at column " + std::to_string(f.right));
            for (int c = col + 1; c < f.right; ++c)
                if (ch(c, f.bottom) != p.h)
                    faults.push_back(at + ": bottom edge broken at column " + std::to_string(c));
            out.push_back(f);
        }
    }
    return out;
}

TEST(SampleScreens, EveryFrameClosesWithItsSidesInLine)
{
    // How many frames each file draws, so a file whose frames all vanish fails too.
    struct Case {
        const char* file;
        int single_frames, double_frames;
    } cases[] = {
        {"vorlane1.scr", 2, 1},  // the two dice, the title frame
        {"vorlane2.scr", 0, 1},  // the board
        {"vorlane.hlp", 0, 0},   // a title bar only
        {"TAVCHATG", 1, 0},      // the chat banner
        {"TAVCHAT", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = harness::read_file(harness::source_dir() + "/sample/door/" + c.file);
        ASSERT_FALSE(bytes.empty());
        Screen s(true);
        s.feed(bytes);
        std::vector<std::string> faults;
        auto singles = frames(s, single_line, faults);
        auto doubles = frames(s, double_line, faults);
        for (const auto& f : faults) ADD_FAILURE() << f << "\n" << s.dump();
        EXPECT_EQ(static_cast<int>(singles.size()), c.single_frames) << s.dump();
        EXPECT_EQ(static_cast<int>(doubles.size()), c.double_frames) << s.dump();
    }
}

// The banner's text sits inside its frame, one blank column from each side.
TEST(SampleScreens, ChatBannerTextFitsItsFrame)
{
    Screen s(true);
    s.feed(harness::read_file(harness::source_dir() + "/sample/door/TAVCHATG"));
    std::vector<std::string> faults;
    auto f = frames(s, single_line, faults);
    ASSERT_EQ(f.size(), 1u) << s.dump();
    for (const char* text : {"Your sysop would like a word with you", "Type away; the game waits for you."}) {
        auto [col, row] = s.find(text);
        ASSERT_GT(row, f[0].top) << text;
        ASSERT_LT(row, f[0].bottom) << text;
        EXPECT_GT(col, f[0].left + 1) << text;
        EXPECT_LT(col + static_cast<int>(std::string(text).size()), f[0].right) << text;
    }
}

}  // namespace
