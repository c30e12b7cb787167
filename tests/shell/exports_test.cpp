// The exported callbacks called directly on a plug-in object: the null
// plug-in and null record checks, the UpdateScreenInfo log line and its
// acceptance rule, the camera array handed out by UpdateCamerasByGroup, and
// exceptions turned into the failure value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/Exports.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"
#include "tests/support/PlugInAccess.h"
#include "tests/support/UiModel.h"

using zevra_test::Rows;
using zevra_test::TempQxRoot;
using Access = CCctvPlugInTestAccess;

namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line == text) return true;
    return false;
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

// Records filled with a marker byte, to see that an export left them alone.
template <typename T>
struct Marked {
    T rec;
    Marked() { std::memset(static_cast<void*>(&rec), 0x5C, sizeof rec); }
    bool untouched() const {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&rec);
        for (size_t i = 0; i < sizeof rec; ++i)
            if (bytes[i] != 0x5C) return false;
        return true;
    }
};

TEST(Exports, NullPlugInReturnsFailureAndTouchesNothing) {
    Marked<CameraList> list;
    Marked<ScreenRequest> req;
    Marked<DisplayModeInfo> mode;
    Marked<CurDisplayInfo> layout;
    Marked<FavoriteInfo> fav;
    Marked<CameraCommand> cmd;
    Marked<ScreenSlot> slot;

    UpdateCamerasByGroup(0, &list.rec, nullptr);
    EXPECT_EQ(UpdateScreenInfo(&req.rec, nullptr), 0);
    EXPECT_EQ(AddDisplayMode(&mode.rec, nullptr), 0);
    EXPECT_EQ(ModifyDisplayMode(&mode.rec, nullptr), 0);
    EXPECT_EQ(RemoveDisplayMode(0, nullptr), 0);
    EXPECT_EQ(UpdateCurDisplayInfo(&layout.rec, true, true, true, nullptr), 0);
    EXPECT_EQ(AddFavorite(&fav.rec, nullptr), 0);
    EXPECT_EQ(UpdateFavorite(&fav.rec, nullptr), 0);
    EXPECT_EQ(RemoveFavorite(0, nullptr), 0);
    EXPECT_EQ(OperateOnCamera(&req.rec, 1, 0, &cmd.rec, nullptr), 0);
    EXPECT_EQ(ScanRoundMode(&req.rec, 2, &cmd.rec, nullptr), 0);
    EXPECT_EQ(UpdateScreenInfoByDevNumber(&slot.rec, nullptr), 0);
    UpdateUiState(nullptr);

    EXPECT_TRUE(list.untouched());
    EXPECT_TRUE(req.untouched());
    EXPECT_TRUE(mode.untouched());
    EXPECT_TRUE(layout.untouched());
    EXPECT_TRUE(fav.untouched());
    EXPECT_TRUE(cmd.untouched());
    EXPECT_TRUE(slot.untouched());
}

class ExportsOnModel : public testing::Test {
protected:
    void SetUp() override {
        zevra_test::StandardRoot(root);
        root.WriteSettings(zevra_test::Settings(0, ""));
        plugin.reset(new CCctvPlugIn(0));
        plugin->getGroupInfo();
    }
    void* object() { return static_cast<void*>(plugin.get()); }
    ScreenRequest Request(int screenNum, int screenIndex, int groupIndex, const char* camera) {
        ScreenRequest req;
        std::memset(&req, 0, sizeof req);
        Reset(req.slot);
        req.screenNum = screenNum;
        req.screenIndex = screenIndex;
        req.slot.groupIndex = groupIndex;
        std::strcpy(req.slot.camera.pointCode, camera);
        return req;
    }
    Rows Layout1() { return root.Query("SELECT * FROM TB5012_CCTVMONITORINFO WHERE F5012_NO=1"); }

    TempQxRoot root;
    std::unique_ptr<CCctvPlugIn> plugin;
};

