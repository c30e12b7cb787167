// Loaders over awkward model rows: the order of the records, duplicate codes,
// NULL columns, codes and texts longer than their fields, rows that are
// missing or belong to no loaded group, and the failure lines with their
// order. Every field of every loaded record is compared as one text.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/model/ModelRows.h"
#include "tests/support/FaultyDbBackend.h"

namespace model_test {
namespace {

const std::string kCutK(23, 'K');  // a 30-character code cut to its field
const std::string kCutL(23, 'L');  // a 25-character code cut to a code that exists
const std::string kCutM(23, 'M');
const std::string kCutP(23, 'P');

std::string Describe(const CameraInfo& c) {
    return std::string(c.pointCode) + "|" + c.pointDesc + "|bay " + std::to_string(c.bayAreaNo) + "|dev " + c.devNo;
}
std::string Describe(const CameraPointInfo& c) {
    return Describe(c.info) + "|aoj " + std::to_string(c.aoj) + "|sys " + std::to_string(c.appSysId) + "|meas " +
           std::to_string(c.measTypeId) + "|no1 " + std::to_string(c.pointNo1);
}
std::string Describe(const ScreenSlot& s) { return "g " + std::to_string(s.groupIndex) + "|" + Describe(s.camera); }
std::string Describe(const MonitorInfo& m) {
    std::string text = "layout " + std::to_string(m.no) + " code " + std::to_string(m.screenNum);
    for (const ScreenSlot& s : m.screens) text += "\n  " + Describe(s);
    return text;
}
std::string Describe(const CurDisplayInfo& d) {
    return "cur " + std::to_string(d.no) + " split " + std::to_string(d.splitScreenNum) + " " + Describe(d.monitor);
}

// Cameras of groups GA and GB (loaded) and GX (not loaded), with duplicate
// codes, NULL columns, long codes and texts, and device rows of both types.
// With the parameter true every statement that reads many keys at once
// fails, and the single lookups must give the same records and lines.
class LoaderRowsTest : public ModelTest, public ::testing::WithParamInterface<bool> {
protected:
    LoaderRowsTest() {
        if (GetParam()) {
            m_faulty.reset(new zevra_test::FaultyDbBackend());
            m_faulty->FailMatching(" in (");
        }
        // a duplicate code whose first row belongs to another system and group
        AddCamera(root, {"C_DUP", "dup other", "GB", 9, 7, 20, 3, 4});
        AddCamera(root, {"C_DUP", "dup listed", "GA", 1, 20});
        root.Sql("insert into TB4009_DIGPOINT (F4009_POINTCODE, F1010_APPSYSID, F4009_POINTNO1, F1001_GROUPCODE)"
                 " values ('C_FIRST', 10, 1, 'GA')");
        AddCamera(root, {"C_TWICE", "twice a", "GA", 2, 30});
        AddCamera(root, {"C_TWICE", "twice b", "GA", 2, 31});
        AddCamera(root, {std::string(30, 'K').c_str(), "cut k", "GA", 2, 40});
        AddCamera(root, {std::string(24, 'M').c_str(), "cut m", "GA", 2, 42});
        AddCamera(root, {std::string(25, 'L').c_str(), "cut l", "GA", 2, 45});
        AddCamera(root, {kCutL.c_str(), "cut twin", "GZ", 6, 1, 20});
        AddCamera(root, {"C_LATE", "late", "GA", 2, 50, 10, 1, 1});
        AddCamera(root, {"C_LONG", std::string(50, 'D').c_str(), "GA", 2, 55});
        root.Sql("insert into TB4009_DIGPOINT (F4009_POINTCODE, F1010_APPSYSID, F4009_POINTNO1, F1001_GROUPCODE)"
                 " values (NULL, 10, 60, 'GA')");
        AddCamera(root, {"C_SMOKE", "smoke", "GA", 2, 70, 20});
        AddCamera(root, {"C_OTHER", "other group", "GX", 5, 1});
        AddCamera(root, {kCutP.c_str(), "p twin", "GB", 8, 1});

        AddDevice(root, "599", kDevTypeSetting, "C_LATE");  // the type filter passes over it
        AddDevice(root, "501", kDevTypeCamera, "C_LATE");
        AddDevice(root, "502", kDevTypeCamera, "C_LATE");  // a second row of the type: not used
        AddDevice(root, "300", kDevTypeCamera, "C_DUP");
        AddDevice(root, "320", kDevTypeCamera, "C_TWICE");
        AddDevice(root, std::string(60, '9').c_str(), kDevTypeCamera, "C_LONG");
        AddDevice(root, "777", kDevTypeCamera, "C_NOBODY");  // no such camera
        AddDevice(root, "800", kDevTypeCamera, kCutK.c_str());  // never asked: no details for that code
        AddDevice(root, "823", kDevTypeCamera, kCutL.c_str());
        AddDevice(root, "850", kDevTypeCamera, kCutP.c_str());
        root.Sql("insert into TB2023_CCTVDEV (F2023_DEVNO, F2023_TYPE, F4009_POINTCODE) values (NULL, 2, 'C_FIRST')");
    }
    std::unique_ptr<CCctvPlugIn> MakeDeskPlugIn(std::vector<Desk> others = {}) {
        std::vector<Desk> desks = {{10, "MON1", "operator", 4}};
        desks.insert(desks.end(), others.begin(), others.end());
        root.WriteSettings(DeskSettings(desks));
        auto plugin = MakePlugIn();
        SetGroups(*plugin, {"GA", "GB"});
        return plugin;
    }
    std::vector<std::string> FailureLines() const { return LinesStartingWith("[get"); }

private:
    std::unique_ptr<zevra_test::FaultyDbBackend> m_faulty;
};

std::string CutLine(const std::string& code) {
    return "[getCameraInfoByCode] : failed to find record in TB4009_DIGPOINT by code " + code;
}

TEST_P(LoaderRowsTest, GroupListKeepsOrderDuplicatesAndCutCodes) {
    auto plugin = MakeDeskPlugIn();
    ASSERT_EQ(plugin->loadGroupCameras("GA"), 1);
    std::vector<std::string> got;
    for (int i = 0; i < plugin->currentCameraCount(); ++i) got.push_back(Describe(plugin->currentCameras()[i]));
    const std::vector<std::string> expected = {
        // NULL columns read as empty and 0; a NULL device number as empty
        "C_FIRST||bay 0|dev |aoj 0|sys 10|meas 0|no1 1",
        // the details come from the first row of the code, of any system
        "C_DUP|dup other|bay 9|dev 300|aoj 3|sys 20|meas 4|no1 7",
        "C_TWICE|twice a|bay 2|dev 320|aoj 0|sys 10|meas 0|no1 30",
        "C_TWICE|twice a|bay 2|dev 320|aoj 0|sys 10|meas 0|no1 30",
        kCutK + "||bay 0|dev |aoj 0|sys 0|meas 0|no1 0",
        kCutM + "||bay 0|dev |aoj 0|sys 0|meas 0|no1 0",
        // the cut code is the code of another point, whose details it takes
        kCutL + "|cut twin|bay 6|dev 823|aoj 0|sys 20|meas 0|no1 1",
        "C_LATE|late|bay 2|dev 501|aoj 1|sys 10|meas 1|no1 50",
        "C_LONG|" + std::string(39, 'D') + "|bay 2|dev " + std::string(47, '9') + "|aoj 0|sys 10|meas 0|no1 55",
        // a NULL point code is listed and never looked up
        "||bay 0|dev |aoj 0|sys 0|meas 0|no1 0",
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(FailureLines(), (std::vector<std::string>{CutLine(kCutK), CutLine(kCutM)}));
}

TEST_P(LoaderRowsTest, FavoritesKeepOrderDuplicatesAndFailureLines) {
    const std::string longCode(30, 'P');
    const std::string longDesc(50, 'F');
    const struct {
        int no;
        const char* code;
        const char* desc;
    } favorites[] = {
        {9, "C_LONG", "long"},           {1, "C_DUP", "dup"},       {2, nullptr, "no code"},
        {3, "C_SMOKE", "not a camera"},  {4, "C_GONE", "gone"},     {5, "C_OTHER", "unloaded group"},
        {6, "C_LATE", "late"},           {7, "C_LATE", "late again"},
        {8, longCode.c_str(), longDesc.c_str()},
    };
    for (const auto& f : favorites) AddFavorite(root, f.no, 10, f.code, f.desc);
    AddFavorite(root, 10, 20, "C_LATE", "another level");
    auto plugin = MakeDeskPlugIn();
    plugin->getDispatherFavorites();

    std::vector<std::string> got;
    for (const FavoriteInfo& f : plugin->favorites()) got.push_back(std::to_string(f.no) + " " + f.desc + " " + Describe(f.slot));
    const std::vector<std::string> expected = {
        // the group comes from the first camera row, the details from the first row of any system
        "1 dup g 0|C_DUP|dup other|bay 9|dev 300",
        "2 no code g -1|||bay 0|dev ",
        "3 not a camera g -1|C_SMOKE||bay 0|dev ",
        "4 gone g -1|C_GONE||bay 0|dev ",
        "5 unloaded group g -1|C_OTHER||bay 0|dev ",
        "6 late g 0|C_LATE|late|bay 2|dev 501",
        "7 late again g 0|C_LATE|late|bay 2|dev 501",
        "8 " + std::string(39, 'F') + " g 1|" + kCutP + "|p twin|bay 8|dev 850",
        "9 long g 0|C_LONG|" + std::string(39, 'D') + "|bay 2|dev " + std::string(47, '9'),
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(FailureLines(), (std::vector<std::string>{
                                  "[getScreenInfo] : failed to find record (code=C_SMOKE) in table TB4009_DIGPOINT",
                                  "[getScreenInfo] : failed to find record (code=C_GONE) in table TB4009_DIGPOINT",
                              }));
}

// Layout 1 (code 8) mixes every kind of screen; layout 2 (code 4) has a
// camera that is gone on screen 0 and a duplicate code on screen 1.
class LoaderLayoutsTest : public LoaderRowsTest {
protected:
    LoaderLayoutsTest() {
        AddLayout(root, 1, "8",
                  {{"GA", "C_LATE"}, {"GA", "C_GONE"}, {"GB", nullptr}, {"GX", "C_LATE"}, {"", "C_FIRST"},
                   {"GA", std::string(30, 'K').c_str()}, {"GB", "C_DUP"}, {"GA", "C_LONG"}});
        AddLayout(root, 2, "4", {{"GB", "C_GONE2"}, {"GA", "C_TWICE"}, {"GA", "C_LATE"}, {"GA", "C_LATE"},
                                 {"GA", "C_DUP"}});
    }
    static std::string Layout1() {
        return "layout 1 code 8"
               "\n  g 0|C_LATE|late|bay 2|dev 501"
               "\n  g 0|C_GONE||bay 0|dev "
               "\n  g 1|||bay 0|dev "
               "\n  g -1|||bay 0|dev "
               "\n  g -1|||bay 0|dev "
               // the device number is looked up although the details were not found
               "\n  g 0|" + kCutK + "||bay 0|dev 800"
               "\n  g 1|C_DUP|dup other|bay 9|dev 300"
               "\n  g 0|C_LONG|" + std::string(39, 'D') + "|bay 2|dev " + std::string(47, '9');
    }
    static std::string Layout2() {
        return "layout 2 code 4"
               "\n  g 1|C_GONE2||bay 0|dev "
               "\n  g 0|C_TWICE|twice a|bay 2|dev 320"
               "\n  g 0|C_LATE|late|bay 2|dev 501"
               "\n  g 0|C_LATE|late|bay 2|dev 501"
               "\n  g -1|||bay 0|dev "
               "\n  g -1|||bay 0|dev "
               "\n  g -1|||bay 0|dev "
               "\n  g -1|||bay 0|dev ";
    }
    static std::string Missing(int no) {
        std::string text = "layout " + std::to_string(no) + " code 0";
        for (int i = 0; i < 8; ++i) text += "\n  g -1|||bay 0|dev ";
        return text;
    }
    static std::string MissingLine(int no) {
        return "[getMonitorInfoItem] : failed to find record (No=" + std::to_string(no) +
               ") in table TB5012_CCTVMONITORINFO";
    }
};

TEST_P(LoaderLayoutsTest, DisplayModesKeepOrderSharedLayoutsAndFailureLines) {
    AddDisplayMode(root, 4, 10, "1", "one again");
    AddDisplayMode(root, 1, 10, "1", "one");
    AddDisplayMode(root, 2, 10, "99", "missing");
    AddDisplayMode(root, 3, 10, "2", std::string(300, 'M').c_str());
    AddDisplayMode(root, 5, 10, "NULL", "no layout");
    AddDisplayMode(root, 6, 20, "2", "another level");
    auto plugin = MakeDeskPlugIn();
    plugin->getDispatherDisplayMode();

    std::vector<std::string> got;
    for (const DisplayModeInfo& m : plugin->displayModes()) got.push_back(std::to_string(m.no) + " " + m.desc + " " + Describe(m.monitor));
    const std::vector<std::string> expected = {
        "1 one " + Layout1(),
        "2 missing " + Missing(99),
        "3 " + std::string(254, 'M') + " " + Layout2(),
        "4 one again " + Layout1(),
        "5 no layout " + Missing(0),
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(FailureLines(), (std::vector<std::string>{
                                  CutLine("C_GONE"), CutLine(kCutK), MissingLine(99), CutLine("C_GONE2"),
                                  CutLine("C_GONE"), CutLine(kCutK), MissingLine(0),
                              }));
}

TEST_P(LoaderLayoutsTest, CurrentLayoutsOfEveryDeskWithTheirFailureLines) {
    AddCurrentLayout(root, 5, 10, "2");
    AddCurrentLayout(root, 20, 20, "1");
    AddCurrentLayout(root, 30, 30, "99");
    AddCurrentLayout(root, 50, 50, "NULL");
    auto plugin = MakeDeskPlugIn({{20, "MON2", "desk 20", 8}, {30, "MON3", "desk 30", 4},
                                  {20, "MON4", "desk 20 again", 4}, {40, "MON5", "desk 40", 8}});
    plugin->getDispatherMonitorInfo();
    EXPECT_EQ(Describe(plugin->currentLayout()), "cur 5 split 4 " + Layout2());
    EXPECT_EQ(FailureLines(), std::vector<std::string>{CutLine("C_GONE2")});

    plugin->getOtherDispatcherMonitorInfo();
    std::vector<std::string> got;
    for (int p = 0; p < kOtherDesks; ++p) got.push_back(Describe(plugin->otherLayout(p)));
    // desks after the operator's by level: 20, 20, 30, 40
    const std::vector<std::string> expected = {
        "cur 20 split 8 " + Layout1(),
        "cur 20 split 4 " + Layout1(),
        "cur 30 split 4 " + Missing(99),
        "cur 0 split 8 " + Missing(0),
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(FailureLines(), (std::vector<std::string>{
                                  CutLine("C_GONE2"), CutLine("C_GONE"), CutLine(kCutK), CutLine("C_GONE"),
                                  CutLine(kCutK), MissingLine(99),
                              }));
}

std::string ParamName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "ReadAheadFails" : "ReadAhead";
}
INSTANTIATE_TEST_SUITE_P(Rows, LoaderRowsTest, ::testing::Bool(), ParamName);
INSTANTIATE_TEST_SUITE_P(Rows, LoaderLayoutsTest, ::testing::Bool(), ParamName);

// A point code column that compares without case: the rows the database
// matches for a code in another case are found as by the code's own query.
TEST_F(ModelTest, CodesMatchedWithoutCaseAreFoundAsByTheirOwnQuery) {
    root.Sql("drop table TB4009_DIGPOINT;"
             "create table TB4009_DIGPOINT (F4009_POINTCODE text collate nocase, F4009_POINTDESC text,"
             " F4009_AOJ integer, F1010_APPSYSID integer, F4004_MEASTYPEID integer, F4009_POINTNO1 integer,"
             " F1002_BAYAREANO integer, F1001_GROUPCODE text)");
    AddCamera(root, {"CAM1", "hall east", "G1", 3, 1});
    AddDevice(root, "101", kDevTypeCamera, "cam1");
    AddFavorite(root, 1, 10, "cam1", "lower case");
    auto plugin = MakePlugIn();
    SetGroups(*plugin, {"G1"});
    plugin->getDispatherFavorites();
    ASSERT_EQ(plugin->favorites().size(), 1u);
    EXPECT_EQ(Describe(plugin->favorites().front().slot), "g 0|cam1|hall east|bay 3|dev 101");
    EXPECT_TRUE(LinesStartingWith("[get").empty());
}

// A code column that compares without case on each table the loaders read
// ahead through: device numbers (the device table's codes), display modes
// (the layout table's camera codes) and the other desks' current layouts
// (through the current-layout table). The records read ahead are those of
// the single lookups, which the database matches as it compares.
struct CaselessCase {
    const char* name;
    const char* caselessTable;  // the table whose F4009_POINTCODE compares without case
    std::function<std::string(CCctvPlugIn&)> load;
};

TEST(CaselessCodes, EveryLoaderReadsAheadWhatTheSingleLookupsRead) {
    const char* const kCreate[] = {
        "create table TB4009_DIGPOINT (F4009_POINTCODE text collate nocase, F4009_POINTDESC text, F4009_AOJ integer,"
        " F1010_APPSYSID integer, F4004_MEASTYPEID integer, F4009_POINTNO1 integer, F1002_BAYAREANO integer,"
        " F1001_GROUPCODE text)",
        "create table TB2023_CCTVDEV (F2023_DEVNO text, F2023_TYPE integer, F4009_POINTCODE text collate nocase)",
    };
    const std::vector<CaselessCase> cases = {
        {"device numbers of the desks and the favorites", "TB2023_CCTVDEV",
         [](CCctvPlugIn& p) {
             p.getDispatcherDevNumbers();
             p.getDispatherFavorites();
             std::string text;
             for (int s = 0; s < p.dispatcherTable().count; ++s) text += p.dispatcherTable().items[s].devNo + std::string(";");
             for (const FavoriteInfo& f : p.favorites()) text += "\n" + Describe(f.slot);
             return text;
         }},
        {"cameras of the display modes' layouts", "TB4009_DIGPOINT",
         [](CCctvPlugIn& p) {
             p.getDispatherDisplayMode();
             std::string text;
             for (const DisplayModeInfo& m : p.displayModes()) text += Describe(m.monitor) + "\n";
             return text;
         }},
        {"cameras of the other desks' current layouts", "TB4009_DIGPOINT",
         [](CCctvPlugIn& p) {
             p.getOtherDispatcherMonitorInfo();
             return Describe(p.otherLayout(0));
         }},
    };
    for (const CaselessCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string results[2];
        for (bool single : {false, true}) {
            TempQxRoot root;
            root.CreateModel();
            root.EnableLog(3);
            root.SetRoleLevel(10);
            const std::string table = c.caselessTable;
            root.Sql("drop table " + table + ";" + kCreate[table == "TB2023_CCTVDEV" ? 1 : 0]);
            // codes in upper case on the point and device rows, in lower case where they are named
            AddCamera(root, {"CAM1", "hall east", "G1", 3, 1});
            AddCamera(root, {"CAM2", "hall west", "G1", 3, 2});
            AddDevice(root, "101", kDevTypeCamera, table == "TB2023_CCTVDEV" ? "cam1" : "CAM1");
            AddDevice(root, "102", kDevTypeCamera, "CAM2");
            AddDevice(root, "201", kDevTypeSetting, table == "TB2023_CCTVDEV" ? "mon1" : "MON1");
            AddFavorite(root, 1, 10, "CAM1", "upper");
            AddFavorite(root, 2, 10, "CAM2", "upper");
            const char* named = table == "TB2023_CCTVDEV" ? "CAM1" : "cam1";
            AddLayout(root, 1, "8", Screens(8, {"G1", named}));
            AddLayout(root, 2, "8", Screens(8, {"G1", "CAM2"}));
            AddDisplayMode(root, 1, 10, "1", "mode");
            AddDisplayMode(root, 2, 10, "2", "mode");
            AddLayout(root, 3, "8", {{"G1", named}, {"G1", "CAM2"}});
            AddCurrentLayout(root, 1, 20, "3");
            root.WriteSettings(DeskSettings({{10, "MON1", "operator"}, {20, "MON2", "two"}}));
            std::unique_ptr<zevra_test::FaultyDbBackend> faulty;
            if (single) {
                faulty.reset(new zevra_test::FaultyDbBackend());
                faulty->FailMatching(" in (");
            }
            CCctvPlugIn plugin(0);
            SetGroups(plugin, {"G1"});
            results[single ? 1 : 0] = c.load(plugin);
        }
        EXPECT_EQ(results[0], results[1]);
        // the lower-case code found its upper-case row
        EXPECT_NE(results[1].find(std::string(c.caselessTable) == "TB2023_CCTVDEV" ? "|dev 101" : "|cam1|hall east|bay 3|"),
                  std::string::npos)
            << results[1];
    }
}

// Desk device numbers: the first type 1 row of each code, duplicate codes,
// numbers longer than their field, and codes without a row.
TEST_P(LoaderRowsTest, DeskDeviceNumbersTakeTheFirstRowOfTheirType) {
    AddDevice(root, "201", kDevTypeSetting, "MON1");
    AddDevice(root, "299", kDevTypeSetting, "MON1");  // a second row: not used
    AddDevice(root, "777", kDevTypeCamera, "MON2");   // another type
    AddDevice(root, std::string(60, '8').c_str(), kDevTypeSetting, "MON3");
    root.WriteSettings(DeskSettings({{10, "MON1", "one"}, {20, "MON2", "two"}, {30, "MON1", "one again"},
                                     {40, "MON3", "long"}, {50, "MON9", "none"}}));
    auto plugin = MakePlugIn();
    plugin->getDispatcherDevNumbers();
    const std::vector<std::string> expected = {
        "Dispatch 0: ptz 10, MON1, one, 201",     "Dispatch 1: ptz 20, MON2, two, ",
        "Dispatch 2: ptz 30, MON1, one again, 201", "Dispatch 3: ptz 40, MON3, long, " + std::string(47, '8'),
        "Dispatch 4: ptz 50, MON9, none, ",
    };
    EXPECT_EQ(LinesStartingWith("Dispatch "), expected);
}

// The statements of a show do not grow with the favorites, display modes
// and screens of the model.
TEST_F(ModelTest, ShowCostsTheSameStatementsForAnyNumberOfItems) {
    auto fill = [this](int items) {
        root.Sql("delete from TB1001_GROUP; delete from TB4009_DIGPOINT; delete from TB2023_CCTVDEV;"
                 "delete from TB5015_CCTVFAV; delete from TB5014_CCTVDISPLAYMODE; delete from TB5012_CCTVMONITORINFO;"
                 "delete from TB5016_CCTVCURINFO");
        AddGroup(root, "G1", "hall", 1);
        for (int i = 1; i <= items; ++i) {
            std::string code = "CAM" + std::to_string(i);
            AddCamera(root, {code.c_str(), "camera", "G1", 1, i});
            AddDevice(root, std::to_string(100 + i).c_str(), kDevTypeCamera, code.c_str());
            AddFavorite(root, i, 10, code.c_str(), "fav");
            AddLayout(root, i, "8", Screens(8, {"G1", code.c_str()}));
            AddDisplayMode(root, i, 10, std::to_string(i).c_str(), "mode");
        }
        for (int level : {10, 20, 30}) AddCurrentLayout(root, level, level, "1");
    };
    root.WriteSettings(DeskSettings({{10, "MON1", "operator"}, {20, "MON2", "two"}, {30, "MON3", "three"}}));
    auto plugin = MakePlugIn();
    std::vector<size_t> statements;
    for (int items : {1, 12}) {
        fill(items);
        RecordingBackend recorder;
        plugin->getGroupInfo();
        statements.push_back(recorder.statements.size());
        ASSERT_EQ(plugin->favorites().size(), static_cast<size_t>(items));
        EXPECT_STREQ(plugin->favorites().back().slot.camera.devNo, std::to_string(100 + items).c_str());
        EXPECT_STREQ(plugin->displayModes().back().monitor.screens[7].camera.devNo, std::to_string(100 + items).c_str());
    }
    EXPECT_EQ(statements[0], statements[1]);
}

}  // namespace
}  // namespace model_test
