// The log's files: the directory made when missing, a directory that cannot
// be made, and the setting aside of a full file as a numbered old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "tests/log/LogTestSupport.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::kLogFile;
using zevra_test::LogMessages;
using zevra_test::OldLogFile;
using zevra_test::TempQxRoot;

TEST(LogFiles, MissingLogDirectoryIsCreatedWithEveryLevel) {
    TempQxRoot root;
    root.EnableLog(1);
    ASSERT_FALSE(root.Exists("log"));
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    LogLevel1(log, "first line");
    EXPECT_EQ(root.LogLines(), std::vector<std::string>{"first line"});
}

TEST(LogFiles, LogDirectoryThatCannotBeMadeDropsTheLines) {
    struct Case {
        const char* name;
        const char* blocker;  // a file where a directory should be, or the reverse
        bool blockerIsFile;
    } cases[] = {
        {"file at <root>/log", "log", true},
        {"file at <root>/log/ZEVRA", "log/ZEVRA", true},
        {"directory at the log file", kLogFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        root.EnableLog(3);
        if (c.blockerIsFile) {
            root.WriteFile(c.blocker, "in the way");
        } else {
            root.WriteFile("log/ZEVRA/placeholder", "");
            ASSERT_EQ(::mkdir(root.Path(c.blocker).c_str(), 0755), 0);
        }
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        LogLevel1(log, "lost");
        LogPlainReload1(log, "lost too");
        EXPECT_EQ(log.firstWrite, 1);
        if (c.blockerIsFile) {
            EXPECT_EQ(root.ReadFile(c.blocker), "in the way");
        }
        EXPECT_FALSE(root.Exists(OldLogFile(0)));
    }
}

// One rotation: old files present before, the current file's size, and what
// each old-file number holds afterwards ("current" for the file set aside).
struct RotationCase {
    const char* name;
    int maxFiles;
    std::vector<int> present;
    size_t currentSize;
    std::map<int, std::string> after;
    bool currentSetAside;
};

const RotationCase kRotationCases[] = {
    {"below the size: nothing moves", 512, {}, 999, {}, false},
    {"at the size: moved to .000", 512, {}, 1000, {{0, "current"}}, true},
    {"lowest free number", 512, {0, 2}, 1000, {{0, "old 0"}, {1, "current"}, {2, "old 2"}}, true},
    {"gap at .000 is used first", 512, {1}, 1500, {{0, "current"}, {1, "old 1"}}, true},
    {"full set deleted, numbering restarts", 3, {0, 1, 2}, 1000, {{0, "current"}}, true},
    {"files beyond MaxFiles are not touched", 2, {0, 1, 5}, 1000, {{0, "current"}, {5, "old 5"}}, true},
    {"MaxFiles=0, .000 free", 0, {}, 1000, {{0, "current"}}, true},
    {"MaxFiles=0, .000 taken: the file keeps growing", 0, {0}, 1000, {{0, "old 0"}}, false},
};

TEST(LogFiles, RotationCases) {
    for (const RotationCase& c : kRotationCases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        root.EnableLog(1, "MaxFileSize=1000\nMaxFiles=" + std::to_string(c.maxFiles) + "\n");
        for (int number : c.present) root.WriteFile(OldLogFile(number), "old " + std::to_string(number));
        std::string current(c.currentSize, 'x');
        root.WriteFile(kLogFile, current);

        CDebugLog log("ZEVRA", "plugin_zevra.log");
        log.firstWrite = 0;  // keep the banner out of the sizes below
        LogLevel1(log, "next");

        for (int number = 0; number < 8; ++number) {
            SCOPED_TRACE("old file " + std::to_string(number));
            auto expected = c.after.find(number);
            if (expected == c.after.end()) {
                EXPECT_FALSE(root.Exists(OldLogFile(number)));
            } else {
                std::string want = expected->second == "current" ? current : expected->second;
                EXPECT_EQ(root.ReadFile(OldLogFile(number)), want);
            }
        }
        // the current file holds the new line alone, or the full text before it
        std::string text = root.LogText();
        std::string kept = c.currentSetAside ? "" : current;
        EXPECT_EQ(text.substr(0, kept.size()), kept);
        EXPECT_EQ(LogMessages(text.substr(kept.size())), std::vector<std::string>{"next"});
    }
}

TEST(LogFiles, WritingOnRotatesEachTimeTheFileIsFull) {
    TempQxRoot root;
    root.EnableLog(1, "MaxFileSize=1000\n");
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    const std::string padding(80, 'p');
    for (int i = 0; i < 40; ++i) LogLevel1(log, "%02d %s", i, padding.c_str());

    // 40 lines of 102 bytes: ten per file once the first file is full
    std::vector<std::string> all;
    int oldFiles = 0;
    for (; root.Exists(OldLogFile(oldFiles)); ++oldFiles) {
        std::string text = root.ReadFile(OldLogFile(oldFiles));
        EXPECT_GE(text.size(), 1000u);
        EXPECT_LT(text.size(), 1000u + 102u + 60u);
        for (const std::string& line : LogMessages(text)) all.push_back(line);
    }
    EXPECT_EQ(oldFiles, 3);
    for (const std::string& line : LogMessages(root.LogText())) all.push_back(line);
    ASSERT_EQ(all.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(all[i].substr(0, 2), (i < 10 ? "0" : "") + std::to_string(i));
}

TEST(LogFiles, RotateIfFullOnItsOwn) {
    TempQxRoot root;
    root.EnableLog(1, "MaxFileSize=1000\n");
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    log.RotateIfFull();  // no current file: nothing happens
    EXPECT_FALSE(root.Exists(OldLogFile(0)));

    root.WriteFile(kLogFile, std::string(999, 'a'));
    log.RotateIfFull();
    EXPECT_FALSE(root.Exists(OldLogFile(0)));

    root.WriteFile(kLogFile, std::string(1000, 'b'));
    log.RotateIfFull();
    EXPECT_EQ(root.ReadFile(OldLogFile(0)), std::string(1000, 'b'));
    EXPECT_FALSE(root.Exists(kLogFile));
}

// A symbolic link planted where a log file belongs is never written through;
// it is named once on standard error, and the rest of the log goes on.
TEST(LogFiles, PlantedLinksAreNotFollowed) {
    const struct {
        const char* name;
        std::string link;  // relative to the root; points at outside.txt
        bool targetExists;
        bool linesKept;  // the lines still reach a log file
    } cases[] = {
        {"link at the log file", kLogFile, true, false},
        {"dangling link at the log file", kLogFile, false, false},
        {"link at a rotated name", OldLogFile(0), true, true},
        {"dangling link at a rotated name", OldLogFile(0), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        root.EnableLog(1, "MaxFileSize=1000\n");
        if (c.targetExists) root.WriteFile("outside.txt", "precious");
        root.WriteFile("log/ZEVRA/placeholder", "");
        if (c.link != kLogFile) root.WriteFile(kLogFile, std::string(1000, 'f'));  // full: the next line rotates
        ASSERT_EQ(::symlink(root.Path("outside.txt").c_str(), root.Path(c.link).c_str()), 0);

        ::testing::internal::CaptureStderr();
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        for (int i = 0; i < 3; ++i) LogLevel1(log, "line %d", i);
        const std::string errors = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(root.Exists("outside.txt"), c.targetExists);
        if (c.targetExists) {
            EXPECT_EQ(root.ReadFile("outside.txt"), "precious");
        }
        struct stat st;
        ASSERT_EQ(::lstat(root.Path(c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left in place";
        const std::string report = "log: " + root.Path(c.link) + " is a symbolic link: nothing is written through it\n";
        EXPECT_EQ(errors, report) << "one line, however many lines are logged";
        if (c.linesKept) {
            EXPECT_EQ(root.ReadFile(OldLogFile(1)), std::string(1000, 'f'));
            EXPECT_EQ(LogMessages(root.LogText()), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
        }
    }
}

// A FIFO at the log path holds no line and stops no writer.
TEST(LogFiles, FifoAtTheLogPathDoesNotBlock) {
    TempQxRoot root;
    root.EnableLog(1, "MaxFileSize=1\n");
    root.WriteFile("log/ZEVRA/placeholder", "");
    ASSERT_EQ(::mkfifo(root.Path(kLogFile).c_str(), 0644), 0);
    ::alarm(10);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    LogLevel1(log, "lost");
    log.RotateIfFull();
    ::alarm(0);
    EXPECT_EQ(log.firstWrite, 1);
    EXPECT_FALSE(root.Exists(OldLogFile(0)));
}

}  // namespace
