// The monitor socket: what goes over it, who may use it, and a door that
// never waits for a monitor, whatever the monitor does.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/monitor_server.h"
#include "pc/monitor_socket.h"
#include "pc/monitor_wire.h"
#include "pc/slice.h"
#include "pc/video.h"

namespace {

namespace fs = std::filesystem;
using pc::wire::Mode;

// mkdtemp creates the directory with mode 0700, the one mode check_monitor_dir accepts. The
// destructor deletes the whole tree, sockets included, so a copy of a TempDir would delete it
// early.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char t[] = "/tmp/tav_mon_XXXXXX";
        path = ::mkdtemp(t);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& n) const { return (path / n).string(); }
};

// Permission bits without the file type. lstat reports on a symbolic link itself, not on its
// target. A missing path gives 0, so comparing with 0600 or 0700 also proves that the path exists.
mode_t mode_of(const std::string& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// video_write_char leaves the cursor where it is, so each character needs its own cursor move.
// Afterwards the cursor stands on the last character, not after it: "ab" at column 10 leaves it at
// 11. Tests that check the cursor therefore set it after the text.
void put_text(int row, int col, const std::string& s, std::uint8_t attr)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        pc::video_set_cursor(row, col + static_cast<int>(i));
        pc::video_write_char(static_cast<std::uint8_t>(s[i]), attr, 1);
    }
}

// Row by row from the top left, so two copies compare cell for cell, colours included. The cursor
// is not part of it and has to be checked on its own.
std::vector<pc::Cell> all_cells()
{
    std::vector<pc::Cell> v;
    for (int r = 0; r < pc::screen_rows; ++r)
        for (int c = 0; c < pc::screen_cols; ++c) v.push_back(pc::video_read_cell(r, c));
    return v;
}

// ---- the bytes --------------------------------------------------------------

TEST(MonitorWire, HelloIsTheMagicAndAMode)
{
    // A hello is exactly eight bytes: seven of magic and one mode letter. The refused rows change
    // one thing at a time: the letter, the digit, one byte too few, one too many. Their mode
    // column is only a filler and is not compared.
    struct Case {
        std::string bytes;
        bool ok;
        Mode mode;
    } cases[] = {
        {"TAVMON1L", true, Mode::list},   {"TAVMON1W", true, Mode::watch},
        {"TAVMON1T", true, Mode::type},   {"TAVMON1X", false, Mode::list},
        {"TAVMON2T", false, Mode::list},  {"TAVMON1", false, Mode::list},
        {"TAVMON1TT", false, Mode::list}, {std::string(8, '\0'), false, Mode::list},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto m = pc::wire::parse_hello(c.bytes);
        // Stops here on a mismatch, because reading *m below without a value would be undefined.
        ASSERT_EQ(m.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*m, c.mode);
        }
    }
    EXPECT_EQ(pc::wire::parse_hello(pc::wire::hello(Mode::type)), Mode::type);
}

TEST(MonitorWire, NodeInfoRoundTripsAndANameCannotAddFields)
{
    // The line break in the name would begin a second "left" field if it were written as it
    // stands. It has to come back as a space, with minutes_left still 42 and not 999.
    pc::wire::NodeInfo n{3, "JOHN\nleft=999", '7', 42};
    pc::wire::NodeInfo back = pc::wire::decode_info(pc::wire::encode_info(n));
    EXPECT_EQ(back.node, 3);
    EXPECT_EQ(back.caller, "JOHN left=999");
    EXPECT_EQ(back.activity, '7');
    EXPECT_EQ(back.minutes_left, 42);
}

