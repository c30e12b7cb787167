// Screen assignment: storing before committing, the screens switched for each
// layout code and flag, SDK mode, and what a failed store leaves unchanged.
#include <gtest/gtest.h>

#include "tests/layout/LayoutFixture.h"
#include "tests/support/FaultyDbBackend.h"

namespace layout_test {
namespace {

using ScreenAssignmentTest = LayoutTest;

// Builds the line logged before the switching. The code stands in the parentheses, while the text
// after screenNum is the upper limit of the screens, which is 4 for code 1 and 8 for code 5.
std::string BeforeLine(int code, int curScreenNum, int limit, int start, int stop) {
    return "(" + std::to_string(code) +
           ") BEFORE -->>>> switch camera >>> Cur_ScreenNum: " + std::to_string(curScreenNum) +
           ", screenNum: " + std::to_string(limit) + ", start: " + std::to_string(start) +
           ", stop: " + std::to_string(stop);
}

// ---- Update_Screen ----

TEST_F(ScreenAssignmentTest, UpdateScreenStoresCommitsAndSwitches) {
    // Code 4 and screen index 3, the last one valid for that code.
    ASSERT_EQ(plugin->Update_Screen(Request(4, 3, "CAM2")), 1);

    // Both numbers are 1 because the tables were empty, and they show that the committed layout
    // has taken over the keys of the store.
    EXPECT_EQ(current().monitor.no, 1);
    EXPECT_EQ(current().no, 1);
    EXPECT_EQ(current().monitor.screenNum, 4);
    EXPECT_STREQ(current().monitor.screens[3].camera.pointCode, "CAM2");
    EXPECT_EQ(current().monitor.screens[3].groupIndex, 0);
    EXPECT_EQ(root.Query("select F5012_SCREENCOUNT, F5012_SCR4GROUPCODE, F5012_SCR4CAMERACODE "
                         "from TB5012_CCTVMONITORINFO"),
              (Rows{{"4", "G1", "CAM2"}}));
    EXPECT_EQ(CurInfoRows(), (Rows{{"1", "20", "1"}}));
    // Changing one screen switches that screen's camera and no other.
    EXPECT_EQ(NewSwitchedCameras(), std::vector<std::string>{"CAM2"});

    // the second change updates the same row and adds no current-layout row
    ASSERT_EQ(plugin->Update_Screen(Request(8, 6, "CAM7")), 1);
    EXPECT_EQ(current().monitor.screenNum, 8);
    // The second call sends a single slot, so the camera set by the first call has to survive in
    // memory and in the row.
    EXPECT_STREQ(current().monitor.screens[3].camera.pointCode, "CAM2");
    EXPECT_EQ(root.Query("select F5012_NO, F5012_SCREENCOUNT, F5012_SCR4CAMERACODE, F5012_SCR7CAMERACODE "
                         "from TB5012_CCTVMONITORINFO"),
              (Rows{{"1", "8", "CAM2", "CAM7"}}));
    EXPECT_EQ(CurInfoRows().size(), 1u);
    EXPECT_EQ(NewSwitchedCameras(), std::vector<std::string>{"CAM7"});
}

TEST_F(ScreenAssignmentTest, UpdateScreenRefusesCodesAndIndexesOutsideTheLayout) {
    // The first four pairs have a code that is no layout. In the last two the code is good and the
    // index is just outside, -1 below the first screen and 8 past the last of code 8.
    const std::vector<std::pair<int, int>> requests = {{0, 0}, {2, 0}, {3, 1}, {9, 0}, {4, -1}, {8, 8}};
    for (const auto& r : requests) {
        SCOPED_TRACE("code " + std::to_string(r.first) + " index " + std::to_string(r.second));
        EXPECT_EQ(plugin->Update_Screen(Request(r.first, r.second, "CAM1")), 0);
    }
    EXPECT_TRUE(MonitorRows().empty());
    // A refused request must also send nothing to the cameras, not just store nothing.
    EXPECT_EQ(NewJournalLineCount(), 0u);
    EXPECT_EQ(current().monitor.screenNum, 0);
}

TEST_F(ScreenAssignmentTest, UpdateScreenThatCannotStoreChangesNothing) {
    ASSERT_EQ(plugin->Update_Screen(Request(4, 0, "CAM1")), 1);
    // Empties the list of switched cameras, so that the check at the end sees only what the
    // failing call does.
    NewSwitchedCameras();
    CurDisplayInfo before = current();

    {
        zevra_test::FaultyDbBackend faulty;
        faulty.FailNth(1);  // the layout update
        EXPECT_EQ(plugin->Update_Screen(Request(8, 5, "CAM6")), 0);
    }
    // The whole record is compared byte by byte, so a change to any field counts, including the
    // numbers and the active screens.
    EXPECT_EQ(std::memcmp(&current(), &before, sizeof before), 0);
    EXPECT_TRUE(LogHas(NewLogLines(), "[Update_Screen] >>> failed to updateDispatherMonitorInfo"));
    EXPECT_TRUE(NewSwitchedCameras().empty());
}

// Fails statement N = 1, 2, ... of a first store until nothing fails.
TEST_F(ScreenAssignmentTest, UpdateScreenOnAFailingDatabaseCommitsOnlyWhatWasStored) {
    CurDisplayInfo before = current();
    int n = 1;
    for (;; ++n) {
        SCOPED_TRACE(n);
        zevra_test::FaultyDbBackend faulty;
        faulty.FailNth(n);
        int result = plugin->Update_Screen(Request(4, 1, "CAM3"));
        // No failure means that the call finished with fewer than n statements. Each of its
        // statements has then had its turn to fail, and the loop can end.
        if (faulty.FailureCount() == 0) {
            EXPECT_EQ(result, 1);
            break;
        }
        // The first three statements are the store and must all succeed before the layout is
        // committed. Later ones look up what the switch needs, and a failure there comes too late
        // to undo the change.
        if (n <= 3) {  // the look for the level's row and the two inserts of the first store
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::memcmp(&current(), &before, sizeof before), 0);
            EXPECT_TRUE(NewSwitchedCameras().empty());
        } else {  // a lookup of the switch: stored and committed all the same
            EXPECT_EQ(result, 1);
            EXPECT_STREQ(current().monitor.screens[1].camera.pointCode, "CAM3");
            // start again from an empty current layout
            Reset(current());
            // The reset layout is the new reference for the comparison in later rounds.
            before = current();
        }
        // Stops the loop should a call keep running into failures without end.
        ASSERT_LT(n, 50);
    }
    EXPECT_GE(n, 3);
    EXPECT_STREQ(current().monitor.screens[1].camera.pointCode, "CAM3");
    EXPECT_GT(current().no, 0);
    // every committed current layout points at the layout row it names
    Rows row = root.Query("select F5012_NO from TB5016_CCTVCURINFO where F5016_NO=" + std::to_string(current().no));
    // The number in memory leads to a current-layout row, and that row names the same layout row
    // as the memory does.
    EXPECT_EQ(row, (Rows{{std::to_string(current().monitor.no)}}));
}

TEST_F(ScreenAssignmentTest, UpdateScreenInSdkModeStoresAndCommitsWithoutSwitching) {
    // SDK mode is set directly in the plug-in through the test access. It cuts off the switching
    // alone: the row is written and the layout in memory changes as usual.
    CCctvPlugInTestAccess::sdkMode(*plugin) = 1;
    ASSERT_EQ(plugin->Update_Screen(Request(4, 2, "CAM3")), 1);
    EXPECT_STREQ(current().monitor.screens[2].camera.pointCode, "CAM3");
    EXPECT_EQ(MonitorRows().size(), 1u);
    EXPECT_EQ(NewJournalLineCount(), 0u);
}

// ---- Update_CurDisplayInfo: the screens switched ----

struct SwitchCase {
    // One call and what it must switch. The first six fields go into the layout and the flags, and
    // the rest is what the journal and the log must show afterwards.
    int code;
    int curScreenNum;
    bool allScreens;
    bool bothHalves;
    int active1;
    int active2;
    // Cameras in the order they are switched; the comparison is for exact order. An empty list
    // means that the call succeeds without switching.
    std::vector<std::string> switched;
    int limit, start, stop;  // as logged
};

TEST_F(ScreenAssignmentTest, SwitchedScreensFollowTheCodeTheFlagsAndTheActiveScreens) {
    // FullLayout puts CAM1 on screen 0 and so on up to CAM8 on screen 7, so an active screen of 2
    // shows up as CAM3.
    const std::vector<std::string> firstHalf = {"CAM1", "CAM2", "CAM3", "CAM4"};
    const std::vector<std::string> all = {"CAM1", "CAM2", "CAM3", "CAM4", "CAM5", "CAM6", "CAM7", "CAM8"};
    // Codes 4, 6 and 8 show four screens in the first half, codes 1, 5 and 7 just the active one.
    // In the second half 5 and 8 show four, 6 and 7 the active one, and 1 and 4 have none. Code 6
    // with both halves thus gives CAM1 to CAM4 and, for active screen 6, CAM7. A start of 4 with a
    // limit of 4 leaves an empty range, so code 4 with current screen 5 switches nothing.
    const std::vector<SwitchCase> cases = {
        // allScreens only, curScreenNum below 4
        {1, 0, true, false, 2, 6, {"CAM3"}, 4, 0, 0},
        {4, 0, true, false, 2, 6, firstHalf, 4, 0, 0},
        {5, 0, true, false, 2, 6, {"CAM3"}, 8, 0, 4},
        {6, 0, true, false, 2, 6, firstHalf, 8, 0, 4},
        {7, 0, true, false, 2, 6, {"CAM3"}, 8, 0, 4},
        {8, 0, true, false, 2, 6, firstHalf, 8, 0, 4},
        // bothHalves: the first half's active screen becomes 0
        {1, 0, false, true, 2, 6, {"CAM1"}, 4, 0, 0},
        {4, 0, false, true, 2, 6, firstHalf, 4, 0, 0},
        {5, 0, false, true, 2, 6, {"CAM1", "CAM5", "CAM6", "CAM7", "CAM8"}, 8, 0, 0},
        {6, 0, false, true, 2, 6, {"CAM1", "CAM2", "CAM3", "CAM4", "CAM7"}, 8, 0, 0},
        {7, 0, true, true, 2, 6, {"CAM1", "CAM7"}, 8, 0, 0},
        {8, 5, false, true, 2, 6, all, 8, 0, 0},
        // curScreenNum 4 or more keeps to the second half
        {4, 5, true, false, 1, 4, {}, 4, 4, 0},
        {8, 6, true, false, 1, 4, {"CAM5", "CAM6", "CAM7", "CAM8"}, 8, 4, 0},
        {6, 4, true, false, 1, 5, {"CAM6"}, 8, 4, 0},
        {5, 2, true, false, 1, 4, {"CAM2"}, 8, 0, 4},
        // no flag: the active screens only, whatever the code
        {4, 1, false, false, 3, 4, {"CAM4"}, 4, 0, 0},
        {8, 6, false, false, 2, 5, {"CAM6"}, 8, 4, 0},
        {8, 0, false, false, 2, 5, {"CAM3"}, 8, 0, 4},
        {1, 0, false, false, 0, 2, {"CAM1"}, 4, 0, 0},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " cur " + std::to_string(c.curScreenNum) +
                     (c.allScreens ? " all" : "") + (c.bothHalves ? " both" : ""));
        CurDisplayInfo layout = FullLayout(c.code, c.active1, c.active2, c.curScreenNum);

        // The last flag is off, so these cases test the choice of screens without a store.
        ASSERT_EQ(plugin->Update_CurDisplayInfo(&layout, c.allScreens, c.bothHalves, false), 1);

        EXPECT_EQ(NewSwitchedCameras(), c.switched);
        EXPECT_TRUE(LogHas(NewLogLines(), BeforeLine(c.code, c.curScreenNum, c.limit, c.start, c.stop)));
        // With both halves the first half's active screen is set to 0 in the committed layout too,
        // which is why code 1 gives CAM1 there although the layout asked for screen 2.
        EXPECT_EQ(current().activeScreen1, c.bothHalves ? 0 : c.active1);
    }
}

