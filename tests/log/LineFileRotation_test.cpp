// When the file that a line writer holds open stops being the one its name
// gives: set aside by another writer at the size they share, the very next
// line goes to the new file; moved aside, deleted or replaced by anyone
// else, the name's file takes the lines within the periodic look.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/FileSystem.h"
#include "platform/ScdCsi.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "tests/log/LogTestSupport.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::OldLogFile;
using zevra_test::TempQxRoot;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- set aside by another writer: exact ------------------------------------

// Two writers of one file in one process, each with its own open file, as two
// desks' processes have: writer 0 writes first, writer 1 then fills the file
// until it sets it aside, and writer 0's next line must not go to the file
// that was set aside.
struct SharedFileCase {
    const char* name;
    void (*configure)(const TempQxRoot&);
    const char* current;
    const char* setAside;
    const char* setAsideNext;  // no second file is set aside: the new one is far from full
    // makes writer number 0 or 1; its returned function writes one line with the text
    std::function<std::function<void(const std::string&)>(int)> writer;
};

const SharedFileCase kSharedFileCases[] = {
    {"log", [](const TempQxRoot& r) { r.EnableLog(1, "MaxFileSize=2048\nMaxFiles=9\n"); },
     "log/ZEVRA/plugin_zevra.log", "log/ZEVRA/plugin_zevra.log.000", "log/ZEVRA/plugin_zevra.log.001",
     [](int) {
         auto log = std::make_shared<CDebugLog>("ZEVRA", "plugin_zevra.log");
         return [log](const std::string& text) { LogLevel1(*log, "%s", text.c_str()); };
     }},
    {"journal",
     [](const TempQxRoot& r) {
         r.WriteFile("cfg/cctv.ini", "[cctv]\njournal = log/cctv.jsonl\njournal_max_size = 2048\n");
     },
     "log/cctv.jsonl", "log/cctv.jsonl.000", "log/cctv.jsonl.001",
     [](int) {
         auto cctv = std::make_shared<CScdCsi>();
         return [cctv](const std::string& text) { cctv->CCTV_SelectMon(text.c_str()); };
     }},
};

TEST(LineFileRotation, FileSetAsideByAnotherWriterGetsNoLineAfterTheMove) {
    for (const SharedFileCase& c : kSharedFileCases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        c.configure(root);
        auto first = c.writer(0);
        auto second = c.writer(1);
        first("first-before");
        for (int i = 0; i < 200 && !root.Exists(c.setAside); ++i) second("second-" + std::to_string(i));
        ASSERT_TRUE(root.Exists(c.setAside));
        first("first-after");
        EXPECT_FALSE(Contains(root.ReadFile(c.setAside), "first-after"));
        EXPECT_TRUE(Contains(root.ReadFile(c.current), "first-after"));
        EXPECT_TRUE(Contains(root.ReadFile(c.setAside), "first-before"));
        EXPECT_FALSE(root.Exists(c.setAsideNext));
    }
}

// ---- changed by anyone else: within the periodic look ------------------------

struct ForeignChangeCase {
    const char* name;
    void (*change)(const TempQxRoot&);
};

const char kFile[] = "log/lines.txt";

const ForeignChangeCase kForeignChanges[] = {
    {"moved aside", [](const TempQxRoot& r) { ::rename(r.Path(kFile).c_str(), r.Path("log/lines.old").c_str()); }},
    {"deleted", [](const TempQxRoot& r) { ::unlink(r.Path(kFile).c_str()); }},
    {"replaced",
     [](const TempQxRoot& r) {
         r.WriteFile("log/lines.new", "replacement\n");
         ::rename(r.Path("log/lines.new").c_str(), r.Path(kFile).c_str());
     }},
};

bool AppendLine(CLineFile& file, const std::string& line) {
    uint64_t size = 0;
    return file.Prepare(true, &size) && file.Append(line.data(), line.size());
}

TEST(LineFileRotation, FileChangedByAnyoneElseIsLeftWithinThePeriodicLook) {
    for (const ForeignChangeCase& c : kForeignChanges) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        CLineFile file;
        file.SetPath(root.root(), kFile);
        file.SetRotationSize(1 << 20);  // far off: only the periodic look can notice
        ASSERT_TRUE(AppendLine(file, "before\n"));
        c.change(root);
        // a wait for the condition, bounded well past the look's period
        const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(10 * kLineFileNameCheckMs);
        bool followed = false;
        while (!followed && std::chrono::steady_clock::now() < limit) {
            ASSERT_TRUE(AppendLine(file, "after\n"));
            followed = root.Exists(kFile) && Contains(root.ReadFile(kFile), "after");
            if (!followed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(followed);
        EXPECT_FALSE(Contains(root.ReadFile(kFile), "before"));
    }
}

}  // namespace
