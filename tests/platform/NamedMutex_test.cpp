// Named mutex: exclusion across processes and threads, release by a dying
// holder, and a lock file that is never reached through a symbolic link.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::TempQxRoot;

// A mutex name of this test run, so parallel test processes never share one.
std::string UniqueName(const char* what) {
    return std::string("zevra-test-") + what + "-" + std::to_string(getpid());
}

// Sets TMPDIR to the fixture's directory for the test's life.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("TMPDIR");
        if (old != nullptr) m_oldTmp = old;
        m_hadTmp = old != nullptr;
        setenv("TMPDIR", root.Path("tmp").c_str(), 1);
        QX_CreateDirectory(root.Path("tmp").c_str());
    }
    void TearDown() override {
        if (m_hadTmp) {
            setenv("TMPDIR", m_oldTmp.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    TempQxRoot root;

private:
    std::string m_oldTmp;
    bool m_hadTmp = false;
};

TEST_F(NamedMutexTest, LockFileNameKeepsOnlySafeCharacters) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"ZEVRA_plugin_zevra.log", "qxmutex.ZEVRA_plugin_zevra.log.lock"},
        {"a/b\\c d:e", "qxmutex.a_b_c_d_e.lock"},
        {"../../etc/passwd", "qxmutex..._.._etc_passwd.lock"},
        {"\xB1\xB1-x", "qxmutex.__-x.lock"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CNamedMutex::LockFilePath(c.name), root.Path("tmp") + "/" + c.file) << c.name;
    }
}

// Two processes append "begin"/"end" pairs to one file while holding the
// mutex; interleaving shows up as two begins in a row.
TEST_F(NamedMutexTest, ExcludesAnotherProcess) {
    const std::string name = UniqueName("exclusion");
    const std::string file = root.Path("pairs.txt");
    auto work = [&](char who) {
        CNamedMutex mutex(name.c_str());
        for (int i = 0; i < 200; ++i) {
            CNamedMutexLock hold(&mutex);
            std::string begin = std::string(1, who) + "<\n";
            QX_AppendFile(file.c_str(), begin.data(), begin.size());
            usleep(50);
            std::string end = std::string(1, who) + ">\n";
            QX_AppendFile(file.c_str(), end.data(), end.size());
        }
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        work('c');
        _exit(0);
    }
    work('p');
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> lines = zevra_test::SplitLines(root.ReadFile("pairs.txt"));
    ASSERT_EQ(lines.size(), 800u);
    for (size_t i = 0; i < lines.size(); i += 2) {
        ASSERT_EQ(lines[i][1], '<') << "line " << i;
        ASSERT_EQ(lines[i + 1], std::string(1, lines[i][0]) + ">") << "line " << i;
    }
}

TEST_F(NamedMutexTest, MutexMadeBeforeForkStillExcludes) {
    const std::string name = UniqueName("prefork");
    CNamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.Lock());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent holds it: the child's own lock must wait for the release.
        mutex.Lock();
        const std::string marker = root.Path("child-got-it");
        QX_AppendFile(marker.c_str(), "x", 1);
        mutex.Unlock();
        _exit(0);
    }
    usleep(200 * 1000);
    EXPECT_FALSE(root.Exists("child-got-it"));
    mutex.Unlock();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(root.Exists("child-got-it"));
}