TEST_F(ScreenAssignmentTest, EverySwitchIsOneFullCommandSequence) {
    // Code 7 shows one screen in each half, so both halves together make two switches: CAM1, since
    // the first active screen becomes 0, and CAM7 for active screen 6.
    CurDisplayInfo layout = FullLayout(7, 1, 6);
    ASSERT_EQ(plugin->Update_CurDisplayInfo(&layout, true, true, false), 1);
    std::vector<std::string> ops;
    // Takes the operation name from the start of a journal line; a line that starts otherwise is
    // passed over.
    static const std::regex kOp("^\\{\"op\":\"([A-Za-z]+)\"");
    for (const std::string& line : root.JournalLines()) {
        std::smatch m;
        if (std::regex_search(line, m, kOp)) ops.push_back(m[1]);
    }
    const std::vector<std::string> sequence = {"Login", "SelectCam", "SelectMon", "Switch"};
    std::vector<std::string> twice = sequence;
    twice.insert(twice.end(), sequence.begin(), sequence.end());
    // The second switch logs in again and starts only after the first has sent its four commands,
    // so the sequences do not mix.
    EXPECT_EQ(ops, twice);
}

TEST_F(ScreenAssignmentTest, EmptySlotsAndUnknownCamerasDoNotStopTheOtherSwitches) {
    CurDisplayInfo layout = FullLayout(4);
    // Screen 0 is empty and screen 2 names a camera the model does not have. Screens 1 and 3 are
    // still switched, and the call returns 1.
    Reset(layout.monitor.screens[0]);
    layout.monitor.screens[2] = Slot(0, "NOSUCH");
    ASSERT_EQ(plugin->Update_CurDisplayInfo(&layout, true, false, false), 1);
    EXPECT_EQ(NewSwitchedCameras(), (std::vector<std::string>{"CAM2", "CAM4"}));
}

