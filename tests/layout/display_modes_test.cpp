// Display modes: adding (two rows, both numbers read back), renaming and
// removing, with the list kept like the table, also on a failing database.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "tests/layout/LayoutFixture.h"
#include "tests/support/FaultyDbBackend.h"

namespace layout_test {
namespace {

using DisplayModesTest = LayoutTest;

// The tests build a mode record with a full layout, pass it to the plug-in, and compare three
// places that must agree: the caller's record, the plug-in's list and the two tables. The list
// lives in the plug-in's memory, so deleting rows through root does not change it, and tests that
// start over clear both. A FaultyDbBackend counts the statements run while it exists and can make
// the nth one fail, so it is created only after the preparing calls whose statements should not
// count.
DisplayModeInfo Mode(const std::string& name, int code = 8) {
    DisplayModeInfo mode;
    Reset(mode);
    CopyText(mode.desc, name.c_str());
    mode.monitor = FullLayout(code).monitor;
    return mode;
}

std::vector<std::string> ListNames(const std::list<DisplayModeInfo>& modes) {
    std::vector<std::string> names;
    for (const DisplayModeInfo& m : modes) names.push_back(m.desc);
    return names;
}

TEST_F(DisplayModesTest, AddOnEmptyTablesReadsBothNumbersAndAppendsAtPositionZero) {
    DisplayModeInfo mode = Mode("Platform view");

    ASSERT_EQ(plugin->Add_DisplayMode(&mode), 1);

    EXPECT_EQ(mode.no, 1);
    EXPECT_EQ(mode.monitor.no, 1);
    // The columns are mode number, PTZ level, layout number and name. Both tables were empty, so
    // each gives its first row number 1.
    EXPECT_EQ(ModeRows(), (Rows{{"1", "20", "1", "Platform view"}}));
    EXPECT_EQ(root.Query("select F5012_SCREENCOUNT, F5012_SCR8CAMERACODE from TB5012_CCTVMONITORINFO"),
              (Rows{{"8", "CAM8"}}));
    const std::list<DisplayModeInfo>& list = plugin->displayModes();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().no, 1);
    EXPECT_EQ(list.front().monitor.no, 1);
    // Screens count from 0 in the record and from 1 in the column names, so screens[7] is the one
    // stored in F5012_SCR8CAMERACODE.
    EXPECT_STREQ(list.front().monitor.screens[7].camera.pointCode, "CAM8");
    // The mode's insert already carries layout number 1, so the layout row has to be inserted, and
    // its number read back, before this statement is built.
    EXPECT_TRUE(LogHas(NewLogLines(),
                       "insertItem_DisplayMode SQL: INSERT INTO QXMODEL.dbo.TB5014_CCTVDISPLAYMODE "
                       "(F0101_PTZPLEVEL,F5012_NO,F5014_DESC) VALUES (20,1,'Platform view')"));
}

TEST_F(DisplayModesTest, NamesAreStoredAsTheRecordHoldsThem) {
    const std::string longest(255, 'n');
    // Each pair holds the name given and the name expected back. The cut to 255 happens in Mode(),
    // before any SQL is written. A quote inside an SQL literal is written twice, so the row of 255
    // quotes takes 510 characters there and must still come back as 255.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"Bob's view", "Bob's view"},
        {"''", "''"},
        {std::string(39, 'a'), std::string(39, 'a')},
        {std::string(300, 'n'), longest},  // the record holds 255 bytes of it
        {std::string(300, '\''), std::string(255, '\'')},
        {"", ""},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.first.substr(0, 20));
        DisplayModeInfo mode = Mode(n.first);
        ASSERT_EQ(plugin->Add_DisplayMode(&mode), 1);
        EXPECT_EQ(
            root.Query("select F5014_DESC from TB5014_CCTVDISPLAYMODE where F5014_NO=" + std::to_string(mode.no)),
            (Rows{{n.second}}));
        EXPECT_EQ(plugin->displayModes().back().desc, n.second);
    }
}

TEST_F(DisplayModesTest, NullRecordsAreRefused) {
    EXPECT_EQ(plugin->Add_DisplayMode(nullptr), 0);
    EXPECT_EQ(plugin->Modify_DisplayMode(nullptr), 0);
    EXPECT_TRUE(MonitorRows().empty());
    EXPECT_TRUE(plugin->displayModes().empty());
}

TEST_F(DisplayModesTest, ModifyRenamesTheRowOfTheLayoutAndLeavesNumberAndList) {
    DisplayModeInfo mode = Mode("old");
    ASSERT_EQ(plugin->Add_DisplayMode(&mode), 1);
    DisplayModeInfo renamed = mode;
    // The mode row has number 1, yet the rename reaches it with 12 in the record:
    // Modify_DisplayMode finds the row by monitor.no, not by the mode's own number. The element in
    // the list keeps its old name.
    renamed.no = 12;
    CopyText(renamed.desc, "it's new");

    ASSERT_EQ(plugin->Modify_DisplayMode(&renamed), 1);

    EXPECT_EQ(renamed.no, 12);
    EXPECT_EQ(ModeRows(), (Rows{{"1", "20", "1", "it's new"}}));
    EXPECT_STREQ(plugin->displayModes().front().desc, "old");

    renamed.monitor.no = 99;  // no mode has this layout
    EXPECT_EQ(plugin->Modify_DisplayMode(&renamed), 0);
}

