/*
 * Runs the DOS file layer against a real directory tree and compares its answers with DOS error
 * numbers and with what the host's file system holds. Most tests use a fixture that builds a fresh
 * tree under /tmp, points drive C: at it through an environment variable and starts inside
 * Doors/Vorlane. From there DOS names are mapped to Linux paths, and files are opened, read,
 * locked, searched and renamed. Environment, current directory and open handles belong to the
 * whole process, so what a test changes must be put back before the next one. A few tests need no
 * tree: the errno table, console output, the command line and the break signals.
 */
#include "pc/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/video.h"

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string rather than an error. Binary mode keeps \r\n
// as it was written.
std::string slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Makes missing parent directories and replaces an existing file. The temporary stream closes at
// the end of its statement, so the bytes are there for the next call to find.
void put(const fs::path& p, std::string_view text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A scratch tree: drive C: is <tmp>/c, holding PCB/PCBOARD.SYS and Doors/Vorlane/.
struct DosFixture : ::testing::Test {
    fs::path root;
    fs::path old_cwd;
    // Handles that opened() noted and close() has not yet removed. A test that stops at an ASSERT
    // leaves them here, and TearDown gives their slots back; later tests count on handle 5 being
    // free.
    std::vector<int> open_handles;

    void SetUp() override
    {
        char tmpl[] = "/tmp/pc_dos_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        // Links in the path are resolved here because fs::current_path() reports a resolved path,
        // and tests compare the two.
        root = fs::canonical(tmpl);
        old_cwd = fs::current_path();
        put(root / "c/PCB/PCBOARD.SYS", "pcboard");
        put(root / "c/Doors/Vorlane/vorlane.cnf", "cnf");
        put(root / "c/Doors/Vorlane/Mixed.Txt", "mixed");
        ::setenv("TAV_DRIVE_C", (root / "c").c_str(), 1);
        ::unsetenv("TAV_DRIVE_D");
        ::unsetenv("TAV_LPT1");
        ::unsetenv("TAV_LPT2");
        // Comes after the drive is set up, so that names without a drive or a leading backslash
        // are looked up in Doors/Vorlane, and the current directory can be shown as a C: path.
        fs::current_path(root / "c/Doors/Vorlane");
    }
    void TearDown() override
    {
        for (int h : open_handles) pc::dos_close(h);
        // The tree is about to be deleted, so the process must leave it first; otherwise the next
        // SetUp would ask for a current directory that no longer exists.
        fs::current_path(old_cwd);
        ::unsetenv("TAV_DRIVE_C");
        ::unsetenv("TAV_LPT1");
        ::unsetenv("TAV_LPT2");
        // The error_code forms keep a failed cleanup from throwing. Deleting entries needs write
        // permission on their directory, hence the owner's rights on PCB are set before the
        // removal.
        std::error_code ec;
        fs::permissions(root / "c/PCB", fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    int opened(pc::DosResult r)
    {
        // EXPECT lets the test run on after a failed open, so the handle is noted only when there
        // is one to close.
        EXPECT_TRUE(r.ok()) << "DOS error " << r.error;
        if (r.ok()) open_handles.push_back(r.value);
        return r.value;
    }
    void close(int h)
    {
        EXPECT_TRUE(pc::dos_close(h).ok());
        // Handle numbers are used again after a close. A number left in the list could be noted
        // twice and then closed twice by TearDown.
        std::erase(open_handles, h);
    }
};

TEST_F(DosFixture, NamesMapCaseBlindThroughDrivesAndDevices)
{
    ::setenv("TAV_LPT2", (root / "printer.out").c_str(), 1);
    const std::string c = (root / "c").string();
    // The device flag is checked even when an error is expected: LPT1 without a printer is still a
    // device, though it gives file not found. The path is compared only when error is 0. Note that
    // ".." stays in the mapped path; the names around it are matched, but the path is not
    // shortened.
    struct Case {
        std::string name;
        std::string path;  // expected Linux path ("" when an error is expected)
        std::uint16_t error;
        bool device;
    } cases[] = {
        {"C:\\PCB\\PCBOARD.SYS", c + "/PCB/PCBOARD.SYS", 0, false},
        {"c:\\pcb\\pcboard.sys", c + "/PCB/PCBOARD.SYS", 0, false},
        {"C:\\doors\\VORLANE\\VORLANE.CNF", c + "/Doors/Vorlane/vorlane.cnf", 0, false},
        {"C:/Doors/Vorlane/mixed.txt", c + "/Doors/Vorlane/Mixed.Txt", 0, false},
        // New names keep their spelling; existing directories are matched.
        {"C:\\PCB\\NewFile.Dat", c + "/PCB/NewFile.Dat", 0, false},
        {"C:\\NOSUCH\\FILE.DAT", "", pc::dos_path_not_found, false},
        {"D:\\PCB\\PCBOARD.SYS", "", pc::dos_path_not_found, false},
        // Relative to the current directory, and DOS-rooted names on the current drive.
        {"MIXED.TXT", c + "/Doors/Vorlane/Mixed.Txt", 0, false},
        {"..\\..\\PCB\\pcboard.sys", c + "/Doors/Vorlane/../../PCB/PCBOARD.SYS", 0, false},
        {"\\PCB\\PCBOARD.SYS", c + "/PCB/PCBOARD.SYS", 0, false},
        // A drive without a path is that drive's current directory (ours here).
        {"C:vorlane.cnf", c + "/Doors/Vorlane/vorlane.cnf", 0, false},
        // Linux paths stay Linux paths, case-blind all the same.
        {c + "/pcb/pcboard.sys", c + "/PCB/PCBOARD.SYS", 0, false},
        // Devices, anywhere and with any extension.
        {"NUL", "/dev/null", 0, true},
        {"C:\\PCB\\nul.txt", "/dev/null", 0, true},
        {"LPT1", "", pc::dos_file_not_found, true},
        {"lpt2", (root / "printer.out").string(), 0, true},
        {"PRN", "", pc::dos_file_not_found, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pc::MappedName m = pc::map_dos_name(k.name);
        EXPECT_EQ(m.error, k.error);
        EXPECT_EQ(m.device, k.device);
        if (!k.error) {
            EXPECT_EQ(m.path, k.path);
        }
    }
    // Other names were mapped after the table's D: row, so D: is mapped once more to make the
    // message come from this call. It has to name the variable that would define the drive.
    pc::map_dos_name("D:\\X");
    EXPECT_NE(pc::last_mapping_problem().find("TAV_DRIVE_D"), std::string::npos);
}

TEST_F(DosFixture, ExactSpellingWinsOverOtherCases)
{
    // Linux allows two names that differ only in case, which DOS can't tell apart. Asked for
    // "Users", neither fits exactly; capitals sort before small letters, so USERS is taken.
    put(root / "c/PCB/users", "lower");
    put(root / "c/PCB/USERS", "upper");
    EXPECT_EQ(pc::map_dos_name("C:\\PCB\\USERS").path, (root / "c/PCB/USERS").string());
    EXPECT_EQ(pc::map_dos_name("C:\\PCB\\users").path, (root / "c/PCB/users").string());
    // No exact match: the first spelling in sorted order, whatever the directory order.
    EXPECT_EQ(pc::map_dos_name("C:\\PCB\\Users").path, (root / "c/PCB/USERS").string());
}

// The walk keeps what it learnt of directories, never of files: a file made
// after a first look is found; a directory moved by this layer or by the
// sysop's shell (which makes the layer forget) is followed.
TEST_F(DosFixture, DirectoryMatchesAreKeptFilesLookedUpAfresh)
{
    // Nothing matches yet, so the directories get their real spelling and the new name stays as
    // typed. Once new.txt exists, the same call has to return that spelling instead.
    EXPECT_EQ(pc::map_dos_name("C:\\DOORS\\VORLANE\\NEW.TXT").path,
              (root / "c/Doors/Vorlane/NEW.TXT").string());
    put(root / "c/Doors/Vorlane/new.txt", "new");
    EXPECT_EQ(pc::map_dos_name("C:\\DOORS\\VORLANE\\NEW.TXT").path,
              (root / "c/Doors/Vorlane/new.txt").string());

    // The lookups above matched DOORS to Doors. Renaming through the layer must drop that match,
    // or the next lookup would still lead to Doors, which is gone.
    ASSERT_TRUE(pc::dos_rename("C:\\DOORS", "C:\\GAMES").ok());
    fs::create_directories(root / "c/doors/vorlane");
    EXPECT_EQ(pc::map_dos_name("C:\\DOORS\\VORLANE\\X").path, (root / "c/doors/vorlane/X").string());

    // Moved behind the layer's back, as a shell might: followed once forgotten.
    fs::rename(root / "c/doors", root / "c/Old");
    fs::create_directories(root / "c/DOORS/VORLANE");
    // The layer had no part in the last move and may still hold the match to the old doors
    // directory. Forgetting makes it read the directories again and find DOORS.
    pc::dos_forget_names();
    EXPECT_EQ(pc::map_dos_name("C:\\doors\\vorlane\\X").path, (root / "c/DOORS/VORLANE/X").string());
}

TEST_F(DosFixture, CurrentDirectoryShowsAsDrivePathAndGoesBack)
{
    EXPECT_EQ(pc::current_dir_text(), "C:\\Doors\\Vorlane");
    // DOS numbers drives from 0 for A:, so C: is 2.
    EXPECT_EQ(pc::dos_current_drive(), 2);
    // The text shown for a directory must also work as input to dos_chdir, which is how the test
    // gets back after the two failed moves.
    std::string home = pc::current_dir_text();
    ASSERT_TRUE(pc::dos_chdir("C:\\pcb").ok());
    EXPECT_EQ(fs::current_path(), root / "c/PCB");
    EXPECT_EQ(pc::dos_chdir("C:\\NOWHERE").error, pc::dos_path_not_found);
    EXPECT_EQ(pc::dos_chdir("Q:\\").error, pc::dos_path_not_found);
    ASSERT_TRUE(pc::dos_chdir(home).ok());
    EXPECT_EQ(fs::current_path(), root / "c/Doors/Vorlane");
    // Outside every drive the Linux path is shown, and works for going back.
    fs::current_path(root);
    EXPECT_EQ(pc::current_dir_text(), root.string());
    ASSERT_TRUE(pc::dos_chdir("C:\\PCB").ok());
    ASSERT_TRUE(pc::dos_chdir(root.string()).ok());
    EXPECT_EQ(fs::current_path(), root);
}

TEST_F(DosFixture, CreateWriteSeekReadClose)
{
    int h = opened(pc::dos_create("C:\\PCB\\new.dat"));
    // DOS keeps handles 0 to 4 for the standard devices, so files start at 5.
    EXPECT_GE(h, 5);
    EXPECT_EQ(pc::dos_write(h, "HELLO WORLD", 11).value, 11);
    // A seek returns the new position. From 6 in an 11-byte file, a read of 16 bytes gets the 5
    // that are left, with the count as the sign of a short read.
    EXPECT_EQ(pc::dos_seek(h, 6, 0).value, 6);
    char buf[16] = {};
    EXPECT_EQ(pc::dos_read(h, buf, sizeof buf).value, 5);
    EXPECT_EQ(std::string(buf, 5), "WORLD");
    // Origin 2 counts from the end, 11 - 5 = 6, and origin 1 from the current position, 6 + 2 = 8.
    EXPECT_EQ(pc::dos_seek(h, -5, 2).value, 6);
    EXPECT_EQ(pc::dos_seek(h, 2, 1).value, 8);
    // A write of no bytes ends the file at the position.
    EXPECT_TRUE(pc::dos_write(h, "", 0).ok());
    // The file now ends at 8, where the position is, so nothing is left to read and "RLD" is gone
    // from the file.
    EXPECT_EQ(pc::dos_read(h, buf, sizeof buf).value, 0);
    close(h);
    EXPECT_EQ(slurp(root / "c/PCB/new.dat"), "HELLO WO");
    // Create empties an existing file.
    h = opened(pc::dos_create("C:\\PCB\\NEW.DAT"));
    close(h);
    EXPECT_EQ(fs::file_size(root / "c/PCB/new.dat"), 0u);
}

TEST_F(DosFixture, LargeReadTakesMoreThanADosReadInOneCall)
{
    // 300,000 bytes is beyond the 65,535 that a 16-bit count can hold. The pattern repeats after
    // 251 bytes, and 200,000 is 204 past a multiple of 251, so a second piece read from the wrong
    // place, such as the start, would not match.
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    put(root / "c/PCB/big.dat", bytes);
    int h = opened(pc::dos_open("C:\\PCB\\BIG.DAT", pc::open_read));
    std::vector<char> buf(bytes.size());
    EXPECT_EQ(pc::dos_read_large(h, buf.data(), 200000).value, 200000);
    EXPECT_EQ(pc::dos_read_large(h, buf.data() + 200000, 200000).value, 100000);  // to the end
    EXPECT_EQ(std::string(buf.data(), buf.size()), bytes);
    // At the end of the file a read gives 0 bytes; after the close, the same call gives an error.
    EXPECT_EQ(pc::dos_read_large(h, buf.data(), 10).value, 0);
    close(h);
    EXPECT_EQ(pc::dos_read_large(h, buf.data(), 10).error, pc::dos_invalid_handle);
}

TEST_F(DosFixture, ErrorsCarryDosNumbers)
{
    // A missing last part is file not found, a missing directory on the way is path not found, and
    // a directory opened as a file is access denied. Access mode 7 is none of read, write or read
    // and write.
    EXPECT_EQ(pc::dos_open("C:\\PCB\\MISSING", pc::open_read).error, pc::dos_file_not_found);
    EXPECT_EQ(pc::dos_open("C:\\NODIR\\X", pc::open_read).error, pc::dos_path_not_found);
    EXPECT_EQ(pc::dos_open("C:\\PCB", pc::open_read).error, pc::dos_access_denied);
    EXPECT_EQ(pc::dos_open("C:\\PCB\\PCBOARD.SYS", 7).error, pc::dos_invalid_access);
    char b;
    EXPECT_EQ(pc::dos_read(33, &b, 1).error, pc::dos_invalid_handle);
    EXPECT_EQ(pc::dos_write(-1, &b, 1).error, pc::dos_invalid_handle);
    EXPECT_EQ(pc::dos_close(39).error, pc::dos_invalid_handle);
    int h = opened(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read));
    EXPECT_EQ(pc::dos_write(h, "x", 1).error, pc::dos_access_denied);  // open, but not for writing
    // Origins run from 0 to 2.
    EXPECT_EQ(pc::dos_seek(h, 0, 3).error, pc::dos_invalid_function);
    close(h);
    EXPECT_EQ(pc::dos_read(h, &b, 1).error, pc::dos_invalid_handle);
    // Root may write to a file whatever its permission bits say, so the refusal can be tested only
    // as an ordinary user.
    if (::geteuid() != 0) {
        fs::permissions(root / "c/PCB/PCBOARD.SYS", fs::perms::owner_read);
        EXPECT_EQ(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read_write).error, pc::dos_access_denied);
    }
}

TEST_F(DosFixture, HandlesRunOutWithErrorFour)
{
    // Kept apart from open_handles because the loop below closes them all itself.
    std::vector<int> hs;
    pc::DosResult r;
    while ((r = pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read)).ok()) {
        hs.push_back(r.value);
        // Ends the loop if the layer should never refuse an open.
        ASSERT_LT(hs.size(), 100u);
    }
    EXPECT_EQ(r.error, pc::dos_too_many_open_files);
    // The five standard handles take their share of the table, which leaves max_handles - 5 for
    // files.
    EXPECT_EQ(hs.size(), static_cast<std::size_t>(pc::max_handles - 5));
    for (int h : hs) pc::dos_close(h);
    // The slots are free again.
    int h = opened(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read));
    // The lowest free number is handed out, so after closing them all it is 5 again.
    EXPECT_EQ(h, 5);
    close(h);
}

