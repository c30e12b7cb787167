// A model database without the model tables, or no database at all: every
// loader logs its failure line, leaves its state empty and nothing crashes.
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/model/ModelQuery.h"
#include "tests/model/ModelRows.h"

namespace model_test {
namespace {

// Runs one test body against two broken set-ups. GetParam() false leaves the root without a
// database file, true adds a database that has tables but none of the model's. The constructor
// writes log level, role level and desk settings before the body creates its CCctvPlugIn, so the
// plug-in never starts on a half-made root. The body then calls the loaders, compares the
// plug-in's state with its empty values, and last searches the collected log through Logged().
class MissingModelTest : public ::testing::TestWithParam<bool> {
protected:
    MissingModelTest() {
        root.EnableLog(3);
        root.SetRoleLevel(10);
        root.WriteSettings(DeskSettings({{10, "MON1", "operator"}, {20, "MON2", "desk two"}}));
        if (GetParam()) {
            // a database file that holds only an unrelated table
            root.Sql("create table OTHER (x integer)");
            root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = sqlite\npath = data/qxmodel.db\n");
        }
    }
    // Compares whole lines, so a trailing blank in an expected line counts. The log is fetched
    // anew on each call, which lets it see lines written since the last one.
    bool Logged(const std::string& line) const {
        for (const std::string& l : root.LogLines())
            if (l == line) return true;
        return false;
    }
    TempQxRoot root;
};

TEST_P(MissingModelTest, EveryLoaderLogsAndLeavesItsStateEmpty) {
    CCctvPlugIn plugin(0);
    // Checked straight after construction, before the body has called any loader.
    EXPECT_EQ(plugin.stationTable().count, 0);

    plugin.getGroupInfo();
    EXPECT_EQ(plugin.groupTable().count, 0);
    EXPECT_STREQ(plugin.dispatcherTable().items[0].devNo, "");

    // the per-desk loaders on their own, with a group in the table
    SetGroups(plugin, {"G1"});
    // With an empty group table getGroupInfo() skips the per-desk loaders, so they would leave no
    // failure line to check. SetGroups puts G1 into the plug-in itself, and the direct calls reach
    // the database code.
    plugin.getDispatcherDevNumbers();
    plugin.getDispatherFavorites();
    plugin.getDispatherDisplayMode();
    plugin.getDispatherMonitorInfo();
    plugin.getOtherDispatcherMonitorInfo();
    EXPECT_TRUE(plugin.favorites().empty());
    EXPECT_TRUE(plugin.displayModes().empty());
    EXPECT_EQ(plugin.currentLayout().no, 0);
    EXPECT_EQ(plugin.otherLayout(0).no, 0);
    EXPECT_EQ(plugin.loadGroupCameras("G1"), 0);
    // After a failed load the camera list is a null pointer, not an empty array, so callers must
    // look at the count before they index it.
    EXPECT_EQ(plugin.currentCameras(), nullptr);

    CameraPointInfo point;
    Reset(point);
    CopyText(point.info.pointCode, "CAM1");
    EXPECT_EQ(plugin.getCameraInfoByCode(&point), 0);
    ScreenSlot slot;
    Reset(slot);
    CopyText(slot.camera.pointCode, "CAM1");
    plugin.getScreenInfo(&slot);
    // -1 stands for "no group". Zero would not do here, because 0 is the index of the first group,
    // G1.
    EXPECT_EQ(slot.groupIndex, -1);
    MonitorInfo monitor;
    Reset(monitor);
    monitor.no = 4;
    plugin.getMonitorInfoItem(&monitor);
    EXPECT_EQ(monitor.screenNum, 0);
    // The slot still holds CAM1 from the lookup above; the next lookup must have nothing but the
    // device number to go by.
    Reset(slot);
    CopyText(slot.camera.devNo, "101");
    EXPECT_EQ(plugin.getScreenInfoByDevNumber(&slot), 0);

    // The keys in these lines come from the calls above: 10 is the role level, then G1, CAM1 and
    // monitor 4. The two "Dispatch" lines end in a comma and a blank because the device number
    // that follows is empty; a desk with a number would end in ", 9001".
    for (const char* line : {
             "Dispatch 0: ptz 10, MON1, operator, ",
             "Dispatch 1: ptz 20, MON2, desk two, ",
             "[getDispatherFavorites] : failed to find records (ptzlevel = 10) in table TB5015_CCTVFAV",
             "[getDispatherDisplayMode] : failed to find records (ptzlevel = 10) in table TB5014_CCTVDISPLAYMODE",
             "[getDispatherMonitorInfo] : failed to find record (ptzlevel = 10) in table TB5016_CCTVCURINFO",
             "[getGroupCameras] : failed to find records (group-code=G1) in table TB4009_DIGPOINT",
             "[getCameraInfoByCode] : failed to find record in TB4009_DIGPOINT by code CAM1",
             "[getScreenInfo] : failed to find record (code=CAM1) in table TB4009_DIGPOINT",
             "[getMonitorInfoItem] : failed to find record (No=4) in table TB5012_CCTVMONITORINFO",
         }) {
        EXPECT_TRUE(Logged(line)) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(ModelTablesMissing, MissingModelTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The returned text becomes the last part of the test's name, where
                             // googletest allows only letters, digits and underscores.
                             return info.param ? std::string("DatabaseWithoutModelTables")
                                               : std::string("NoDatabaseFile");
                         });

// One way to break the model, together with the error text it must lead to.
struct FirstFailureCase {
    const char* name;
    // builds the broken model in the root (which has no database yet)
    void (*prepare)(const TempQxRoot& root);
    // Searched for as a substring after the fixed prefix, so it may be just the start of the
    // cause, as in "cannot open database ".
    const char* cause;
};

// Only the first failed statement of a process is reported, at level 1,
// naming the database and the cause, however many loaders fail after it.
TEST(ModelFailureReport, FirstFailedStatementOfAProcessIsLoggedOnceWithDatabaseAndCause) {
    // The expected causes depend on the order of the plug-in's statements. With no tables at all
    // the station table TB1002_BAYAREA fails first; TB1001_GROUP can only be the first failure
    // when the station query before it succeeds.
    const FirstFailureCase cases[] = {
        {"no database file", [](const TempQxRoot&) {}, "cannot open database "},
        {"no model tables", [](const TempQxRoot& root) { root.Sql("create table OTHER (x integer)"); },
         "no such table: TB1002_BAYAREA"},
        {"one table missing",
         [](const TempQxRoot& root) {
             root.CreateModel();
             root.Sql("drop table TB1001_GROUP");
         },
         "no such table: TB1001_GROUP"},
    };
    for (const FirstFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempQxRoot root;
        root.EnableLog(1);
        root.SetRoleLevel(10);
        root.WriteSettings(DeskSettings({{10, "MON1", "operator"}}));
        c.prepare(root);
        // The "already reported" mark belongs to the process and outlives root and plug-in.
        // Without this call the second case would find the mark set and collect 0 reports instead
        // of 1. It comes before the plug-in is made so that its very first statement counts.
        ResetModelFailureReport();
        {
            CCctvPlugIn plugin(0);
            plugin.getGroupInfo();
            // The repeated call makes a second statement fail in every case, which is what puts
            // "once" to the test.
            plugin.getGroupInfo();
            EXPECT_EQ(plugin.loadGroupCameras("G1"), 0);
        }
        const std::string prefix = "[CQX_DBOption] : first failed statement of this process on sqlite database " +
                                   root.Path("data/qxmodel.db") + ": ";
        std::vector<std::string> reports;
        for (const std::string& line : zevra_test::LogMessages(root.LogText()))
            if (line.rfind("[CQX_DBOption]", 0) == 0) reports.push_back(line);
        // Fatal on purpose, since the lines below index reports[0].
        ASSERT_EQ(reports.size(), 1u) << root.LogText();
        EXPECT_EQ(reports[0].rfind(prefix, 0), 0u) << reports[0];
        // The search starts behind the prefix, so the database path in it can't satisfy the match.
        EXPECT_NE(reports[0].find(c.cause, prefix.size()), std::string::npos) << reports[0];
    }
}

TEST(ModelFailureReport, AFailedWriteIsReportedToo) {
    TempQxRoot root;
    root.EnableLog(1);
    root.SetRoleLevel(10);
    root.WriteSettings(DeskSettings({{10, "MON1", "operator"}}));
    root.CreateModel();
    // The table exists and can be read, so the insert below is the first statement to fail. SQLite
    // hands the text of raise() back as the error message, which makes the cause easy to recognise
    // in the log.
    root.Sql("create trigger refuse before insert on TB5012_CCTVMONITORINFO"
             " begin select raise(abort, 'layouts are read-only here'); end");
    ResetModelFailureReport();
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    MonitorInfo layout;
    Reset(layout);
    layout.screenNum = 8;
    EXPECT_EQ(plugin.insertItem_MonitorInfo(layout), 0);
    std::vector<std::string> reports;
    for (const std::string& line : zevra_test::LogMessages(root.LogText()))
        if (line.rfind("[CQX_DBOption]", 0) == 0) reports.push_back(line);
    ASSERT_EQ(reports.size(), 1u) << root.LogText();
    EXPECT_NE(reports[0].find("layouts are read-only here"), std::string::npos) << reports[0];
}

// The counterpart to the tests above: with the tables in place, loading must not produce a report
// even at log level 3.
TEST(ModelFailureReport, SoundModelReportsNothing) {
    TempQxRoot root;
    root.EnableLog(3);
    root.SetRoleLevel(10);
    root.WriteSettings(DeskSettings({{10, "MON1", "operator"}}));
    root.CreateModel();
    ResetModelFailureReport();
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    EXPECT_EQ(root.LogText().find("[CQX_DBOption]"), std::string::npos) << root.LogText();
}

// Holds as long as the loaders name their columns instead of counting positions. The inserts have
// no column list, so their values follow the new order: 'x', 200, 6, 'hall', 'G1', 9 gives type
// 200, number 6, description "hall" and code "G1".
TEST_F(ModelTest, ExtraColumnsAndAnotherColumnOrderLoadTheSame) {
    // rebuild two tables with their columns reordered and extra columns
    root.Sql(
        "drop table TB1001_GROUP; drop table TB4009_DIGPOINT;"
        "create table TB1001_GROUP (EXTRA1 text, F1005_DEVTYPEID integer, F1001_GROUPNO integer,"
        " F1001_GROUPDESC text, F1001_GROUPCODE text, EXTRA2 integer);"
        "create table TB4009_DIGPOINT (F1001_GROUPCODE text, F4009_POINTNO1 integer, EXTRA text,"
        " F1002_BAYAREANO integer, F4009_POINTDESC text, F4004_MEASTYPEID integer, F1010_APPSYSID integer,"
        " F4009_AOJ integer, F4009_POINTCODE text);"
        "create table TB9999_UNRELATED (x integer);"
        "insert into TB1001_GROUP values ('x', 200, 6, 'hall', 'G1', 9);"
        "insert into TB4009_DIGPOINT values ('G1', 4, 'x', 3, 'hall east', 2, 10, 8, 'CAM1');");
    // The camera's device number is not in TB4009_DIGPOINT; this row ties 101 to CAM1.
    AddDevice(root, "101", kDevTypeCamera, "CAM1");
    auto plugin = MakePlugIn();
    plugin->getGroupInfo();
    ASSERT_EQ(plugin->groupTable().count, 1);
    EXPECT_STREQ(plugin->groupTable().items[0].code, "G1");
    EXPECT_STREQ(plugin->groupTable().items[0].desc, "hall");
    EXPECT_EQ(plugin->groupTable().items[0].no, 6);
    ASSERT_EQ(plugin->loadGroupCameras("G1"), 1);
    const CameraPointInfo& c = plugin->currentCameras()[0];
    // The integer columns hold 8, 10, 2, 4 and 3, all different, so two swapped columns can't go
    // unnoticed.
    EXPECT_EQ(c.aoj, 8);
    EXPECT_EQ(c.appSysId, 10);
    EXPECT_EQ(c.measTypeId, 2);
    EXPECT_EQ(c.pointNo1, 4);
    EXPECT_EQ(c.info.bayAreaNo, 3);
    EXPECT_STREQ(c.info.pointDesc, "hall east");
    EXPECT_STREQ(c.info.devNo, "101");
}

}  // namespace
}  // namespace model_test