TEST_F(DisplayModesTest, RemoveDeletesBothRowsAndMovesLaterModesUp) {
    for (const char* name : {"zero", "one", "two"}) {
        DisplayModeInfo mode = Mode(name);
        ASSERT_EQ(plugin->Add_DisplayMode(&mode), 1);
    }
    zevra_test::FaultyDbBackend counting;

    ASSERT_EQ(plugin->Remove_DisplayMode(0), 1);

    EXPECT_EQ(ListNames(plugin->displayModes()), (std::vector<std::string>{"one", "two"}));
    std::vector<std::string> statements = counting.Statements();
    // The mode row is deleted first. A layout row that a display mode still names is kept, so in
    // the other order the mode's own row would hold its layout row back.
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_NE(statements[0].find("TB5014_CCTVDISPLAYMODE WHERE F5014_NO=1"), std::string::npos) << statements[0];
    EXPECT_NE(statements[1].find("TB5012_CCTVMONITORINFO WHERE F5012_NO=1"), std::string::npos) << statements[1];
    EXPECT_EQ(root.Query("select F5014_NO from TB5014_CCTVDISPLAYMODE"), (Rows{{"2"}, {"3"}}));
    EXPECT_EQ(root.Query("select F5012_NO from TB5012_CCTVMONITORINFO"), (Rows{{"2"}, {"3"}}));

    // The argument is a position in the list as it stands now, not a mode number: after the first
    // removal position 1 is "two", whose mode number is 3.
    ASSERT_EQ(plugin->Remove_DisplayMode(1), 1);
    EXPECT_EQ(ListNames(plugin->displayModes()), (std::vector<std::string>{"one"}));
}

// A mode whose layout row is also the desk's current layout, or also another
// mode's: the mode goes, the row stays with one line, and a desk whose
// current layout it is goes on storing into it.
TEST_F(DisplayModesTest, RemoveKeepsALayoutRowThatIsStillNamed) {
    // Each case adds a second row that names layout 1. The other display mode belongs to level 40,
    // so the count for level 20 below can reach 0 while that mode still holds the layout row.
    const struct {
        const char* name;
        const char* otherOwner;
        bool currentLayout;
    } cases[] = {
        {"a current layout", "insert into TB5016_CCTVCURINFO (F0101_PTZPLEVEL, F5012_NO) values (20, 1);", true},
        {"another display mode",
         "insert into TB5014_CCTVDISPLAYMODE (F0101_PTZPLEVEL, F5012_NO, F5014_DESC) values (40, 1, 'shared');",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing sqlite_sequence restarts the numbering, so the new layout row gets number 1 in
        // each round, the number written into the otherOwner statements.
        root.Sql("delete from TB5012_CCTVMONITORINFO; delete from TB5014_CCTVDISPLAYMODE; "
                 "delete from TB5016_CCTVCURINFO; delete from sqlite_sequence;");
        CCctvPlugInTestAccess::displayModes(*plugin).clear();
        DisplayModeInfo mode = Mode("desk view");
        ASSERT_EQ(plugin->Add_DisplayMode(&mode), 1);
        ASSERT_EQ(mode.monitor.no, 1);
        root.Sql(c.otherOwner);
        const Rows layoutBefore = MonitorRows();
        MarkLog();

        ASSERT_EQ(plugin->Remove_DisplayMode(0), 1);

        EXPECT_TRUE(plugin->displayModes().empty());
        EXPECT_EQ(root.Query("select count(*) from TB5014_CCTVDISPLAYMODE where F0101_PTZPLEVEL=20"), (Rows{{"0"}}));
        EXPECT_EQ(MonitorRows(), layoutBefore);
        std::vector<std::string> lines = NewLogLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             "[deleteItem_MonitorInfo] >>> layout row 1 is kept: a current layout or a display mode "
                             "names it"),
                  1);
        if (!c.currentLayout) continue;

        plugin->getDispatherMonitorInfo();
        ASSERT_EQ(current().monitor.no, 1);
        // Position 2 is the third screen, hence F5012_SCR3CAMERACODE. The screen count changes
        // from 8 to 4 in row 1 itself, and the single row in the result shows that no new layout
        // row was inserted.
        ASSERT_EQ(plugin->Update_Screen(Request(4, 2, "CAM5")), 1);
        EXPECT_EQ(root.Query("select F5012_NO, F5012_SCREENCOUNT, F5012_SCR3CAMERACODE from TB5012_CCTVMONITORINFO"),
                  (Rows{{"1", "4", "CAM5"}}));
    }
}

