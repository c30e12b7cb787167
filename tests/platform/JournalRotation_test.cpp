// The CCTV journal set aside by size as the log is (<journal>.000, .001, ...),
// its settings in cctv.ini, and several processes writing one journal: every
// line whole, non-empty and there once, across the rotated files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/ScdCsi.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::SplitLines;
using zevra_test::TempQxRoot;

// Drives CScdCsi through a temporary root and judges it by the files it leaves there. Each test
// writes cfg/cctv.ini first and only then constructs a CScdCsi. The journal is filled by
// CCTV_SelectMon calls whose monitor names carry a running number, so a line read back tells which
// call wrote it. JournalFiles gives the reading order, and the numbers then show lines that are
// missing, repeated or out of order.
const char kJournal[] = "log/cctv.jsonl";

std::string OldJournal(int number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    return std::string(kJournal) + suffix;
}

// The extra text lands inside the [cctv] section, after the journal line, so each setting in it
// needs its own newline.
void WriteJournalSettings(const TempQxRoot& root, const std::string& extra) {
    root.WriteFile("cfg/cctv.ini", std::string("[cctv]\njournal = ") + kJournal + "\n" + extra);
}

struct SettingsCase {
    const char* extra;
    uint64_t maxSize;
    int maxFiles;
    const char* said;  // on standard error, "" for nothing
};

// Negative numbers are expected to become 0, and one too large for 32 signed bits to stop at
// 2147483647. The mixed-case row expects key names to match regardless of case.
const SettingsCase kSettings[] = {
    {"", 16777216, 64, ""},  // the documented defaults
    {"journal_max_size = 4096\njournal_max_files = 3\n", 4096, 3, ""},
    {"Journal_Max_Size = 0\n", 0, 64, ""},  // never set aside
    {"journal_max_size = -5\njournal_max_files = -1\n", 0, 0, ""},
    {"journal_max_size = 99999999999\n", 2147483647, 64, ""},
    // a value that is no number keeps the default, and says so
    {"journal_max_size = 16M\n", 16777216, 64, "journal_max_size = \"16M\""},
    {"journal_max_files = many\n", 16777216, 64, "journal_max_files = \"many\""},
};

TEST(JournalRotation, SizeAndFileCountFromSettings) {
    for (const SettingsCase& c : kSettings) {
        SCOPED_TRACE(c.extra);
        TempQxRoot root;
        WriteJournalSettings(root, c.extra);
        // Capture has to begin before the first constructor and end after the second, as both
        // objects' output is judged together.
        testing::internal::CaptureStderr();
        CScdCsi cctv;
        CScdCsi again;  // a second reader of the same file says nothing new
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cctv.JournalMaxSize(), c.maxSize);
        EXPECT_EQ(cctv.JournalMaxFiles(), c.maxFiles);
        if (*c.said == '\0') {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_NE(said.find("is not a whole number"), std::string::npos) << said;
            // First and last occurrence coincide only if the message appears once, so the second
            // object added none.
            EXPECT_EQ(said.find("is not a whole number"), said.rfind("is not a whole number")) << said;
        }
    }
}

// The journal's files, oldest first: the old files by number, then the current one.
std::vector<std::string> JournalFiles(const TempQxRoot& root) {
    std::vector<std::string> files;
    // Counting stops at the first missing number; a gap would hide later files and show up as
    // missing lines.
    for (int number = 0; root.Exists(OldJournal(number)); ++number) files.push_back(OldJournal(number));
    files.push_back(kJournal);
    return files;
}

