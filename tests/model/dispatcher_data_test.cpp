// Dispatcher data: favorites, display modes, the operator's current layout,
// the other desks' layouts and the monitor layouts they name.
#include <string>
#include <vector>

#include "tests/model/ModelRows.h"

namespace model_test {
namespace {

// The operator (level 10) at desk position 0 with the given split count.
class DispatcherDataTest : public ModelTest {
protected:
    // CAM2 has no device row, and the group of CAM_X is not one that MakeDeskPlugIn() loads. Tests
    // use the first for an empty device number and the second for a slot that is not completed.
    DispatcherDataTest() {
        AddCamera(root, {"CAM1", "hall east", "G1", 3, 1});
        AddCamera(root, {"CAM2", "hall west", "G1", 3, 2});
        AddCamera(root, {"CAM5", "platform", "G2", 4, 1});
        AddCamera(root, {"CAM_X", "other group", "G_UNLOADED", 5, 1});
        AddDevice(root, "101", kDevTypeCamera, "CAM1");
        AddDevice(root, "105", kDevTypeCamera, "CAM5");
    }
    // The settings are written before the plug-in is made, and the groups are set afterwards on
    // the finished object. Database rows a test needs are added before it calls a load method.
    std::unique_ptr<CCctvPlugIn> MakeDeskPlugIn(int operatorSplit = 4, std::vector<Desk> others = {}) {
        // Level 10 equals the role level set by ModelTest, which makes this desk the operator's.
        std::vector<Desk> desks = {{10, "MON1", "operator", operatorSplit}};
        desks.insert(desks.end(), others.begin(), others.end());
        root.WriteSettings(DeskSettings(desks));
        auto plugin = MakePlugIn();
        // Expected group indexes in the tests below rest on this order: G1 is 0 and G2 is 1.
        SetGroups(*plugin, {"G1", "G2"});
        return plugin;
    }
};

TEST_F(DispatcherDataTest, FavoritesOfTheLevelInNumberOrderWithTheirCameras) {
    // The numbers go in as 7, 3, 4, 9. Number 4 belongs to level 20, so the expected list is 3, 7,
    // 9.
    AddFavorite(root, 7, 10, "CAM5", "platform fav");
    AddFavorite(root, 3, 10, "CAM1", "hall fav");
    AddFavorite(root, 4, 20, "CAM2", "another desk");
    AddFavorite(root, 9, 10, "CAM_X", nullptr);
    auto plugin = MakeDeskPlugIn();
    plugin->getDispatherFavorites();

    // Copied into a vector so that the entries can be checked by position.
    std::vector<FavoriteInfo> favs(plugin->favorites().begin(), plugin->favorites().end());
    ASSERT_EQ(favs.size(), 3u);
    EXPECT_EQ(favs[0].no, 3);
    EXPECT_STREQ(favs[0].desc, "hall fav");
    EXPECT_EQ(favs[0].slot.groupIndex, 0);
    EXPECT_STREQ(favs[0].slot.camera.pointCode, "CAM1");
    EXPECT_STREQ(favs[0].slot.camera.pointDesc, "hall east");
    EXPECT_EQ(favs[0].slot.camera.bayAreaNo, 3);
    EXPECT_STREQ(favs[0].slot.camera.devNo, "101");
    EXPECT_EQ(favs[1].no, 7);
    EXPECT_EQ(favs[1].slot.groupIndex, 1);
    EXPECT_STREQ(favs[1].slot.camera.devNo, "105");
    // a favorite whose camera is in no loaded group keeps only its code
    EXPECT_EQ(favs[2].no, 9);
    EXPECT_STREQ(favs[2].desc, "");
    EXPECT_EQ(favs[2].slot.groupIndex, -1);
    EXPECT_STREQ(favs[2].slot.camera.pointCode, "CAM_X");
    EXPECT_STREQ(favs[2].slot.camera.pointDesc, "");
}

TEST_F(DispatcherDataTest, FavoriteTextsAreCutToTheirFields) {
    // Both texts are longer than their fields: 30 characters are cut to 23 for the point code and
    // 50 to 39 for the description. The temporary strings live until the call has ended.
    AddFavorite(root, 1, 10, std::string(30, 'P').c_str(), std::string(50, 'F').c_str());
    auto plugin = MakeDeskPlugIn();
    plugin->getDispatherFavorites();
    ASSERT_EQ(plugin->favorites().size(), 1u);
    const FavoriteInfo& fav = plugin->favorites().front();
    EXPECT_EQ(std::string(fav.desc), std::string(39, 'F'));
    EXPECT_EQ(std::string(fav.slot.camera.pointCode), std::string(23, 'P'));
}

TEST_F(DispatcherDataTest, NoFavoritesLogsTheLevelAndKeepsTheList) {
    AddFavorite(root, 1, 20, "CAM1", "another desk");
    auto plugin = MakeDeskPlugIn();
    FavoriteInfo kept;
    Reset(kept);
    kept.no = 42;
    // An entry put in directly tells a list that was kept from one that was emptied, since the
    // only favorite in the table belongs to level 20.
    Access::favorites(*plugin).push_back(kept);
    plugin->getDispatherFavorites();
    ASSERT_EQ(plugin->favorites().size(), 1u);
    EXPECT_EQ(plugin->favorites().front().no, 42);
    EXPECT_TRUE(Logged("[getDispatherFavorites] : failed to find records (ptzlevel = 10) in table TB5015_CCTVFAV"));
}

TEST_F(DispatcherDataTest, DisplayModesWithTheirLayouts) {
    AddLayout(root, 11, "4", {{"G1", "CAM1"}, {"G2", "CAM5"}});
    // Mode 2 goes in before mode 1, but the list has to come out by number. Mode 1 names layout
    // 12, which has no row, and mode 3 belongs to another level although it shares layout 11.
    AddDisplayMode(root, 2, 10, "11", std::string(300, 'M').c_str());
    AddDisplayMode(root, 1, 10, "12", "no such layout");
    AddDisplayMode(root, 3, 20, "11", "another desk");
    auto plugin = MakeDeskPlugIn();
    plugin->getDispatherDisplayMode();

    std::vector<DisplayModeInfo> modes(plugin->displayModes().begin(), plugin->displayModes().end());
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].no, 1);
    EXPECT_STREQ(modes[0].desc, "no such layout");
    // The layout number comes from the mode's own row, so it stays even when the layout is not
    // found. Screen count and slots then have their reset values.
    EXPECT_EQ(modes[0].monitor.no, 12);
    EXPECT_EQ(modes[0].monitor.screenNum, 0);
    EXPECT_EQ(modes[0].monitor.screens[0].groupIndex, -1);
    EXPECT_TRUE(Logged("[getMonitorInfoItem] : failed to find record (No=12) in table TB5012_CCTVMONITORINFO"));