TEST_F(DisplayModesTest, RemoveOutsideTheListRunsNoStatement) {
    DisplayModeInfo mode = Mode("only");
    ASSERT_EQ(plugin->Add_DisplayMode(&mode), 1);
    zevra_test::FaultyDbBackend counting;
    // With one mode in the list only position 0 is valid: -1 lies before it and 1 is just past the
    // end. The statement count of 0 below shows that the position is checked before the database
    // is touched.
    for (int index : {-1, 1, 2}) EXPECT_EQ(plugin->Remove_DisplayMode(index), 0) << index;
    EXPECT_EQ(counting.StatementCount(), 0);
    EXPECT_EQ(plugin->displayModes().size(), 1u);
}

TEST_F(DisplayModesTest, RemoveOfAModeWhoseRowsAreGoneStillSucceeds) {
    DisplayModeInfo mode = Mode("gone");
    ASSERT_EQ(plugin->Add_DisplayMode(&mode), 1);
    root.Sql("delete from TB5014_CCTVDISPLAYMODE; delete from TB5012_CCTVMONITORINFO;");
    // Deletes that match no row are not failures, so a mode whose rows are already gone can still
    // leave the list.
    EXPECT_EQ(plugin->Remove_DisplayMode(0), 1);
    EXPECT_TRUE(plugin->displayModes().empty());
}

// Fails statement N = 1, 2, ... of an add until nothing fails: a failed add
// leaves neither row behind.
TEST_F(DisplayModesTest, AddOnAFailingDatabaseLeavesListRecordAndTablesAsTheyWere) {
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        DisplayModeInfo mode = Mode("mode");
        zevra_test::FaultyDbBackend faulty;
        faulty.FailNth(n);
        int result = plugin->Add_DisplayMode(&mode);
        // No failure means that the add ran fewer than n statements. It runs two, the layout
        // insert and the mode insert, so rounds 1 and 2 fail and round 3 succeeds.
        if (faulty.FailureCount() == 0) {
            ASSERT_EQ(result, 1);
            EXPECT_EQ(plugin->displayModes().size(), 1u);
            EXPECT_EQ(plugin->displayModes().front().no, mode.no);
            EXPECT_EQ(mode.monitor.no, plugin->displayModes().front().monitor.no);
            EXPECT_EQ(n, 3);
            break;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(mode.no, 0);
        // In round 2 the layout insert had already succeeded, so the number must not reach the
        // caller's record before the mode insert succeeds too.
        EXPECT_EQ(mode.monitor.no, 0);
        EXPECT_TRUE(plugin->displayModes().empty());
        EXPECT_TRUE(ModeRows().empty());
        EXPECT_TRUE(MonitorRows().empty());
        // Bounds the loop, which otherwise ends only with a round in which nothing fails.
        ASSERT_LT(n, 10);
    }
    EXPECT_EQ(MonitorRows().size(), 1u);
    EXPECT_EQ(ModeRows().size(), 1u);
}

// Fails statement N = 1, 2, ... of a remove until nothing fails: a failed
// remove keeps both rows and the list element.
TEST_F(DisplayModesTest, RemoveOnAFailingDatabaseKeepsListAndTablesAlike) {
    // Indexed by n - 1, in the order in which a remove runs its statements: the mode row's delete,
    // then the layout row's.
    const char* const kLines[] = {
        "[deleteItem_DisplayMode] >>> failed to dboption.ExecuteCmd, err = -1",
        "[deleteItem_MonitorInfo] >>> failed to dboption.ExecuteCmd, err = -1",
    };
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        root.Sql("delete from TB5014_CCTVDISPLAYMODE; delete from TB5012_CCTVMONITORINFO;");
        // A failed remove leaves its element in the list; without this, position 0 in the next
        // round would be the old mode instead of the one just added.
        CCctvPlugInTestAccess::displayModes(*plugin).clear();
        DisplayModeInfo mode = Mode("mode");
        ASSERT_EQ(plugin->Add_DisplayMode(&mode), 1);
        NewLogLines();

        zevra_test::FaultyDbBackend faulty;
        faulty.FailNth(n);
        int result = plugin->Remove_DisplayMode(0);
        if (faulty.FailureCount() == 0) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(plugin->displayModes().empty());
            EXPECT_TRUE(ModeRows().empty());
            EXPECT_TRUE(MonitorRows().empty());
            EXPECT_EQ(n, 3);
            break;
        }
        // Also keeps n - 1 within the two entries of kLines.
        ASSERT_LE(n, 2);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(plugin->displayModes().size(), 1u);
        // In round 2 the mode row's delete had already run, so finding the row here shows that it
        // was rolled back.
        EXPECT_EQ(ModeRows().size(), 1u);
        EXPECT_EQ(MonitorRows().size(), 1u);
        EXPECT_TRUE(LogHas(NewLogLines(), kLines[n - 1]));
    }
}

}  // namespace
}  // namespace layout_test
