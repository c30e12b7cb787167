// Two processes, each with its own log object, writing into one log file
// with rotation on: every line arrives whole and once, and in the order the
// lines were written, across the old files and the current one, so a file
// that was set aside takes no line after the move.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/NamedMutex.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "tests/log/LogTestSupport.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::kLogFile;
using zevra_test::OldLogFile;
using zevra_test::SplitLines;
using zevra_test::TempQxRoot;

constexpr int kWriters = 2;
constexpr int kLinesPerWriter = 10000;

// Each line carries the next number of a count the writers share, taken
// under the log's own mutex (which the log takes again, recursively), so
// the numbers rise in the order the lines went to the files. Waiting
// without a limit here, no line goes out without the mutex.
void WriteLinesAndExit(int writer, std::atomic<long>* order) {
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    CNamedMutex mutex(log.mutexName);
    const std::string padding(40, static_cast<char>('a' + writer));
    for (int i = 0; i < kLinesPerWriter; ++i) {
        CNamedMutexLock held(&mutex);
        if (!held.locked()) ::_exit(2);
        LogLevel1(log, "writer %d line %05d order %06ld %s", writer, i, order->fetch_add(1), padding.c_str());
    }
    ::_exit(log.enabled == 1 ? 0 : 1);
}

TEST(LogProcesses, TwoProcessesShareOneRotatingLog) {
    TempQxRoot root;
    // about 80 bytes a line: the 20,000 lines fill some 100 files of 16 KiB
    root.EnableLog(1, "MaxFileSize=16384\nMaxFiles=999\n");

    void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* order = new (shared) std::atomic<long>(0);
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) WriteLinesAndExit(writer, order);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    // the old files in their numbers' order, then the current file
    std::vector<std::string> files;
    for (int number = 0; root.Exists(OldLogFile(number)); ++number) files.push_back(OldLogFile(number));
    files.push_back(kLogFile);
    EXPECT_GT(files.size(), 50u);
    EXPECT_FALSE(root.Exists(OldLogFile(static_cast<int>(files.size()))));

    ::munmap(shared, sizeof(std::atomic<long>));
    const std::regex line(R"(\[\d\d:\d\d:\d\d:\d{4}\] : writer (\d) line (\d{5}) order (\d{6}) ([a-z]{40}))");
    std::vector<std::vector<int>> seen(kWriters, std::vector<int>(kLinesPerWriter, 0));
    long lastOrder = -1;
    int banners = 0;
    int badLines = 0;
    int outOfOrder = 0;
    for (const std::string& file : files) {
        for (const std::string& text : SplitLines(root.ReadFile(file))) {
            if (text.empty() || text.rfind("Date: ", 0) == 0) continue;
            if (text == "------- New log system start -------") {
                ++banners;
                continue;
            }
            std::smatch match;
            int writer = -1;
            if (std::regex_match(text, match, line)) writer = std::stoi(match[1].str());
            if (writer < 0 || writer >= kWriters ||
                match[4].str() != std::string(40, static_cast<char>('a' + writer))) {
                if (++badLines <= 5) ADD_FAILURE() << file << ": broken line: " << text.substr(0, 120);
                continue;
            }
            int number = std::stoi(match[2].str());
            if (++seen[writer][number] == 2 && ++badLines <= 5) {
                ADD_FAILURE() << file << ": writer " << writer << " line " << number << " twice";
            }
            // a line written to a file after it was set aside comes before
            // lines of the next file that were written earlier
            const long lineOrder = std::stol(match[3].str());
            if (lineOrder <= lastOrder && ++outOfOrder <= 5) {
                ADD_FAILURE() << file << ": line of order " << lineOrder << " after order " << lastOrder;
            }
            lastOrder = lineOrder;
        }
    }
    EXPECT_EQ(badLines, 0);
    EXPECT_EQ(banners, kWriters);
    for (int writer = 0; writer < kWriters; ++writer) {
        int lost = 0;
        for (int count : seen[writer]) lost += count == 0 ? 1 : 0;
        EXPECT_EQ(lost, 0) << "writer " << writer << " lost lines";
    }
    EXPECT_EQ(outOfOrder, 0) << "lines in the files out of the order they were written in";
}

}  // namespace