    EXPECT_EQ(modes[1].no, 2);
    // The description of 300 characters is cut to 254.
    EXPECT_EQ(std::string(modes[1].desc), std::string(254, 'M'));
    EXPECT_EQ(modes[1].monitor.no, 11);
    EXPECT_EQ(modes[1].monitor.screenNum, 4);
    EXPECT_EQ(modes[1].monitor.screens[1].groupIndex, 1);
    EXPECT_STREQ(modes[1].monitor.screens[1].camera.devNo, "105");
}

TEST_F(DispatcherDataTest, NoDisplayModesLogsTheLevel) {
    auto plugin = MakeDeskPlugIn();
    plugin->getDispatherDisplayMode();
    EXPECT_TRUE(plugin->displayModes().empty());
    EXPECT_TRUE(Logged(
        "[getDispatherDisplayMode] : failed to find records (ptzlevel = 10) in table TB5014_CCTVDISPLAYMODE"));
}

TEST_F(DispatcherDataTest, CurrentLayoutWithCamerasLookedUp) {
    // Each screen is a case of its own: 0 and 6 are complete, 1 has no device row, 2 names a group
    // that is not loaded, 3 an empty group, 4 a group without a camera, 5 nothing at all, and 7 a
    // camera that does not exist.
    AddLayout(root, 5, "8",
              {{"G1", "CAM1"}, {"G1", "CAM2"}, {"G_UNLOADED", "CAM_X"}, {"", "CAM1"}, {"G2", nullptr},
               {nullptr, nullptr}, {"G2", "CAM5"}, {"G1", "CAM_GONE"}});
    AddCurrentLayout(root, 8, 10, "5");
    AddCurrentLayout(root, 9, 10, "6");  // a second row for the level is not used
    // The operator's split count is 4 but the layout asks for 8 screens, and all eight slots are
    // still read.
    auto plugin = MakeDeskPlugIn(4);
    plugin->getDispatherMonitorInfo();

    const CurDisplayInfo& cur = plugin->currentLayout();
    EXPECT_EQ(cur.no, 8);
    EXPECT_EQ(cur.splitScreenNum, 4);
    EXPECT_EQ(cur.monitor.no, 5);
    EXPECT_EQ(cur.monitor.screenNum, 8);
    const ScreenSlot* s = cur.monitor.screens;
    EXPECT_EQ(s[0].groupIndex, 0);
    EXPECT_STREQ(s[0].camera.pointCode, "CAM1");
    EXPECT_STREQ(s[0].camera.pointDesc, "hall east");
    EXPECT_EQ(s[0].camera.bayAreaNo, 3);
    EXPECT_STREQ(s[0].camera.devNo, "101");
    EXPECT_STREQ(s[1].camera.pointDesc, "hall west");
    EXPECT_STREQ(s[1].camera.devNo, "");
    // unknown or empty group: the camera code is not even read
    for (int i : {2, 3, 5}) {
        EXPECT_EQ(s[i].groupIndex, -1) << i;
        EXPECT_STREQ(s[i].camera.pointCode, "") << i;
    }
    // known group, NULL camera
    EXPECT_EQ(s[4].groupIndex, 1);
    EXPECT_STREQ(s[4].camera.pointCode, "");
    EXPECT_STREQ(s[6].camera.devNo, "105");
    // a camera that is gone keeps its code and group
    EXPECT_EQ(s[7].groupIndex, 0);
    EXPECT_STREQ(s[7].camera.pointCode, "CAM_GONE");
    EXPECT_TRUE(Logged("[getCameraInfoByCode] : failed to find record in TB4009_DIGPOINT by code CAM_GONE"));
}