// ---- Update_CurDisplayInfo: storing, committing and the caller's record ----

TEST_F(ScreenAssignmentTest, StoredLayoutBecomesCurrentAndGivesTheCallerItsNumbers) {
    // This value belongs to the layout in memory and has to survive the commit of the caller's
    // layout.
    current().splitScreenNum = 8;
    CurDisplayInfo layout = FullLayout(8);
    layout.no = 77;  // the current layout's own number is kept

    ASSERT_EQ(plugin->Update_CurDisplayInfo(&layout, true, false, true), 1);

    // The caller's 77 is replaced by the number of the row that was inserted.
    EXPECT_EQ(layout.no, 1);
    EXPECT_EQ(layout.monitor.no, 1);
    EXPECT_EQ(current().no, 1);
    EXPECT_EQ(current().splitScreenNum, 8);
    EXPECT_STREQ(current().monitor.screens[7].camera.pointCode, "CAM8");
    EXPECT_EQ(root.Query("select F5012_SCREENCOUNT, F5012_SCR8CAMERACODE from TB5012_CCTVMONITORINFO"),
              (Rows{{"8", "CAM8"}}));

    // a second stored call updates the row and keeps the numbers
    CurDisplayInfo next = FullLayout(4);
    // The record carries the layout row's number but leaves its own at 0. The call fills that in
    // from the current layout, so next.no comes back as 1.
    next.monitor.no = layout.monitor.no;
    ASSERT_EQ(plugin->Update_CurDisplayInfo(&next, true, false, true), 1);
    EXPECT_EQ(next.no, 1);
    EXPECT_EQ(next.monitor.no, 1);
    EXPECT_EQ(CurInfoRows().size(), 1u);
    EXPECT_EQ(root.Query("select F5012_NO, F5012_SCREENCOUNT from TB5012_CCTVMONITORINFO"), (Rows{{"1", "4"}}));
}