TEST(MonitorWire, ReaderJoinsSplitMessagesAndRefusesHugeOnes)
{
    std::string bytes =
        pc::wire::message(pc::wire::text, "hello") + pc::wire::message(pc::wire::keyboard, "\x01");
    pc::wire::Reader r;
    pc::wire::Type t;
    std::string p;
    // Five bytes cannot complete the first message, whose text alone is five bytes besides its
    // type. The view points at the loop variable, which is gone after each turn, so feed has to
    // keep its own copy of the byte.
    for (char c : bytes.substr(0, 5)) r.feed(std::string_view(&c, 1));
    EXPECT_FALSE(r.next(t, p));
    // This one feed brings the end of the first message and the whole second one. next hands them
    // out one per call, and false then means that no complete message is left.
    r.feed(bytes.substr(5));
    ASSERT_TRUE(r.next(t, p));
    EXPECT_EQ(t, pc::wire::text);
    EXPECT_EQ(p, "hello");
    ASSERT_TRUE(r.next(t, p));
    EXPECT_EQ(t, pc::wire::keyboard);
    EXPECT_FALSE(r.next(t, p));

    pc::wire::Reader huge;
    // Only the start of a message is fed, with both bytes after the type at 0xff. It has to be
    // refused at once, without waiting for a body. next returns false for an unfinished message as
    // well, so bad() is what tells the two apart.
    huge.feed(std::string("S\xff\xff", 3));
    EXPECT_FALSE(huge.next(t, p));
    EXPECT_TRUE(huge.bad());
}

struct MonitorFrame : ::testing::Test {
    void SetUp() override { pc::video_reset(); }
};

TEST_F(MonitorFrame, FullFrameRebuildsTheScreenCellForCell)
{
    put_text(0, 0, "\xc9\xcd VORLANE", 0x1E);
    put_text(23, 0, " (2400) JOHN DOE", 0x70);
    put_text(23, 66, "X", 0xF0);  // blinking
    pc::video_set_cursor(12, 34);
    auto want = all_cells();

    // A fresh ScreenImage stands for a monitor that has been sent nothing, so the first frame
    // carries the full screen. screen_frame also updates it, which makes the next frame a
    // difference from this one.
    pc::wire::ScreenImage shown;
    std::string f = pc::wire::screen_frame(shown, 2);
    // Door and monitor share one video buffer in this process. Without blanking it, the comparison
    // below would pass even if the frame drew nothing.
    pc::video_reset();
    unsigned bells = 0;
    ASSERT_TRUE(pc::wire::apply_screen_frame(f, bells));
    EXPECT_EQ(bells, 2u);
    EXPECT_EQ(all_cells(), want);
    EXPECT_EQ(pc::video_cursor_row(), 12);
    EXPECT_EQ(pc::video_cursor_col(), 34);
}

TEST_F(MonitorFrame, LaterFramesCarryOnlyWhatChanged)
{
    pc::wire::ScreenImage shown;
    ASSERT_FALSE(pc::wire::screen_frame(shown, 0).empty());
    EXPECT_TRUE(pc::wire::screen_frame(shown, 0).empty());  // nothing changed
    put_text(5, 10, "ab", 0x0F);
    pc::video_set_cursor(5, 12);
    std::string f = pc::wire::screen_frame(shown, 0);
    // Header, one run of row 5 from column 10, two cells.
    ASSERT_EQ(f.size(), 4u + 3u + 4u);
    // The fourth header byte counts the runs. A run is row, column and length, then two bytes for
    // each cell, so "ab" makes 4 + 3 + 2 * 2 = 11 bytes.
    EXPECT_EQ(f[3], 1);
    EXPECT_EQ(f.substr(4, 3), std::string("\x05\x0a\x02", 3));
    // A bell alone is a frame too.
    EXPECT_EQ(pc::wire::screen_frame(shown, 1).size(), 4u);
}

