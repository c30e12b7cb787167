// Settings files that are no regular file of a sane size: the plug-in is
// built as without them, at once, and each one is named on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"

using zevra_test::TempQxRoot;

namespace {

const char* const kSettingsFiles[] = {"zevraUi.ini", "debug.ini", "rbac.ini", "cctv.ini", "qxdb.ini"};

TEST(SettingsFiles, UnreadableKindsCountAsMissing) {
    const struct {
        const char* kind;
        const char* refusal;
    } cases[] = {
        {"fifo", "is a FIFO"},
        {"/dev/zero", "is a device"},
        {"directory", "is a directory"},
        {"2 MiB file", "is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempQxRoot root;
        const std::string kind = c.kind;
        // a usable text, were it read: one desk, logging on, a role level
        const std::string text = "[General]\ndispatchCount=1\n[dispatch1]\nptzlevel=3\n[ZEVRA]\nDebugFlag=1\n"
                                 "DebugLevel=3\n[session]\nrole=r\n[roles]\nr=3\n[cctv]\njournal=j.jsonl\n";
        for (const char* name : kSettingsFiles) {
            const std::string path = root.Path(std::string("cfg/") + name);
            bool made = true;
            if (kind == "fifo") made = ::mkfifo(path.c_str(), 0644) == 0;
            if (kind == "/dev/zero") made = ::symlink("/dev/zero", path.c_str()) == 0;
            if (kind == "directory") made = ::mkdir(path.c_str(), 0755) == 0;
            if (kind == "2 MiB file") root.WriteFile(std::string("cfg/") + name, text + std::string(2u << 20, ';'));
            ASSERT_TRUE(made) << path;
        }

        ::alarm(10);
        ::testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        {
            CCctvPlugIn plugin(0);
            EXPECT_EQ(plugin.dispatcherTable().count, 0);
            EXPECT_EQ(plugin.currentPtzLevel(), -1);
            EXPECT_EQ(plugin.log().enabled, 0);
        }
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string errors = ::testing::internal::GetCapturedStderr();
        ::alarm(0);
        EXPECT_LT(took, std::chrono::seconds(1));
        for (const char* name : kSettingsFiles) {
            // the log passes over a directory without reading it, as over a missing file
            if (kind == "directory" && std::string(name) == "debug.ini") continue;
            const std::string line = "settings file " + root.Path(std::string("cfg/") + name) + " " + c.refusal;
            EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
        }
        EXPECT_FALSE(root.Exists("j.jsonl"));
    }
}

}  // namespace
