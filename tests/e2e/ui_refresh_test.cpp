// UpdateUiState through the real module: the other desks' layouts reloaded
// while another process changes their rows, the refresh contexts handed to
// "AutoRefresh", the level's favorites and display modes when another desk
// changed them, callbacks made during a refresh, and refreshes before a show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/E2eSupport.h"

namespace zevra_e2e {
namespace {

// Runs statements on the model from a separate process (the sqlite3 shell).
void SqlFromAnotherProcess(const TempQxRoot& root, const std::string& statements) {
    // Feeding the statements through a file spares them from shell quoting, which the quotes
    // inside the SQL would complicate. The function returns void because ASSERT needs that; a
    // failed ASSERT leaves this helper, not the calling test.
    root.WriteFile("other.sql", statements);
    std::string command = "sqlite3 " + root.Path("data/qxmodel.db") + " < " + root.Path("other.sql");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(UiRefresh, OtherDesksAreReloadedAfterAnotherProcessChangesThem) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    ModuleHost host;
    ASSERT_EQ(host.Show(), 1);
    auto refresh = host.Export<PFN_UpdateUiState>("UpdateUiState");

    // The change comes after the show, so the new values can't have been read then. Column names
    // count screens from 1 and the records from 0: SCR2 is screens.at(1), SCR3 is screens.at(2).
    SqlFromAnotherProcess(root,
                          "UPDATE TB5012_CCTVMONITORINFO SET F5012_SCR2CAMERACODE='CAM001', "
                          "F5012_SCR3GROUPCODE='G2', F5012_SCR3CAMERACODE='CAM003' WHERE F5012_NO=2;"
                          "UPDATE TB5012_CCTVMONITORINFO SET F5012_SCR1CAMERACODE='CAM002' WHERE F5012_NO=1;");
    refresh(host.object());

    std::vector<Record> all = ReadRecords(root);
    Record show = RecordsOf(all, "ShowDialog").at(0);
    std::vector<Record> refreshes = RecordsOf(all, "AutoRefresh");
    ASSERT_EQ(refreshes.size(), 1u);
    const Record& r = refreshes[0];
    EXPECT_EQ(r.num("deskCount"), 4);
    EXPECT_EQ(r["hostWindow"], HandleHex());
    // The refresh must report the same desks value as the show did.
    EXPECT_EQ(r["desks"], show["desks"]);

    LayoutView second = ParseLayout(r["desk0.cur"]);
    EXPECT_EQ(second.monitorNo, 2);
    EXPECT_EQ(second.screens.at(1).code, "CAM001");
    EXPECT_EQ(second.screens.at(2).group, 1);
    EXPECT_EQ(second.screens.at(2).code, "CAM003");
    // The statements set only group and camera codes, so the device number shows that the camera's
    // other data was looked up again.
    EXPECT_EQ(second.screens.at(2).devNo, "103");
    // Every desk's refresh context carries the callbacks and dispatchers of the show and the
    // desk's own current layout, but no group names, modes or favorites. Panel code run from a
    // refresh can't rely on those lists.
    for (int j = 0; j < 4; ++j) {
        std::string d = "desk" + std::to_string(j);
        EXPECT_EQ(r[d + ".callbacks"], show["op.callbacks"]) << d;
        EXPECT_EQ(r[d + ".dispatchers"], show["op.dispatchers"]) << d;
        EXPECT_EQ(r[d + ".curDisplay"], show[d + ".curDisplay"]) << d;
        EXPECT_EQ(r[d + ".groupNames"], "null") << d;
        EXPECT_EQ(r[d + ".modes"], "null") << d;
        EXPECT_EQ(r[d + ".favorites"], "null") << d;
        EXPECT_EQ(r.num(d + ".modeCount"), 0) << d;
        EXPECT_EQ(r.num(d + ".favoriteCount"), 0) << d;
    }

    // the operator's own layout is read again, in place, since another
    // process changed its stored row
    const CurDisplayInfo* mine = AtAddress<CurDisplayInfo>(show["op.curDisplay"]);
    // This reads the module's memory through the address logged at the show, so host must still be
    // alive. SCR1 of layout 1 was set to CAM002 above and appears as screen 0.
    EXPECT_STREQ(mine->monitor.screens[0].camera.pointCode, "CAM002");

    // a later change shows in the next refresh
    SqlFromAnotherProcess(root, "UPDATE TB5016_CCTVCURINFO SET F5012_NO=1 WHERE F0101_PTZPLEVEL=30;");
    refresh(host.object());
    refreshes = RecordsOf(ReadRecords(root), "AutoRefresh");
    ASSERT_EQ(refreshes.size(), 2u);
    EXPECT_EQ(refreshes[1].num("round"), 2);
    // Level 30's current row now points to layout 1 instead of 2. Following it proves that the
    // refresh rereads which layout is current, not just that layout's contents.
    EXPECT_EQ(ParseLayout(refreshes[1]["desk0.cur"]).monitorNo, 1);
}

// Another workstation of the level adds, renames and removes favorites and
// display modes: the next refresh reads the lists again and hands them to
// "AutoRefresh" in every desk context, completed as at the show; a refresh
// with nothing changed hands over no list, and an emptied list comes as an
// array of none.
TEST(UiRefresh, TheLevelsFavoritesAndModesAreHandedOverWhenAnotherDeskChangedThem) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    ModuleHost host;
    ASSERT_EQ(host.Show(), 1);
    auto refresh = host.Export<PFN_UpdateUiState>("UpdateUiState");
    auto lastRefresh = [&] {
        std::vector<Record> refreshes = RecordsOf(ReadRecords(root), "AutoRefresh");
        EXPECT_FALSE(refreshes.empty());
        return refreshes.empty() ? Record() : refreshes.back();
    };

