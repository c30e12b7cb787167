// Named mutex: exclusion across processes and threads, release by a dying
// holder, and a lock file that is never reached through a symbolic link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

TEST_F(NamedMutexTest, DyingHolderReleasesIt) {
    const std::string name = UniqueName("abandoned");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CNamedMutex mutex(name.c_str());
        mutex.Lock();
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    CNamedMutex mutex(name.c_str());
    EXPECT_TRUE(mutex.Lock());
    mutex.Unlock();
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
    CNamedMutex mutex(name.c_str());
    EXPECT_FALSE(mutex.valid());
    EXPECT_FALSE(mutex.Lock());
    { CNamedMutexLock hold(&mutex); }  // does nothing for an invalid mutex
    EXPECT_EQ(root.ReadFile("victim.txt"), "keep");
    struct stat after;
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "mode changed through the link";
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