TEST_F(DispatcherDataTest, LayoutCodeAndSplitCountDecideHowManyScreensAreRead) {
    // The two halves use different groups and cameras, so each slot shows which half it came from:
    // index 0 with device 101, or index 1 with device 105.
    Screens eight = {{"G1", "CAM1"}, {"G1", "CAM1"}, {"G1", "CAM1"}, {"G1", "CAM1"},
                     {"G2", "CAM5"}, {"G2", "CAM5"}, {"G2", "CAM5"}, {"G2", "CAM5"}};
    // In these cases eight screens are read when the code is above 4 or the operator's split is 8,
    // and four otherwise. The stored code is a separate matter: 12 is lowered to 8, -3 stays as it
    // is, and NULL becomes 0.
    struct Case {
        const char* screenCount;
        int operatorSplit;
        int storedCode;
        int screensRead;
    } cases[] = {
        {"4", 4, 4, 4}, {"1", 4, 1, 4},  {"6", 4, 6, 8},    {"12", 4, 8, 8},
        {"4", 8, 4, 8}, {"-3", 4, -3, 4}, {"NULL", 4, 0, 4}, {"-3", 8, -3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("screen count ") + c.screenCount + ", split " + std::to_string(c.operatorSplit));
        // Each case inserts its layout and its current row under number 1 again, so the rows of
        // the case before have to go first.
        root.Sql("delete from TB5012_CCTVMONITORINFO; delete from TB5016_CCTVCURINFO");
        AddLayout(root, 1, c.screenCount, eight);
        AddCurrentLayout(root, 1, 10, "1");
        // The split count comes from the settings, so every case writes them again and makes a new
        // plug-in.
        auto plugin = MakeDeskPlugIn(c.operatorSplit);
        plugin->getDispatherMonitorInfo();
        const MonitorInfo& m = plugin->currentLayout().monitor;
        EXPECT_EQ(m.screenNum, c.storedCode);
        for (int i = 0; i < 8; ++i) {
            // Slots past the number read have to keep index -1 and an empty device number,
            // although their columns are filled in the row.
            bool read = i < c.screensRead;
            EXPECT_EQ(m.screens[i].groupIndex, read ? (i < 4 ? 0 : 1) : -1) << i;
            EXPECT_STREQ(m.screens[i].camera.devNo, read ? (i < 4 ? "101" : "105") : "") << i;
        }
    }
}