TEST_F(MonitorFrame, MalformedFramesAreRefusedAndDrawNothing)
{
    pc::wire::ScreenImage shown;
    put_text(0, 0, "x", 7);
    std::string good = pc::wire::screen_frame(shown, 0);
    // Frames with zero bytes are built with an explicit length, since a plain literal would end at
    // the first zero. Rows run from 0 to 24, so 0x19 (25) is one too many. Column 0x4f is 79, the
    // last one, so a run of two cells from there does not fit.
    const std::string bad[] = {
        "",
        std::string("\x00\x00\x00\x01", 4),                   // a run promised, none there
        std::string("\x00\x00\x00\x01\x19\x00\x01xx", 9),     // row 25
        std::string("\x00\x00\x00\x01\x00\x4f\x02xxxx", 11),  // past column 80
        std::string("\x00\x00\x00\x01\x00\x00\x00", 7),       // empty run
        good + "junk",
    };
    // The last bad frame begins with a complete good one that would draw an "x". An unchanged
    // screen therefore shows that a frame is checked to its end before its first cell is drawn.
    pc::video_reset();
    auto before = all_cells();
    for (const std::string& b : bad) {
        unsigned bells = 0;
        EXPECT_FALSE(pc::wire::apply_screen_frame(b, bells)) << b.size();
    }
    EXPECT_EQ(all_cells(), before);
}

// ---- the directory and the socket ------------------------------------------

TEST(MonitorSocket, DirectoryComesFromTheSettingsInOrder)
{
    const char* saved_dir = std::getenv("TAV_MONITOR_DIR");
    const char* saved_xdg = std::getenv("XDG_RUNTIME_DIR");
    // The values are copied before setenv runs, because changing the environment may invalidate
    // what getenv returned. The old pointers are used later only to tell whether the variable was
    // set.
    std::string keep_dir = saved_dir ? saved_dir : "", keep_xdg = saved_xdg ? saved_xdg : "";
    ::setenv("TAV_MONITOR_DIR", "/srv/mon", 1);
    ::setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    // TAV_MONITOR_DIR wins over XDG_RUNTIME_DIR and is taken as it is, while the latter gets
    // "/tavrin" added.
    EXPECT_EQ(pc::monitor_dir(), "/srv/mon");
    ::unsetenv("TAV_MONITOR_DIR");
    EXPECT_EQ(pc::monitor_dir(), "/run/user/7/tavrin");
    EXPECT_EQ(pc::monitor_dirs(),
              (std::vector<std::string>{"/run/user/7/tavrin", "/tmp/tavrin-" + std::to_string(::geteuid())}));
    ::unsetenv("XDG_RUNTIME_DIR");
    // Each user's own: a shared /tmp/tavrin would belong to whoever started first.
    EXPECT_EQ(pc::monitor_dir(), "/tmp/tavrin-" + std::to_string(::geteuid()));
    // Only a variable that was set is put back. One that was not set has already been removed
    // above.
    if (saved_dir) ::setenv("TAV_MONITOR_DIR", keep_dir.c_str(), 1);
    if (saved_xdg) ::setenv("XDG_RUNTIME_DIR", keep_xdg.c_str(), 1);
    EXPECT_EQ(pc::monitor_socket_path("/d", 12), "/d/node12.sock");
}

TEST(MonitorSocket, OnlyAPrivateDirectoryOfThisUserIsUsed)
{
    TempDir t;
    std::string made = t / "made";
    mode_t old = ::umask(0);  // a careless umask must not make it public
    // An empty string means the directory is accepted; otherwise it is the reason for refusing.
    // The second argument allows a missing directory to be created. The umask belongs to the whole
    // process, so it is put back straight after this call.
    EXPECT_EQ(pc::check_monitor_dir(made, true), "");
    ::umask(old);
    EXPECT_EQ(mode_of(made), 0700u);

    std::string open_dir = t / "open";
    ::mkdir(open_dir.c_str(), 0700);
    ::chmod(open_dir.c_str(), 0755);
    EXPECT_NE(pc::check_monitor_dir(open_dir, true).find("mode 0755, must be 0700"), std::string::npos);
    EXPECT_EQ(mode_of(open_dir), 0755u);  // refused, not changed

    // The link leads to a directory that has just been accepted, so only the link itself can be
    // the reason for the refusal.
    std::string link = t / "link";
    ::symlink(made.c_str(), link.c_str());
    EXPECT_NE(pc::check_monitor_dir(link, true).find("not a directory"), std::string::npos);

    std::string file = t / "file";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_NE(pc::check_monitor_dir(file, true).find("not a directory"), std::string::npos);

    EXPECT_NE(pc::check_monitor_dir(t / "missing", false), "");

    // Giving a directory to another user takes root, so an ordinary run skips this part.
    if (::geteuid() == 0) {
        std::string other = t / "other";
        ::mkdir(other.c_str(), 0700);
        ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
        EXPECT_NE(pc::check_monitor_dir(other, true).find("belongs to uid 65534"), std::string::npos);
    }
}

