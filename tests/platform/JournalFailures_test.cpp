// Lines the CCTV journal cannot take: the calls' results stay, the first
// failure of a run and the recovery are said once each, the status tells, and
// a disk that runs full leaves only whole lines in the journal and the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/ScdCsi.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::LogMessages;
using zevra_test::SplitLines;
using zevra_test::TempQxRoot;

const char kJournal[] = "log/cctv.jsonl";

// A journal line as CScdCsi writes it for CCTV_View.
bool IsWholeViewLine(const std::string& line) {
    // regex_match needs the whole line to fit, so a line cut short by a full disk and two lines
    // run together both fail.
    static const std::regex kLine(R"(\{"op":"View","preset":\d+,"ts":"[-0-9T:.]+Z","pid":\d+\})");
    return std::regex_match(line, kLine);
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// One way to keep the journal from being written. cause has to be the exact text of
// JournalFailure(), and unblock has to undo block, since the same CScdCsi must be able to write
// again afterwards. The lambdas cannot capture, as they become plain function pointers.
struct BlockedCase {
    const char* name;
    const char* cause;  // in the status and on standard error
    void (*block)(const TempQxRoot&);
    void (*unblock)(const TempQxRoot&);
};

const BlockedCase kBlocked[] = {
    {"directory in its place", "Is a directory",
     [](const TempQxRoot& r) { ::mkdir(r.Path(kJournal).c_str(), 0755); },
     [](const TempQxRoot& r) { ::rmdir(r.Path(kJournal).c_str()); }},
    {"symbolic link in its place", "is a symbolic link",
     [](const TempQxRoot& r) {
         // The test reads this file again at the end: unchanged content shows that nothing was
         // written through the link.
         r.WriteFile("elsewhere.txt", "kept");
         (void)!::symlink(r.Path("elsewhere.txt").c_str(), r.Path(kJournal).c_str());
     },
     [](const TempQxRoot& r) { ::unlink(r.Path(kJournal).c_str()); }},
    {"file in the place of its directory", "Not a directory",
     [](const TempQxRoot& r) {
         ::rmdir(r.Path("log").c_str());
         // The plain rmdir above needs an empty directory, which is why block runs before the
         // first command.
         r.WriteFile("log", "a file");
     },
     [](const TempQxRoot& r) {
         ::unlink(r.Path("log").c_str());
         ::mkdir(r.Path("log").c_str(), 0755);
     }},
    {"no permission (not as root)", "Permission denied",
     [](const TempQxRoot& r) { ::chmod(r.Path("log").c_str(), 0555); },
     [](const TempQxRoot& r) { ::chmod(r.Path("log").c_str(), 0755); }},
};

TEST(JournalFailures, UnwritableJournalIsReportedOnceAndRecovers) {
    for (const BlockedCase& c : kBlocked) {
        SCOPED_TRACE(c.name);
        // Root ignores the mode bits, so chmod would not block anything and the expected failure
        // would not come.
        if (std::string(c.cause) == "Permission denied" && ::geteuid() == 0) continue;  // root writes anyway
        TempQxRoot root;
        root.EnableJournal();
        CScdCsi cctv;
        c.block(root);

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(cctv.CCTV_Login(3), 1);
        EXPECT_EQ(cctv.CCTV_Switch(), 1);
        EXPECT_EQ(cctv.CCTV_View(7), 1);
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(cctv.JournalFailing());
        EXPECT_EQ(cctv.JournalFailure(), c.cause);
        // Login, Switch and View lose one line each; the exact match of errors below shows that
        // only the first of the three is reported.
        EXPECT_EQ(cctv.LostLines(), 3u);
        EXPECT_EQ(errors, "CCTV journal " + root.Path(kJournal) + ": cannot write (" + c.cause +
                              "); commands are not recorded until it can\n");

        c.unblock(root);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(cctv.CCTV_View(8), 1);
        EXPECT_EQ(cctv.CCTV_View(9), 1);
        errors = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(cctv.JournalFailing());
        EXPECT_EQ(cctv.JournalFailure(), "");
        // Recovery does not reset the count. The lost lines are not written later either: the
        // journal holds presets 8 and 9 only.
        EXPECT_EQ(cctv.LostLines(), 3u);
        EXPECT_EQ(errors, "CCTV journal " + root.Path(kJournal) + ": written again after 3 lost lines\n");
        EXPECT_EQ(root.JournalCommands(),
                  (std::vector<std::string>{R"({"op":"View","preset":8})", R"({"op":"View","preset":9})"}));
        if (root.Exists("elsewhere.txt")) {
            EXPECT_EQ(root.ReadFile("elsewhere.txt"), "kept");
        }
    }
}

// Room for the journal and the log runs out: a small tmpfs under <root>/log
// (when this process may mount one), or a file-size limit.
class FullDisk {
public:
    // With tmpfs the mount hides whatever log held before, so the object has to exist before the
    // journal and the log are enabled. Where mounting is refused, usable() turns false and the
    // test goes on to the other mode.
    FullDisk(const TempQxRoot& root, bool tmpfs) : m_root(root), m_tmpfs(tmpfs) {
        if (m_tmpfs) {
            ::mkdir(root.Path("log").c_str(), 0755);
            m_mounted = ::mount("tmpfs", root.Path("log").c_str(), "tmpfs", 0, "size=64k") == 0;
        } else {
            // By default SIGXFSZ ends the process; ignored, it lets a write past the limit fail
            // with an error that can be reported.
            m_oldSignal = ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &m_oldLimit);
        }
    }
    // The unmount fails while a file on it is open, so objects that write there have to be
    // declared after this one and are then destroyed before it. The root has to be declared
    // earlier, because its paths are still needed here.
    ~FullDisk() {
        Free();
        if (m_mounted) ::umount(m_root.Path("log").c_str());
        if (!m_tmpfs) ::signal(SIGXFSZ, m_oldSignal);
    }
    bool usable() const { return !m_tmpfs || m_mounted; }
    // From now on every file can grow by little or nothing.
    void Fill() {
        if (m_tmpfs) {
            FILE* filler = std::fopen(m_root.Path("log/filler").c_str(), "wb");
            if (filler == nullptr) return;
            const std::string block(512, 'f');
            // Stops at the first short count, which stdio may report only once its buffer is
            // flushed. tmpfs hands out whole pages, so a file can still grow within its last one.
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
            }
            std::fclose(filler);
        } else {
            struct rlimit limit = m_oldLimit;
            // Only the soft limit is lowered, so Free() may raise it again without privileges. It
            // counts bytes per file and holds for the whole process, including the file in which
            // gtest captures standard error.
            limit.rlim_cur = 6000;  // the files hold a line or two now
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    }
    void Free() {
        if (m_tmpfs) {
            ::unlink(m_root.Path("log/filler").c_str());
        } else {
            ::setrlimit(RLIMIT_FSIZE, &m_oldLimit);
        }
    }

private:
    const TempQxRoot& m_root;
    bool m_tmpfs;
    bool m_mounted = false;
    struct rlimit m_oldLimit {};
    void (*m_oldSignal)(int) = SIG_DFL;
};