TEST_F(ScreenAssignmentTest, WithoutPersistNothingIsStoredButTheLayoutChangesAndSwitches) {
    zevra_test::FaultyDbBackend counting;
    CurDisplayInfo layout = FullLayout(4);
    ASSERT_EQ(plugin->Update_CurDisplayInfo(&layout, true, false, false), 1);
    // The switching still reads from the database, so the test cannot ask for zero statements. It
    // looks for writes among them instead.
    for (const std::string& sql : counting.Statements()) {
        EXPECT_EQ(sql.find("INSERT"), std::string::npos) << sql;
        EXPECT_EQ(sql.find("UPDATE"), std::string::npos) << sql;
    }
    EXPECT_TRUE(MonitorRows().empty());
    EXPECT_EQ(current().monitor.screenNum, 4);
    EXPECT_EQ(NewSwitchedCameras().size(), 4u);
}

TEST_F(ScreenAssignmentTest, OwnCurrentLayoutAsArgumentActsLikeACopy) {
    CurDisplayInfo layout = FullLayout(6, 1, 5);
    Copy(current(), layout);
    CurDisplayInfo& own = current();

    // The argument is the very record that the call overwrites when it commits, so nothing may be
    // read from it after it has been changed by mistake. The result has to be the same as with a
    // separate layout.
    ASSERT_EQ(plugin->Update_CurDisplayInfo(&own, true, true, true), 1);

    EXPECT_EQ(current().no, 1);
    EXPECT_EQ(current().monitor.no, 1);
    EXPECT_EQ(current().monitor.screenNum, 6);
    EXPECT_STREQ(current().monitor.screens[4].camera.pointCode, "CAM5");
    EXPECT_EQ(current().activeScreen1, 0);
    EXPECT_EQ(current().activeScreen2, 5);
    // Code 6 with both halves: the four screens of the first half, then active screen 5 of the
    // second, which holds CAM6.
    EXPECT_EQ(NewSwitchedCameras(), (std::vector<std::string>{"CAM1", "CAM2", "CAM3", "CAM4", "CAM6"}));
}