TEST(DosErrors, ErrnoTable)
{
    // The DOS side is written as plain numbers so that a changed constant in the header can't slip
    // through. Several errno values share one DOS number, as EACCES, EPERM, EISDIR and EEXIST do
    // with 5, and 0 stays 0 for no error.
    struct Case {
        int err;
        std::uint16_t dos;
    } cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},  {ENFILE, 4}, {EACCES, 5},
        {EPERM, 5},  {EISDIR, 5},  {EEXIST, 5},       {EBADF, 6},   {ENOMEM, 8}, {EXDEV, 17},
        {EROFS, 19}, {ENXIO, 21},  {EAGAIN, 33},      {ENOSPC, 39}, {EIO, 31},   {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(pc::dos_error_from_errno(c.err), c.dos);
    }
}

TEST_F(DosFixture, FindFirstFindsFilesAndDevicesNotDirectories)
{
    ::setenv("TAV_LPT1", (root / "lpt1.out").c_str(), 1);
    fs::create_directories(root / "c/PCB/SUBDIR");
    pc::FindData f;
    // SUBDIR turns up only when attr has the directory bit, 0x10. A plain name that is missing
    // gives file not found, but a pattern without a match gives no more files. The name found has
    // the spelling on disk, not the one asked for, and "*.*" gives Mixed.Txt ahead of vorlane.cnf.
    struct Case {
        const char* name;
        std::uint8_t attr;
        std::uint16_t error;
        const char* found;
    } cases[] = {
        {"C:\\PCB\\pcboard.sys", 0x21, 0, "PCBOARD.SYS"},
        {"C:\\PCB\\SUBDIR", 0x21, pc::dos_file_not_found, ""},
        {"C:\\PCB\\SUBDIR", 0x10, 0, "SUBDIR"},
        {"C:\\PCB\\MISSING", 0x21, pc::dos_file_not_found, ""},
        {"C:\\NODIR\\X", 0x21, pc::dos_path_not_found, ""},
        {"NUL", 0x21, 0, "NUL"},
        {"LPT1", 0x21, 0, "LPT1"},
        {"LPT2", 0x21, pc::dos_file_not_found, ""},  // no printer configured
        {"C:\\PCB\\*.SYS", 0x21, 0, "PCBOARD.SYS"},
        {"C:\\PCB\\*.XYZ", 0x21, pc::dos_no_more_files, ""},
        {"C:\\DOORS\\VORLANE\\*.*", 0x21, 0, "Mixed.Txt"},
        {"C:\\DOORS\\VORLANE\\V?RLANE.C*", 0x21, 0, "vorlane.cnf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a name left from the row before can't pass for this row's answer.
        f = {};
        pc::DosResult r = pc::dos_find_first(c.name, c.attr, f);
        EXPECT_EQ(r.error, c.error);
        if (!c.error) {
            EXPECT_EQ(f.name, c.found);
        }
    }
    ASSERT_TRUE(pc::dos_find_first("NUL", 0x21, f).ok());
    EXPECT_TRUE(f.attr & pc::attr_device);
    ASSERT_TRUE(pc::dos_find_first("C:\\PCB\\PCBOARD.SYS", 0x21, f).ok());
    // The fixture wrote "pcboard", 7 bytes.
    EXPECT_EQ(f.size, 7u);
    if (::geteuid() != 0) {
        fs::permissions(root / "c/PCB/PCBOARD.SYS", fs::perms::owner_read);
        ASSERT_TRUE(pc::dos_find_first("C:\\PCB\\PCBOARD.SYS", 0x21, f).ok());
        EXPECT_TRUE(f.attr & pc::attr_read_only);
    }
}

// The test that asks only "is it there" answers as find first does, links
// included: a link's own entry is not what a search sees.
TEST_F(DosFixture, FindTestAnswersAsFindFirst)
{
    ::setenv("TAV_LPT1", (root / "lpt1.out").c_str(), 1);
    fs::create_directories(root / "c/PCB/SUBDIR");
    // A link counts as what it leads to: TOFILE is found as a file, TODIR needs 0x10 like a
    // directory, and DANGLING, whose target does not exist, is missing.
    fs::create_symlink(root / "c/PCB/PCBOARD.SYS", root / "c/PCB/TOFILE");
    fs::create_symlink(root / "c/PCB/GONE", root / "c/PCB/DANGLING");
    fs::create_symlink(root / "c/PCB/SUBDIR", root / "c/PCB/TODIR");
    put(root / "c/PCB/SUBDIR/INNER.DAT", "inner");
    // A file or a dangling link in the middle of a path is path not found, not file not found,
    // because the walk can't go on through it.
    struct Case {
        const char* name;
        std::uint8_t attr;
        std::uint16_t error;
    } cases[] = {
        {"C:\\PCB\\pcboard.sys", 0x21, 0},
        {"C:\\PCB\\MISSING", 0x21, pc::dos_file_not_found},
        {"C:\\PCB\\SUBDIR", 0x21, pc::dos_file_not_found},
        {"C:\\PCB\\SUBDIR", 0x10, 0},
        {"C:\\PCB\\tofile", 0x21, 0},
        {"C:\\PCB\\DANGLING", 0x21, pc::dos_file_not_found},
        {"C:\\PCB\\TODIR", 0x21, pc::dos_file_not_found},
        {"C:\\PCB\\TODIR", 0x10, 0},
        {"C:\\PCB\\todir\\inner.dat", 0x21, 0},
        {"C:\\PCB\\PCBOARD.SYS\\X", 0x21, pc::dos_path_not_found},
        {"C:\\PCB\\DANGLING\\X", 0x21, pc::dos_path_not_found},
        {"C:\\NODIR\\X", 0x21, pc::dos_path_not_found},
        {"D:\\X", 0x21, pc::dos_path_not_found},
        {"NUL", 0x21, 0},
        {"LPT1", 0x21, 0},
        {"LPT2", 0x21, pc::dos_file_not_found},
        {"C:\\PCB\\*.SYS", 0x21, 0},
        {"C:\\PCB\\*.XYZ", 0x21, pc::dos_no_more_files},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::FindData f;
        // Both calls are held to the same expected error, so a change to one search that the other
        // does not follow shows up here.
        EXPECT_EQ(pc::dos_find_first(c.name, c.attr, f).error, c.error);
        EXPECT_EQ(pc::dos_find_test(c.name, c.attr).error, c.error);
    }
}

// Open-if-found: what the search does not find is neither opened nor noted
// as a failed call; what it finds is opened as dos_open would.
TEST_F(DosFixture, OpenFoundOpensOnlyWhatTheSearchFinds)
{
    fs::create_symlink(root / "c/PCB/GONE", root / "c/PCB/DANGLING");
    fs::create_symlink(root / "c/PCB/PCBOARD.SYS", root / "c/PCB/TOFILE");
    // Leaves a known failure on record. The misses below must not replace it, which is how the
    // test tells that they were not noted.
    ASSERT_FALSE(pc::dos_open("C:\\PCB\\EARLIER", pc::open_read).ok());
    struct Case {
        const char* name;
        std::uint16_t error;
    } missing[] = {
        {"C:\\PCB\\MISSING", pc::dos_file_not_found},
        {"C:\\PCB", pc::dos_file_not_found},  // a directory, not a file
        {"C:\\PCB\\DANGLING", pc::dos_file_not_found},
        {"C:\\NODIR\\X", pc::dos_path_not_found},
    };
    for (const Case& c : missing) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected answer, so the check passes only if the call sets
        // it.
        bool found = true;
        EXPECT_EQ(pc::dos_open_found(c.name, pc::open_read, 0x21, found).error, c.error);
        EXPECT_FALSE(found);
        EXPECT_EQ(pc::last_dos_failure().name, "C:\\PCB\\EARLIER");
    }

    for (const char* name : {"C:\\pcb\\Pcboard.Sys", "C:\\PCB\\TOFILE"}) {
        SCOPED_TRACE(name);
        bool found = false;
        int h = opened(pc::dos_open_found(name, pc::open_read, 0x21, found));
        EXPECT_TRUE(found);
        char buf[16] = {};
        EXPECT_EQ(pc::dos_read(h, buf, sizeof buf).value, 7);
        // The buffer is zeroed and larger than the file, so the text ends after its 7 bytes.
        EXPECT_EQ(std::string(buf), "pcboard");
        close(h);
    }

    // Found, but the open is refused: that is an ordinary failed open.
    bool found = false;
    EXPECT_EQ(pc::dos_open_found("C:\\PCB\\PCBOARD.SYS", 7, 0x21, found).error, pc::dos_invalid_access);
    // The flag tells what the search found, not whether the open worked, so a caller has to look
    // at the error as well.
    EXPECT_TRUE(found);
    EXPECT_EQ(pc::last_dos_failure().op, "opening");
    EXPECT_EQ(pc::last_dos_failure().name, "C:\\PCB\\PCBOARD.SYS");
}

