// The sixteen entry points: which levels each writes, stored flag against
// settings read again, the time stamp, the start banner and the message cut.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "tests/log/LogTestSupport.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::kLogFile;
using zevra_test::SplitLines;
using zevra_test::TempQxRoot;

using EntryPoint = void (*)(CDebugLog&, const char*, ...);

// The name goes into the logged message itself, so a failing comparison shows which entry point is
// at fault. The level is both printed and used as the index into LevelCase::writes, so it must
// stay within 0..3.
struct Entry {
    const char* name;
    EntryPoint write;
    int level;
    bool timeStamped;
};

const Entry kEntries[] = {
    {"LogPlain0", LogPlain0, 0, false},
    {"LogPlain1", LogPlain1, 1, false},
    {"LogPlain2", LogPlain2, 2, false},
    {"LogPlain3", LogPlain3, 3, false},
    {"LogPlainReload0", LogPlainReload0, 0, false},
    {"LogPlainReload1", LogPlainReload1, 1, false},
    {"LogPlainReload2", LogPlainReload2, 2, false},
    {"LogPlainReload3", LogPlainReload3, 3, false},
    {"LogLevel0", LogLevel0, 0, true},
    {"LogLevel1", LogLevel1, 1, true},
    {"LogLevel2", LogLevel2, 2, true},
    {"LogLevel3", LogLevel3, 3, true},
    {"LogLevelReload0", LogLevelReload0, 0, true},
    {"LogLevelReload1", LogLevelReload1, 1, true},
    {"LogLevelReload2", LogLevelReload2, 2, true},
    {"LogLevelReload3", LogLevelReload3, 3, true},
};

// Group 1 is the message without its stamp. The last field of the stamp has four digits, unlike
// the two of the others.
const std::regex kStampedLine(R"(\[\d\d:\d\d:\d\d:\d{4}\] : (.*))");

// The messages of a log text, each with whether it carried a time stamp.
std::vector<std::pair<std::string, bool>> MessagesOf(const std::string& text) {
    std::vector<std::pair<std::string, bool>> messages;
    for (const std::string& line : SplitLines(text)) {
        // rfind with position 0 is a prefix test. Blank lines are skipped because the banner
        // starts with three of them, so an empty message would be dropped here as well.
        if (line.empty() || line.rfind("------- New log system start", 0) == 0 || line.rfind("Date: ", 0) == 0)
            continue;
        std::smatch match;
        // regex_match needs the whole line to fit, so a stamp in the middle of a plain message
        // does not count as one.
        if (std::regex_match(line, match, kStampedLine)) {
            messages.emplace_back(match[1].str(), true);
        } else {
            messages.emplace_back(line, false);
        }
    }
    return messages;
}

// For each DebugLevel, the message levels 0..3 that are written.
struct LevelCase {
    int debugLevel;
    bool writes[4];
};

// Levels up to 4 act as thresholds, with -1 treated like 0. The value 6 breaks the pattern: it
// lets only level 2 messages through, while 7 lets all four levels through.
const LevelCase kLevelCases[] = {
    {-1, {true, false, false, false}}, {0, {true, false, false, false}}, {1, {true, true, false, false}},
    {2, {true, true, true, false}},    {3, {true, true, true, true}},    {4, {true, true, true, true}},
    {6, {false, false, true, false}},  {7, {true, true, true, true}},
};

TEST(LogEntryPoints, LevelTableAcrossAllSixteen) {
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE("DebugLevel=" + std::to_string(c.debugLevel));
        TempQxRoot root;
        root.EnableLog(c.debugLevel);
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        std::vector<std::pair<std::string, bool>> expected;
        for (const Entry& entry : kEntries) {
            entry.write(log, "%s says %d", entry.name, entry.level);
            // Each level has four entry points, so DebugLevel 2 expects 12 lines and DebugLevel 6
            // expects 4. The expected list grows in call order, which makes the comparison below
            // check order and time stamps as well as presence.
            if (c.writes[entry.level]) {
                expected.emplace_back(std::string(entry.name) + " says " + std::to_string(entry.level),
                                      entry.timeStamped);
            }
        }
        EXPECT_EQ(MessagesOf(root.LogText()), expected);
    }
}