TEST(JournalFailures, FullDiskLeavesOnlyWholeLines) {
    for (bool tmpfs : {true, false}) {
        SCOPED_TRACE(tmpfs ? "small tmpfs" : "file-size limit");
        TempQxRoot root;
        FullDisk disk(root, tmpfs);
        if (!disk.usable()) continue;  // no right to mount: the file-size limit shows it
        root.EnableJournal();
        root.EnableLog(1);
        CScdCsi cctv;
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        const std::string padding(90, 'p');
        // One line each while there is room, so both files exist before the space is gone. With
        // 200 in the loop and one at the end, 202 lines are sent to each.
        cctv.CCTV_View(0);
        LogLevel1(log, "line 0 %s", padding.c_str());

        disk.Fill();
        ::testing::internal::CaptureStderr();
        for (int i = 1; i <= 200; ++i) {
            EXPECT_EQ(cctv.CCTV_View(static_cast<unsigned char>(i)), 1);
            LogLevel1(log, "line %d %s", i, padding.c_str());
        }
        std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(cctv.JournalFailing());
        EXPECT_EQ(cctv.JournalFailure(), tmpfs ? "No space left on device" : "File too large");
        EXPECT_GT(cctv.LostLines(), 0u);
        // one line each for the journal and the log, however many lines are lost
        EXPECT_EQ(Count(errors, "CCTV journal " + root.Path(kJournal) + ": cannot write"), 1u) << errors;
        EXPECT_EQ(Count(errors, "log: " + root.Path("log/ZEVRA/plugin_zevra.log") + ": cannot write"), 1u) << errors;
        EXPECT_EQ(Count(errors, "cannot write"), 2u) << errors;

        disk.Free();
        ::testing::internal::CaptureStderr();
        cctv.CCTV_View(201);
        LogLevel1(log, "line 201 %s", padding.c_str());
        errors = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(cctv.JournalFailing());
        EXPECT_EQ(Count(errors, "CCTV journal " + root.Path(kJournal) + ": written again after " +
                                    std::to_string(cctv.LostLines()) + " lost lines"),
                  1u)
            << errors;
        EXPECT_EQ(Count(errors, "log: " + root.Path("log/ZEVRA/plugin_zevra.log") + ": written again after "), 1u)
            << errors;

        const std::string journal = root.ReadFile(kJournal);
        ASSERT_FALSE(journal.empty());
        EXPECT_EQ(journal.back(), '\n');
        std::vector<std::string> lines = SplitLines(journal);
        for (const std::string& line : lines) EXPECT_TRUE(IsWholeViewLine(line)) << line;
        // Each of the 202 commands is either in the file or counted as lost: with 150 lost, 52
        // lines must be there.
        EXPECT_EQ(lines.size(), 202u - cctv.LostLines());
        EXPECT_TRUE(IsWholeViewLine(lines.back()) && lines.back().find("\"preset\":201,") != std::string::npos);

        const std::string text = root.LogText();
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        const std::regex kLogLine("line (\\d+) " + padding);
        std::vector<std::string> messages = LogMessages(text);
        for (const std::string& message : messages) EXPECT_TRUE(std::regex_match(message, kLogLine)) << message;
        // The kept count also gives the number lost: 60 messages here mean that the recovery text
        // checked below has to say 142.
        EXPECT_LT(messages.size(), 202u) << "the disk was full for some lines";
        EXPECT_EQ(messages.back(), "line 201 " + padding);
        // every line the log lost is counted
        EXPECT_EQ(Count(errors, "log: " + root.Path("log/ZEVRA/plugin_zevra.log") + ": written again after " +
                                    std::to_string(202 - messages.size()) + " lost lines\n"),
                  1u)
            << errors;
    }
}

}  // namespace