TEST_F(DosFixture, PrinterCollectsOutputAndNulSwallowsIt)
{
    ::setenv("TAV_LPT1", (root / "printer.txt").c_str(), 1);
    // The printer is opened and closed once per line. Both lines in the file show that a later
    // open adds to the output rather than starting it afresh.
    for (const char* line : {"first\r\n", "second\r\n"}) {
        int h = opened(pc::dos_open("LPT1", pc::open_write));
        // "first\r\n" is 7 bytes and "second\r\n" is 8; the comparison adds the one.
        EXPECT_EQ(pc::dos_write(h, line, 7 + (line[0] == 's')).value, 7 + (line[0] == 's'));
        close(h);
    }
    EXPECT_EQ(slurp(root / "printer.txt"), "first\r\nsecond\r\n");
    int h = opened(pc::dos_open("C:\\PCB\\NUL", pc::open_read_write));
    // NUL reports the full count for a write, though nothing is kept, and a read from it is at the
    // end at once.
    EXPECT_EQ(pc::dos_write(h, "gone", 4).value, 4);
    char b[4];
    EXPECT_EQ(pc::dos_read(h, b, 4).value, 0);
    close(h);
    EXPECT_EQ(pc::dos_open("LPT2", pc::open_write).error, pc::dos_file_not_found);
}

