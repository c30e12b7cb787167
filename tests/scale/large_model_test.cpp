// zevra-mkdemo --large: the control centre's model (100 groups of 300
// cameras, five desks, 100 favorites and 100 display modes per level) on
// SQLite and, with --conninfo, in a PostgreSQL database, where the module
// then loads it and adds rows after the loaded ones.
#include <sys/stat.h>

#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/scale/ScaleSupport.h"

namespace scale_test {
namespace {

class LargeModelTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        model.Build(GetParam(), "--large");
        if (!model.skipReason.empty()) GTEST_SKIP() << model.skipReason;
        ASSERT_TRUE(model.built) << model.root.ReadFile("mkdemo.out");
    }
    void TearDown() override { QX_ResetDbConnection(); }
    ScaleModel model;
};

TEST_P(LargeModelTest, HoldsTheControlCentresRows) {
    const struct {
        const char* sql;
        const char* expected;
    } counts[] = {
        {"select count(*) from TB1001_GROUP where F1005_DEVTYPEID in (200, 201)", "100"},
        {"select count(*) from (select F1001_GROUPCODE from TB4009_DIGPOINT where F1010_APPSYSID = 10 "
         "group by F1001_GROUPCODE having count(*) = 300) g", "100"},
        {"select count(*) from TB4009_DIGPOINT p join TB2023_CCTVDEV d on d.F2023_TYPE = 2 and "
         "d.F4009_POINTCODE = p.F4009_POINTCODE", "30000"},
        {"select count(distinct F2023_DEVNO) from TB2023_CCTVDEV", "30050"},
        {"select count(*) from (select F0101_PTZPLEVEL from TB5015_CCTVFAV group by F0101_PTZPLEVEL "
         "having count(*) = 100) l", "5"},
        {"select count(*) from (select F0101_PTZPLEVEL from TB5014_CCTVDISPLAYMODE group by F0101_PTZPLEVEL "
         "having count(*) = 100) l", "5"},
        {"select count(*) from (select F0101_PTZPLEVEL from TB5016_CCTVCURINFO group by F0101_PTZPLEVEL "
         "having count(*) = 1) l", "5"},
        // every display mode and current layout has a layout row of its own
        {"select count(distinct F5012_NO) from (select F5012_NO from TB5014_CCTVDISPLAYMODE union all "
         "select F5012_NO from TB5016_CCTVCURINFO) o join TB5012_CCTVMONITORINFO m using (F5012_NO)", "505"},
    };
    for (const auto& c : counts) EXPECT_EQ(model.Cell(c.sql), c.expected) << c.sql;
}

TEST_P(LargeModelTest, LoadsInThePlugInAndTakesNewRows) {
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    EXPECT_EQ(plugin.groupTable().count, 100);
    EXPECT_EQ(plugin.dispatcherTable().count, 5);
    EXPECT_EQ(plugin.favorites().size(), 100u);
    EXPECT_EQ(plugin.displayModes().size(), 100u);
    EXPECT_GT(plugin.currentLayout().monitor.no, 0);
    EXPECT_STRNE(plugin.currentLayout().monitor.screens[0].camera.devNo, "");

    ASSERT_EQ(plugin.loadGroupCameras("L09_ENT"), 1);
    ASSERT_EQ(plugin.currentCameraCount(), 300);
    EXPECT_STREQ(plugin.currentCameras()[299].info.pointCode, "LC043300");
    EXPECT_STREQ(plugin.currentCameras()[299].info.devNo, "3043300");

    // the database's row numbers continue after the loaded ones
    FavoriteInfo fav;
    Reset(fav);
    CopyText(fav.slot.camera.pointCode, "LC043001");
    CopyText(fav.desc, "new");
    ASSERT_EQ(plugin.Add_Favorite(&fav), 1);
    EXPECT_EQ(fav.no, 501);
    DisplayModeInfo mode;
    Reset(mode);
    mode.monitor.screenNum = 4;
    CopyText(mode.desc, "new mode");
    ASSERT_EQ(plugin.Add_DisplayMode(&mode), 1);
    EXPECT_EQ(mode.no, 501);
    EXPECT_EQ(mode.monitor.no, 506);
}

INSTANTIATE_TEST_SUITE_P(Backends, LargeModelTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

// --conninfo: the password reaches neither the output nor a world-readable
// file, and a database that cannot be reached is a clear failure.
TEST(LargeModelPostgres, PasswordStaysOutOfOutputAndOthersCannotReadTheIni) {
    ScaleModel model;
    model.pg.reset(new PgTestDatabase());
    if (!model.pg->SkipReason().empty()) GTEST_SKIP() << model.pg->SkipReason();
    model.pg->UseFrom(model.root);
    const std::string password = "Not-Shown-4711";
    // the test server trusts its superuser on the socket: the password is not checked
    const std::string conninfo = ConninfoOf(model.root) + " password=" + password;
    ASSERT_TRUE(RunMkdemo(model.root, "--conninfo " + ShellWord(conninfo))) << model.root.ReadFile("mkdemo.out");
    EXPECT_EQ(model.root.ReadFile("mkdemo.out").find(password), std::string::npos);
    EXPECT_NE(model.root.ReadFile("mkdemo.out").find("devices in the PostgreSQL database"), std::string::npos)
        << model.root.ReadFile("mkdemo.out");
    EXPECT_FALSE(model.root.Exists("data/qxmodel.db"));
    struct stat info;
    ASSERT_EQ(::stat(model.root.Path("cfg/qxdb.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_NE(model.root.ReadFile("cfg/qxdb.ini").find("backend = postgresql"), std::string::npos);

    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    EXPECT_EQ(plugin.groupTable().count, 30);  // the demo line

    const std::string unreachable = "host=" + model.root.Path("no-server") + " dbname=x password=" + password;
    EXPECT_FALSE(RunMkdemo(model.root, "--conninfo " + ShellWord(unreachable)));
    const std::string out = model.root.ReadFile("mkdemo.out");
    EXPECT_NE(out.find("cannot connect to PostgreSQL"), std::string::npos) << out;
    EXPECT_EQ(out.find(password), std::string::npos) << out;
}

}  // namespace
}  // namespace scale_test
