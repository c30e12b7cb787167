// The exported callbacks called directly on a plug-in object: the null
// plug-in and null record checks, the UpdateScreenInfo log line and its
// acceptance rule, the camera array handed out by UpdateCamerasByGroup, and
// exceptions turned into the failure value, a group index past the table,
// and texts of the UI's records read within their fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/Exports.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/FaultyDbBackend.h"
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

// Filler letter of each text field and the longest text its field holds.
const std::map<char, size_t> kLongest = {
    {'q', sizeof(CameraInfo::devNo) - 1},      {'x', sizeof(CameraInfo::pointCode) - 1},
    {'z', sizeof(CameraInfo::pointDesc) - 1},  {'j', sizeof(FavoriteInfo::desc) - 1},
    {'k', sizeof(DisplayModeInfo::desc) - 1},
};

template <size_t N>
void FillUnterminated(char (&field)[N], char letter) {
    std::memset(field, letter, N);
}

// A camera of group 0 with every text filled; the int after it has no zero byte.
void FillSlot(ScreenSlot& slot) {
    slot.groupIndex = 0;
    slot.camera.bayAreaNo = 11;
    FillUnterminated(slot.camera.devNo, 'q');
    FillUnterminated(slot.camera.pointCode, 'x');
    FillUnterminated(slot.camera.pointDesc, 'z');
    slot.reserved = 0x01010101;
}

void FillMonitor(MonitorInfo& monitor, int code) {
    monitor.no = 0;
    monitor.screenNum = code;
    for (ScreenSlot& slot : monitor.screens) FillSlot(slot);
}

// Runs of three or more filler letters longer than their field, or running
// straight into another field's letter, in the text; "" when there are none.
std::string OverreadIn(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        auto limit = kLongest.find(text[i]);
        size_t run = 1;
        while (i + run < text.size() && text[i + run] == text[i]) ++run;
        if (limit != kLongest.end() && run >= 3) {
            bool tooLong = run > limit->second;
            bool intoNext = i + run < text.size() && kLongest.count(text[i + run]) > 0;
            if (tooLong || intoNext) return text.substr(i, run + 3);
        }
        i += run;
    }
    return "";
}

// Texts of the UI's records are read within their fields: every text field
// of a record is filled to its end without a terminator (each field with its
// own letter), the record lives on the heap at its exact size, and what the
// plug-in hands to the database and the log holds each text cut to its field
// and never one field running into the next. The sanitizer build reports a
// read past the record's end.
class ExportTexts : public ExportsOnModel {
protected:
    // What the calls so far handed to the database and wrote to the log.
    void ExpectNoOverread() {
        std::vector<std::string> texts = statements.Statements();
        std::vector<std::string> log = root.LogLines();
        texts.insert(texts.end(), log.begin(), log.end());
        for (const std::string& text : texts) EXPECT_EQ(OverreadIn(text), "") << text.substr(0, 300);
        EXPECT_FALSE(texts.empty());
    }
    // The filled camera code reached the database cut to its field.
    void ExpectCutCameraCode() {
        bool seen = false;
        for (const std::string& sql : statements.Statements())
            if (sql.find("'" + std::string(kLongest.at('x'), 'x') + "'") != std::string::npos) seen = true;
        EXPECT_TRUE(seen);
    }

    zevra_test::FaultyDbBackend statements;
};

TEST_F(ExportTexts, ScreenRequest) {
    std::unique_ptr<ScreenRequest> req(new ScreenRequest);
    req->screenNum = 4;
    req->screenIndex = 1;
    FillSlot(req->slot);
    CameraCommand move{5, 3};
    CameraCommand scan{17, 1};

    EXPECT_EQ(UpdateScreenInfo(req.get(), object()), 1);
    OperateOnCamera(req.get(), 1, 0, &move, object());
    ScanRoundMode(req.get(), 2, &scan, object());

    ExpectCutCameraCode();
    ExpectNoOverread();
}

TEST_F(ExportTexts, ScreenSlot) {
    std::unique_ptr<ScreenSlot> slot(new ScreenSlot);
    FillSlot(*slot);

    EXPECT_EQ(UpdateScreenInfoByDevNumber(slot.get(), object()), 0);

    bool seen = false;
    for (const std::string& sql : statements.Statements())
        if (sql.find("F2023_DEVNO='" + std::string(kLongest.at('q'), 'q') + "'") != std::string::npos) seen = true;
    EXPECT_TRUE(seen);
    ExpectNoOverread();
    // a number that is not known leaves the caller's slot as it was
    EXPECT_EQ(std::memcmp(slot->camera.pointCode, std::string(sizeof slot->camera.pointCode, 'x').data(),
                          sizeof slot->camera.pointCode),
              0);
}

TEST_F(ExportTexts, DisplayModeInfo) {
    std::unique_ptr<DisplayModeInfo> mode(new DisplayModeInfo);
    mode->no = 0;
    FillUnterminated(mode->desc, 'k');
    FillMonitor(mode->monitor, 8);

    ASSERT_EQ(AddDisplayMode(mode.get(), object()), 1);
    EXPECT_EQ(ModifyDisplayMode(mode.get(), object()), 1);

    ExpectCutCameraCode();
    ExpectNoOverread();
    EXPECT_EQ(root.Query("SELECT length(F5014_DESC) FROM TB5014_CCTVDISPLAYMODE"),
              (Rows{{std::to_string(kLongest.at('k'))}}));
}

TEST_F(ExportTexts, CurDisplayInfo) {
    std::unique_ptr<CurDisplayInfo> layout(new CurDisplayInfo);
    layout->no = 0;
    FillMonitor(layout->monitor, 8);
    layout->activeScreen1 = 0;
    layout->activeScreen2 = 4;
    layout->curScreenNum = 0;
    layout->splitScreenNum = 0x01010101;

    EXPECT_EQ(UpdateCurDisplayInfo(layout.get(), true, true, true, object()), 1);

    ExpectCutCameraCode();
    ExpectNoOverread();
}

TEST_F(ExportTexts, FavoriteInfo) {
    std::unique_ptr<FavoriteInfo> fav(new FavoriteInfo);
    fav->no = 0;
    FillUnterminated(fav->desc, 'j');
    FillSlot(fav->slot);

    ASSERT_EQ(AddFavorite(fav.get(), object()), 1);
    EXPECT_EQ(UpdateFavorite(fav.get(), object()), 1);

    ExpectCutCameraCode();
    ExpectNoOverread();
    EXPECT_EQ(root.Query("SELECT length(F5015_DESC) FROM TB5015_CCTVFAV WHERE F5015_NO=" + std::to_string(fav->no)),
              (Rows{{std::to_string(kLongest.at('j'))}}));
}

}  // namespace
