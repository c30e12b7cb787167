// Texts of the UI's records are read within their fields: every text field
// of a record is filled to its end without a terminator (each field with its
// own letter), the record lives on the heap at its exact size, and what the
// plug-in hands to the database and the log holds each text cut to its field
// and never one field running into the next. The sanitizer build reports a
// read past the record's end.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/Exports.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/FaultyDbBackend.h"
#include "tests/support/Fixture.h"
#include "tests/support/UiModel.h"

namespace {

using zevra_test::TempQxRoot;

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

class ExportTextsTest : public ::testing::Test {
protected:
    void SetUp() override {
        zevra_test::StandardRoot(root);
        root.WriteSettings(zevra_test::Settings(0, ""));
        plugin.reset(new CCctvPlugIn(0));
        plugin->getGroupInfo();
    }
    void* object() { return plugin.get(); }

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

    TempQxRoot root;
    std::unique_ptr<CCctvPlugIn> plugin;
    zevra_test::FaultyDbBackend statements;
};

TEST_F(ExportTextsTest, ScreenRequest) {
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

TEST_F(ExportTextsTest, ScreenSlot) {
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

TEST_F(ExportTextsTest, DisplayModeInfo) {
    std::unique_ptr<DisplayModeInfo> mode(new DisplayModeInfo);
    mode->no = 0;
    FillUnterminated(mode->desc, 'k');
    FillMonitor(mode->monitor, 8);

    ASSERT_EQ(AddDisplayMode(mode.get(), object()), 1);
    EXPECT_EQ(ModifyDisplayMode(mode.get(), object()), 1);

    ExpectCutCameraCode();
    ExpectNoOverread();
    EXPECT_EQ(root.Query("SELECT length(F5014_DESC) FROM TB5014_CCTVDISPLAYMODE"),
              (zevra_test::Rows{{std::to_string(kLongest.at('k'))}}));
}

TEST_F(ExportTextsTest, CurDisplayInfo) {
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

TEST_F(ExportTextsTest, FavoriteInfo) {
    std::unique_ptr<FavoriteInfo> fav(new FavoriteInfo);
    fav->no = 0;
    FillUnterminated(fav->desc, 'j');
    FillSlot(fav->slot);

    ASSERT_EQ(AddFavorite(fav.get(), object()), 1);
    EXPECT_EQ(UpdateFavorite(fav.get(), object()), 1);

    ExpectCutCameraCode();
    ExpectNoOverread();
    EXPECT_EQ(root.Query("SELECT length(F5015_DESC) FROM TB5015_CCTVFAV WHERE F5015_NO=" + std::to_string(fav->no)),
              (zevra_test::Rows{{std::to_string(kLongest.at('j'))}}));
}

}  // namespace
