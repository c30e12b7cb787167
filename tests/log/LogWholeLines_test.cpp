// Lines stay whole and where they belong: a line cut short by a killed writer
// gets the next line on a line of its own (log and CCTV journal), lines
// written without the log's mutex keep to MaxFileSize, folders are made
// owner-and-group only whatever the umask, and a symbolic link anywhere
// below the root is refused, not written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/ScdCsi.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::LogMessages;
using zevra_test::SplitLines;
using zevra_test::TempQxRoot;

const char kLogFile[] = "log/ZEVRA/plugin_zevra.log";
const char kJournal[] = "log/cctv.jsonl";

// One writer of lines: the log (plain lines, no time stamp) or the journal.
struct Writer {
    const char* name;
    const char* file;
    // Writes the line "line N" (log) or a View of preset N (journal) through obj.
    void (*write)(void* obj, int n);
    // The lines of the file as the writer's own, with cut pieces as they are.
    std::vector<std::string> (*lines)(const TempQxRoot& root);
};

std::vector<std::string> LogLines(const TempQxRoot& root) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(root.ReadFile(kLogFile))) {
        if (!line.empty() && line.compare(0, 7, "-------") != 0) lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> JournalLines(const TempQxRoot& root) {
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(root.ReadFile(kJournal))) {
        lines.push_back(line.compare(0, 1, "{") == 0 ? zevra_test::WithoutJournalStamp(line) : line);
    }
    return lines;
}

const Writer kWriters[] = {
    {"log", kLogFile, [](void* obj, int n) { LogPlain1(*static_cast<CDebugLog*>(obj), "line %d", n); }, LogLines},
    {"journal", kJournal,
     [](void* obj, int n) { static_cast<CScdCsi*>(obj)->CCTV_View(static_cast<unsigned char>(n)); }, JournalLines},
};

std::string Expected(const Writer& w, int n) {
    return std::string(w.name) == "log" ? "line " + std::to_string(n)
                                         : "{\"op\":\"View\",\"preset\":" + std::to_string(n) + "}";
}

// A piece of a line that a killed writer left without its line end: at the
// end of the file before the first line of a run, and between two lines of
// one writer (the file kept open).
TEST(LogWholeLines, LineAfterACutPieceStartsOnALineOfItsOwn) {
    for (const Writer& w : kWriters) {
        for (bool betweenLines : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (betweenLines ? ", cut between two lines" : ", cut before the run"));
            TempQxRoot root;
            root.EnableLog(1);
            root.EnableJournal();
            CDebugLog log("ZEVRA", "plugin_zevra.log");
            CScdCsi cctv;
            void* obj = std::string(w.name) == "log" ? static_cast<void*>(&log) : static_cast<void*>(&cctv);
            std::vector<std::string> expected;
            if (betweenLines) {
                w.write(obj, 1);
                expected.push_back(Expected(w, 1));
            }
            if (betweenLines) {
                ASSERT_TRUE(QX_AppendFile(root.Path(w.file).c_str(), "cut piece", 9));
            } else {
                root.WriteFile(w.file, "cut piece");
            }
            expected.push_back("cut piece");
            w.write(obj, 2);
            w.write(obj, 3);
            expected.push_back(Expected(w, 2));
            expected.push_back(Expected(w, 3));

            EXPECT_EQ(w.lines(root), expected);
            const std::string text = root.ReadFile(w.file);
            EXPECT_EQ(text.find("\n\n" + Expected(w, 2)), std::string::npos) << "no empty line is added";
        }
    }
}

// A file that ends in its line end gets nothing added.
TEST(LogWholeLines, WholeFileGetsNoExtraLineEnd) {
    TempQxRoot root;
    root.EnableLog(1);
    root.WriteFile(kLogFile, "earlier line\n");
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    LogPlain1(log, "line 1");
    EXPECT_EQ(root.ReadFile(kLogFile), "earlier line\n\n\n\n------- New log system start -------\nline 1\n");
}

