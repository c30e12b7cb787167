// A log writer stopped while it holds the log's mutex: the other process
// waits once for the bounded time, writes its lines without the mutex, loses
// none, says how many went out so, and both go on under the mutex afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/NamedMutex.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::LogMessages;
using zevra_test::TempQxRoot;

const char kModule[] = "ZEVRA";
const char kFile[] = "plugin_zevra.log";

// A child process that holds the log's mutex on command. Commands, one byte
// each, answered with one byte when done:
//   'L' lock; 'U' log "holder marker" and unlock; 'D' the same after 20 ms;
//   'W' log 200 lines; 'Q' quit (no answer).
class Holder {
public:
    Holder() {
        if (::pipe(m_toChild) != 0 || ::pipe(m_toParent) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) Serve();
    }
    ~Holder() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_toChild[0], m_toChild[1], m_toParent[0], m_toParent[1]}) ::close(fd);
    }
    pid_t pid() const { return m_pid; }
    void Send(char command) { ASSERT_EQ(::write(m_toChild[1], &command, 1), 1); }
    bool Done() {
        char answer = 0;
        return ::read(m_toParent[0], &answer, 1) == 1;
    }
    bool Run(char command) {
        Send(command);
        return Done();
    }

private:
    [[noreturn]] void Serve() {
        CDebugLog log(kModule, kFile);
        CNamedMutex mutex(log.mutexName);
        char command = 0;
        while (::read(m_toChild[0], &command, 1) == 1 && command != 'Q') {
            if (command == 'L') mutex.Lock();
            if (command == 'D') ::usleep(20 * 1000);
            if (command == 'U' || command == 'D') {
                LogLevel1(log, "holder marker");
                mutex.Unlock();
            }
            if (command == 'W') {
                for (int i = 0; i < 200; ++i) LogLevel1(log, "holder line %03d", i);
            }
            (void)!::write(m_toParent[1], "k", 1);
        }
        ::_exit(0);
    }
    int m_toChild[2] = {-1, -1};
    int m_toParent[2] = {-1, -1};
    pid_t m_pid = -1;
};

// The fixture's TMPDIR holds the log's lock file: no other test's writers
// share it.
class LogStalledHolder : public ::testing::Test {
protected:
    void SetUp() override { root.EnableLog(1); }
    size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == line) return i;
        }
        ADD_FAILURE() << "missing line: " << line;
        return lines.size();
    }
    TempQxRoot root;
};

TEST_F(LogStalledHolder, StoppedHolderCostsOneBoundedWaitAndNoLine) {
    using Clock = std::chrono::steady_clock;
    constexpr int kLines = 1000;
    Holder holder;
    ASSERT_GT(holder.pid(), 0);
    CDebugLog log(kModule, kFile);
    ASSERT_EQ(log.enabled, 1);
    ASSERT_TRUE(holder.Run('L'));
    ASSERT_EQ(::kill(holder.pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder.pid(), &status, WUNTRACED), holder.pid());
    ASSERT_TRUE(WIFSTOPPED(status));

    Clock::duration longest{};
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kLines; ++i) {
        const Clock::time_point before = Clock::now();
        LogLevel1(log, "writer line %04d", i);
        longest = std::max(longest, Clock::now() - before);
    }
    const Clock::duration total = Clock::now() - start;

    ASSERT_EQ(::kill(holder.pid(), SIGCONT), 0);
    ASSERT_TRUE(holder.Run('U'));
    LogLevel1(log, "writer after the release");
    // the writer waits for the mutex again: held for 20 ms, its line follows
    ASSERT_TRUE(holder.Run('L'));
    holder.Send('D');
    LogLevel1(log, "writer waited");
    ASSERT_TRUE(holder.Done());
    // both write at once, each under the mutex
    holder.Send('W');
    for (int i = 0; i < 200; ++i) LogLevel1(log, "writer again %03d", i);
    ASSERT_TRUE(holder.Done());
    LogLevel1(log, "writer last");

    using std::chrono::milliseconds;
    EXPECT_GE(longest, milliseconds(kLockWaitMilliseconds));
    EXPECT_LT(longest, milliseconds(kLockWaitMilliseconds + 2000)) << "near the bound";
    EXPECT_LT(total, milliseconds(kLockWaitMilliseconds * 100)) << "one wait, not one per line";

    const std::vector<std::string> lines = LogMessages(root.LogText());
    std::vector<std::string> expected;
    for (int i = 0; i < kLines; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "writer line %04d", i);
        expected.push_back(text);
    }
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + kLines), expected);

    const std::string note = "[CDebugLog] 1000 lines were written without the log mutex: another writer held it over " +
                             std::to_string(kLockWaitMilliseconds) + " ms";
    size_t noteAt = IndexOf(lines, note);
    EXPECT_LT(IndexOf(lines, "holder marker"), noteAt);
    EXPECT_EQ(IndexOf(lines, "writer after the release"), noteAt + 1);
    size_t notes = 0;
    for (const std::string& line : lines) notes += line.find("without the log mutex") != std::string::npos;
    EXPECT_EQ(notes, 1u) << "after the release no line went out without the mutex";
    // the second marker, written while the writer waited
    size_t waited = IndexOf(lines, "writer waited");
    ASSERT_LT(waited, lines.size());
    EXPECT_EQ(lines[waited - 1], "holder marker");
    for (int i = 0; i < 200; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "holder line %03d", i);
        IndexOf(lines, text);
        std::snprintf(text, sizeof text, "writer again %03d", i);
        IndexOf(lines, text);
    }
    EXPECT_EQ(lines.back(), "writer last");
    holder.Send('Q');
}

}  // namespace