TEST_F(DispatcherDataTest, NoCurrentLayoutLogsAndStaysReset) {
    AddCurrentLayout(root, 1, 20, "1");
    auto plugin = MakeDeskPlugIn(8);
    // A value left from before shows that the layout is reset even when no row is found. The split
    // count is 8 afterwards because it comes from the settings and not from the table.
    Access::curDisplay(*plugin).no = 99;
    plugin->getDispatherMonitorInfo();
    const CurDisplayInfo& cur = plugin->currentLayout();
    EXPECT_EQ(cur.no, 0);
    EXPECT_EQ(cur.monitor.no, 0);
    EXPECT_EQ(cur.splitScreenNum, 8);
    EXPECT_EQ(cur.monitor.screens[0].groupIndex, -1);
    EXPECT_TRUE(
        Logged("[getDispatherMonitorInfo] : failed to find record (ptzlevel = 10) in table TB5016_CCTVCURINFO"));
}

TEST_F(DispatcherDataTest, OtherDesksLoadTheirOwnLevels) {
    AddLayout(root, 1, "4", {{"G1", "CAM1"}});
    AddLayout(root, 2, "8", {{"G2", "CAM5"}});
    AddCurrentLayout(root, 21, 20, "1");
    AddCurrentLayout(root, 31, 30, "2");
    // This row belongs to the operator's level and must not turn up among the other desks.
    AddCurrentLayout(root, 11, 10, "2");
    // The desks are given as 30, 20, 40 while the positions checked below follow the levels 20,
    // 30, 40.
    auto plugin = MakeDeskPlugIn(4, {{30, "MON3", "desk 30", 8}, {20, "MON2", "desk 20", 4}, {40, "MON4", "desk 40", 8}});
    size_t linesBefore = root.LogLines().size();
    plugin->getOtherDispatcherMonitorInfo();

    // desks sorted after the operator's: 20, 30, 40
    const CurDisplayInfo& p0 = plugin->otherLayout(0);
    EXPECT_EQ(p0.no, 21);
    EXPECT_EQ(p0.splitScreenNum, 4);
    EXPECT_EQ(p0.monitor.no, 1);
    EXPECT_STREQ(p0.monitor.screens[0].camera.devNo, "101");
    const CurDisplayInfo& p1 = plugin->otherLayout(1);
    EXPECT_EQ(p1.no, 31);
    EXPECT_EQ(p1.splitScreenNum, 8);
    EXPECT_EQ(p1.monitor.screenNum, 8);
    EXPECT_EQ(p1.monitor.screens[0].groupIndex, 1);
    // level 40 has no row: reset with its split count, and no log line
    EXPECT_EQ(plugin->otherLayout(2).no, 0);
    EXPECT_EQ(plugin->otherLayout(2).splitScreenNum, 8);
    // There are three other desks, so position 3 belongs to none: its split count is 0 and its
    // slots are reset.
    EXPECT_EQ(plugin->otherLayout(3).splitScreenNum, 0);
    EXPECT_EQ(plugin->otherLayout(3).monitor.screens[0].groupIndex, -1);
    EXPECT_EQ(root.LogLines().size(), linesBefore);
}

TEST_F(DispatcherDataTest, OtherDesksAreResetOnEveryRefresh) {
    AddLayout(root, 1, "4", {{"G1", "CAM1"}});
    AddCurrentLayout(root, 21, 20, "1");
    auto plugin = MakeDeskPlugIn(4, {{20, "MON2", "desk 20"}});
    plugin->getOtherDispatcherMonitorInfo();
    // The layout has to be there first, or the check after the deletion would prove nothing.
    ASSERT_EQ(plugin->otherLayout(0).no, 21);
    root.Sql("delete from TB5016_CCTVCURINFO");
    // The same plug-in refreshes again. Without a row for level 20, nothing of the earlier layout
    // may remain.
    plugin->getOtherDispatcherMonitorInfo();
    EXPECT_EQ(plugin->otherLayout(0).no, 0);
    EXPECT_EQ(plugin->otherLayout(0).monitor.screens[0].groupIndex, -1);
}

TEST_F(DispatcherDataTest, MonitorItemKeepsItsNumberAndIgnoresNull) {
    auto plugin = MakeDeskPlugIn();
    MonitorInfo m;
    Reset(m);
    // The number is the key of the query, so it is kept when no layout 77 is found. The screen
    // count and the group index are set to odd values to show that both are reset.
    m.no = 77;
    m.screenNum = 5;
    m.screens[0].groupIndex = 3;
    plugin->getMonitorInfoItem(&m);
    EXPECT_EQ(m.no, 77);
    EXPECT_EQ(m.screenNum, 0);
    EXPECT_EQ(m.screens[0].groupIndex, -1);
    plugin->getMonitorInfoItem(nullptr);
}

}  // namespace
}  // namespace model_test
