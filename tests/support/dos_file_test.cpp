/*
 * Runs the DOS-style file layer against real files in a scratch directory, from the wording of
 * errors up to record access and buffered text files. Results are checked through return values,
 * through the shared support::last_file_name and support::file_result, and through the sysop lines
 * that WindowCapture gathers. The shared values stay set from one call to the next, so a check on
 * them belongs right after the call it is about. Text files go through assign_text, then reset,
 * rewrite or append, then the transfers, then close, which also writes out what is still buffered.
 */
#include "support/dos_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/dos.h"
#include "support/support_fixtures.h"

using support_test::ScratchDir;
using support_test::WindowCapture;

namespace {

// Codes 2 to 5 have a text of their own; 6 and 32 show how other codes fall back to the plain
// number. The line has a blank at both ends and no CR LF.
TEST(DosErrorLine, ReasonTextsAndNumbers)
{
    struct Case {
        std::uint16_t err;
        const char* line;
    } cases[] = {
        {2, " DOS error [file not found] on file [A.DAT] "},
        {3, " DOS error [dir not found] on file [A.DAT] "},
        {4, " DOS error [too many open files] on file [A.DAT] "},
        {5, " DOS error [access denied] on file [A.DAT] "},
        {6, " DOS error [6] on file [A.DAT] "},
        {32, " DOS error [32] on file [A.DAT] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(support::dos_error_line(c.err, "A.DAT").view(), c.line);
    }
}

// The order of cutting and trimming shows in the last case: 60 letters, 5 blanks and a z make 66
// characters, the cut to 64 leaves 4 blanks at the end, and these are then trimmed. Trimming first
// would have kept them, since the z stood behind them.
TEST(PrepareName, TrimsCutsAndDefaultsToNul)
{
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"C:\\PCB\\USERS  ", "C:\\PCB\\USERS"},
        {"NAME\t\r\n", "NAME"},
        {"   ", "Nul"},
        {"", "Nul"},
        {std::string(70, 'x'), std::string(64, 'x')},
        // Cut to 64 first, then the blanks that end up last are trimmed.
        {std::string(60, 'y') + "     z", std::string(60, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(support::prepare_name(c.in).view(), c.out);
        // The prepared name is also left in the shared variable, where later error lines pick it
        // up.
        EXPECT_EQ(support::last_file_name.view(), c.out);
    }
}

// A missing file is an ordinary answer, so it gives -1 without a sysop line. The name is recorded
// even though the open failed.
TEST(FileOpen, MissingFileGivesMinusOneSilently)
{
    ScratchDir dir;
    WindowCapture cap;
    EXPECT_EQ(support::file_open(dir.path("nothing.dat"), support::mode_read), -1);
    EXPECT_EQ(WindowCapture::text(), "");
    EXPECT_EQ(support::last_file_name.view(), dir.path("nothing.dat"));
}

TEST(FileOpen, RefusedOpenIsTriedFiveTimesEachReported)
{
    ScratchDir dir;
    dir.put("busy.dat", "x");
    // Use up every handle, so an existing file cannot be opened.
    std::vector<int> held;
    // Opens the null device until a handle is refused. The limit of 200 makes the test fail
    // instead of looping on if no refusal ever comes.
    for (;;) {
        auto r = pc::dos_open("/dev/null", pc::open_read);
        if (!r.ok()) break;
        held.push_back(r.value);
        ASSERT_LT(held.size(), 200u);
    }
    std::string name = dir.path("busy.dat");
    {
        // The capture lives in its own block, so the sysop sink is restored before the handles are
        // released and the file is opened again.
        WindowCapture cap;
        EXPECT_EQ(support::file_open(name, support::mode_read), -1);
        std::string line = " DOS error [too many open files] on file [" + name + "] \r\n";
        std::string five;
        for (int i = 0; i < 5; ++i) five += line;
        EXPECT_EQ(WindowCapture::text(), five);
    }
    // With the handles given back the same name opens, which shows that the shortage alone caused
    // the refusals.
    for (int h : held) pc::dos_close(h);
    std::int16_t h = support::file_open(name, support::mode_read);
    EXPECT_GE(h, 0);
    support::file_close(h);
}

// A name of blanks turns into Nul, the DOS null device: it exists, can be created and accepts
// writes, all without an error line.
TEST(FileOps, NameOfSpacesOperatesOnNul)
{
    WindowCapture cap;
    EXPECT_TRUE(support::file_exists("    "));
    EXPECT_EQ(support::last_file_name.view(), "Nul");
    std::int16_t h = support::file_create("    ");
    ASSERT_GE(h, 0);
    support::block_write(h, "abc", 3);
    // After a successful write file_result holds the number of bytes taken.
    EXPECT_EQ(support::file_result, 3);
    support::file_close(h);
    EXPECT_EQ(WindowCapture::text(), "");
}

TEST(FileOps, ReadOnBadHandleShowsNumberSixAndLastName)
{
    ScratchDir dir;
    dir.put("one.dat", "1");
    // Called for its side effect too: it leaves one.dat in last_file_name, the name expected in
    // the error line below.
    ASSERT_TRUE(support::file_exists(dir.path("one.dat")));
    WindowCapture cap;
    char buf[4];
    // A read gets only a handle, not a name, so the line for the bad handle 37 quotes the last
    // name prepared. The failure shows both as the return value and in file_result.
    EXPECT_EQ(support::block_read(37, buf, sizeof buf), -1);
    EXPECT_EQ(support::file_result, -1);
    EXPECT_EQ(WindowCapture::text(), " DOS error [6] on file [" + dir.path("one.dat") + "] \r\n");
}

TEST(FileOps, CreateWriteSeekReadRecords)
{
    ScratchDir dir;
    std::string name = dir.path("recs.dat");
    std::int16_t h = support::file_create(name);
    ASSERT_GE(h, 0);
    for (char c = 'A'; c <= 'D'; ++c) {
        std::string rec(10, c);
        support::block_write(h, rec.data(), 10);
        EXPECT_EQ(support::file_result, 10);
    }
    // Records count from 0, so record 2 of 10 bytes starts at offset 20, the first C.
    support::seek_record(h, 2, 10, support::seek_from_start);
    EXPECT_EQ(support::file_position(), 20);
    char buf[10];
    EXPECT_EQ(support::block_read(h, buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), std::string(10, 'C'));
    // The offset is a 32-bit product, not a 16-bit one.
    support::seek_record(h, 65535, 400, support::seek_from_start);
    // 65535 * 400 = 26,214,000; kept to 16 bits it would be 65,136.
    EXPECT_EQ(support::file_position(), 26214000);
    // The end is still at 40, four records of 10, so seeking far past it did not lengthen the
    // file.
    support::file_seek(h, 0, support::seek_from_end);
    EXPECT_EQ(support::file_position(), 40);
    // Reading at the end gives 0 bytes, which callers can tell from the -1 of a failed read.
    EXPECT_EQ(support::block_read(h, buf, 10), 0);
    support::file_close(h);

    // Creating again empties it; deleting removes it.
    h = support::file_create(name);
    support::file_close(h);
    EXPECT_EQ(dir.get("recs.dat"), "");
    support::file_delete(name);
    EXPECT_FALSE(support::file_exists(name));
}

// A directory is reported as not existing, just like a name that is not there at all.
TEST(FileOps, ExistsFindsFilesButNotDirectories)
{
    ScratchDir dir;
    dir.put("f.txt", "x");
    std::filesystem::create_directory(dir.path("sub"));
    EXPECT_TRUE(support::file_exists(dir.path("f.txt")));
    EXPECT_FALSE(support::file_exists(dir.path("sub")));
    EXPECT_FALSE(support::file_exists(dir.path("g.txt")));
}

// Both calls fail on the same drive, but the explanation appears for the first one only, and no
// DOS error line is added to it.
TEST(FileOps, UnconfiguredDriveIsExplainedOnce)
{
    ::unsetenv("TAV_DRIVE_Q");
    WindowCapture cap;
    EXPECT_EQ(support::file_open("Q:\\PCB\\PCBOARD.DAT", support::mode_read), -1);
    EXPECT_FALSE(support::file_exists("Q:\\PCB\\USERS"));
    EXPECT_EQ(WindowCapture::text(), "drive Q: is not configured (set TAV_DRIVE_Q)\r\n");
}

// Appending through the text driver, which seeks over a trailing Ctrl-Z.
TEST(TextAppend, LandsInFrontOfTheEndMark)
{
    // Everything from the first mark on is given up: in "mark then junk" the three marks and the
    // text behind them all vanish, and NEW starts where the first mark stood.
    struct Case {
        const char* name;
        std::string before;  // "" with exists false: no file
        bool exists;
        std::string after;
    } cases[] = {
        {"no mark", "line 1\r\n", true, "line 1\r\nNEW\r\n"},
        {"mark last", "line 1\r\n\x1a", true, "line 1\r\nNEW\r\n"},
        {"mark then junk", "line 1\r\n\x1a\x1a\x1a junk", true, "line 1\r\nNEW\r\n"},
        {"empty file", "", true, "NEW\r\n"},
        {"missing file", "", false, "NEW\r\n"},
        // The mark in the last 128-byte block of a longer file.
        {"long file", std::string(300, 'a') + "\x1a", true, std::string(300, 'a') + "NEW\r\n"},
        // A mark on a 128-byte boundary.
        {"mark at 128", std::string(128, 'b') + "\x1a", true, std::string(128, 'b') + "NEW\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        // Without a file append has to create one and still return 0.
        if (c.exists) dir.put("log.txt", c.before);
        support::TextFile f;
        support::assign_text(f, dir.path("log.txt"));
        ASSERT_EQ(f.append(), 0);
        f.writeln("NEW");
        // The short line is still in the buffer until close, so the file may only be compared
        // afterwards.
        EXPECT_EQ(f.close(), 0);
        EXPECT_EQ(dir.get("log.txt"), c.after);
    }
}

// Append creates a file that is missing, so it must tell "missing" from "refused". Taking the
// refusal for a missing file would create it anew and lose the old lines.
TEST(TextAppend, RefusedExistingFileIsNeverEmptied)
{
    ScratchDir dir;
    dir.put("log.txt", "old lines\r\n");
    std::vector<int> held;
    for (;;) {
        auto r = pc::dos_open("/dev/null", pc::open_read);
        if (!r.ok()) break;
        held.push_back(r.value);
        ASSERT_LT(held.size(), 200u);
    }
    support::TextFile f;
    support::assign_text(f, dir.path("log.txt"));
    int result;
    {
        WindowCapture cap;
        result = f.append();
        // The five refused opens, and no create after them.
        std::string line = " DOS error [too many open files] on file [" + dir.path("log.txt") + "] \r\n";
        std::string five;
        for (int i = 0; i < 5; ++i) five += line;
        EXPECT_EQ(WindowCapture::text(), five);
    }
    // The handles go back before the contents are looked at; the result was kept outside the block
    // for the checks that follow.
    for (int h : held) pc::dos_close(h);
    EXPECT_NE(result, 0);
    EXPECT_EQ(f.mode, support::TextMode::closed);
    EXPECT_EQ(dir.get("log.txt"), "old lines\r\n");
}

TEST(TextFiles, WritesReachTheDiskIn128BytePiecesAndAtClose)
{
    ScratchDir dir;
    support::TextFile f;
    support::assign_text(f, dir.path("out.txt"));
    // Assigning alone records the name, before anything is opened.
    EXPECT_EQ(support::last_file_name.view(), dir.path("out.txt"));
    ASSERT_EQ(f.rewrite(), 0);
    f.write(std::string(100, 'x'));
    // 100 bytes fit in the 128-byte buffer, so the disk has nothing yet. The next 50 make 150: 128
    // are written and 22 wait for close.
    EXPECT_EQ(dir.get("out.txt").size(), 0u);
    f.write(std::string(50, 'y'));
    EXPECT_EQ(dir.get("out.txt").size(), 128u);
    f.close();
    EXPECT_EQ(dir.get("out.txt"), std::string(100, 'x') + std::string(50, 'y'));
}

// A device that keeps nothing buffered takes each write operation whole,
// however long, and an unopened one takes nothing.
TEST(TextFiles, AWriteRoutineGetsEachWriteWhole)
{
    // Static, so that the lambda can reach it without a capture. It outlives the test and is
    // therefore cleared first.
    static std::vector<std::string> got;
    got.clear();
    support::TextFile f;
    support::assign_text(f, "");
    f.write_proc = [](support::TextFile&, std::string_view s) {
        got.emplace_back(s);
        return 0;
    };
    EXPECT_NE(f.write("unopened"), 0);
    // Setting the mode by hand takes the place of an open; until then write refuses and the
    // routine is not called.
    f.mode = support::TextMode::output;
    const std::string long_text(300, 'x');
    EXPECT_EQ(f.write(long_text), 0);
    EXPECT_EQ(f.writeln("line"), 0);
    EXPECT_EQ(f.buf_pos, 0);
    // The 300 characters arrive as one piece although they exceed 128, and writeln hands over text
    // and CR LF together. The refused write left no entry.
    EXPECT_EQ(got, (std::vector<std::string>{long_text, "line\r\n"}));
}

TEST(TextFiles, OpenOfMissingFileFailsWithResult)
{
    ScratchDir dir;
    support::TextFile f;
    support::assign_text(f, dir.path("none.txt"));
    EXPECT_NE(f.reset(), 0);
    EXPECT_EQ(f.mode, support::TextMode::closed);
    EXPECT_NE(f.write("x"), 0);
}

// Lines and single characters share one read position: read_char takes the s, so the next line is
// "econd". A bare LF ends a line as well, and the last line needs no end at all.
TEST(TextFiles, ReadLineAndChars)
{
    ScratchDir dir;
    dir.put("in.txt", "first\r\nsecond\nthird");
    support::TextFile f;
    support::assign_text(f, dir.path("in.txt"));
    ASSERT_EQ(f.reset(), 0);
    EXPECT_EQ(f.read_line().view(), "first");
    EXPECT_EQ(f.read_char(), 's');
    EXPECT_EQ(f.read_line().view(), "econd");
    EXPECT_FALSE(f.eof());
    EXPECT_EQ(f.read_line().view(), "third");
    EXPECT_TRUE(f.eof());
    EXPECT_EQ(f.read_char(), -1);
    f.close();
}

// Reads until the lone Ctrl-Z that read_text_line returns at the end, and keeps that mark in the
// list. The limit stops the loop if the mark never comes.
std::vector<std::string> read_all_lines(const std::string& path, std::uint16_t max, int limit = 10)
{
    support::TextFile f;
    support::assign_text(f, path);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_EQ(f.reset(), 0);
    std::vector<std::string> lines;
    for (int i = 0; i < limit; ++i) {
        Text t = support::read_text_line(f, max);
        lines.push_back(t.str());
        if (t.view() == "\x1a") break;
    }
    f.close();
    return lines;
}

TEST(ReadTextLine, LineEndsMarksAndEnd)
{
    // A Ctrl-Z inside the file only ends its line and reading goes on behind it, so "ab", mark,
    // "cd" gives two lines before the end mark.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"three letters CR LF", "abc\r\n", {"abc", "\x1a"}},
        {"last line without end", "abc\r\ndef", {"abc", "def", "\x1a"}},
        {"empty file", "", {"\x1a"}},
        {"empty lines", "\r\n\r\nx\n", {"", "", "x", "\x1a"}},
        {"LF only and bare CR dropped", "a\rb\nc", {"ab", "c", "\x1a"}},
        {"Ctrl-Z ends a line",
         "ab\x1a"
         "cd",
         {"ab", "cd", "\x1a"}},
        {"control characters kept", "a\tb\x01\r\n", {"a\tb\x01", "\x1a"}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.put("t.txt", c.bytes);
        EXPECT_EQ(read_all_lines(dir.path("t.txt"), 256), c.lines);
    }
}

TEST(ReadTextLine, MaximumDropsOneCharacterAndContinues)
{
    ScratchDir dir;
    std::string line;
    for (int i = 0; i < 300; ++i) line += static_cast<char>('A' + i % 26);
    dir.put("long.txt", line + "\r\nnext\r\n");
    auto lines = read_all_lines(dir.path("long.txt"), 256);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], line.substr(0, 255));
    // The first piece takes indexes 0 to 254, the character at 255 is lost, and the remaining 44
    // follow as a line of their own.
    EXPECT_EQ(lines[1], line.substr(256));  // characters 257 to 300
    EXPECT_EQ(lines[2], "next");
    EXPECT_EQ(lines[3], "\x1a");

    // A reader's own length: at most max - 1 characters; each cut loses one.
    dir.put("short.txt", "abcdefgh\r\nij\r\n");
    // With a maximum of 4, "abc" is returned and d lost, then "efg" and h lost. The CR LF that is
    // left then reads as an empty line.
    EXPECT_EQ(read_all_lines(dir.path("short.txt"), 4),
              (std::vector<std::string>{"abc", "efg", "", "ij", "\x1a"}));
}

TEST(ReadTextLine, LargerBufferReadsAcrossRefills)
{
    ScratchDir dir;
    std::string text;
    std::vector<std::string> want;
    for (int i = 0; i < 2000; ++i) {
        // The changing lengths make line ends fall at different places relative to the buffer's
        // edge. The text comes to 59,890 bytes, so a buffer of 8,704 must be refilled several
        // times.
        std::string l = "line " + std::to_string(i) + std::string(i % 40, '.');
        want.push_back(l);
        text += l + "\r\n";
    }
    dir.put("big.dat", text);
    std::vector<char> mem(8704);
    support::TextFile f;
    support::assign_text(f, dir.path("big.dat"));
    ASSERT_EQ(f.reset(), 0);
    // The buffer is exchanged after the open but before the first read, when no text is held yet.
    // The file only borrows the memory; mem is declared before f and so outlives it.
    f.set_buffer(mem.data(), static_cast<std::uint16_t>(mem.size()));
    for (const auto& l : want) ASSERT_EQ(support::read_text_line(f, 256).view(), l);
    EXPECT_EQ(support::read_text_line(f, 256).view(), "\x1a");
    f.close();
}

}  // namespace