// Another thread holds the log's mutex: lines go out without it until the
// file reaches MaxFileSize, and the rest are dropped, counted and said once.
TEST(LogWholeLines, LinesWithoutTheMutexKeepToMaxFileSize) {
    TempQxRoot root;
    const int kMaxFileSize = 2000;
    root.EnableLog(1, "MaxFileSize=" + std::to_string(kMaxFileSize) + "\n");
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    ASSERT_NE(log.mutex, nullptr);
    std::atomic<int> stage{0};
    std::thread holder([&] {
        CNamedMutex mutex(log.mutexName);
        mutex.Lock();
        stage = 1;
        while (stage.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        mutex.Unlock();
    });
    while (stage.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string padding(90, 'p');
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i) LogPlain1(log, "unlocked %02d %s", i, padding.c_str());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    stage = 2;
    holder.join();

    struct stat st;
    ASSERT_EQ(::stat(root.Path(kLogFile).c_str(), &st), 0);
    EXPECT_LE(st.st_size, kMaxFileSize);
    const std::vector<std::string> written = LogMessages(root.ReadFile(kLogFile));
    ASSERT_FALSE(written.empty());
    const int dropped = 100 - static_cast<int>(written.size());
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(errors, "log: " + root.Path(kLogFile) +
                          " is full while another writer holds the log mutex: lines are dropped until it is free\n");

    // under the mutex again the first line says what went out without the
    // mutex and what was dropped (the file below its bound stays in place)
    LogPlain1(log, "locked");
    std::vector<std::string> after = LogMessages(root.ReadFile(kLogFile));
    ASSERT_EQ(after.size(), written.size() + 3);
    after.erase(after.begin(), after.begin() + static_cast<long>(written.size()));
    EXPECT_EQ(after, (std::vector<std::string>{
                         "[CDebugLog] " + std::to_string(written.size()) +
                             " lines were written without the log mutex: another writer held it over " +
                             std::to_string(kLockWaitMilliseconds) + " ms",
                         "[CDebugLog] " + std::to_string(dropped) +
                             " lines were dropped: another writer held the log mutex and the file was full",
                         "locked"}));
}

// Folders the log and the journal make are the owner's and the group's
// alone, also under umask 000.
TEST(LogWholeLines, FoldersAreMadeOwnerAndGroupOnlyWhateverTheUmask) {
    for (mode_t mask : {0000, 0022, 0077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempQxRoot root;
        root.EnableLog(1);
        root.WriteFile("cfg/cctv.ini", "[cctv]\njournal = audit/cctv/journal.jsonl\n");
        const mode_t old = ::umask(mask);
        {
            CDebugLog log("ZEVRA", "plugin_zevra.log");
            LogPlain1(log, "line");
            CScdCsi cctv;
            cctv.CCTV_Switch();
        }
        ::umask(old);
        for (const char* folder : {"log", "log/ZEVRA", "audit", "audit/cctv"}) {
            struct stat st;
            ASSERT_EQ(::stat(root.Path(folder).c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 07777, 0770u) << folder;
        }
        EXPECT_EQ(root.JournalCommands().size(), 0u);  // the journal lies elsewhere here
        EXPECT_EQ(SplitLines(root.ReadFile("audit/cctv/journal.jsonl")).size(), 1u);
    }
}

// A folder of the log's or the journal's path that is a symbolic link is not
// written through; the log names it once on standard error, the journal in
// its failure line.
TEST(LogWholeLines, LinkedFolderBelowTheRootIsNotWrittenThrough) {
    const struct {
        const char* name;
        const char* link;  // relative to the root, pointing at <root>/outside
        const char* journal;
    } cases[] = {
        {"log/ZEVRA a link", "log/ZEVRA", "log/cctv.jsonl"},
        {"log a link", "log", "log/cctv.jsonl"},
        {"journal folder a link", "log/audit", "log/audit/cctv.jsonl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        root.EnableLog(1);
        root.WriteFile("cfg/cctv.ini", std::string("[cctv]\njournal = ") + c.journal + "\n");
        root.WriteFile("outside/placeholder", "");
        root.WriteFile("log/placeholder", "");
        if (std::string(c.link) == "log") {
            ASSERT_EQ(::unlink(root.Path("log/placeholder").c_str()), 0);
            ASSERT_EQ(::rmdir(root.Path("log").c_str()), 0);
        }
        ASSERT_EQ(::symlink(root.Path("outside").c_str(), root.Path(c.link).c_str()), 0);

        ::testing::internal::CaptureStderr();
        {
            CDebugLog log("ZEVRA", "plugin_zevra.log");
            CScdCsi cctv;
            for (int i = 0; i < 3; ++i) {
                LogPlain1(log, "line %d", i);
                cctv.CCTV_View(static_cast<unsigned char>(i));
            }
        }
        const std::string errors = ::testing::internal::GetCapturedStderr();

        for (const char* name : {"plugin_zevra.log", "ZEVRA/plugin_zevra.log", "cctv.jsonl"}) {
            EXPECT_FALSE(root.Exists(std::string("outside/") + name)) << name;
        }
        const bool logThroughLink = std::string(c.link) != "log/audit";
        const bool journalThroughLink = std::string(c.link) != "log/ZEVRA";
        if (logThroughLink) {
            const std::string report = "log: " + root.Path(c.link) + " is a symbolic link: nothing is written through it\n";
            EXPECT_NE(errors.find(report), std::string::npos) << errors;
            EXPECT_EQ(errors.find(report), errors.rfind(report)) << "once";
        } else {
            EXPECT_EQ(LogMessages(root.LogText()).size(), 3u);
        }
        if (journalThroughLink) {
            const std::string folder = std::string(c.link) == "log" ? "log" : c.link;
            EXPECT_NE(errors.find("cannot write (folder " + folder + " is a symbolic link)"), std::string::npos)
                << errors;
        } else {
            EXPECT_EQ(SplitLines(root.ReadFile(c.journal)).size(), 3u);
        }
    }
}

}  // namespace