TEST_F(ScreenAssignmentTest, SingleScreenCodesSetTheSingleScreenNumbers) {
    const std::vector<std::pair<int, bool>> codes = {{1, true}, {4, false}, {5, true},
                                                     {6, true}, {7, true},  {8, false}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.first);
        // 9 is neither of the active screens used below, so a 9 afterwards means that the field
        // was not written.
        CCctvPlugInTestAccess::singleScreen1(*plugin) = 9;
        CCctvPlugInTestAccess::singleScreen2(*plugin) = 9;
        CurDisplayInfo layout = FullLayout(c.first, 2, 6);
        ASSERT_EQ(plugin->Update_CurDisplayInfo(&layout, false, false, false), 1);
        // Codes with a single-screen half set both numbers from the active screens, 2 and 6, even
        // code 1, which has no second half. Codes 4 and 8 write neither.
        EXPECT_EQ(CCctvPlugInTestAccess::singleScreen1(*plugin), c.second ? 2 : 9);
        EXPECT_EQ(CCctvPlugInTestAccess::singleScreen2(*plugin), c.second ? 6 : 9);
    }
}

TEST_F(ScreenAssignmentTest, BadLayoutsAreRefusedWithNothingChanged) {
    EXPECT_EQ(plugin->Update_CurDisplayInfo(nullptr, true, true, true), 0);
    // Codes between and outside the valid ones 1, 4, 5, 6, 7 and 8. The cameras in the layout are
    // good, so the code alone causes the refusal.
    for (int code : {0, 2, 3, 9, -1}) {
        SCOPED_TRACE(code);
        CurDisplayInfo layout = FullLayout(code);
        EXPECT_EQ(plugin->Update_CurDisplayInfo(&layout, true, true, true), 0);
        EXPECT_EQ(layout.no, 0);
    }
    EXPECT_TRUE(MonitorRows().empty());
    EXPECT_EQ(NewJournalLineCount(), 0u);
    EXPECT_EQ(current().monitor.screenNum, 0);
}

