#include "pc/file_watch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "pc/dos.h"

namespace fs = std::filesystem;

namespace {

bool blocked(int sig)
{
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
}

bool pending(int sig)
{
    sigset_t now;
    sigpending(&now);
    return sigismember(&now, sig) == 1;
}

// A file in a scratch directory, open on a DOS handle, and a second
// descriptor on it that stands in for another node.
struct FileWatchTest : ::testing::Test {
    fs::path dir, old_cwd;
    int handle = -1;
    int other = -1;
    pc::FileWatch watch;

    void SetUp() override
    {
        char tmpl[] = "/tmp/pc_watch_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        old_cwd = fs::current_path();
        fs::current_path(dir);
        std::ofstream("players.dat", std::ios::binary) << std::string(440, 'x');
        pc::DosResult r = pc::dos_open("players.dat", pc::open_read_write | pc::share_deny_none);
        ASSERT_TRUE(r.ok());
        handle = r.value;
        other = ::open((dir / "players.dat").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        // A network or other file system whose writes raise no signal here:
        // the watch rightly vouches for nothing, and there is nothing to test.
        watch.start(handle);
        const bool works = watch.untouched();
        watch.stop();
        if (!works) GTEST_SKIP() << dir << " is on a file system the watch does not trust";
    }
    void TearDown() override
    {
        watch.stop();
        if (handle >= 0) pc::dos_close(handle);
        if (other >= 0) ::close(other);
        fs::current_path(old_cwd);
        fs::remove_all(dir);
    }
    void own_write()
    {
        ASSERT_TRUE(pc::dos_seek(handle, 44, 0).ok());
        ASSERT_EQ(pc::dos_write(handle, "0123456789", 10).value, 10);
        watch.own_write();
    }
    void foreign_write() { ASSERT_EQ(::pwrite(other, "zz", 2, 88), 2); }
};

TEST_F(FileWatchTest, OwnWritesAreCountedOffAndAnyOtherWriteIsSeen)
{
    watch.start(handle);
    EXPECT_TRUE(blocked(SIGIO));
    EXPECT_TRUE(watch.watches(handle));
    EXPECT_TRUE(watch.untouched());
    own_write();
    own_write();
    EXPECT_TRUE(watch.untouched());
    foreign_write();
    EXPECT_FALSE(watch.untouched());
    own_write();
    EXPECT_FALSE(watch.untouched()) << "a watch that saw another writer stays touched";

    // Another writer slipping in beside an own write: two signals for one.
    watch.start(handle);
    ASSERT_TRUE(watch.untouched());
    foreign_write();
    own_write();
    EXPECT_FALSE(watch.untouched());

    // An own write announced but not made: the count is off.
    watch.start(handle);
    watch.own_write();
    EXPECT_FALSE(watch.untouched());

    watch.stop();
    EXPECT_FALSE(blocked(SIGIO));
    EXPECT_FALSE(watch.untouched());
}

TEST_F(FileWatchTest, ChangesToTheNameOrASecondNameMeanTheWatchVouchesForNothing)
{
    watch.start(handle);
    std::ofstream("new.dat") << "other file";
    EXPECT_FALSE(watch.untouched()) << "a file made beside it";

    watch.start(handle);
    fs::rename(dir / "new.dat", dir / "players.dat");
    EXPECT_FALSE(watch.untouched()) << "a file renamed over it";
    pc::DosResult r = pc::dos_open("players.dat", pc::open_read_write | pc::share_deny_none);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(watch.watches(r.value)) << "the file now under the name is another";
    pc::dos_close(r.value);

    // A second name in another directory: writes through it are reported
    // there, not here.
    fs::create_directory(dir / "elsewhere");
    fs::create_hard_link(dir / "players.dat", dir / "elsewhere" / "alias.dat");
    pc::dos_close(handle);
    r = pc::dos_open("players.dat", pc::open_read_write | pc::share_deny_none);
    ASSERT_TRUE(r.ok());
    handle = r.value;
    watch.start(handle);
    EXPECT_FALSE(watch.untouched());
    EXPECT_FALSE(blocked(SIGIO)) << "a watch never begun leaves the mask alone";
}

// Signals beyond the queue's limit are lost; the kernel says so with SIGIO,
// which must neither kill the door nor be taken as nothing.
TEST_F(FileWatchTest, WritesBeyondTheSignalQueueStillCount)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_SIGPENDING, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = 2;
    ASSERT_EQ(::setrlimit(RLIMIT_SIGPENDING, &tight), 0);
    watch.start(handle);
    for (int i = 0; i < 8; ++i) foreign_write();
    const bool lost_seen = pending(SIGIO);
    ::setrlimit(RLIMIT_SIGPENDING, &old);
    EXPECT_TRUE(lost_seen);
    EXPECT_FALSE(watch.untouched());
    watch.start(handle);
    for (int i = 0; i < 8; ++i) foreign_write();
    watch.stop();
    EXPECT_FALSE(pending(SIGIO)) << "nothing left to be delivered once unblocked";
    EXPECT_FALSE(pending(SIGRTMAX - 2));
}

}  // namespace
