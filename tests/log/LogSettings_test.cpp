// Where the log settings come from and what they set: debug.ini under QXROOT
// or beside the program, the keys and their defaults, the log path, and the
// free path and clock helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "platform/FileSystem.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "tests/log/LogTestSupport.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::kLogFile;
using zevra_test::TempQxRoot;

// When this test program runs with ZEVRA_LOG_CHILD set, it only writes that
// text as one level-1 line and exits: a copy of the program placed in a
// temporary directory then shows where the log goes without a debug.ini
// under QXROOT.
const bool kChildRun = [] {
    // The initialiser of this namespace-scope constant runs before main, so in a child run the
    // process ends here and no test starts. Without the variable it yields false and the tests run
    // as usual.
    const char* message = ::getenv("ZEVRA_LOG_CHILD");
    if (message == nullptr) return false;
    {
        // The inner block destroys the log object before _exit, which runs no destructors itself.
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        // The text goes in as an argument of "%s", so a percent sign in it is not taken as a
        // format.
        LogLevel1(log, "%s", message);
    }
    ::_exit(0);
}();

// One debug.ini and the two settings a log object must hold after reading it. With logging off the
// expected debugLevel is 0 even where the file says 3.
struct SettingsCase {
    const char* name;
    std::string text;  // cfg/debug.ini
    int enabled;
    int debugLevel;
};

TEST(LogSettings, DebugIniSwitchesLoggingOnlyWithDebugFlagOne) {
    // The last case passes its length of 14 because the text holds NUL bytes: built from the bare
    // literal, the string would end at the first of them.
    const SettingsCase cases[] = {
        {"lf", "[ZEVRA]\nDebugFlag=1\nDebugLevel=3\n", 1, 3},
        {"crlf", "[ZEVRA]\r\nDebugFlag=1\r\nDebugLevel=2\r\n", 1, 2},
        {"section and key in other case, blanks", "[zevra]\n  debugflag = 1 \n DEBUGLEVEL = 1\n", 1, 1},
        {"flag 0", "[ZEVRA]\nDebugFlag=0\nDebugLevel=3\n", 0, 0},
        {"flag 2", "[ZEVRA]\nDebugFlag=2\nDebugLevel=3\n", 0, 0},
        {"flag missing", "[ZEVRA]\nDebugLevel=3\n", 0, 0},
        {"other section", "[OTHER]\nDebugFlag=1\nDebugLevel=3\n", 0, 0},
        {"empty file", "", 0, 0},
        {"binary garbage", std::string("\xff\xfe\x00\x01[ZEV\x00RA]\x80\x81", 14), 0, 0},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        root.WriteFile("cfg/debug.ini", c.text);
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        EXPECT_EQ(log.enabled, c.enabled);
        EXPECT_EQ(log.debugLevel, c.debugLevel);
        // Level 0 is logged at each debugLevel in the table, so whether the log file exists
        // depends on enabled alone.
        LogLevel0(log, "probe");
        LogLevelReload0(log, "probe");
        EXPECT_EQ(root.Exists(kLogFile), c.enabled == 1);
        // nothing is ever written to debug.ini
        EXPECT_EQ(root.ReadFile("cfg/debug.ini"), c.text);
    }
}

TEST(LogSettings, KeysAndDefaults) {
    TempQxRoot root;
    // With DebugFlag as the only key, each value checked below is a default.
    root.WriteFile("cfg/debug.ini", "[ZEVRA]\nDebugFlag=1\n");
    CDebugLog defaults("ZEVRA", "plugin_zevra.log");
    EXPECT_EQ(defaults.maxFiles, 512);
    EXPECT_EQ(defaults.maxFileSize, 524288u);
    EXPECT_EQ(defaults.debugLevel, 0);
    EXPECT_EQ(defaults.dataLog, 0);
    EXPECT_EQ(defaults.onlyLogRtuNo, 0);
    EXPECT_EQ(defaults.dataLogType, 0);
    EXPECT_EQ(defaults.statisticsCount, 0);

    // Each number here differs from its default and from the other six, so a key that is ignored
    // or stored in the wrong member fails a check.
    root.WriteFile("cfg/debug.ini",
                   "[ZEVRA]\nDebugFlag=1\nMaxFiles=7\nMaxFileSize=2048\nDebugLevel=6\nDataLog=1\n"
                   "OnlyLogRTUNo=5\nDataLogType=4\nStatisticsCount=9\n");
    // A new object is needed for the new file: the settings are taken when the log is constructed.
    CDebugLog set("ZEVRA", "plugin_zevra.log");
    EXPECT_EQ(set.maxFiles, 7);
    EXPECT_EQ(set.maxFileSize, 2048u);
    EXPECT_EQ(set.debugLevel, 6);
    EXPECT_EQ(set.dataLog, 1);
    EXPECT_EQ(set.onlyLogRtuNo, 5);
    EXPECT_EQ(set.dataLogType, 4);
    EXPECT_EQ(set.statisticsCount, 9);

    // DataLog is stored as 1 only for 1
    root.WriteFile("cfg/debug.ini", "[ZEVRA]\nDebugFlag=1\nDataLog=2\n");
    CDebugLog other("ZEVRA", "plugin_zevra.log");
    EXPECT_EQ(other.dataLog, 0);
}