TEST(LogEntryPoints, NoLineAtLevelZeroCreatesNoFile) {
    TempQxRoot root;
    root.EnableLog(0);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    LogLevel1(log, "one");
    LogLevel2(log, "two");
    LogLevel3(log, "three");
    EXPECT_FALSE(root.Exists(kLogFile));
    // The directory is made only when a line is really written, so filtered lines must leave no
    // trace at all.
    EXPECT_FALSE(root.Exists("log"));
}

TEST(LogEntryPoints, LoggingOffWritesNothingWhateverTheLevel) {
    // The first text turns the flag off in the log's own section. The second turns it on in
    // another section, which must not enable this log.
    const char* settings[] = {"[ZEVRA]\nDebugFlag=0\nDebugLevel=3\n", "[OTHER]\nDebugFlag=1\nDebugLevel=3\n"};
    for (const char* text : settings) {
        SCOPED_TRACE(text);
        TempQxRoot root;
        root.WriteFile("cfg/debug.ini", text);
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        // Level 0 messages are included, although they pass at DebugLevel 3 once the flag is on.
        for (const Entry& entry : kEntries) entry.write(log, "%s", entry.name);
        EXPECT_FALSE(root.Exists("log"));
    }
}

TEST(LogEntryPoints, BannerAndDateOnceAtTheTopOfTheFirstLine) {
    TempQxRoot root;
    root.EnableLog(3);
    {
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        LogLevel3(log, "first");
        // firstWrite is 1 while the banner is still owed and becomes 0 once a line has been
        // written.
        EXPECT_EQ(log.firstWrite, 0);
        LogLevel1(log, "second");
        LogPlain1(log, "third");
    }
    // The literals join into one pattern: ordinary ones supply real newlines, raw ones keep the
    // regex backslashes. As the whole text must match, a second banner or date would fail the
    // test.
    const std::regex firstRun(
        "\n\n\n------- New log system start -------\n"
        R"(Date: \d{4}-\d\d-\d\d)"
        "\n"
        R"(\[\d\d:\d\d:\d\d:\d{4}\] : first)"
        "\n"
        R"(\[\d\d:\d\d:\d\d:\d{4}\] : second)"
        "\nthird\n");
    std::string text = root.LogText();
    EXPECT_TRUE(std::regex_match(text, firstRun)) << text;

    // a new log object starts with the banner again; a plain first line has no date
    {
        CDebugLog log("ZEVRA", "plugin_zevra.log");
        LogPlain2(log, "plain start");
        LogLevel2(log, "then stamped");
    }
    // The second object appends to the same file, so cutting off the length of the first run's
    // text leaves only its own output.
    std::string added = root.LogText().substr(text.size());
    EXPECT_TRUE(std::regex_match(added, std::regex("\n\n\n------- New log system start -------\n"
                                                   "plain start\n"
                                                   R"(\[\d\d:\d\d:\d\d:\d{4}\] : then stamped)"
                                                   "\n")))
        << added;
}

TEST(LogEntryPoints, DroppedLineKeepsTheBannerForTheNextOne) {
    TempQxRoot root;
    root.EnableLog(1);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    LogLevel3(log, "filtered out");
    EXPECT_EQ(log.firstWrite, 1);
    LogLevel1(log, "kept");
    EXPECT_EQ(SplitLines(root.LogText()).size(), 6u);  // three empty, banner, date, line
}