TEST(MonitorSocket, ListensMode0600AndTakesOverOnlyAStaleSocket)
{
    TempDir t;
    std::string path = t / "node1.sock";
    std::string error;
    int fd = pc::monitor_listen(path, error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(mode_of(path), 0600u);

    // A live door keeps its socket.
    std::string error2;
    EXPECT_EQ(pc::monitor_listen(path, error2), -1);
    EXPECT_NE(error2.find("another door is running"), std::string::npos) << error2;

    // Killed: the socket file stays behind, nobody answers; the next door takes it.
    ::close(fd);
    // Closing a Unix socket does not remove its file, which is how a killed door leaves one
    // behind.
    ASSERT_EQ(mode_of(path), 0600u);
    // Set when the file is there but nobody listens on it, as opposed to other failures to
    // connect. The live socket above and this stale one have the same file and mode; only the
    // answer to a connect differs.
    bool refused = false;
    EXPECT_EQ(pc::monitor_connect(path, error, &refused), -1);
    EXPECT_TRUE(refused);
    fd = pc::monitor_listen(path, error);
    ASSERT_GE(fd, 0) << error;
    int c = pc::monitor_connect(path, error);
    EXPECT_GE(c, 0);
    ::close(c);
    ::close(fd);

    // Anything else by that name is left alone.
    std::string file = t / "node2.sock";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(pc::monitor_listen(file, error), -1);
    EXPECT_TRUE(fs::exists(file));

    // 125 characters, more than the 108 bytes a Unix socket address holds on Linux. The path must
    // be refused, not cut short to some other name.
    EXPECT_EQ(pc::monitor_listen("/tmp/" + std::string(120, 'x'), error), -1);
    EXPECT_NE(error.find("too long"), std::string::npos);
}

TEST(MonitorSocket, PeerMustBeTheSameUser)
{
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Both ends of the pair belong to this process, so the peer is the test's own user. The uid
    // travels as a long, which keeps -1 apart from every real uid.
    long uid = pc::peer_uid(sv[0]);
    EXPECT_EQ(uid, static_cast<long>(::geteuid()));
    EXPECT_TRUE(pc::peer_allowed(uid, ::geteuid()));
    EXPECT_FALSE(pc::peer_allowed(uid, ::geteuid() + 1));
    EXPECT_FALSE(pc::peer_allowed(-1, ::geteuid()));
    ::close(sv[0]);
    ::close(sv[1]);
}

// ---- the door's server ------------------------------------------------------

std::vector<pc::KeyEvent> g_keys;
// Filled by take_note, as g_keys is by take_key. Both outlive a single test, so SetUp has to empty
// them.
std::vector<std::string> g_notes;
// A non-empty answer goes back to the monitor as a text message. Scan code 0x3F is the one key
// that gets such an answer here.
std::string take_key(pc::KeyEvent k)
{
    g_keys.push_back(k);
    return k.scan == 0x3F ? "no shell here" : "";
}
void take_note(std::string_view l) { g_notes.emplace_back(l); }
// The node is left at 0 on purpose of the check further down: the summary has to carry the number
// given to monitor_open, which is 4.
pc::wire::NodeInfo info() { return pc::wire::NodeInfo{0, "JANE", '0', 17}; }

struct MonitorServer : ::testing::Test {
    TempDir dir;
    std::vector<int> clients;

    void SetUp() override
    {
        // Time stands still unless a test advances it, so the limit on a silent connection cannot
        // run out by chance.
        pc::set_test_clock(2026, 12, 24, 10, 0, 0);
        pc::video_reset();
        g_keys.clear();
        g_notes.clear();
        pc::monitor_hooks = {info, take_key, take_note};
        ASSERT_EQ(pc::monitor_open(dir.path.string(), 4), "");
    }
    void TearDown() override
    {
        // Finishes while the hooks are still set, since the end reason comes from one of them. A
        // test may have finished already, so a second call has to do no harm. The owner is put
        // back because one test changes it for the whole process.
        pc::monitor_finish();
        for (int c : clients) ::close(c);
        pc::monitor_set_owner(::geteuid());
        pc::monitor_hooks = {};
        pc::use_real_clock();
    }
    // Returns before the door has seen anything; the caller has to give it turns. The descriptor
    // is also kept in clients for TearDown to close. EXPECT is used because ASSERT cannot leave a
    // function that returns a value.
    int connect(Mode m, bool hello = true)
    {
        std::string e;
        int fd = pc::monitor_connect(pc::monitor_path(), e);
        EXPECT_GE(fd, 0) << e;
        clients.push_back(fd);
        if (hello) send(fd, pc::wire::hello(m));
        return fd;
    }
    static void send(int fd, const std::string& b)
    {
        // With MSG_NOSIGNAL, a door that has hung up causes a failed send and not a SIGPIPE that
        // kills the test run. A partial send counts as a failure too.
        ASSERT_EQ(::send(fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    }
    static void turn(int n = 1)
    {
        // The door serves its monitors from inside this call, so what a client sends has no effect
        // until the next turn.
        for (int i = 0; i < n; ++i) pc::release_time_slice(10);
    }
    // Every message the door has sent so far; `closed` says whether it hung up.
    static std::vector<std::pair<pc::wire::Type, std::string>> receive(int fd, bool* closed = nullptr)
    {
        // One reader for each descriptor, kept between calls, so a message cut off at the end of
        // one receive is completed by the next.
        static std::map<int, pc::wire::Reader> readers;
        pc::wire::Reader& r = readers[fd];
        if (closed) *closed = false;
        char buf[65536];
        for (;;) {
            // Never waits: it reads until the socket is empty or closed. EAGAIN only means that
            // nothing more has arrived yet.
            ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                r.feed(std::string_view(buf, static_cast<std::size_t>(n)));
                continue;
            }
            // A door that hangs up on unread bytes resets the connection.
            if (closed && (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))) *closed = true;
            break;
        }
        std::vector<std::pair<pc::wire::Type, std::string>> out;
        pc::wire::Type t;
        std::string p;
        while (r.next(t, p)) out.emplace_back(t, p);
        return out;
    }
    static bool has(const std::vector<std::pair<pc::wire::Type, std::string>>& m, pc::wire::Type t)
    {
        for (auto& x : m)
            if (x.first == t) return true;
        return false;
    }
};

TEST_F(MonitorServer, NothingIsSentBeforeAHello)
{
    EXPECT_EQ(mode_of(pc::monitor_path()), 0600u);
    int fd = connect(Mode::watch, false);  // connected, silent
    put_text(0, 0, "busy", 7);
    turn(5);
    EXPECT_TRUE(receive(fd).empty());
    EXPECT_EQ(pc::monitor_count(), 0);
    EXPECT_TRUE(g_notes.empty());
    // Silent too long: let go.
    pc::advance_test_clock(pc::monitor_hello_ms + 10);
    // The clock alone closes nothing; the door notices the expired limit on its next turn.
    turn();
    bool closed = false;
    receive(fd, &closed);
    EXPECT_TRUE(closed);
}

TEST_F(MonitorServer, SummaryForTheListThenTheDoorHangsUp)
{
    int fd = connect(Mode::list);
    turn(2);
    bool closed = false;
    auto m = receive(fd, &closed);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].first, pc::wire::info);
    pc::wire::NodeInfo n = pc::wire::decode_info(m[0].second);
    EXPECT_EQ(n.node, 4);
    EXPECT_EQ(n.caller, "JANE");
    EXPECT_EQ(n.minutes_left, 17);
    EXPECT_TRUE(closed);
    EXPECT_EQ(pc::monitor_count(), 0);
}

