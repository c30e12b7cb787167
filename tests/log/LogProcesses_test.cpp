// Two processes, each with its own log object, writing into one log file
// with rotation on: every line arrives whole and once, and in its writer's
// order while every line went out under the mutex.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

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

void WriteLinesAndExit(int writer) {
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    const std::string padding(40, static_cast<char>('a' + writer));
    for (int i = 0; i < kLinesPerWriter; ++i) LogLevel1(log, "writer %d line %05d %s", writer, i, padding.c_str());
    ::_exit(log.enabled == 1 ? 0 : 1);
}

TEST(LogProcesses, TwoProcessesShareOneRotatingLog) {
    TempQxRoot root;
    // about 80 bytes a line: the 20,000 lines fill some 100 files of 16 KiB
    root.EnableLog(1, "MaxFileSize=16384\nMaxFiles=999\n");

    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) WriteLinesAndExit(writer);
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

    const std::regex line(R"(\[\d\d:\d\d:\d\d:\d{4}\] : writer (\d) line (\d{5}) ([a-z]{40}))");
    std::vector<std::vector<int>> seen(kWriters, std::vector<int>(kLinesPerWriter, 0));
    std::vector<int> nextLine(kWriters, 0);
    int banners = 0;
    int badLines = 0;
    int outOfOrder = 0;
    bool someUnlocked = false;
    for (const std::string& file : files) {
        for (const std::string& text : SplitLines(root.ReadFile(file))) {
            if (text.empty() || text.rfind("Date: ", 0) == 0) continue;
            // A writer kept from the mutex for long (a loaded machine) says so.
            // Its unlocked lines skip rotation, so they may land in a file that
            // a rotation then moves behind newer ones: order holds only
            // while every line went out under the mutex.
            if (text.find("] : [CDebugLog] ") != std::string::npos) {
                someUnlocked = true;
                continue;
            }
            if (text == "------- New log system start -------") {
                ++banners;
                continue;
            }
            std::smatch match;
            int writer = -1;
            if (std::regex_match(text, match, line)) writer = std::stoi(match[1].str());
            if (writer < 0 || writer >= kWriters ||
                match[3].str() != std::string(40, static_cast<char>('a' + writer))) {
                if (++badLines <= 5) ADD_FAILURE() << file << ": broken line: " << text.substr(0, 120);
                continue;
            }
            int number = std::stoi(match[2].str());
            if (++seen[writer][number] == 2 && ++badLines <= 5) {
                ADD_FAILURE() << file << ": writer " << writer << " line " << number << " twice";
            }
            if (number != nextLine[writer]) ++outOfOrder;
            nextLine[writer] = number + 1;
        }
    }
    EXPECT_EQ(badLines, 0);
    EXPECT_EQ(banners, kWriters);
    for (int writer = 0; writer < kWriters; ++writer) {
        int lost = 0;
        for (int count : seen[writer]) lost += count == 0 ? 1 : 0;
        EXPECT_EQ(lost, 0) << "writer " << writer << " lost lines";
    }
    if (!someUnlocked) {
        EXPECT_EQ(outOfOrder, 0) << "lines out of their writer's order";
    }
}

}  // namespace