TEST_F(ExportsOnModel, NullRecordsAreRefused) {
    UpdateCamerasByGroup(0, nullptr, object());
    EXPECT_EQ(UpdateScreenInfo(nullptr, object()), 0);
    EXPECT_EQ(AddDisplayMode(nullptr, object()), 0);
    EXPECT_EQ(ModifyDisplayMode(nullptr, object()), 0);
    EXPECT_EQ(UpdateCurDisplayInfo(nullptr, true, true, true, object()), 0);
    EXPECT_EQ(AddFavorite(nullptr, object()), 0);
    EXPECT_EQ(UpdateFavorite(nullptr, object()), 0);
    ScreenRequest req = Request(4, 0, 0, "CAM001");
    CameraCommand cmd{5, 3};
    EXPECT_EQ(OperateOnCamera(nullptr, 1, 0, &cmd, object()), 0);
    EXPECT_EQ(OperateOnCamera(&req, 1, 0, nullptr, object()), 0);
    EXPECT_EQ(ScanRoundMode(nullptr, 2, &cmd, object()), 0);
    EXPECT_EQ(ScanRoundMode(&req, 2, nullptr, object()), 0);
    EXPECT_EQ(UpdateScreenInfoByDevNumber(nullptr, object()), 0);
    EXPECT_EQ(plugin->currentCameraCount(), 0);
    EXPECT_TRUE(root.JournalLines().empty());
    EXPECT_EQ(root.Query("SELECT count(*) FROM TB5012_CCTVMONITORINFO")[0][0], "2");
}

struct ScreenCase {
    int screenNum, screenIndex, groupIndex;
    bool accepted;
};

TEST_F(ExportsOnModel, UpdateScreenInfoLogsEveryRequestAndForwardsTheAcceptedOnes) {
    const ScreenCase cases[] = {
        {2, 0, 0, false}, {3, 0, 0, false}, {0, 0, 0, false}, {9, 0, 0, false},  {8, 8, 0, false},
        {8, -1, 0, false}, {8, 1, -1, false}, {8, 7, 0, true}, {1, 0, 1, true}, {4, 3, 0, true},
        {5, 4, 0, true},  {6, 2, 1, true},   {7, 6, 0, true},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenNum << "/" << c.screenIndex << "/" << c.groupIndex);
        Rows before = Layout1();
        ScreenRequest req = Request(c.screenNum, c.screenIndex, c.groupIndex, "CAM002");
        EXPECT_EQ(UpdateScreenInfo(&req, object()), c.accepted ? 1 : 0);
        char line[128];
        std::snprintf(line, sizeof line, "[UpdateScreenInfo] >>> screenNum: %d, screenIndex: %d groupIndex: %d",
                      c.screenNum, c.screenIndex, c.groupIndex);
        EXPECT_TRUE(HasLine(root.LogLines(), line));
        if (c.accepted) {
            EXPECT_EQ(plugin->currentLayout().monitor.screenNum, c.screenNum);
            EXPECT_STREQ(plugin->currentLayout().monitor.screens[c.screenIndex].camera.pointCode, "CAM002");
        } else {
            EXPECT_EQ(Layout1(), before);
        }
    }
    EXPECT_EQ(CountLines(root.LogLines(), "[UpdateScreenInfo] >>> screenNum:"), 13);
}

// Two groups are loaded: an index of 2 or more names none, and nothing is
// stored or switched for it.
TEST_F(ExportsOnModel, UpdateScreenInfoRefusesAGroupIndexPastTheTable) {
    ASSERT_EQ(plugin->groupTable().count, 2);
    for (int groupIndex : {2, 5000}) {
        SCOPED_TRACE(groupIndex);
        Rows before = Layout1();
        size_t journal = root.JournalLines().size();
        CurDisplayInfo current = plugin->currentLayout();
        ScreenRequest req = Request(4, 1, groupIndex, "CAM002");

        EXPECT_EQ(UpdateScreenInfo(&req, object()), 0);

        std::vector<std::string> lines = root.LogLines();
        EXPECT_TRUE(HasLine(lines, "[UpdateScreenInfo] >>> screenNum: 4, screenIndex: 1 groupIndex: " +
                                       std::to_string(groupIndex)));
        EXPECT_EQ(CountLines(lines, "[UpdateScreenInfo] >>> refused, group index " + std::to_string(groupIndex) +
                                        " is not below the group count 2"),
                  1);
        EXPECT_EQ(Layout1(), before);
        EXPECT_EQ(std::memcmp(&plugin->currentLayout(), &current, sizeof current), 0);
        EXPECT_EQ(root.JournalLines().size(), journal);
    }

    // a whole layout with such a slot is still stored, the slot written empty
    CurDisplayInfo layout;
    Reset(layout);
    layout.monitor.screenNum = 4;
    layout.monitor.screens[1] = Request(4, 1, 2, "CAM002").slot;
    EXPECT_EQ(UpdateCurDisplayInfo(&layout, false, false, true, object()), 1);
    EXPECT_TRUE(HasLine(root.LogLines(),
                        "[updateItem_MonitorInfo] >>> screen 1: group index 2 is not in the group table, written as "
                        "empty"));
    EXPECT_EQ(root.Query("SELECT F5012_SCREENCOUNT, F5012_SCR2CAMERACODE FROM TB5012_CCTVMONITORINFO WHERE F5012_NO=1"),
              (Rows{{"4", "NULL"}}));
}