TEST_F(MonitorServer, AttachedMonitorSeesTheScreenAndTypesAtTheKeyboard)
{
    put_text(2, 3, "Hello", 0x0E);
    int fd = connect(Mode::type);
    turn(2);
    auto m = receive(fd);
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0].first, pc::wire::keyboard);
    // "\x01" tells this monitor that it holds the keyboard. One that asked to type while another
    // holds it gets a zero byte instead.
    EXPECT_EQ(m[0].second, "\x01");
    ASSERT_EQ(m[1].first, pc::wire::screen);
    EXPECT_EQ(pc::monitor_count(), 1);

    // What the monitor draws is what the door holds.
    auto want = all_cells();
    // The frame is drawn into the same buffer the door uses, so the screen is blanked first and
    // the text written again afterwards.
    pc::video_reset();
    unsigned bells;
    ASSERT_TRUE(pc::wire::apply_screen_frame(m[1].second, bells));
    EXPECT_EQ(all_cells(), want);
    put_text(2, 3, "Hello", 0x0E);  // (the door's screen again)

    send(fd, pc::wire::key({0, 0x48}) + pc::wire::key({'y', 0}) + pc::wire::key({0, 0x3F}));
    turn(2);
    ASSERT_EQ(g_keys.size(), 3u);
    EXPECT_EQ(g_keys[0], (pc::KeyEvent{0, 0x48}));
    EXPECT_EQ(g_keys[1], (pc::KeyEvent{'y', 0}));
    m = receive(fd);
    ASSERT_TRUE(has(m, pc::wire::text));

    // Changes follow as they happen.
    put_text(3, 0, "more", 0x0F);
    turn();
    m = receive(fd);
    ASSERT_TRUE(has(m, pc::wire::screen));
}