TEST(LogEntryPoints, LongMessagesAreCutTo4339Characters) {
    TempQxRoot root;
    root.EnableLog(3);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    // The lengths sit on both sides of the limit: 4338 and 4339 pass whole, 4340 loses one
    // character.
    struct Case {
        const char* name;
        std::string argument;
        size_t expectedLength;
    } cases[] = {
        {"4338", std::string(4338, 'a'), 4338},
        {"4339", std::string(4339, 'b'), 4339},
        {"4340", std::string(4340, 'c'), 4339},
        {"100000", std::string(100000, 'd'), 4339},
    };
    for (const Case& c : cases) {
        LogLevel1(log, "%s", c.argument.c_str());
        LogPlain1(log, "%s", c.argument.c_str());
    }
    // a format text longer than the buffer is cut the same way
    std::string longFormat(100000, 'e');
    // The format has no conversions, so the extra 0 is ignored and the text itself becomes the
    // message.
    LogLevel2(log, longFormat.c_str(), 0);

    std::vector<std::string> messages = zevra_test::LogMessages(root.LogText());
    ASSERT_EQ(messages.size(), 9u);
    // Each case logged a stamped line and then a plain one, so case i owns messages 2i and 2i+1;
    // case 2 is at 4 and 5. Index 8 is left for the long format.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string expected = cases[i].argument.substr(0, cases[i].expectedLength);
        EXPECT_EQ(messages[2 * i], expected);
        EXPECT_EQ(messages[2 * i + 1], expected);
    }
    EXPECT_EQ(messages[8], longFormat.substr(0, 4339));
}

TEST(LogEntryPoints, LevelReload0WritesOnlyFormatsThatFit) {
    TempQxRoot root;
    root.EnableLog(3);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    std::string fits(4339, 'f');
    std::string tooLong(4340, 'g');
    LogLevelReload0(log, fits.c_str(), 0);
    // This call is dropped whole, where LogLevel2 cuts an overlong format.
    LogLevelReload0(log, tooLong.c_str(), 0);
    // the limit is on the format text, not on the message it makes
    LogLevelReload0(log, "%s", tooLong.c_str());
    // The second message comes from the third call: its format is only two characters long, so it
    // passes, and the result is then cut to 4339.
    EXPECT_EQ(zevra_test::LogMessages(root.LogText()),
              (std::vector<std::string>{fits, tooLong.substr(0, 4339)}));
}

TEST(LogEntryPoints, BytesOfTheMessagePassUnchanged) {
    TempQxRoot root;
    root.EnableLog(3);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    // The space after \xfa ends the hex escape; digits directly behind it would be read as part of
    // it. The percent sign stands in an argument, not in the format, so it must come out as
    // written.
    const char gbk[] = "\xc9\xe3\xcf\xf1\xbb\xfa 100% \t tab";
    LogLevel2(log, "(%d) %s", 7, gbk);
    EXPECT_EQ(root.LogLines(), std::vector<std::string>{std::string("(7) ") + gbk});
}

TEST(LogEntryPoints, ReloadEntryPointsFollowAChangedDebugIni) {
    TempQxRoot root;
    root.EnableLog(1);
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    // Level 3 is above the DebugLevel of 1 in force here, so this line is dropped.
    LogLevelReload3(log, "before");
    root.EnableLog(3);
    LogLevelReload3(log, "after");
    // the level read again now holds for the stored-flag entry points too
    LogLevel3(log, "stored flag");
    root.WriteFile("cfg/debug.ini", "[ZEVRA]\nDebugFlag=0\nDebugLevel=3\n");
    LogPlainReload3(log, "switched off");
    // The reload call above obeyed DebugFlag=0 for itself but left the stored flag on, so this
    // line is still written.
    LogLevel3(log, "stored flag still on");
    EXPECT_EQ(root.LogLines(), (std::vector<std::string>{"after", "stored flag", "stored flag still on"}));
}

TEST(LogEntryPoints, StoredFlagIsSetOnlyAtConstruction) {
    TempQxRoot root;
    root.WriteFile("cfg/debug.ini", "[ZEVRA]\nDebugFlag=0\n");
    CDebugLog log("ZEVRA", "plugin_zevra.log");
    root.EnableLog(3);
    LogLevel1(log, "stored flag off");
    LogLevelReload1(log, "read again");
    // The reload call wrote its line from the settings it had just read, without updating the
    // stored flag.
    EXPECT_EQ(log.enabled, 0);
    EXPECT_EQ(root.LogLines(), std::vector<std::string>{"read again"});
}

}  // namespace