// Waits up to `seconds` for a child; one still running then is killed.
// Returns the child's exit code, or -1 when it hung or did not exit normally.
int ExitCodeWithin(pid_t child, int seconds) {
    for (int waited = 0; waited < seconds * 1000; waited += 10) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10 * 1000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

// A forked child that locks the mutex, says so through the pipe and waits to
// be killed.
pid_t StartHolder(const std::string& name) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        CNamedMutex mutex(name.c_str());
        if (mutex.Lock()) (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    bool locked = child > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    if (child > 0 && !locked) waitpid(child, nullptr, 0);
    return locked ? child : -1;
}

// Locks twice, one round after the other: the second round only succeeds when
// the first left the mutex consistent after taking it over from a dead holder.
int LockTwoRounds(CNamedMutex& mutex) {
    for (int round = 0; round < 2; ++round) {
        if (!mutex.Lock()) return 1;
        mutex.Unlock();
    }
    return 0;
}

// A forked child that locks two rounds and exits with LockTwoRounds' result.
pid_t StartWaiter(const std::string& name) {
    pid_t child = fork();
    if (child == 0) {
        CNamedMutex mutex(name.c_str());
        _exit(LockTwoRounds(mutex));
    }
    return child;
}

// A holder killed while it holds the mutex: a process already waiting and one
// that comes later both get it, and it works on afterwards.
TEST_F(NamedMutexTest, KilledHolderReleasesIt) {
    for (bool waiterFirst : {true, false}) {
        SCOPED_TRACE(waiterFirst ? "waiter already waiting" : "waiter after the kill");
        const std::string name = UniqueName(waiterFirst ? "abandoned-waiting" : "abandoned-later");
        pid_t holder = StartHolder(name);
        ASSERT_GT(holder, 0);
        pid_t waiter = waiterFirst ? StartWaiter(name) : -1;
        if (waiterFirst) usleep(100 * 1000);  // time to block in Lock
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        if (!waiterFirst) waiter = StartWaiter(name);
        ASSERT_GT(waiter, 0);
        EXPECT_EQ(ExitCodeWithin(waiter, 5), 0);
    }
}

// The bounded wait: a live holder makes it give up (after its time, not
// before), a killed holder hands the mutex on.
TEST_F(NamedMutexTest, BoundedWaitGivesUpOnALiveHolderOnly) {
    const std::string name = UniqueName("bounded");
    pid_t holder = StartHolder(name);
    ASSERT_GT(holder, 0);
    CNamedMutex mutex(name.c_str());
    for (int wait : {0, 100}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(mutex.LockWithin(wait)) << wait;
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(wait)) << wait;
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_TRUE(mutex.LockWithin(100));
    mutex.Unlock();
    EXPECT_TRUE(mutex.LockWithin(0)) << "consistent again after the take-over";
    mutex.Unlock();
}

TEST_F(NamedMutexTest, ThreadEndingWhileHoldingReleasesIt) {
    const std::string name = UniqueName("thread-ended");
    CNamedMutex mutex(name.c_str());
    std::thread holder([&] { EXPECT_TRUE(mutex.Lock()); });
    holder.join();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(LockTwoRounds(mutex));
    ASSERT_EQ(ExitCodeWithin(child, 5), 0);
    EXPECT_EQ(LockTwoRounds(mutex), 0);
}

// Two processes of two threads each add one to a number in a file, reading
// and writing it in two steps under the mutex: no increment may be lost. The
// parent's threads and one child thread use the object made before the fork,
// the other child thread an object of its own.
TEST_F(NamedMutexTest, IncrementsUnderTheLockAreNeverLost) {
    const std::string name = UniqueName("counter");
    const std::string file = root.Path("counter.bin");
    constexpr int kPerThread = 2500;
    FILE* counter = fopen(file.c_str(), "w+b");
    ASSERT_NE(counter, nullptr);
    const int fd = fileno(counter);
    long zero = 0;
    ASSERT_EQ(pwrite(fd, &zero, sizeof zero, 0), static_cast<ssize_t>(sizeof zero));
    CNamedMutex inherited(name.c_str());
    auto add = [fd](CNamedMutex* mutex) {
        for (int i = 0; i < kPerThread; ++i) {
            CNamedMutexLock hold(mutex);
            long value = 0;
            if (pread(fd, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) return;
            sched_yield();  // invites the other writers in, were the lock not held
            ++value;
            if (pwrite(fd, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) return;
        }
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CNamedMutex own(name.c_str());
        std::thread a(add, &inherited);
        std::thread b(add, &own);
        a.join();
        b.join();
        _exit(0);
    }
    std::thread a(add, &inherited);
    std::thread b(add, &inherited);
    a.join();
    b.join();
    EXPECT_EQ(ExitCodeWithin(child, 60), 0);
    long total = 0;
    ASSERT_EQ(pread(fd, &total, sizeof total, 0), static_cast<ssize_t>(sizeof total));
    fclose(counter);
    EXPECT_EQ(total, 4L * kPerThread);
}

TEST_F(NamedMutexTest, ThreadsExcludeEachOtherThroughTwoObjects) {
    const std::string name = UniqueName("threads");
    CNamedMutex first(name.c_str());
    CNamedMutex second(name.c_str());
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    auto work = [&](CNamedMutex* mutex) {
        for (int i = 0; i < 2000; ++i) {
            CNamedMutexLock hold(mutex);
            if (inside.fetch_add(1) != 0) overlap = true;
            inside.fetch_sub(1);
        }
    };
    std::thread a(work, &first);
    std::thread b(work, &second);
    std::thread c(work, &first);
    a.join();
    b.join();
    c.join();
    EXPECT_FALSE(overlap.load());
}

TEST_F(NamedMutexTest, OwnerMayLockAgain) {
    const std::string name = UniqueName("recursive");
    CNamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.Lock());
    ASSERT_TRUE(mutex.Lock());
    mutex.Unlock();
    std::atomic<bool> got{false};
    std::thread other([&] {
        CNamedMutexLock hold(&mutex);
        got = true;
    });
    usleep(50 * 1000);
    EXPECT_FALSE(got.load()) << "released after one of two unlocks";
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST_F(NamedMutexTest, SymbolicLinkAtTheLockPathIsNotFollowed) {
    const std::string name = UniqueName("symlink");
    const std::string target = root.Path("victim.txt");
    root.WriteFile("victim.txt", "keep");
    struct stat before;
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    ASSERT_EQ(symlink(target.c_str(), CNamedMutex::LockFilePath(name.c_str()).c_str()), 0);
    ::testing::internal::CaptureStderr();
    CNamedMutex mutex(name.c_str());
    CNamedMutex again(name.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "named mutex: lock file " + CNamedMutex::LockFilePath(name.c_str()) +
                  " is a symbolic link: not used, its writers run without the lock\n");
    EXPECT_FALSE(mutex.valid());
    EXPECT_FALSE(mutex.Lock());
    { CNamedMutexLock hold(&mutex); }  // does nothing for an invalid mutex
    EXPECT_EQ(root.ReadFile("victim.txt"), "keep");
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "mode changed through the link";
}

// What already lies at the lock path decides whether the mutex may use it:
// only an empty or finished lock file of this user; a file it takes over is
// closed to other users' writes, and no other file is changed.
TEST_F(NamedMutexTest, OnlyAPrivateLockFileIsUsed) {
    const struct {
        const char* what;
        bool exists;
        std::string contents;
        bool hardLink;  // the lock path is a second name of that file
        mode_t mode;
        bool valid;
        const char* why;  // on standard error, once, for a file that is not used
        bool otherOwner = false;
    } cases[] = {
        {"no file yet", false, "", false, 0, true, ""},
        {"empty file of ours, writable by all", true, "", false, 0666, true, ""},
        {"some other file", true, "keep this text\n", false, 0600, false, "is not a lock file of this kind"},
        {"other file beginning with zero bytes", true, std::string(8, '\0') + "keep", false, 0600, false,
         "is not a lock file of this kind"},
        {"second name of an empty file", true, "", true, 0600, false, "has 2 names"},
        {"empty file of another user (as root)", true, "", false, 0600, false, "belongs to user 65534", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && geteuid() != 0) continue;
        const std::string name = UniqueName("shape") + std::to_string(n++);
        const std::string lockPath = CNamedMutex::LockFilePath(name.c_str());
        const std::string lockRelative = lockPath.substr(root.root().size() + 1);
        const std::string other = "other" + std::to_string(n);
        if (c.exists) {
            root.WriteFile(other, c.contents);
            ASSERT_EQ(chmod(root.Path(other).c_str(), c.mode), 0);
            if (c.otherOwner) {
                ASSERT_EQ(chown(root.Path(other).c_str(), 65534, 65534), 0);
            }
            ASSERT_EQ(c.hardLink ? link(root.Path(other).c_str(), lockPath.c_str())
                                 : rename(root.Path(other).c_str(), lockPath.c_str()),
                      0);
        }
        ::testing::internal::CaptureStderr();
        CNamedMutex mutex(name.c_str());
        CNamedMutex again(name.c_str());
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, c.valid ? std::string() : "named mutex: lock file " + lockPath + " " + c.why +
                                                           ": not used, its writers run without the lock\n");
        EXPECT_EQ(mutex.valid(), c.valid);
        EXPECT_EQ(mutex.Lock(), c.valid);
        if (c.valid) mutex.Unlock();
        struct stat st;
        ASSERT_EQ(stat(lockPath.c_str(), &st), 0);
        if (c.valid) {
            EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << "others may write the lock file";
        } else {
            EXPECT_EQ(root.ReadFile(c.hardLink ? other : lockRelative), c.contents);
        }
    }
}

TEST_F(NamedMutexTest, InvalidNamesAndPlacesGiveAnInvalidMutex) {
    CNamedMutex empty("");
    EXPECT_FALSE(empty.valid());
    CNamedMutex null(nullptr);
    EXPECT_FALSE(null.valid());
    setenv("TMPDIR", root.Path("no/such/dir").c_str(), 1);
    CNamedMutex nowhere(UniqueName("nowhere").c_str());
    EXPECT_FALSE(nowhere.valid());
}

}  // namespace