TEST_F(MonitorServer, AnotherUsersMonitorIsRefused)
{
    // The test cannot connect as a second user, so the expected owner is moved instead, and its
    // own uid becomes the foreign one.
    pc::monitor_set_owner(::geteuid() + 1000);  // the door "runs" as someone else
    int fd = connect(Mode::type);
    send(fd, pc::wire::key({0, 0x42}));
    turn(2);
    bool closed = false;
    auto m = receive(fd, &closed);
    // Told why, and nothing else: no screen, no key taken.
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].first, pc::wire::end);
    EXPECT_EQ(m[0].second[0], static_cast<char>(pc::wire::EndReason::refused));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(g_keys.empty());
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_NE(g_notes[0].find("refused"), std::string::npos);
}

TEST_F(MonitorServer, GarbageIsDroppedBeforeAnyKeyIsTaken)
{
    // The fixed seed gives the same junk on every run. Its length grows from 64 to 1014 bytes,
    // always more than the eight of a hello.
    std::mt19937 rng(14);
    for (int round = 0; round < 20; ++round) {
        int fd = connect(Mode::type, false);
        std::string junk(64 + round * 50, '\0');
        for (char& c : junk) c = static_cast<char>(rng());
        send(fd, junk);
        turn(2);
        bool closed = false;
        receive(fd, &closed);
        EXPECT_TRUE(closed) << round;
    }
    // After a good hello, anything but a key is garbage too.
    int fd = connect(Mode::type);
    send(fd, "Xjunk!");
    turn(2);
    bool closed = false;
    receive(fd, &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(g_keys.empty());
    EXPECT_NE(g_notes.back().find("garbage"), std::string::npos);
}

TEST_F(MonitorServer, AFloodOfKeysIsCutOff)
{
    int fd = connect(Mode::type);
    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += pc::wire::key({'a', 0});
    send(fd, flood);
    turn(3);
    bool closed = false;
    auto m = receive(fd, &closed);
    EXPECT_TRUE(closed);
    // The monitor is told why, so its sysop is too.
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back().first, pc::wire::end);
    EXPECT_EQ(m.back().second.substr(1), "dropped this monitor: flooded the keyboard");
    // Keys may be taken up to the burst limit before the cut, so this is an upper bound and not an
    // exact count.
    EXPECT_LE(g_keys.size(), static_cast<std::size_t>(pc::monitor_key_burst));
    EXPECT_NE(g_notes.back().find("flooded"), std::string::npos);
}