TEST_F(ExportsOnModel, CamerasOfAGroupAreHandedOutAndTheListReplaced) {
    CameraList out{0, nullptr};
    UpdateCamerasByGroup(0, &out, object());
    ASSERT_EQ(out.count, 2);
    ASSERT_NE(out.cameras, nullptr);
    EXPECT_STREQ(out.cameras[0].pointCode, "CAM002");
    EXPECT_STREQ(out.cameras[0].devNo, "102");
    EXPECT_STREQ(out.cameras[0].pointDesc, "Platform south");
    EXPECT_EQ(out.cameras[0].bayAreaNo, 11);
    EXPECT_STREQ(out.cameras[1].pointCode, "CAM001");
    EXPECT_NE(static_cast<const void*>(out.cameras), static_cast<const void*>(plugin->currentCameras()));
    std::free(out.cameras);  // the caller's array, released with free()
    EXPECT_EQ(plugin->currentCameraCount(), 2);

    // a negative index leaves both the record and the current list alone
    CameraInfo marker;
    CameraList kept{9, &marker};
    UpdateCamerasByGroup(-1, &kept, object());
    EXPECT_EQ(kept.count, 9);
    EXPECT_EQ(kept.cameras, &marker);
    EXPECT_EQ(plugin->currentCameraCount(), 2);

    // indexes at and past the table's count name no group
    for (int index : {2, 99, 100, 1000}) {
        CameraList none{9, &marker};
        UpdateCamerasByGroup(index, &none, object());
        EXPECT_EQ(none.count, 0) << index;
        EXPECT_EQ(none.cameras, nullptr) << index;
    }
}

TEST_F(ExportsOnModel, GroupWithoutCamerasEmptiesTheList) {
    root.Sql("DELETE FROM TB4009_DIGPOINT WHERE F1001_GROUPCODE='G2';");
    CameraList out{0, nullptr};
    UpdateCamerasByGroup(0, &out, object());
    std::free(out.cameras);
    ASSERT_EQ(plugin->currentCameraCount(), 2);
    CameraInfo marker;
    CameraList none{9, &marker};
    UpdateCamerasByGroup(1, &none, object());
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.cameras, nullptr);
    EXPECT_EQ(plugin->currentCameraCount(), 0);
    EXPECT_EQ(plugin->currentCameras(), nullptr);
}

// A backend whose every statement throws, as a failing allocation would.
class ThrowingBackend : public IDbBackend {
public:
    ThrowingBackend() { QX_SetDbBackend(this); }
    ~ThrowingBackend() override { QX_SetDbBackend(nullptr); }
    bool Query(const std::string&, DbRows*, std::string*) override { throw std::bad_alloc(); }
    int Execute(const std::string&, std::string*) override { throw std::bad_alloc(); }
    int Insert(const std::string&, const std::string&, int64_t*, std::string*) override { throw std::bad_alloc(); }
};

TEST_F(ExportsOnModel, ExceptionsBecomeTheFailureValueAndALogLine) {
    ThrowingBackend throwing;
    ScreenRequest req = Request(8, 1, 0, "CAM002");
    EXPECT_EQ(UpdateScreenInfo(&req, object()), 0);
    CameraCommand cmd{5, 3};
    EXPECT_EQ(OperateOnCamera(&req, 1, 0, &cmd, object()), 0);
    FavoriteInfo fav;
    Reset(fav);
    std::strcpy(fav.desc, "x");
    EXPECT_EQ(AddFavorite(&fav, object()), 0);
    CameraList out{0, nullptr};
    UpdateCamerasByGroup(0, &out, object());
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.cameras, nullptr);
    UpdateUiState(object());

    std::vector<std::string> lines = root.LogLines();
    for (const char* name : {"UpdateScreenInfo", "OperateOnCamera", "AddFavorite", "UpdateCamerasByGroup",
                             "UpdateUiState"})
        EXPECT_EQ(CountLines(lines, std::string("[") + name + "] >>> exception: "), 1) << name;
}

}  // namespace
