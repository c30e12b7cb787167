// Settings file: [General] rules, desk sections, desk ordering with the
// operator's desk first, the second PTZ level and the capacity limits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/Fixture.h"
#include "tests/support/PlugInAccess.h"

using zevra_test::TempQxRoot;
using Access = CCctvPlugInTestAccess;

namespace {

// "[dispatch<n>]" with ptzlevel and a few identifying keys.
std::string Desk(int n, int level, const std::string& extra = "") {
    std::string s = "[dispatch" + std::to_string(n) + "]\n";
    // A negative level writes no ptzlevel line at all, which is how the tests get a section
    // without that key.
    if (level >= 0) s += "ptzlevel = " + std::to_string(level) + "\n";
    // The section number is built into the texts, so a test can tell which section a desk came
    // from: Desk(3, 30) yields desk3, MON3A and MON3B. The extra text comes last and must bring
    // its own line ends.
    s += "desc = desk" + std::to_string(n) + "\ncode = MON" + std::to_string(n) + "A\ncode2 = MON" +
         std::to_string(n) + "B\n" + extra;
    return s;
}

std::vector<int> DeskLevels(CCctvPlugIn& plugin) {
    std::vector<int> levels;
    const DispatcherTable& table = plugin.dispatcherTable();
    // Levels are listed in table order, after any reordering, and only up to count, so dropped
    // sections leave no gap.
    for (int i = 0; i < table.count; ++i) levels.push_back(table.items[i].ptzLevel);
    return levels;
}

struct OrderCase {
    // It becomes part of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<int> sectionLevels;  // -1: section without ptzlevel
    int operatorLevel;
    std::vector<int> expected;
    int expectedLevel2;
};

class DeskOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(DeskOrder, OperatorFirstOthersAscending) {
    const OrderCase& c = GetParam();
    TempQxRoot root;
    root.SetRoleLevel(c.operatorLevel);
    std::string ini = "[General]\ndispatchCount = " + std::to_string(c.sectionLevels.size()) + "\n";
    // Section numbers start at 1 while the vector starts at 0, so sectionLevels[0] describes
    // [dispatch1].
    for (size_t i = 0; i < c.sectionLevels.size(); ++i) ini += Desk(static_cast<int>(i + 1), c.sectionLevels[i]);
    root.WriteSettings(ini);