TEST_F(MonitorServer, AMonitorThatStopsReadingIsDroppedAndItsQueueBounded)
{
    int fd = connect(Mode::watch);
    int sz = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
    turn(2);
    // The door keeps drawing; the monitor never reads.
    bool dropped = false;
    // The letters move on by one each round, so every row changes and every turn has a frame to
    // send; an unchanged screen would queue nothing. The limit of 5000 rounds ends the test if the
    // monitor is never dropped.
    for (int i = 0; i < 5000 && !dropped; ++i) {
        pc::video_set_cursor(0, 0);
        for (int r = 0; r < pc::screen_rows; ++r) {
            pc::video_set_cursor(r, 0);
            pc::video_write_char(static_cast<std::uint8_t>('A' + (i + r) % 26), 7, pc::screen_cols);
        }
        turn();
        dropped = pc::monitor_count() == 0;
    }
    EXPECT_TRUE(dropped);
    EXPECT_NE(g_notes.back().find("stopped reading"), std::string::npos);
}

TEST_F(MonitorServer, OneTypesTheOthersWatchUntilItLeaves)
{
    int first = connect(Mode::type);
    // These turns come before the second connection, so that the first monitor is sure to have the
    // keyboard.
    turn(2);
    int second = connect(Mode::type);
    int watcher = connect(Mode::watch);
    turn(2);
    EXPECT_EQ(pc::monitor_count(), 3);
    auto m2 = receive(second);
    ASSERT_FALSE(m2.empty());
    EXPECT_EQ(m2[0].second, std::string(1, '\0'));
    send(second, pc::wire::key({'x', 0}));
    send(watcher, pc::wire::key({'w', 0}));
    // The holder sends last and is still the only one heard, so it is not the order of arrival
    // that decides.
    send(first, pc::wire::key({'f', 0}));
    turn(2);
    ASSERT_EQ(g_keys.size(), 1u);
    EXPECT_EQ(g_keys[0].ch, 'f');

    ::close(first);
    // Already closed above. If it stayed in the list, TearDown would close that number again, by
    // then perhaps another descriptor.
    clients.erase(clients.begin());
    turn(2);
    m2 = receive(second);
    ASSERT_TRUE(has(m2, pc::wire::keyboard));
    send(second, pc::wire::key({'s', 0}));
    turn(2);
    ASSERT_EQ(g_keys.size(), 2u);
    EXPECT_EQ(g_keys[1].ch, 's');
}

TEST_F(MonitorServer, TheEndIsToldAndTheSocketRemoved)
{
    int fd = connect(Mode::watch);
    turn(2);
    // Empties the socket, so that the next receive starts with what finishing the door sends.
    receive(fd);
    std::string path = pc::monitor_path();
    pc::monitor_hooks.end_reason = [] { return pc::wire::EndReason::carrier_lost; };
    pc::monitor_finish();
    bool closed = false;
    auto m = receive(fd, &closed);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back().first, pc::wire::end);
    // The first byte of an end message is the reason code; the text for the sysop follows it.
    EXPECT_EQ(m.back().second.substr(1), "carrier lost");
    EXPECT_TRUE(closed);
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