TEST(LogSettings, NamesAndPathUnderQxRoot) {
    TempQxRoot root;
    root.EnableLog(1);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    EXPECT_STREQ(log.mutexName, "ZEVRA_plugin_zevra.log");
    EXPECT_STREQ(log.module, "ZEVRA");
    EXPECT_STREQ(log.fileName, "plugin_zevra.log");
    EXPECT_EQ(log.directory, root.Path("log/ZEVRA"));
    EXPECT_EQ(log.path, root.Path(kLogFile));
    // Checked before the first line is logged, while the object has written nothing.
    EXPECT_EQ(log.firstWrite, 1);
    LogLevel1(log, "(%d) hello %s", 42, "world");
    EXPECT_EQ(root.LogLines(), std::vector<std::string>{"(42) hello world"});
}

TEST(LogSettings, MutexNameIsCutTo63Bytes) {
    TempQxRoot root;
    std::string longName(100, 'f');
    CDebugLog log("ZEVRA", longName.c_str());
    // "ZEVRA_" takes 6 of the 63 bytes, which leaves 57 of the 100 letters. The file name is cut
    // on its own and keeps 63, so the mutex name cannot be rebuilt from the two stored names once
    // they are cut.
    EXPECT_EQ(std::string(log.mutexName), ("ZEVRA_" + longName).substr(0, 63));
    EXPECT_EQ(std::string(log.fileName), longName.substr(0, 63));
}

TEST(LogSettings, SettingsDirectoryInsteadOfFileLeavesLoggingOff) {
    TempQxRoot root;
    ::mkdir(root.Path("cfg/debug.ini").c_str(), 0755);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    EXPECT_EQ(log.enabled, 0);
    // Called directly, ReadSettings answers 0 both for a directory in the file's place and for a
    // path that does not exist.
    EXPECT_EQ(log.ReadSettings(root.Path("cfg/debug.ini").c_str()), 0);
    EXPECT_EQ(log.ReadSettings(root.Path("cfg/missing.ini").c_str()), 0);
}

TEST(LogSettings, QxRootThatIsNotADirectory) {
    TempQxRoot root;
    root.WriteFile("plainfile", "x");
    ::setenv("QXROOT", root.Path("plainfile").c_str(), 1);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    EXPECT_EQ(log.enabled, 0);

    // the path is left as it was; the directory holds the root
    CopyText(log.path, "unchanged");
    // The marker copied into path just before tells a path left alone from one that was emptied or
    // half built.
    EXPECT_EQ(log.BuildLogPath(1), 0);
    EXPECT_EQ(log.directory, root.Path("plainfile"));
    EXPECT_STREQ(log.path, "unchanged");
    LogLevel0(log, "nothing");
    EXPECT_FALSE(root.Exists("plainfile/log"));
}

// A QXROOT of exactly that length under the fixture, with its debug.ini.
std::string LongLogRoot(const TempQxRoot& base, size_t length) {
    const std::string root = zevra_test::MakeLongRoot(base, length);
    // The stream is not bound to the log's 511 characters, so debug.ini can be written for a root
    // of 498 too. Logging is then off because of the path's length and not because there is no
    // file.
    std::ofstream(root + "/cfg/debug.ini") << "[ZEVRA]\nDebugFlag=1\nDebugLevel=3\n";
    return root;
}