TEST_F(DosFixture, RenameRefusesToReplaceButReplaceDoes)
{
    put(root / "c/PCB/a.txt", "A");
    put(root / "c/PCB/b.txt", "B");
    EXPECT_EQ(pc::dos_rename("C:\\PCB\\A.TXT", "C:\\PCB\\B.TXT").error, pc::dos_access_denied);
    EXPECT_EQ(slurp(root / "c/PCB/b.txt"), "B");
    // The target does not exist yet, so it gets the spelling C.TXT; the replace below still finds
    // it as c.txt.
    EXPECT_TRUE(pc::dos_rename("C:\\PCB\\A.TXT", "C:\\PCB\\C.TXT").ok());
    EXPECT_EQ(slurp(root / "c/PCB/C.TXT"), "A");
    EXPECT_TRUE(pc::dos_replace("C:\\PCB\\c.txt", "C:\\PCB\\b.txt").ok());
    EXPECT_EQ(slurp(root / "c/PCB/b.txt"), "A");
    EXPECT_EQ(pc::dos_rename("C:\\PCB\\none", "C:\\PCB\\x").error, pc::dos_file_not_found);
    EXPECT_TRUE(pc::dos_delete("C:\\PCB\\B.TXT").ok());
    EXPECT_FALSE(fs::exists(root / "c/PCB/b.txt"));
    EXPECT_EQ(pc::dos_delete("C:\\PCB\\B.TXT").error, pc::dos_file_not_found);
    // A device name maps to a path such as /dev/null, which a delete must refuse.
    EXPECT_EQ(pc::dos_delete("NUL").error, pc::dos_access_denied);
}