    refresh(host.object());
    Record quiet = lastRefresh();
    EXPECT_EQ(quiet["desk0.favorites"], "null");
    EXPECT_EQ(quiet["desk0.modes"], "null");

    SqlFromAnotherProcess(root,
                          "UPDATE TB5015_CCTVFAV SET F5015_DESC='Renamed' WHERE F5015_NO=1;"
                          "INSERT INTO TB5015_CCTVFAV VALUES (4,'CAM001','Added',20);"
                          "INSERT INTO TB5015_CCTVFAV VALUES (5,'CAM003','Another level',30);"
                          "INSERT INTO TB5014_CCTVDISPLAYMODE VALUES (7,20,2,'Night');");
    refresh(host.object());
    Record changed = lastRefresh();
    for (int j = 0; j < 4; ++j) {
        std::string d = "desk" + std::to_string(j);
        EXPECT_EQ(changed.num(d + ".favoriteCount"), 3) << d;
        EXPECT_EQ(changed[d + ".favoriteList"],
                  "1;Renamed;0:CAM002:102:11:Platform%20south|2;Fav%20gate;1:CAM003:103:12:Concourse%20gate|"
                  "4;Added;0:CAM001:101:11:Platform%20north")
            << d;
        EXPECT_EQ(changed.num(d + ".modeCount"), 1) << d;
        EXPECT_EQ(changed[d + ".modeList"].substr(0, 13), "7;Night;2;4;-") << d;
    }

    refresh(host.object());
    EXPECT_EQ(lastRefresh()["desk0.favorites"], "null") << "nothing changed since";

    SqlFromAnotherProcess(root, "DELETE FROM TB5015_CCTVFAV WHERE F0101_PTZPLEVEL=20; DELETE FROM TB5014_CCTVDISPLAYMODE;");
    refresh(host.object());
    Record emptied = lastRefresh();
    EXPECT_EQ(emptied.num("desk0.favoriteCount"), 0);
    EXPECT_NE(emptied["desk0.favorites"], "null");
    EXPECT_EQ(emptied.num("desk0.modeCount"), 0);
    EXPECT_NE(emptied["desk0.modes"], "null");
}

TEST(UiRefresh, CallbacksRunDuringARefresh) {
    TempQxRoot root;
    StandardRoot(root);
    // The first step makes the panel refresh from inside ShowDialog; the other two are callbacks
    // made while a refresh is running. The two refresh() calls below bring the total to three.
    UseRecordingUi(root,
                   "show UpdateUiState\n"
                   "refresh UpdateCamerasByGroup group=1\n"
                   "refresh:2 UpdateScreenInfoByDevNumber devNo=101\n");
    ModuleHost host;
    ASSERT_EQ(host.Show(), 1);
    auto refresh = host.Export<PFN_UpdateUiState>("UpdateUiState");
    refresh(host.object());
    refresh(host.object());

    std::vector<Record> all = ReadRecords(root);
    // the panel's own UpdateUiState during "ShowDialog" is refresh 1
    std::vector<Record> refreshes = RecordsOf(all, "AutoRefresh");
    ASSERT_EQ(refreshes.size(), 3u);
    EXPECT_EQ(refreshes[0]["desk0.groupNames"], "null");
    std::vector<Record> cameras = CallsOf(all, "UpdateCamerasByGroup");
    // Three refreshes are expected to give two calls of the unnumbered step and, below, one of the
    // step marked with 2.
    ASSERT_EQ(cameras.size(), 2u);
    for (const Record& call : cameras) {
        EXPECT_EQ(call["phase"], "refresh");
        EXPECT_EQ(call.num("count"), 1);
    }
    std::vector<Record> lookups = CallsOf(all, "UpdateScreenInfoByDevNumber");
    ASSERT_EQ(lookups.size(), 1u);
    EXPECT_EQ(lookups[0].num("result"), 1);
    EXPECT_EQ(ParseSlot(lookups[0]["slot"]).code, "CAM001");
}

TEST(UiRefresh, RefreshBeforeTheShowCallsNothing) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    ModuleHost host;
    auto refresh = host.Export<PFN_UpdateUiState>("UpdateUiState");
    // Neither an object that hasn't been shown nor a null one may reach the UI library. The absent
    // log proves it, so it must be checked before Show() creates the file.
    refresh(host.object());
    refresh(nullptr);
    EXPECT_FALSE(root.Exists("ui.log"));
    // The early refreshes must not spoil the object: the show still works and is recorded once.
    ASSERT_EQ(host.Show(), 1);
    EXPECT_EQ(RecordsOf(ReadRecords(root), "ShowDialog").size(), 1u);
}

}  // namespace
}  // namespace zevra_e2e
