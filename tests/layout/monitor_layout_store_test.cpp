// Monitor layout rows and the current-layout row: the statements, the rows
// they leave, the numbers read back and the failure results and lines.
#include <gtest/gtest.h>

#include "tests/layout/LayoutFixture.h"
#include "tests/support/FaultyDbBackend.h"

namespace layout_test {
namespace {

// The log line of a layout insert up to its opening parenthesis. It names 17 columns, the layout
// code and a group and camera pair for each of 8 screens, so a test has to append 17 values.
const char kInsertHead[] =
    "[insertItem_MonitorInfo] >>> SQL: INSERT INTO QXMODEL.dbo.TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT,"
    "F5012_SCR1GROUPCODE,F5012_SCR1CAMERACODE,F5012_SCR2GROUPCODE,F5012_SCR2CAMERACODE,"
    "F5012_SCR3GROUPCODE,F5012_SCR3CAMERACODE,F5012_SCR4GROUPCODE,F5012_SCR4CAMERACODE,"
    "F5012_SCR5GROUPCODE,F5012_SCR5CAMERACODE,F5012_SCR6GROUPCODE,F5012_SCR6CAMERACODE,"
    "F5012_SCR7GROUPCODE,F5012_SCR7CAMERACODE,F5012_SCR8GROUPCODE,F5012_SCR8CAMERACODE) VALUES (";

using MonitorLayoutStoreTest = LayoutTest;

// A layout of code 1 with only slot 4 occupied.
CurDisplayInfo SlotFourLayout(const char* camera = "CAM5", int groupIndex = 0) {
    // Both numbers stay 0, which makes a store of this record a first store. Slots count from 0
    // and columns from 1, so slot 4 is written to the F5012_SCR5 columns.
    CurDisplayInfo rec;
    Reset(rec);
    rec.monitor.screenNum = 1;
    rec.monitor.screens[4] = Slot(groupIndex, camera);
    return rec;
}

TEST_F(MonitorLayoutStoreTest, FirstStoreInsertsLayoutAndCurrentRowAndReturnsBothNumbers) {
    // One row in each table makes the next number 2 in both. The existing current-layout row
    // belongs to level 30, so the desk at level 20 must not take it for its own and has to insert
    // another.
    root.Sql(
        "insert into TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT) values (4);"
        "insert into TB5016_CCTVCURINFO (F0101_PTZPLEVEL, F5012_NO) values (30, 1);");
    CurDisplayInfo rec = SlotFourLayout();

    ASSERT_EQ(plugin->updateDispatherMonitorInfo(rec), 1);

    EXPECT_EQ(rec.monitor.no, 2);
    EXPECT_EQ(rec.no, 2);
    Rows layouts = MonitorRows();
    ASSERT_EQ(layouts.size(), 2u);
    // Number 2 and code 1 come first, then eight pairs. The pair of slot 4 is therefore at
    // positions 10 and 11 of the row.
    std::vector<std::string> expected = {"2", "1"};
    for (int k = 0; k < 8; ++k) {
        expected.push_back(k == 4 ? "G1" : "NULL");
        expected.push_back(k == 4 ? "CAM5" : "NULL");
    }
    EXPECT_EQ(layouts[1], expected);
    EXPECT_EQ(CurInfoRows(), (Rows{{"1", "30", "1"}, {"2", "20", "2"}}));

    // The lines are fetched once and kept, because two of them are looked for and NewLogLines
    // gives just what is new since its last call.
    std::vector<std::string> lines = NewLogLines();
    EXPECT_TRUE(
        LogHas(lines, std::string(kInsertHead) +
                          "1,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'G1','CAM5',NULL,NULL,NULL,NULL,NULL,NULL)"));
    EXPECT_TRUE(
        LogHas(lines, "SQL: INSERT INTO QXMODEL.TB5016_CCTVCURINFO (F0101_PTZPLEVEL,F5012_NO) VALUES (20,2);"));
    // the plug-in's current layout is committed by the caller, not here
    EXPECT_EQ(current().monitor.no, 0);
    // The store writes its numbers into the record it was given, and the layout in memory still
    // has 0 for both.
    EXPECT_EQ(current().no, 0);
}

// The row holds CAM1 on screen 1, which the desk's empty layout in memory
// does not know of: the store changes the code and screen 5, which the
// record changes, and screen 1 keeps what the row holds.
TEST_F(MonitorLayoutStoreTest, StoredLayoutOnlyUpdatesTheRowOfTheRecord) {
    root.Sql(
        "insert into TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT, F5012_SCR1GROUPCODE, F5012_SCR1CAMERACODE) "
        "values (8, 'G1', 'CAM1');"
        "insert into TB5016_CCTVCURINFO (F0101_PTZPLEVEL, F5012_NO) values (20, 1);");
    // The layout in memory and the record carry the same numbers, which makes this a store on
    // existing rows rather than an insert.
    current().no = 1;
    current().monitor.no = 1;
    CurDisplayInfo rec = SlotFourLayout();
    rec.no = 1;
    rec.monitor.no = 1;

    ASSERT_EQ(plugin->updateDispatherMonitorInfo(rec), 1);

    std::vector<std::string> expected = {"1", "1"};
    for (int k = 0; k < 8; ++k) {
        // Slot 0 comes from the row and slot 4 from the record, so the merged row holds two
        // occupied screens.
        expected.push_back(k == 4 || k == 0 ? "G1" : "NULL");
        expected.push_back(k == 4 ? "CAM5" : (k == 0 ? "CAM1" : "NULL"));
    }
    EXPECT_EQ(MonitorRows(), Rows{expected});
    EXPECT_EQ(CurInfoRows().size(), 1u);
    EXPECT_EQ(rec.no, 1);
    EXPECT_EQ(rec.monitor.no, 1);
    EXPECT_EQ(rec.monitor.screenNum, 1);
    // The merge also goes back into the caller's record: it went in with screen 0 empty and comes
    // out with the row's CAM1, its group code G1 turned back into index 0.
    EXPECT_STREQ(rec.monitor.screens[0].camera.pointCode, "CAM1");
    EXPECT_EQ(rec.monitor.screens[0].groupIndex, 0);
    EXPECT_STREQ(rec.monitor.screens[4].camera.pointCode, "CAM5");
    // The update sets every screen column, not just the changed ones. That is why the row's CAM1
    // has to be merged in first; otherwise the statement would write NULL over it.
    EXPECT_TRUE(LogHas(NewLogLines(),
                       "SQL: UPDATE QXMODEL.dbo.TB5012_CCTVMONITORINFO SET F5012_SCREENCOUNT=1,"
                       "F5012_SCR1GROUPCODE='G1',F5012_SCR1CAMERACODE='CAM1',F5012_SCR2GROUPCODE=NULL,"
                       "F5012_SCR2CAMERACODE=NULL,F5012_SCR3GROUPCODE=NULL,F5012_SCR3CAMERACODE=NULL,"
                       "F5012_SCR4GROUPCODE=NULL,F5012_SCR4CAMERACODE=NULL,F5012_SCR5GROUPCODE='G1',"
                       "F5012_SCR5CAMERACODE='CAM5',F5012_SCR6GROUPCODE=NULL,F5012_SCR6CAMERACODE=NULL,"
                       "F5012_SCR7GROUPCODE=NULL,F5012_SCR7CAMERACODE=NULL,F5012_SCR8GROUPCODE=NULL,"
                       "F5012_SCR8CAMERACODE=NULL WHERE F5012_NO=1"));
}

TEST_F(MonitorLayoutStoreTest, QuotesInGroupAndCameraCodesAreStoredUnchanged) {
    // Group index 1 is the group with the code G'2, so group and camera both carry a quote.
    MonitorInfo layout = SlotFourLayout("C'Q", 1).monitor;

    ASSERT_EQ(plugin->insertItem_MonitorInfo(layout), 1);

    Rows rows = root.Query("select F5012_SCR5GROUPCODE, F5012_SCR5CAMERACODE from TB5012_CCTVMONITORINFO");
    EXPECT_EQ(rows, (Rows{{"G'2", "C'Q"}}));
    std::vector<std::string> lines = NewLogLines();
    ASSERT_FALSE(lines.empty());
    // The log shows the statement text with its quotes doubled, while the row above holds single
    // ones.
    EXPECT_NE(lines[0].find(",'G''2','C''Q',"), std::string::npos) << lines[0];
}

TEST_F(MonitorLayoutStoreTest, NewNumberIsTheKeyOfThisInsertNotTheTableMaximum) {
    // another writer's row lands between the insert and any later read
    root.Sql(
        "CREATE TRIGGER other_writer AFTER INSERT ON TB5012_CCTVMONITORINFO WHEN NEW.F5012_SCREENCOUNT <> 99 "
        "BEGIN INSERT INTO TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT) VALUES (99); END;"
        "CREATE TRIGGER other_desk AFTER INSERT ON TB5016_CCTVCURINFO WHEN NEW.F0101_PTZPLEVEL <> 99 "
        "BEGIN INSERT INTO TB5016_CCTVCURINFO (F0101_PTZPLEVEL, F5012_NO) VALUES (99, 0); END;");
    CurDisplayInfo rec = SlotFourLayout();

    ASSERT_EQ(plugin->updateDispatherMonitorInfo(rec), 1);

    // The code tells the rows apart: the row with the returned number must hold 1, not the other
    // writer's 99.
    EXPECT_EQ(root.Query("select F5012_SCREENCOUNT from TB5012_CCTVMONITORINFO where F5012_NO=" +
                         std::to_string(rec.monitor.no)),
              (Rows{{"1"}}));
    // The second row must carry the desk's level 20 and point at the layout number returned just
    // before, so a mistake in either number shows here.
    EXPECT_EQ(root.Query("select F0101_PTZPLEVEL, F5012_NO from TB5016_CCTVCURINFO where F5016_NO=" +
                         std::to_string(rec.no)),
              (Rows{{"20", std::to_string(rec.monitor.no)}}));
}

// An occupied slot that names no group of the table has no code to write.
TEST_F(MonitorLayoutStoreTest, SlotOfUnknownGroupIsWrittenEmptyWithALineNamingTheScreen) {
    // The group table has two groups, at index 0 and 1. That makes -1 and 2 the nearest indexes
    // outside it, and the larger ones are far beyond its end.
    for (int groupIndex : {-1, 2, 100, 5000}) {
        SCOPED_TRACE(groupIndex);
        MonitorInfo layout = SlotFourLayout("CAM5", groupIndex).monitor;
        // A good slot in the same layout shows that one bad slot does not spoil the rest of the
        // row.
        layout.screens[0] = Slot(0, "CAM1");

        ASSERT_EQ(plugin->insertItem_MonitorInfo(layout), 1);

        Rows rows = root.Query(
            "select F5012_SCR1CAMERACODE, F5012_SCR5GROUPCODE, F5012_SCR5CAMERACODE "
            "from TB5012_CCTVMONITORINFO where F5012_NO=" +
            std::to_string(layout.no));
        // Group and camera are both NULL although the camera code itself was given, so a row never
        // holds a camera without its group here.
        EXPECT_EQ(rows, (Rows{{"CAM1", "NULL", "NULL"}}));
        // The line counts screens from 0, so screen 4 in the log is the F5012_SCR5 pair in the
        // table.
        EXPECT_TRUE(LogHas(NewLogLines(), "[insertItem_MonitorInfo] >>> screen 4: group index " +
                                              std::to_string(groupIndex) +
                                              " is not in the group table, written as empty"));
    }
}

TEST_F(MonitorLayoutStoreTest, EmptySlotIsWrittenNullWhateverItsGroupIndex) {
    MonitorInfo layout = SlotFourLayout("", 0).monitor;
    // An index outside the table in a slot without a camera. The empty camera code decides first,
    // so the index is not looked at and no line is logged about it.
    layout.screens[2].groupIndex = 77;

    ASSERT_EQ(plugin->insertItem_MonitorInfo(layout), 1);

    Rows rows = root.Query("select * from TB5012_CCTVMONITORINFO");
    ASSERT_EQ(rows.size(), 1u);
    // The first two columns, number and code, are skipped, so the comparison covers the screen
    // pairs alone.
    EXPECT_EQ(std::vector<std::string>(rows[0].begin() + 2, rows[0].end()), NullRowTail());
    for (const std::string& line : NewLogLines()) EXPECT_EQ(line.find("not in the group table"), std::string::npos);
}

TEST_F(MonitorLayoutStoreTest, UpdateOfAMissingRowLogsNoRecorderAndSucceeds) {
    MonitorInfo layout = SlotFourLayout().monitor;
    // The table is empty, so the update runs and changes no row. That is logged but still counts
    // as success, unlike a statement that fails.
    layout.no = 42;

    EXPECT_EQ(plugin->updateItem_MonitorInfo(layout), 1);

    EXPECT_TRUE(LogHas(NewLogLines(), "[updateItem_MonitorInfo] >>> no recorder is found"));
    EXPECT_TRUE(MonitorRows().empty());
}

TEST_F(MonitorLayoutStoreTest, DeleteRemovesTheRowAndAMissingRowIsNoError) {
    root.Sql(
        "insert into TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT) values (4);"
        "insert into TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT) values (8);");
    MonitorInfo layout;
    Reset(layout);
    layout.no = 1;
    EXPECT_EQ(plugin->deleteItem_MonitorInfo(layout), 1);
    EXPECT_EQ(root.Query("select F5012_NO from TB5012_CCTVMONITORINFO"), (Rows{{"2"}}));
    // The same record again: its row is already gone, and the second delete neither fails nor
    // touches row 2.
    EXPECT_EQ(plugin->deleteItem_MonitorInfo(layout), 1);
    EXPECT_EQ(MonitorRows().size(), 1u);
}

// ---- failing database ----

struct StoreFault {
    const char* name;
    int failingStatement;  // a first store: 1 = look for the level's row, 2 = layout insert,
                           // 3 = current-layout insert; a stored layout: 1 = look for the
                           // level's row, 2 = read of its layout row, 3 = layout update
    bool stored;           // current layout already has both rows
    // Each of these must be among the lines logged by the call. Their order is not checked, and
    // further lines are allowed.
    std::vector<std::string> lines;
};

TEST_F(MonitorLayoutStoreTest, FailingStatementsGiveTheirLinesAndResults) {
    const std::vector<StoreFault> cases = {
        {"look for the level's row",
         1,
         false,
         {"[updateDispatherMonitorInfo] >>> failed to read TB5016_CCTVCURINFO: injected fault"}},
        {"layout insert",
         2,
         false,
         {"[insertItem_MonitorInfo] >>> failed to dboption.ExecuteCmd, err = -1",
          "[updateDispatherMonitorInfo] >>> failed to insertItem_MonitorInfo"}},
        {"current-layout insert", 3, false, {"[updateDispatherMonitorInfo] >>> failed to insertItem_CurDisplayInfo"}},
        {"read of the stored layout row",
         2,
         true,
         {"[updateDispatherMonitorInfo] >>> failed to read TB5012_CCTVMONITORINFO: injected fault"}},
        {"layout update",
         3,
         true,
         {"[updateItem_MonitorInfo] >>> failed to dboption.ExecuteCmd, err = -1",
          "[updateDispatherMonitorInfo] >>> failed to updateItem_MonitorInfo"}},
    };
    for (const StoreFault& c : cases) {
        SCOPED_TRACE(c.name);
        // No rows are inserted for the stored cases. The numbers in memory alone lead the store to
        // its update path, and it goes on to the update even when the read finds no row.
        current().no = c.stored ? 1 : 0;
        current().monitor.no = c.stored ? 1 : 0;
        CurDisplayInfo rec = SlotFourLayout();
        rec.no = current().no;
        rec.monitor.no = current().monitor.no;
        // A new backend for each case, so its statement count starts at 0.
        zevra_test::FaultyDbBackend faulty;
        faulty.FailNth(c.failingStatement);

        EXPECT_EQ(plugin->updateDispatherMonitorInfo(rec), 0);

        EXPECT_EQ(rec.no, current().no);
        std::vector<std::string> lines = NewLogLines();
        for (const std::string& line : c.lines) EXPECT_TRUE(LogHas(lines, line)) << line;
        // The count includes the statement that failed, so equality means that nothing more was
        // sent after the failure.
        EXPECT_EQ(faulty.StatementCount(), c.failingStatement);
        // a failed first store leaves no row behind
        if (!c.stored) {
            // This matters most for a failure at statement 3: the layout insert had already run by
            // then, and its row must be gone again.
            EXPECT_TRUE(MonitorRows().empty());
        }
        EXPECT_TRUE(CurInfoRows().empty());
    }
}

// Forwards everything, but an insert that runs reports no key.
class NoKeyBackend : public IDbBackend {
public:
    // Installs itself for the whole process as long as it lives. The destructor goes back to the
    // default backend, not to one that was set before, so such backends must not be nested.
    NoKeyBackend() { QX_SetDbBackend(this); }
    ~NoKeyBackend() override { QX_SetDbBackend(nullptr); }
    bool Query(const std::string& sql, DbRows* rows, std::string* error) override {
        return QX_DefaultDbBackend().Query(sql, rows, error);
    }
    int Execute(const std::string& sql, std::string* error) override {
        return QX_DefaultDbBackend().Execute(sql, error);
    }
    int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) override {
        // The insert really runs and its result is passed on, so the caller sees a success whose
        // key is 0. That is a different case from a failing statement, which the fault backend
        // covers.
        int result = QX_DefaultDbBackend().Insert(sql, keyColumn, key, error);
        *key = 0;
        return result;
    }
};

TEST_F(MonitorLayoutStoreTest, InsertsThatYieldNoNumberFailWithTheNoRecorderLine) {
    NoKeyBackend noKey;
    MonitorInfo layout = SlotFourLayout().monitor;
    EXPECT_EQ(plugin->insertItem_MonitorInfo(layout), 0);
    EXPECT_EQ(layout.no, 0);
    EXPECT_TRUE(LogHas(NewLogLines(), "[insertItem_MonitorInfo] >>> no recorder is found"));

    CurDisplayInfo rec = SlotFourLayout();
    // The layout number is simply given, because this call is made directly and not through the
    // store. What is tested is the number of the new current-layout row.
    rec.monitor.no = 5;
    EXPECT_EQ(plugin->insertItem_CurDisplayInfo(kLevel, rec), 0);
    EXPECT_EQ(rec.no, 0);
    EXPECT_TRUE(LogHas(NewLogLines(), "[updateItem_MonitorInfo] >>> no recorder is found"));
}

TEST_F(MonitorLayoutStoreTest, FailedDeleteReturnsZero) {
    root.Sql("insert into TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT) values (4);");
    MonitorInfo layout;
    Reset(layout);
    layout.no = 1;
    zevra_test::FaultyDbBackend faulty;
    faulty.FailNth(1);

    EXPECT_EQ(plugin->deleteItem_MonitorInfo(layout), 0);

    // The delete never reached the table, so the row is still there.
    EXPECT_EQ(MonitorRows().size(), 1u);
    EXPECT_TRUE(LogHas(NewLogLines(), "[deleteItem_MonitorInfo] >>> failed to dboption.ExecuteCmd, err = -1"));
}

}  // namespace
}  // namespace layout_test
