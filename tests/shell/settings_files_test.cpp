// Settings files that are no regular file of a sane size: the plug-in is
// built as without them, at once, and each one is named on standard error.
// A zevraUi.ini saved as UTF-8 instead of GBK: read all the same, with one
// level-1 log line that says so; and the encoding sniffing behind it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "plugin_sys/in_zevra/TextEncoding.h"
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

// 控制中心 in GBK and in UTF-8.
const char kGbkName[] = "\xBF\xD8\xD6\xC6\xD6\xD0\xD0\xC4";
const char kUtf8Name[] = "\xE6\x8E\xA7\xE5\x88\xB6\xE4\xB8\xAD\xE5\xBF\x83";

TEST(SettingsFiles, EncodingIsToldFromTheBytes) {
    const struct {
        const char* name;
        std::string bytes;
        TextEncoding expected;
    } cases[] = {
        {"ASCII", "[General]\ndesc = OCC\n", TextEncoding::Ascii},
        {"GBK desk name", std::string("desc = ") + kGbkName + "\n", TextEncoding::Gbk},
        // three characters of three bytes: the last byte pairs with no GBK trail
        {"UTF-8 of three characters", std::string("desc = ") + std::string(kUtf8Name, 9) + "\n", TextEncoding::Utf8},
        {"UTF-8 of two characters, also GBK pairs", "\xE6\x8E\xA7\xE5\x88\xB6", TextEncoding::Utf8OrGbk},
        {"GBK lead byte at the end", "desc = \xBF", TextEncoding::Other},
        {"GBK trail byte 0x7F", "\xBF\x7F", TextEncoding::Other},
        {"overlong UTF-8 slash", "\xC0\xAF", TextEncoding::Gbk},
        {"UTF-8 surrogate", "\xED\xA0\x80", TextEncoding::Other},
        {"UTF-8 cut short", "\xE6\x8E", TextEncoding::Gbk},
    };
    for (const auto& c : cases) EXPECT_EQ(SniffTextEncoding(c.bytes), c.expected) << c.name;
}

TEST(SettingsFiles, SettingsSavedAsUtf8AreReadAndLoggedOnce) {
    const struct {
        const char* name;
        std::string desc;
        bool logged;
    } cases[] = {
        {"GBK", kGbkName, false},
        {"UTF-8", kUtf8Name, true},
        {"ASCII", "OCC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        root.EnableLog(1);
        root.WriteSettings("[General]\ndispatchCount=1\n[dispatch1]\nptzlevel=3\ndesc=" + c.desc + "\n");
        {
            CCctvPlugIn plugin(0);
            ASSERT_EQ(plugin.dispatcherTable().count, 1);
            // the bytes reach the desk as they are, either way
            EXPECT_EQ(std::string(plugin.dispatcherTable().items[0].desc), c.desc);
        }
        int lines = 0;
        for (const std::string& line : zevra_test::LogMessages(root.LogText()))
            lines += line.find("cfg/zevraUi.ini looks saved as UTF-8, not GBK") != std::string::npos &&
                     line.find("iconv -f UTF-8 -t GBK") != std::string::npos;
        EXPECT_EQ(lines, c.logged ? 1 : 0) << root.LogText();
    }
}

}  // namespace
