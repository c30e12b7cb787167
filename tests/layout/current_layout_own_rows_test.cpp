// The current layout keeps its own rows: whatever layout number a caller
// passes with a whole new layout, the screens land in the row that the
// level's current-layout row names, a saved display mode's row is left as it
// was, and the caller gets the current layout's numbers back.
#include <gtest/gtest.h>

#include "tests/layout/LayoutFixture.h"

namespace layout_test {
namespace {

using CurrentLayoutOwnRowsTest = LayoutTest;

// Layout row 1 is the level's current layout (row 1 of TB5016), layout row 2
// belongs to display mode 1 ("platforms", code 8, CAM5 to CAM8 on screens 0-3).
void StoreCurrentAndMode(const TempQxRoot& root) {
    root.Sql(
        "insert into TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT, F5012_SCR1GROUPCODE, F5012_SCR1CAMERACODE) "
        "values (4, 'G1', 'CAM1');"
        "insert into TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT, F5012_SCR1GROUPCODE, F5012_SCR1CAMERACODE, "
        "F5012_SCR2GROUPCODE, F5012_SCR2CAMERACODE, F5012_SCR3GROUPCODE, F5012_SCR3CAMERACODE, "
        "F5012_SCR4GROUPCODE, F5012_SCR4CAMERACODE) values (8, 'G1', 'CAM5', 'G1', 'CAM6', 'G1', 'CAM7', "
        "'G1', 'CAM8');"
        "insert into TB5016_CCTVCURINFO (F0101_PTZPLEVEL, F5012_NO) values (20, 1);"
        "insert into TB5014_CCTVDISPLAYMODE (F0101_PTZPLEVEL, F5012_NO, F5014_DESC) values (20, 2, 'platforms');");
}

TEST_F(CurrentLayoutOwnRowsTest, CalledUpDisplayModeChangesOnlyTheCurrentLayoutsRow) {
    StoreCurrentAndMode(root);
    plugin->getDispatherDisplayMode();
    plugin->getDispatherMonitorInfo();
    ASSERT_EQ(current().monitor.no, 1);
    ASSERT_EQ(plugin->displayModes().size(), 1u);
    const Rows modeRowBefore = root.Query("select * from TB5012_CCTVMONITORINFO where F5012_NO=2");
    const Rows curInfoBefore = CurInfoRows();

    // the UI calls the mode up by passing its layout, with the mode's number
    CurDisplayInfo layout;
    Reset(layout);
    Copy(layout.monitor, plugin->displayModes().front().monitor);
    ASSERT_EQ(layout.monitor.no, 2);
    ASSERT_EQ(plugin->Update_CurDisplayInfo(&layout, true, false, true), 1);
    EXPECT_EQ(layout.no, 1);
    EXPECT_EQ(layout.monitor.no, 1);
    EXPECT_EQ(current().monitor.no, 1);

    ASSERT_EQ(plugin->Update_Screen(Request(4, 1, "CAM2")), 1);
    ASSERT_EQ(plugin->Update_Screen(Request(4, 3, "CAM4")), 1);

    EXPECT_EQ(root.Query("select * from TB5012_CCTVMONITORINFO where F5012_NO=2"), modeRowBefore);
    EXPECT_EQ(root.Query("select F5012_SCREENCOUNT, F5012_SCR1CAMERACODE, F5012_SCR2CAMERACODE, "
                         "F5012_SCR3CAMERACODE, F5012_SCR4CAMERACODE from TB5012_CCTVMONITORINFO where F5012_NO=1"),
              (Rows{{"4", "CAM5", "CAM2", "CAM7", "CAM4"}}));
    EXPECT_EQ(CurInfoRows(), curInfoBefore);
    EXPECT_EQ(MonitorRows().size(), 2u);

    // after a restart the desk shows the dispatcher's last layout
    CCctvPlugIn reloaded(0);
    CCctvPlugInTestAccess::groups(reloaded) = CCctvPlugInTestAccess::groups(*plugin);
    reloaded.getDispatherMonitorInfo();
    const MonitorInfo& shown = reloaded.currentLayout().monitor;
    EXPECT_EQ(shown.screenNum, 4);
    const char* expected[] = {"CAM5", "CAM2", "CAM7", "CAM4"};
    for (int s = 0; s < 4; ++s) EXPECT_STREQ(shown.screens[s].camera.pointCode, expected[s]) << s;
}

// Whatever number the caller's record carries, a level with a current layout
// stores into that layout's row and adds no row; a level without one gets
// both rows inserted, the mode's row untouched.
TEST_F(CurrentLayoutOwnRowsTest, CallersLayoutNumberNeverChoosesTheRow) {
    const struct {
        const char* name;
        bool levelHasRows;
        int callerMonitorNo;
    } cases[] = {
        {"built from empty", true, 0},
        {"a display mode's number", true, 2},
        {"a number without a row", true, 99},
        {"first store, built from empty", false, 0},
        {"first store, a display mode's number", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        root.Sql("delete from TB5012_CCTVMONITORINFO; delete from TB5016_CCTVCURINFO; "
                 "delete from TB5014_CCTVDISPLAYMODE; delete from sqlite_sequence;");
        StoreCurrentAndMode(root);
        if (!c.levelHasRows) {
            root.Sql("delete from TB5016_CCTVCURINFO; delete from TB5012_CCTVMONITORINFO where F5012_NO=1;");
        }
        Reset(current());
        plugin->getDispatherMonitorInfo();
        const Rows modeRowBefore = root.Query("select * from TB5012_CCTVMONITORINFO where F5012_NO=2");

        CurDisplayInfo layout = FullLayout(4);
        layout.monitor.no = c.callerMonitorNo;
        ASSERT_EQ(plugin->Update_CurDisplayInfo(&layout, false, false, true), 1);

        EXPECT_EQ(root.Query("select * from TB5012_CCTVMONITORINFO where F5012_NO=2"), modeRowBefore);
        Rows cur = CurInfoRows();
        ASSERT_EQ(cur.size(), 1u);
        EXPECT_EQ(cur[0][1], "20");
        EXPECT_EQ(std::to_string(layout.no), cur[0][0]);
        EXPECT_EQ(std::to_string(layout.monitor.no), cur[0][2]);
        EXPECT_EQ(current().monitor.no, layout.monitor.no);
        EXPECT_EQ(MonitorRows().size(), 2u);
        EXPECT_EQ(root.Query("select F5012_SCR4CAMERACODE from TB5012_CCTVMONITORINFO where F5012_NO=" + cur[0][2]),
                  (Rows{{"CAM4"}}));
    }
}

// A current layout whose layout row vanished behind the plug-in's back keeps
// the update's line and result; no row is made up for it.
TEST_F(CurrentLayoutOwnRowsTest, VanishedLayoutRowKeepsItsNoRecorderLineAndResult) {
    StoreCurrentAndMode(root);
    plugin->getDispatherMonitorInfo();
    root.Sql("delete from TB5012_CCTVMONITORINFO where F5012_NO=1;");
    MarkLog();

    CurDisplayInfo layout = FullLayout(4);
    EXPECT_EQ(plugin->Update_CurDisplayInfo(&layout, false, false, true), 1);

    EXPECT_TRUE(LogHas(NewLogLines(), "[updateItem_MonitorInfo] >>> no recorder is found"));
    EXPECT_EQ(layout.no, 1);
    EXPECT_EQ(layout.monitor.no, 1);
    EXPECT_EQ(MonitorRows().size(), 1u);
    EXPECT_EQ(CurInfoRows().size(), 1u);
}

}  // namespace
}  // namespace layout_test