// "/log/ZEVRA/plugin_zevra.log" adds 27 characters to the root and
// "/cfg/debug.ini" 14; the paths hold 511.
TEST(LogSettings, QxRootTooLongForALogPathIsSaidOnce) {
    // The lengths lie on both sides of each bound: 484 + 27 = 511 still fits and 485 + 27 = 512
    // does not; 497 + 14 = 511 still lets debug.ini be read, while 498 + 14 = 512 does not.
    const struct {
        size_t length;
        int enabled;
        const char* said;  // the start of the one line on standard error, "" for none
    } cases[] = {
        {484, 1, ""},
        {485, 0, "log: the log file path under "},
        {497, 0, "log: the log file path under "},
        {498, 0, "log: QXROOT is too long for its cfg/debug.ini (at most 511 characters): that file is not read\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        TempQxRoot base;
        const std::string root = LongLogRoot(base, c.length);
        ::testing::internal::CaptureStderr();
        // The capture is already running here, so a message from the constructor counts as well as
        // one from the three log calls, two of which take the reload variant.
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        LogLevel1(log, "one");
        LogLevelReload1(log, "two");
        LogLevelReload1(log, "three");
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.enabled, c.enabled);
        // rfind with position 0 tests for a prefix. An empty prefix matches any text, so for the
        // length 484 it is the count of line ends below that proves nothing was said.
        EXPECT_EQ(errors.rfind(c.said, 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.said[0] != '\0' ? 1 : 0) << errors;
        // nothing goes to a name cut short of plugin_zevra.log
        const bool logged = QX_PathKind((root + "/log/ZEVRA/plugin_zevra.log").c_str()) == PathKind::File;
        EXPECT_EQ(logged, c.enabled == 1);
        // A refused path must not leave an empty log folder behind either.
        EXPECT_EQ(QX_PathKind((root + "/log").c_str()) != PathKind::None, c.enabled == 1);
    }
}

// Copies this test program into <root>/prog and runs it there as a child
// that writes one line.
void RunCopiedProgram(const TempQxRoot& root, const std::string& message) {
    ::mkdir(root.Path("prog").c_str(), 0755);
    std::string copy = root.Path("prog/log_child");
    {
        // Opening /proc/self/exe reads the running program itself. The block closes the output
        // before the fork: Linux refuses to execute a file that is still open for writing.
        std::ifstream in("/proc/self/exe", std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    // A file made by ofstream has no execute permission, so execl would fail without this.
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The variable is set in the child only, so the test process keeps its own environment. If
    // execl fails, the child exits with 127 and the check for status 0 below reports it.
    if (child == 0) {
        ::setenv("ZEVRA_LOG_CHILD", message.c_str(), 1);
        ::execl(copy.c_str(), copy.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST(LogSettings, WithoutDebugIniUnderQxRootTheProgramDirectoryIsUsed) {
    TempQxRoot root;
    // Beside the program the file is looked for without a cfg folder, and the log folder is then
    // made in that same directory.
    root.WriteFile("prog/debug.ini", "[ZEVRA]\nDebugFlag=1\nDebugLevel=1\n");
    RunCopiedProgram(root, "from the program directory");
    std::string text = root.ReadFile("prog/log/ZEVRA/plugin_zevra.log");
    EXPECT_EQ(zevra_test::LogMessages(text), std::vector<std::string>{"from the program directory"});
    EXPECT_FALSE(root.Exists(kLogFile));
}

TEST(LogSettings, DebugIniUnderQxRootWinsOverTheProgramDirectory) {
    TempQxRoot root;
    root.EnableLog(1);
    // Both files let a level-1 line through, so the place where the line lands shows which of them
    // was used.
    root.WriteFile("prog/debug.ini", "[ZEVRA]\nDebugFlag=1\nDebugLevel=1\n");
    RunCopiedProgram(root, "under QXROOT");
    EXPECT_EQ(root.LogLines(), std::vector<std::string>{"under QXROOT"});
    EXPECT_FALSE(root.Exists("prog/log"));
}

TEST(LogHelpers, PathExists) {
    TempQxRoot root;
    root.WriteFile("file", "x");
    // The second argument selects the kind: 1 accepts only a directory, 0 only a file. A path of
    // the other kind gives 0, as do a missing and an empty path.
    struct Case {
        std::string path;
        int wantDirectory;
        int expected;
    } cases[] = {
        {root.Path("file"), 0, 1},    {root.Path("file"), 1, 0}, {root.Path("cfg"), 1, 1},
        {root.Path("cfg"), 0, 0},     {root.Path("none"), 0, 0}, {root.Path("none"), 1, 0},
        {"", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " want directory " + std::to_string(c.wantDirectory));
        EXPECT_EQ(PathExists(c.path.c_str(), c.wantDirectory), c.expected);
    }
}

TEST(LogHelpers, ProgramDirectoryIsTheExecutablesDirectory) {
    char exe[1024] = {};
    // readlink adds no NUL. The zeroed buffer and the byte held back from its size keep the text
    // terminated.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string expected(exe);
    // The last slash goes too, so the expected directory has no trailing slash.
    expected.erase(expected.rfind('/'));
    char buffer[512];
    ASSERT_EQ(GetProgramDirectory(buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer, expected);
    // a buffer too small for the directory gives "" rather than a cut path
    char small[4];
    // Four bytes hold three characters and the NUL, so this check relies on the test program's
    // directory having a longer path than that.
    EXPECT_EQ(GetProgramDirectory(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
}

TEST(LogHelpers, DateAndTimeFormats) {
    char date[16];
    char time[16];
    // Filled with 'x' first, so that NULs after the text can only come from the helper. The date
    // has 10 characters, which leaves bytes 10 to 15 for the loop below to check.
    std::memset(date, 'x', sizeof date);
    std::memset(time, 'x', sizeof time);
    FormatLogDate(date, sizeof date);
    FormatLogTime(time, sizeof time);
    EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\d)"))) << date;
    // The last field has four digits and starts with 0, so it runs from 0000 to 0999.
    EXPECT_TRUE(std::regex_match(time, std::regex(R"(\d\d:\d\d:\d\d:0\d{3})"))) << time;
    // the buffer is cleared: everything after the text is NUL
    for (size_t i = std::strlen(date); i < sizeof date; ++i) EXPECT_EQ(date[i], '\0');
    // a small buffer is never overrun
    char tiny[5];
    // The full text has 13 characters. Five bytes keep the first four and the NUL, for example
    // "12:3" of "12:34:56:0789".
    FormatLogTime(tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 4u);
}

}  // namespace