TEST(JournalRotation, FullJournalIsSetAsideWithWholeLines) {
    TempQxRoot root;
    WriteJournalSettings(root, "journal_max_size = 1024\njournal_max_files = 3\n");
    CScdCsi cctv;
    int written = 0;
    // With three files allowed, .002 is the last free number, so the loop ends with every number
    // taken.
    while (!root.Exists(OldJournal(2))) {
        ASSERT_LT(written, 1000) << "the journal was never set aside";
        cctv.CCTV_SelectMon(("MON" + std::to_string(written++)).c_str());
    }
    const std::regex kLine(R"re(\{"op":"SelectMon","monitor":"MON(\d+)","ts":"[-0-9T:.]+Z","pid":\d+\})re");
    int next = 0;
    for (const std::string& file : JournalFiles(root)) {
        const std::string text = root.ReadFile(file);
        if (file != kJournal) {
            // A file may pass the limit by its last line only: at 1023 bytes one more line of
            // about 90 makes some 1113, still under 1124.
            EXPECT_GE(text.size(), 1024u) << file << " set aside before it was full";
            EXPECT_LT(text.size(), 1024u + 100u) << file << " grew on after it was full";
        }
        ASSERT_FALSE(text.empty()) << file;
        EXPECT_EQ(text.back(), '\n') << file;
        for (const std::string& line : SplitLines(text)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, kLine)) << file << ": " << line;
            // The count runs on across files: if .000 ends with MON11, .001 must begin with MON12.
            EXPECT_EQ(std::stoi(m[1].str()), next++) << file;
        }
    }
    // Catches lines missing at the very end, which the comparison in the loop can't notice.
    EXPECT_EQ(next, written);

    // every number taken: the history goes and numbering starts again
    const std::string firstOld = root.ReadFile(OldJournal(0));
    while (root.ReadFile(OldJournal(0)) == firstOld) {
        ASSERT_LT(written, 2000) << "the old files were never started again";
        cctv.CCTV_SelectMon(("MON" + std::to_string(written++)).c_str());
    }
    // A missing .001 shows that the whole history was dropped, not just .000 replaced.
    EXPECT_FALSE(root.Exists(OldJournal(1)));
    EXPECT_FALSE(root.Exists(OldJournal(3)));
}

constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 10000;

// Runs in a forked child with a CScdCsi of its own. Leaving through _exit keeps the child from
// returning into the test body and from running the exit handlers inherited from the parent. The
// exit code is how the parent learns of lost lines.
void WriteJournalAndExit(int writer) {
    CScdCsi cctv;
    for (int i = 0; i < kLinesPerWriter; ++i) {
        cctv.CCTV_SelectMon(("W" + std::to_string(writer) + "-" + std::to_string(i)).c_str());
    }
    ::_exit(cctv.LostLines() == 0 ? 0 : 1);
}

TEST(JournalRotation, FourProcessesWriteOnlyWholeLinesEachOnce) {
    // The limit of 999 files lies far above what is needed, so the history is not dropped midway,
    // which would look like lost lines.
    TempQxRoot root;
    // some 90 bytes a line: the 40,000 lines fill about 50 files
    WriteJournalSettings(root, "journal_max_size = 65536\njournal_max_files = 999\n");
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) WriteJournalAndExit(writer);
        children.push_back(child);
    }
    // All writers must have ended before the files are listed, or lines still to come would count
    // as lost.
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const std::vector<std::string> files = JournalFiles(root);
    // Makes sure the writers really competed across many rotations; the bound is loose because
    // line length varies.
    EXPECT_GT(files.size(), 20u);
    const std::regex kLine(R"re(\{"op":"SelectMon","monitor":"W(\d)-(\d+)","ts":"[-0-9T:.]+Z","pid":\d+\})re");
    // One counter per writer and line number: 0 at the end means lost, above 1 means repeated.
    std::vector<std::vector<int>> seen(kWriters, std::vector<int>(kLinesPerWriter, 0));
    int empty = 0;
    int broken = 0;
    int twice = 0;
    for (const std::string& file : files) {
        const std::string text = root.ReadFile(file);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << file;
        for (const std::string& line : SplitLines(text)) {
            std::smatch m;
            // The order of the branches matters: the pattern must match before its groups are
            // converted, and both numbers must be in range before they index seen.
            if (line.empty()) {
                ++empty;
            } else if (!std::regex_match(line, m, kLine) || std::stoi(m[1].str()) >= kWriters ||
                       std::stoi(m[2].str()) >= kLinesPerWriter) {
                // Every broken line is counted, but only the first five are printed.
                if (++broken <= 5) ADD_FAILURE() << file << ": broken line: " << line.substr(0, 120);
            } else if (++seen[std::stoi(m[1].str())][std::stoi(m[2].str())] == 2) {
                ++twice;
            }
        }
    }
    EXPECT_EQ(empty, 0);
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(twice, 0);
    for (int writer = 0; writer < kWriters; ++writer) {
        int lost = 0;
        for (int count : seen[writer]) lost += count == 0 ? 1 : 0;
        EXPECT_EQ(lost, 0) << "writer " << writer;
    }
}

}  // namespace