TEST_F(DosFixture, RegionLocksBelongToTheHandle)
{
    // Both handles deny nothing, so the two opens can stand side by side and the region locks
    // alone decide who is kept out.
    int a = opened(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read_write | pc::share_deny_none));
    int b = opened(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read_write | pc::share_deny_none));
    // Offset 0 with length 0 covers bytes 4 and 5 too, as the refusal to the second handle shows.
    // The unlock gives the same offset and length.
    ASSERT_TRUE(pc::dos_lock(a, 0, 0, false).ok());
    // Another handle, even in the same process, is kept out.
    EXPECT_EQ(pc::dos_lock(b, 4, 2, false).error, pc::dos_lock_violation);
    // Closing some other handle of the file does not drop the lock.
    int c = opened(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read));
    // Ordinary POSIX record locks vanish when the process closes any descriptor of the file; DOS
    // locks must outlast that.
    close(c);
    EXPECT_EQ(pc::dos_lock(b, 4, 2, false).error, pc::dos_lock_violation);
    ASSERT_TRUE(pc::dos_unlock(a, 0, 0).ok());
    EXPECT_TRUE(pc::dos_lock(b, 4, 2, false).ok());
    EXPECT_TRUE(pc::dos_unlock(b, 4, 2).ok());
}

TEST_F(DosFixture, DenyAllKeepsOtherSharersOut)
{
    int a = opened(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read_write | pc::share_deny_all));
    EXPECT_EQ(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read | pc::share_deny_write).error,
              pc::dos_sharing_violation);
    // The denial lasts as long as the handle. After it, two readers that deny only writing can
    // share the file, since neither of them writes.
    close(a);
    int b = opened(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read | pc::share_deny_write));
    int c = opened(pc::dos_open("C:\\PCB\\PCBOARD.SYS", pc::open_read | pc::share_deny_write));
    close(b);
    close(c);
}