// Fails statement N = 1, 2, ... of a stored layout change until nothing fails.
TEST_F(ScreenAssignmentTest, FailedStoreLeavesLayoutSingleScreensAndCallerRecordUnchanged) {
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        // Memory is put back to an empty layout each round, so every value of n meets the same
        // starting state in the plug-in.
        Reset(current());
        CCctvPlugInTestAccess::singleScreen1(*plugin) = 0;
        CCctvPlugInTestAccess::singleScreen2(*plugin) = 0;
        CurDisplayInfo layout = FullLayout(7, 2, 6);
        CurDisplayInfo callerBefore = layout;
        CurDisplayInfo currentBefore = current();
        // Discards cameras switched in the round before, which would otherwise be counted in this
        // one.
        NewSwitchedCameras();

        zevra_test::FaultyDbBackend faulty;
        faulty.FailNth(n);
        int result = plugin->Update_CurDisplayInfo(&layout, true, false, true);
        if (faulty.FailureCount() == 0) {
            EXPECT_EQ(result, 1);
            // Code 7 without both halves and with current screen 0 switches the first half's
            // active screen only, 2, which holds CAM3.
            EXPECT_EQ(NewSwitchedCameras(), std::vector<std::string>{"CAM3"});
            break;
        }
        if (n <= 3) {  // the look for the level's row and the two inserts
            EXPECT_EQ(result, 0);
            // The caller's record must not show numbers of rows that were not kept, so it is
            // compared as a whole.
            EXPECT_EQ(std::memcmp(&layout, &callerBefore, sizeof layout), 0);
            EXPECT_EQ(std::memcmp(&current(), &currentBefore, sizeof currentBefore), 0);
            EXPECT_EQ(CCctvPlugInTestAccess::singleScreen1(*plugin), 0);
            EXPECT_TRUE(NewSwitchedCameras().empty());
        } else {
            EXPECT_EQ(result, 1);  // a failed switch lookup does not change the result
            // The single-screen numbers are part of the commit: they stay 0 when the store fails
            // and are set once it has succeeded.
            EXPECT_EQ(CCctvPlugInTestAccess::singleScreen1(*plugin), 2);
        }
        ASSERT_LT(n, 50);
    }
}

}  // namespace
}  // namespace layout_test