    CCctvPlugIn plugin(0);
    EXPECT_EQ(DeskLevels(plugin), c.expected);
    EXPECT_EQ(plugin.secondPtzLevel(), c.expectedLevel2);
    EXPECT_EQ(plugin.currentPtzLevel(), c.operatorLevel);
    // The separate array of levels must have been reordered in step with the desk table, since
    // both are indexed by desk position.
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(Access::deskPtzLevels(plugin)[i], c.expected[i]);
}

// In ThreeDesks the sections give 30, 10, 20 and the operator has 20: desk 20 moves to the front
// and the rest are sorted, giving 20, 10, 30. When no desk has the operator's level, as with 99,
// the file order 30, 10, 20 stays. With two or more desks the expected second level equals that of
// the desk at index 1; with a single desk it is the operator's own, even where that desk has
// another level (desk 7, operator 3 gives 3).
INSTANTIATE_TEST_SUITE_P(
    Settings, DeskOrder,
    ::testing::Values(OrderCase{"ThreeDesks", {30, 10, 20}, 20, {20, 10, 30}, 10},
                      OrderCase{"FourDesks", {5, 9, 7, 3}, 3, {3, 5, 7, 9}, 5},
                      OrderCase{"OperatorUnknown", {30, 10, 20}, 99, {30, 10, 20}, 10},
                      OrderCase{"OperatorAlreadyFirst", {20, 40, 10}, 20, {20, 10, 40}, 10},
                      OrderCase{"OneDeskLevel2IsOperators", {7}, 7, {7}, 7},
                      OrderCase{"OneDeskOtherOperator", {7}, 3, {7}, 3},
                      OrderCase{"DroppedSection", {10, -1, 30}, 10, {10, 30}, 30},
                      OrderCase{"NegativeLevelDropped", {-5, 12}, 12, {12}, 12}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(Settings, DroppedSectionTakesNextSectionsKeys) {
    TempQxRoot root;
    root.SetRoleLevel(10);
    root.WriteSettings("[General]\ndispatchCount=3\n" + Desk(1, 10) + "[dispatch2]\ndesc = nolevel\n" +
                       Desk(3, 30, "SplitScreenNum = 2\nSplitScreen1 = DEC31\nSplitScreen2 = DEC32\n"));
    CCctvPlugIn plugin(0);
    const DispatcherTable& t = plugin.dispatcherTable();
    // Positions count the desks kept, not the section numbers. [dispatch2] has no ptzlevel and is
    // dropped, so [dispatch3] lands at index 1, and its split-screen count and codes must be
    // stored under that same index.
    ASSERT_EQ(t.count, 2);
    EXPECT_STREQ(t.items[1].desc, "desk3");
    EXPECT_STREQ(t.items[1].code, "MON3A");
    EXPECT_STREQ(t.items[1].code2, "MON3B");
    EXPECT_EQ(Access::deskSplitScreenNum(plugin)[1], 2);
    EXPECT_STREQ(Access::splitCodes(plugin)[1][0], "DEC31");
    EXPECT_STREQ(Access::splitCodes(plugin)[1][1], "DEC32");
}

TEST(Settings, Level2FromLastSectionThatSetsIt) {
    TempQxRoot root;
    root.SetRoleLevel(1);
    // dispatch2 is dropped, yet its ptzlevel2 counts; dispatch3 sets a later one.
    root.WriteSettings("[General]\ndispatchCount=3\n" + Desk(1, 1, "ptzlevel2 = 40\n") +
                       "[dispatch2]\nptzlevel2 = 50\n" + Desk(3, 3, "ptzlevel2 = -1\n"));
    CCctvPlugIn plugin(0);
    // The 40 from dispatch1 is replaced by the 50 from dispatch2, and the -1 in dispatch3 leaves
    // that 50 standing. The level of the second desk, 3, is not used, because an explicit
    // ptzlevel2 goes before it.
    EXPECT_EQ(plugin.secondPtzLevel(), 50);
}

struct GeneralCase {
    const char* name;
    // Lines for the [General] section. They are placed straight before the first desk's header, so
    // the text has to end with a line break.
    std::string general;
    int refresh;
    // Red is the lowest byte, then green, then blue: 1, 2, 3 becomes 0x030201.
    uint32_t colour;
    int cctvType;
    int line;
    bool sdk;
};

class GeneralKeys : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralKeys, Rules) {
    const GeneralCase& c = GetParam();
    TempQxRoot root;
    root.SetRoleLevel(1);
    root.WriteSettings("[General]\ndispatchCount = 1\n" + c.general + Desk(1, 1));
    CCctvPlugIn plugin(0);
    EXPECT_EQ(Access::refreshPeriod(plugin), c.refresh);
    EXPECT_EQ(Access::bgColour(plugin), c.colour);
    EXPECT_EQ(Access::cctvType(plugin), c.cctvType);
    EXPECT_EQ(Access::lineNo(plugin), c.line);
    EXPECT_EQ(plugin.sdkMode(), c.sdk);
}

// A refresh period of 0 stays 0, while 3 and -2 both become 5 and 7 is kept. Colour parts, the
// CCTV type and the metro number keep only their low byte: 300 becomes 44, 258 becomes 2 and 513
// becomes 1. SDK mode needs useSDK to be exactly 1 and a uiLibrary as well. Text that is no number
// counts as 0, even "x9" with its digit.
INSTANTIATE_TEST_SUITE_P(
    Settings, GeneralKeys,
    ::testing::Values(GeneralCase{"Refresh3", "autoRefreshSecond = 3\n", 5, 0, 0, 0, false},
                      GeneralCase{"RefreshNegative", "autoRefreshSecond = -2\n", 5, 0, 0, 0, false},
                      GeneralCase{"Refresh0", "autoRefreshSecond = 0\n", 0, 0, 0, 0, false},
                      GeneralCase{"Refresh7", "autoRefreshSecond = 7\n", 7, 0, 0, 0, false},
                      GeneralCase{"RedLowByte", "background_red = 300\n", 0, 44, 0, 0, false},
                      GeneralCase{"Colour", "background_red=1\nbackground_green=2\nbackground_blue=3\n", 0,
                                  0x030201, 0, 0, false},
                      GeneralCase{"CctvTypeLowByte", "DigAnaCCTVtype = 258\n", 0, 0, 2, 0, false},
                      GeneralCase{"MetroLowByte", "metro = 513\n", 0, 0, 0, 1, false},
                      GeneralCase{"SdkNeedsLibrary", "useSDK = 1\n", 0, 0, 0, 0, false},
                      GeneralCase{"SdkOn", "useSDK = 1\nuiLibrary = myui.dll\n", 0, 0, 0, 0, true},
                      GeneralCase{"SdkOnlyValue1", "useSDK = 2\nuiLibrary = myui.dll\n", 0, 0, 0, 0, false},
                      GeneralCase{"NonNumeric", "autoRefreshSecond = soon\nmetro = x9\n", 0, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<GeneralCase>& info) { return std::string(info.param.name); });

TEST(Settings, MissingOrEmptyFilesLeaveDefaults) {
    const std::vector<std::string> files = {
        "",                                            // no file at all
        "[General]\ndispatchCount = 0\nmetro = 5\n",   // no desks: nothing else is read
        "[General]\ndispatchCount = -3\n" + Desk(1, 1),
        "garbage without sections\n\x01\x02",
    };
    for (size_t i = 0; i < files.size(); ++i) {
        // The index tells in a failure message which of the unnamed texts was in use.
        SCOPED_TRACE(i);
        TempQxRoot root;
        root.SetRoleLevel(4);
        if (!files[i].empty()) root.WriteSettings(files[i]);
        CCctvPlugIn plugin(0);
        EXPECT_EQ(plugin.dispatcherTable().count, 0);
        // With no desk at all the second level stays -1. It does not fall back to the operator's
        // level 4, as it would with a single desk.
        EXPECT_EQ(plugin.secondPtzLevel(), -1);
        EXPECT_FALSE(plugin.sdkMode());
        // The second text sets metro to 5, yet 0 is expected, because a desk count of 0 ends the
        // reading before that key.
        EXPECT_EQ(Access::lineNo(plugin), 0);
    }
}

TEST(Settings, NoQxRootReadsNothing) {
    TempQxRoot root;
    root.WriteSettings("[General]\ndispatchCount = 1\n" + Desk(1, 1));
    // The settings file is valid and in place; only the variable that leads to it is taken away,
    // so a count of 0 can be put down to the missing root.
    unsetenv("QXROOT");
    CCctvPlugIn plugin(0);
    EXPECT_EQ(plugin.dispatcherTable().count, 0);
    EXPECT_EQ(plugin.secondPtzLevel(), -1);
}

TEST(Settings, EmptyQxRootReadsNothing) {
    TempQxRoot root;
    root.WriteSettings("[General]\ndispatchCount = 1\n" + Desk(1, 1));
    setenv("QXROOT", "", 1);
    CCctvPlugIn plugin(0);
    EXPECT_EQ(plugin.dispatcherTable().count, 0);
}

TEST(Settings, QxRootNotADirectory) {
    TempQxRoot root;
    root.WriteFile("plainfile", "x");
    // A regular file stands where the root directory should be, so no path below it can be opened.
    // Construction must still succeed, with no desks.
    setenv("QXROOT", root.Path("plainfile").c_str(), 1);
    CCctvPlugIn plugin(0);
    EXPECT_EQ(plugin.dispatcherTable().count, 0);
}

TEST(Settings, CrlfAndCaseInsensitiveNames) {
    TempQxRoot root;
    root.SetRoleLevel(2);
    root.WriteSettings("[GENERAL]\r\nDISPATCHCOUNT = 2\r\nMetro = 3\r\n[Dispatch1]\r\nPtzLevel = 2\r\n"
                       "Code = M1\r\n[DISPATCH2]\r\nptzlevel=9\r\ncode=M2\r\n");
    CCctvPlugIn plugin(0);
    ASSERT_EQ(plugin.dispatcherTable().count, 2);
    // The comparison is exact, so a carriage return left at the end of the value would make it
    // fail.
    EXPECT_STREQ(plugin.dispatcherTable().items[0].code, "M1");
    EXPECT_STREQ(plugin.dispatcherTable().items[1].code, "M2");
    EXPECT_EQ(Access::lineNo(plugin), 3);
}

TEST(Settings, OverlongValuesAreCutToTheirFields) {
    TempQxRoot root;
    root.SetRoleLevel(1);
    const std::string longText(300, 'x');
    root.WriteSettings("[General]\ndispatchCount=1\nuseSDK=1\nuiLibrary=" + longText + "\n[dispatch1]\nptzlevel=1\n"
                       "desc=" + longText + "\ncode=" + longText + "\ncode2=" + longText +
                       "\nSplitScreenNum=1\nSplitScreen1=" + longText + "\n");
    CCctvPlugIn plugin(0);
    const DispatcherInfo& desk = plugin.dispatcherTable().items[0];
    // The 300 characters are cut to what each field holds besides its terminator: 39 for the
    // description, 23 for either code, 47 for a split-screen code and 31 for the library name.
    EXPECT_EQ(std::string(desk.desc), std::string(39, 'x'));
    EXPECT_EQ(std::string(desk.code), std::string(23, 'x'));
    EXPECT_EQ(std::string(desk.code2), std::string(23, 'x'));
    EXPECT_EQ(std::string(Access::splitCodes(plugin)[0][0]), std::string(47, 'x'));
    EXPECT_EQ(std::string(Access::uiLibraryName(plugin)), std::string(31, 'x'));
}

TEST(Settings, CapacitiesKeepFirstFiveDesksAndEightCodes) {
    TempQxRoot root;
    root.SetRoleLevel(70);
    root.EnableLog(1);
    std::string ini = "[General]\ndispatchCount = 7\n";
    std::string codes = "SplitScreenNum = 12\n";
    for (int k = 1; k <= 12; ++k) codes += "SplitScreen" + std::to_string(k) + " = D" + std::to_string(k) + "\n";
    // Only the first desk gets the twelve codes, so the row of the second desk should stay empty.
    for (int n = 1; n <= 7; ++n) ini += Desk(n, n * 10, n == 1 ? codes : "");
    root.WriteSettings(ini);
    CCctvPlugIn plugin(0);
    // Sections 6 and 7 do not fit; the operator's level 70 is among them, so nothing moves.
    EXPECT_EQ(DeskLevels(plugin), (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_EQ(Access::splitScreenNum0(plugin), 8);
    EXPECT_STREQ(Access::splitCodes(plugin)[0][7], "D8");
    // This row follows the full one. A ninth code written past the end of the first row would turn
    // up here.
    EXPECT_STREQ(Access::splitCodes(plugin)[1][0], "");
    const std::vector<std::string> lines = root.LogLines();
    // The cut must be logged exactly once, not once for each section that found no room.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[ReadSettings] : 7 desks found in " + root.Path("cfg/zevraUi.ini") + ", the first 5 kept"),
              1);
}

TEST(Settings, QxRootTooLongForTheSettingsPathIsSaid) {
    TempQxRoot base;
    for (size_t length : {239u, 240u}) {  // 239 + "/cfg/zevraUi.ini" is 255 characters
        SCOPED_TRACE(length);
        const std::string root = zevra_test::MakeLongRoot(base, length);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // on disk before the plug-in reads it.
        std::ofstream(root + "/cfg/zevraUi.ini") << "[General]\ndispatchCount=1\n[dispatch1]\nptzlevel=4\n";
        ::testing::internal::CaptureStderr();
        CCctvPlugIn plugin(0);
        // The capture ends while the plug-in is still alive, so the message has to come from
        // construction, not from the destructor.
        const std::string errors = ::testing::internal::GetCapturedStderr();
        const bool fits = length == 239u;
        EXPECT_EQ(plugin.dispatcherTable().count, fits ? 1 : 0);
        // The whole captured text is compared. At 239 characters nothing at all may be printed,
        // and at 240 the path needs 256 and only this one message may appear.
        EXPECT_EQ(errors, fits ? "" : "settings: QXROOT is too long for its cfg/zevraUi.ini (256 of at most 255 "
                                      "characters): that file is not read\n");
    }
}

TEST(Settings, HugeDispatchCountVisitsOnlyPresentSections) {
    TempQxRoot root;
    root.SetRoleLevel(5);
    root.WriteSettings("[General]\ndispatchCount = 2147483647\n" + Desk(2, 5) + Desk(2000000000, 9) +
                       "[dispatch07]\nptzlevel = 1\n");
    CCctvPlugIn plugin(0);  // would take minutes if every missing section were read
    // The number in a section name must be written without leading zeros: [dispatch07] is not
    // taken for section 7, or its level 1 would appear in this list. Section 2000000000 does
    // count, as it lies below the dispatchCount of 2147483647.
    EXPECT_EQ(DeskLevels(plugin), (std::vector<int>{5, 9}));
    EXPECT_STREQ(plugin.dispatcherTable().items[1].code, "MON2000000000A");
}

TEST(Settings, SplitScreenCodesOfOperatorDesk) {
    TempQxRoot root;
    root.SetRoleLevel(20);
    root.WriteSettings("[General]\ndispatchCount=2\n" + Desk(1, 10) +
                       Desk(2, 20, "SplitScreenNum=3\nSplitScreen1=DA\nSplitScreen2=DB\nSplitScreen3=DC\n"));
    CCctvPlugIn plugin(0);
    EXPECT_EQ(plugin.dispatcherTable().items[0].ptzLevel, 20);
    // The operator's desk comes from [dispatch2] and moves to index 0. Its split-screen count and
    // codes must move with it, or index 0 would still show the values of [dispatch1].
    EXPECT_EQ(Access::splitScreenNum0(plugin), 3);
    EXPECT_STREQ(Access::splitCodes(plugin)[0][2], "DC");
    EXPECT_EQ(Access::deskSplitScreenNum(plugin)[1], 4);  // default of a desk without the key
}

}  // namespace