TEST(DosConsole, StandardOutputHandleWritesToTheScreen)
{
    // The reset puts the cursor at the top left, so the text starts in row 0, column 0.
    pc::video_reset();
    EXPECT_EQ(pc::dos_write(1, "Hi", 2).value, 2);
    EXPECT_EQ(pc::video_read_cell(0, 0).ch, 'H');
    EXPECT_EQ(pc::video_read_cell(0, 1).ch, 'i');
}

TEST(DosCommandLine, ParamsAndEnvironment)
{
    const char* argv[] = {"vorlane", "vorlane.cnf", "C:\\PCB", "LOCAL"};
    // The count leaves out the program's own name, so four entries make three parameters, and
    // parameter 0 is that name. Numbers past the end or below 0 give an empty string, not an
    // error.
    pc::set_command_line(4, const_cast<char**>(argv));
    EXPECT_EQ(pc::param_count(), 3);
    EXPECT_EQ(pc::param_str(0), "vorlane");
    EXPECT_EQ(pc::param_str(2), "C:\\PCB");
    EXPECT_EQ(pc::param_str(4), "");
    EXPECT_EQ(pc::param_str(-1), "");
    ::setenv("TAV_TEST_VALUE", "On", 1);
    EXPECT_EQ(pc::get_env("TAV_TEST_VALUE").value_or("?"), "On");
    ::unsetenv("TAV_TEST_VALUE");
    EXPECT_FALSE(pc::get_env("TAV_TEST_VALUE").has_value());
    // The command line is kept for the whole process, so it is emptied for the tests that follow.
    // With no entries at all the count is 0, not -1.
    pc::set_command_line(0, nullptr);
    EXPECT_EQ(pc::param_count(), 0);
}

TEST(DosBreak, BreakSignalsAreIgnored)
{
    pc::ignore_break_keys();
    EXPECT_TRUE(pc::break_keys_ignored());
    // Were they not ignored, these would end the test program.
    ::raise(SIGINT);
    ::raise(SIGQUIT);
    // With a null new action, sigaction changes nothing and just reports the current one.
    struct sigaction sa {};
    sigaction(SIGINT, nullptr, &sa);
    EXPECT_EQ(sa.sa_handler, SIG_IGN);
    // Ignored signals stay ignored for the whole process, so the defaults are put back to let
    // Ctrl-C stop the rest of the test run.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
}

}  // namespace