namespace layout_test {
namespace {

// ---- stores on top of another desk's write ----

// The desk loaded its layout (CAM1 on screen 1, code 8); then another desk
// of its level put CAM2 on screen 2 and, in some cases, changed the code.
struct OtherDeskCase {
    // The outcome depends on three states: the row as loaded, the row after the other desk's
    // write, and the layout this desk passes in. What this desk changed is measured against its
    // memory, not against the row.
    const char* name;
    std::string otherWrite;  // after the load
    // this desk's call on its layout in memory
    int (*call)(CCctvPlugIn& plugin);
    const char* failing;  // a statement text to fail, or null
    int result;
    int code;                          // the row's code afterwards
    std::vector<std::string> cameras;  // the row's screens 1 to 4 afterwards ("NULL" empty)
};

// Sends code 8, the same code the desk has loaded. The call therefore counts as no change of code,
// and a new code from the other desk stays in the row.
int PutCam3OnScreen3(CCctvPlugIn& plugin) { return plugin.Update_Screen(Request(8, 2, "CAM3")); }
int ClearScreen1(CCctvPlugIn& plugin) {
    CurDisplayInfo layout;
    Copy(layout, plugin.currentLayout());
    // Against the layout in memory, clearing screen 1 is the one difference. Screen 2 is empty in
    // this copy too, but it was empty when loaded, so it must not wipe the other desk's CAM2.
    Reset(layout.monitor.screens[0]);
    return plugin.Update_CurDisplayInfo(&layout, false, false, true);
}
int ChooseCode4(CCctvPlugIn& plugin) {
    CurDisplayInfo layout;
    Copy(layout, plugin.currentLayout());
    // The code is the only change here, so the row gets the new code and keeps the cameras of both
    // desks.
    layout.monitor.screenNum = 4;
    return plugin.Update_CurDisplayInfo(&layout, true, false, true);
}

class OtherDeskTest : public LayoutTest {
protected:
    // Reads the row with number 1. Without such a row the list is empty, which matches none of the
    // expected ones.
    std::vector<std::string> RowCameras() const {
        Rows rows = root.Query("select F5012_SCR1CAMERACODE, F5012_SCR2CAMERACODE, F5012_SCR3CAMERACODE, "
                               "F5012_SCR4CAMERACODE from TB5012_CCTVMONITORINFO where F5012_NO = 1");
        return rows.empty() ? std::vector<std::string>{} : rows[0];
    }
    // The same four screens from memory, with the word NULL for an empty one, so that row and
    // memory can be held against the same expected list.
    std::vector<std::string> HeldCameras() {
        std::vector<std::string> held;
        for (int k = 0; k < 4; ++k) {
            const char* code = current().monitor.screens[k].camera.pointCode;
            held.push_back(code[0] ? code : "NULL");
        }
        return held;
    }
};

TEST_F(OtherDeskTest, AStoreChangesOnlyWhatTheCallChangesAndTakesTheRowsOtherScreens) {
    const std::string otherScreen = "update TB5012_CCTVMONITORINFO set F5012_SCR2GROUPCODE = 'G1', "
                                    "F5012_SCR2CAMERACODE = 'CAM2' where F5012_NO = 1;";
    const std::vector<OtherDeskCase> cases = {
        {"a screen of its own", otherScreen, PutCam3OnScreen3, nullptr, 1, 8, {"CAM1", "CAM2", "CAM3", "NULL"}},
        {"a screen of its own, the code changed by the other desk",
         otherScreen + "update TB5012_CCTVMONITORINFO set F5012_SCREENCOUNT = 6;", PutCam3OnScreen3, nullptr,
         1, 6, {"CAM1", "CAM2", "CAM3", "NULL"}},
        {"a screen cleared through the whole layout", otherScreen, ClearScreen1, nullptr, 1, 8,
         {"NULL", "CAM2", "NULL", "NULL"}},
        {"a new code through the whole layout", otherScreen, ChooseCode4, nullptr, 1, 4,
         {"CAM1", "CAM2", "NULL", "NULL"}},
        {"a store that fails", otherScreen, PutCam3OnScreen3, "UPDATE", 0, 8, {"CAM1", "CAM2", "NULL", "NULL"}},
    };
    for (const OtherDeskCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same two rows with fixed numbers, whatever the case before has
        // left.
        root.Sql("delete from TB5012_CCTVMONITORINFO; delete from TB5016_CCTVCURINFO;"
                 "insert into TB5012_CCTVMONITORINFO (F5012_NO, F5012_SCREENCOUNT, F5012_SCR1GROUPCODE, "
                 "F5012_SCR1CAMERACODE) values (1, 8, 'G1', 'CAM1');"
                 "insert into TB5016_CCTVCURINFO (F5016_NO, F0101_PTZPLEVEL, F5012_NO) values (1, 20, 1);");
        // The order matters: loading first and writing afterwards leaves memory with CAM1 alone
        // while the row has CAM2 as well.
        plugin->getDispatherMonitorInfo();
        root.Sql(c.otherWrite);
        CurDisplayInfo before;
        Copy(before, current());

        int result = 0;
        {
            zevra_test::FaultyDbBackend faulty;
            // Matches by text rather than by position, so the case does not depend on how many
            // reads come before the update.
            if (c.failing != nullptr) faulty.FailMatching(c.failing);
            result = c.call(*plugin);
        }

        // For the first case memory holds CAM1, the row CAM1 and CAM2, and the call adds CAM3 on
        // screen 3. Just screen 3 differs from memory, so the row ends with CAM1, CAM2 and CAM3.
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(root.Query("select F5012_SCREENCOUNT from TB5012_CCTVMONITORINFO"),
                  (Rows{{std::to_string(c.code)}}));
        EXPECT_EQ(RowCameras(), c.cameras);
        // The store has to find the row of its level and must not add a second one.
        EXPECT_EQ(root.Query("select count(*) from TB5016_CCTVCURINFO"), (Rows{{"1"}}));
        if (c.result == 1) {
            // the layout in memory is the row, the other desk's camera looked up
            EXPECT_EQ(current().monitor.screenNum, c.code);
            EXPECT_EQ(HeldCameras(), c.cameras);
            EXPECT_EQ(current().monitor.screens[1].groupIndex, 0);
            // The row holds codes only, so the description shows that the camera taken from the
            // other desk was looked up and not just copied.
            EXPECT_STREQ(current().monitor.screens[1].camera.pointDesc, "Camera 2");
        } else {
            EXPECT_EQ(current().monitor.screenNum, before.monitor.screenNum);
            // After a failed store memory is as it was loaded. Not even the other desk's CAM2 may
            // appear, although the row holds it.
            EXPECT_EQ(HeldCameras(), (std::vector<std::string>{"CAM1", "NULL", "NULL", "NULL"}));
        }
    }
}

// A refresh reads the desk's own layout again only when its row changed,
// keeping the active screens; a layout changed in memory alone stays.
TEST_F(OtherDeskTest, ARefreshTakesTheOwnRowOnlyWhenItChanged) {
    root.Sql("insert into TB5012_CCTVMONITORINFO (F5012_NO, F5012_SCREENCOUNT, F5012_SCR1GROUPCODE, "
             "F5012_SCR1CAMERACODE) values (1, 8, 'G1', 'CAM1');"
             "insert into TB5016_CCTVCURINFO (F5016_NO, F0101_PTZPLEVEL, F5012_NO) values (1, 20, 1);");
    plugin->getDispatherMonitorInfo();
    CurDisplayInfo layout;
    Copy(layout, current());
    layout.activeScreen1 = 2;
    layout.monitor.screens[3] = Slot(0, "CAM4");
    // CAM4 and active screen 2 now exist in memory alone, while the row still holds just CAM1.
    ASSERT_EQ(plugin->Update_CurDisplayInfo(&layout, false, false, false), 1);  // not stored

    plugin->UpdateUiState();
    // The row is the same as when it was loaded, so the refresh leaves CAM4 in place.
    EXPECT_EQ(HeldCameras(), (std::vector<std::string>{"CAM1", "NULL", "NULL", "CAM4"}));

    root.Sql("update TB5012_CCTVMONITORINFO set F5012_SCR2GROUPCODE = 'G1', F5012_SCR2CAMERACODE = 'CAM2'");
    plugin->UpdateUiState();
    // Now the row has changed and is taken as a whole: CAM2 appears, and CAM4, which was never
    // stored, is gone.
    EXPECT_EQ(HeldCameras(), (std::vector<std::string>{"CAM1", "CAM2", "NULL", "NULL"}));
    // The row has no column for the active screen, so the value set in memory has to be carried
    // over the reload.
    EXPECT_EQ(current().activeScreen1, 2);
    EXPECT_EQ(current().no, 1);
}

}  // namespace
}  // namespace layout_test
