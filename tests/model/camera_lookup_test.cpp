// Camera lookups: a group's camera list, camera details, device numbers in
// both directions, screen slots, and the group index of a code.
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/model/LookAhead.h"
#include "tests/model/ModelRows.h"

namespace model_test {
namespace {

class CameraLookupTest : public ModelTest {
protected:
    CameraLookupTest() {
        // The rows go in as B, A, C while their point numbers are 20, 10, 30. A list in order of
        // insertion would therefore differ from the expected A, B, C.
        AddCamera(root, {"CAM_B", "hall west", "G1", 3, 20, 10, 7, 2});
        AddCamera(root, {"CAM_A", "hall east", "G1", 3, 10, 10, 7, 1});
        AddCamera(root, {"CAM_C", "ticket hall", "G1", 3, 30, 10, 7, 1});
        // Point number 5 is the lowest in G1, so this row would come first in the list if the
        // system were not part of the filter.
        AddCamera(root, {"SMOKE1", "smoke detector", "G1", 3, 5, 20});  // another system
        AddCamera(root, {"CAM_P", "platform head", "G2", 4, 1});
        AddDevice(root, "101", kDevTypeCamera, "CAM_A");
        AddDevice(root, "555", kDevTypeSetting, "CAM_A");  // a type 1 row with the same code
        AddDevice(root, "102", kDevTypeCamera, "CAM_B");
        AddDevice(root, "201", kDevTypeCamera, "CAM_P");
    }
};

TEST_F(CameraLookupTest, GroupListHoldsCamerasOfSystem10ByPointNumber) {
    auto plugin = MakePlugIn();
    EXPECT_EQ(plugin->loadGroupCameras("G1"), 1);
    // G1 has four points, but SMOKE1 belongs to system 20 and is left out.
    ASSERT_EQ(plugin->currentCameraCount(), 3);
    // The list still belongs to the plug-in here and is replaced by the next loadGroupCameras(),
    // so the pointer must not be used after another load.
    const CameraPointInfo* c = plugin->currentCameras();
    EXPECT_STREQ(c[0].info.pointCode, "CAM_A");
    EXPECT_STREQ(c[1].info.pointCode, "CAM_B");
    EXPECT_STREQ(c[2].info.pointCode, "CAM_C");

    EXPECT_EQ(c[0].info.bayAreaNo, 3);
    EXPECT_STREQ(c[0].info.pointDesc, "hall east");
    // CAM_A also has device 555 under the other type; the list has to take the row of the camera
    // type.
    EXPECT_STREQ(c[0].info.devNo, "101");
    EXPECT_EQ(c[0].aoj, 7);
    EXPECT_EQ(c[0].appSysId, 10);
    EXPECT_EQ(c[0].measTypeId, 1);
    EXPECT_EQ(c[0].pointNo1, 10);
    EXPECT_EQ(c[1].measTypeId, 2);
    EXPECT_STREQ(c[1].info.devNo, "102");
    // a camera without device rows keeps an empty device number
    EXPECT_STREQ(c[2].info.devNo, "");
    EXPECT_STREQ(c[2].info.pointDesc, "ticket hall");
}

TEST_F(CameraLookupTest, ListingCostsTheSameStatementsForAnyNumberOfCameras) {
    for (int i = 0; i < 40; ++i) {
        // The string lives until the end of the loop body, so the pointers from c_str() stay valid
        // for both inserts.
        std::string code = "BIG" + std::to_string(i);
        AddCamera(root, {code.c_str(), "big", "G_BIG", 1, i});
        AddDevice(root, std::to_string(1000 + i).c_str(), kDevTypeCamera, code.c_str());
    }
    auto plugin = MakePlugIn();
    RecordingBackend recorder;
    ASSERT_EQ(plugin->loadGroupCameras("G1"), 1);
    // This is the number of statements for three cameras. If 40 cameras need the same number, no
    // statement is sent per camera.
    const size_t small = recorder.statements.size();
    // Without this the second count would include the statements of the first load.
    recorder.statements.clear();
    ASSERT_EQ(plugin->loadGroupCameras("G_BIG"), 1);
    EXPECT_EQ(recorder.statements.size(), small);
    ASSERT_EQ(plugin->currentCameraCount(), 40);
    // Point number and device number both follow i, so the last of the 40 entries, at position 39,
    // is BIG39 with device 1000 + 39.
    EXPECT_STREQ(plugin->currentCameras()[39].info.devNo, "1039");
}

// A look-ahead alive beside another (the first holds the thread's block of
// memory) and one made after both keep rows of their own.
TEST_F(CameraLookupTest, LookAheadsHeldAtOnceKeepTheirOwnRows) {
    // A failing ASSERT inside the lambda leaves only the lambda, and the test goes on with its
    // next check. The code added to each message tells which call failed.
    auto expectPoint = [](const CModelLookAhead& ahead, const char* code, const char* desc, const char* devNo) {
        const PointRow* point = nullptr;
        // The return value and the pointer answer different questions: true means the code was
        // among those read ahead, and a null pointer then means that no row was found for it.
        ASSERT_TRUE(ahead.FindPoint(code, &point)) << code;
        ASSERT_NE(point, nullptr) << code;
        EXPECT_EQ(point->desc, desc) << code;
        const std::string* device = nullptr;
        ASSERT_TRUE(ahead.FindDevice(kDevTypeCamera, code, &device)) << code;
        ASSERT_NE(device, nullptr) << code;
        EXPECT_EQ(*device, devNo) << code;
    };
    // The second round starts after every look-ahead of the first is gone, so it also covers
    // memory that has been used and given back.
    for (int round = 0; round < 2; ++round) {
        CModelLookAhead first;
        first.ReadCameras({"CAM_A", "CAM_B"}, kDevTypeCamera);
        {
            // The inner block ends the second look-ahead before the third is made, while the first
            // is still alive. The rows of the first are checked only after that, when any
            // overwriting would show.
            CModelLookAhead second;
            second.ReadCameras({"CAM_P", "CAM_A"}, kDevTypeCamera);
            expectPoint(second, "CAM_P", "platform head", "201");
            expectPoint(second, "CAM_A", "hall east", "101");
            const PointRow* point = nullptr;
            // Only the first look-ahead read CAM_B. Finding it here would mean that the two share
            // their rows.
            EXPECT_FALSE(second.FindPoint("CAM_B", &point));
        }
        CModelLookAhead third;
        third.ReadCameras({"CAM_C"}, kDevTypeCamera);
        expectPoint(first, "CAM_A", "hall east", "101");
        expectPoint(first, "CAM_B", "hall west", "102");
        const PointRow* point = nullptr;
        ASSERT_TRUE(third.FindPoint("CAM_C", &point));
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->desc, "ticket hall");
        const std::string* device = nullptr;
        ASSERT_TRUE(third.FindDevice(kDevTypeCamera, "CAM_C", &device));
        // CAM_C was read but has no device row, so the lookup succeeds with a null pointer, unlike
        // the false returned for a code that was not read.
        EXPECT_EQ(device, nullptr);
    }
}

TEST_F(CameraLookupTest, EmptyGroupLogsAndLeavesNoList) {
    auto plugin = MakePlugIn();
    // This load has to succeed, so that there is a list for the failing selection to drop.
    ASSERT_EQ(plugin->loadGroupCameras("G1"), 1);
    // the second selection frees the first list before it queries
    EXPECT_EQ(plugin->loadGroupCameras("G_NONE"), 0);
    EXPECT_EQ(plugin->currentCameraCount(), 0);
    EXPECT_EQ(plugin->currentCameras(), nullptr);
    EXPECT_TRUE(Logged("[getGroupCameras] : failed to find records (group-code=G_NONE) in table TB4009_DIGPOINT"));
}

TEST_F(CameraLookupTest, GroupCamerasChecksOnlyItsOutPointers) {
    auto plugin = MakePlugIn();
    CameraPointInfo* list = nullptr;
    int count = 0;
    // A missing out-pointer gives 0 even for G1, which has cameras.
    EXPECT_EQ(plugin->getGroupCameras(nullptr, &count, "G1"), 0);
    EXPECT_EQ(plugin->getGroupCameras(&list, nullptr, "G1"), 0);
    // An empty group code is not turned away beforehand: it ends like any unknown group, with 0
    // and a log line whose key is empty.
    EXPECT_EQ(plugin->getGroupCameras(&list, &count, ""), 0);
    EXPECT_TRUE(Logged("[getGroupCameras] : failed to find records (group-code=) in table TB4009_DIGPOINT"));
    ASSERT_EQ(plugin->getGroupCameras(&list, &count, "G2"), 1);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(list[0].info.devNo, "201");
    // getGroupCameras() hands the array over to its caller, who frees it with delete[]. The list
    // made by loadGroupCameras() stays with the plug-in instead.
    delete[] list;
}

TEST_F(CameraLookupTest, QuotesInKeysAreLiteralText) {
    // Lit() doubles the quotes for the insert, so the stored keys hold one quote each. The plug-in
    // has to treat its own keys the same way to find them again.
    AddCamera(root, {"CAM'Q", "quoted", "G'Q", 9, 1});
    AddDevice(root, "9'9", kDevTypeCamera, "CAM'Q");
    auto plugin = MakePlugIn();
    ASSERT_EQ(plugin->loadGroupCameras("G'Q"), 1);
    ASSERT_EQ(plugin->currentCameraCount(), 1);
    EXPECT_STREQ(plugin->currentCameras()[0].info.pointDesc, "quoted");
    EXPECT_STREQ(plugin->currentCameras()[0].info.devNo, "9'9");

    // a key built to widen the filter matches nothing
    EXPECT_EQ(plugin->loadGroupCameras("x' or '1'='1"), 0);
    // Only the device number is set; the point code is the result and goes into the same record.
    CameraInfo byDev;
    Reset(byDev);
    CopyText(byDev.devNo, "9'9");
    EXPECT_EQ(plugin->getCodeByDevNumber(&byDev), 1);
    EXPECT_STREQ(byDev.pointCode, "CAM'Q");
}

TEST_F(CameraLookupTest, KeyTooLongForTheQueryBufferIsRefusedNotCut) {
    auto plugin = MakePlugIn();
    std::string code(1300, 'G');
    // The recorder is made after the plug-in, so the list stays empty unless the load itself sends
    // something.
    RecordingBackend recorder;
    EXPECT_EQ(plugin->loadGroupCameras(code.c_str()), 0);
    // Not even a shortened key may be sent, since it could match a different group. The log line
    // below still carries the code in full.
    EXPECT_TRUE(recorder.statements.empty());
    EXPECT_EQ(plugin->currentCameraCount(), 0);
    EXPECT_TRUE(Logged("[getGroupCameras] : failed to find records (group-code=" + code +
                       ") in table TB4009_DIGPOINT"));
}

TEST_F(CameraLookupTest, CameraWhoseCodeIsCutKeepsOnlyItsCode) {
    // a 30-character code is cut to 23 in the list and then finds no details
    std::string longCode(30, 'K');
    AddCamera(root, {longCode.c_str(), "long", "G_LONG", 1, 1});
    AddCamera(root, {"CAM_OK", "fine", "G_LONG", 1, 2});
    auto plugin = MakePlugIn();
    ASSERT_EQ(plugin->loadGroupCameras("G_LONG"), 1);
    ASSERT_EQ(plugin->currentCameraCount(), 2);
    // Point numbers 1 and 2 fix the order, so the long code is at position 0.
    const CameraPointInfo& cut = plugin->currentCameras()[0];
    EXPECT_EQ(std::string(cut.info.pointCode), std::string(23, 'K'));
    EXPECT_STREQ(cut.info.pointDesc, "");
    // The row has point number 1, but details are looked up by the cut code of 23 characters,
    // which no row has, so the field stays 0. The next camera is still completed.
    EXPECT_EQ(cut.pointNo1, 0);
    EXPECT_STREQ(plugin->currentCameras()[1].info.pointDesc, "fine");
    EXPECT_TRUE(Logged("[getCameraInfoByCode] : failed to find record in TB4009_DIGPOINT by code " +
                       std::string(23, 'K')));
}

TEST_F(CameraLookupTest, DetailLookupTakesLowByteOfSystemAndNullsAsZero) {
    // Only two columns are given, so the others are NULL. System 266 is 256 + 10, and its low byte
    // is 10.
    root.Sql("insert into TB4009_DIGPOINT (F4009_POINTCODE, F1010_APPSYSID) values ('CAM_266', 266)");
    auto plugin = MakePlugIn();
    CameraPointInfo rec;
    Reset(rec);
    CopyText(rec.info.pointCode, "CAM_266");
    EXPECT_EQ(plugin->getCameraInfoByCode(&rec), 1);
    EXPECT_EQ(rec.appSysId, 10);
    EXPECT_EQ(rec.aoj, 0);
    EXPECT_EQ(rec.info.bayAreaNo, 0);
    EXPECT_STREQ(rec.info.pointDesc, "");

    // The reset also clears the point code, which leaves the lookup without a key.
    Reset(rec);
    EXPECT_EQ(plugin->getCameraInfoByCode(&rec), 0);  // no code: nothing asked
    // The cast selects the CameraPointInfo overload; another one takes a CameraInfo and a group
    // index.
    EXPECT_EQ(plugin->getCameraInfoByCode(static_cast<CameraPointInfo*>(nullptr)), 0);
    EXPECT_TRUE(LinesStartingWith("[getCameraInfoByCode]").empty());
}

TEST_F(CameraLookupTest, InfoLookupSetsGroupIndexOnlyForLoadedGroups) {
    auto plugin = MakePlugIn();
    // The order sets the expected indexes: G2 is at position 1 and G1 at position 2.
    SetGroups(*plugin, {"G9", "G2", "G1"});
    // SMOKE1 is found here although it belongs to system 20: this lookup goes by code alone, while
    // the group list and getScreenInfo() also ask for the camera system.
    struct Case {
        const char* code;
        int result;
        int groupIndex;
        const char* desc;
    } cases[] = {{"CAM_A", 1, 2, "hall east"}, {"CAM_P", 1, 1, "platform head"}, {"SMOKE1", 1, 2, "smoke detector"},
                 {"NOPE", 0, 77, ""}};
    for (const Case& c : cases) {
        CameraInfo rec;
        Reset(rec);
        CopyText(rec.pointCode, c.code);
        // With three groups loaded, 77 cannot be a real position, so finding it afterwards shows
        // that the index was not written. That is what the unknown code NOPE expects.
        int index = 77;
        EXPECT_EQ(plugin->getCameraInfoByCode(&rec, &index), c.result) << c.code;
        EXPECT_EQ(index, c.groupIndex) << c.code;
        EXPECT_STREQ(rec.pointDesc, c.desc) << c.code;
        EXPECT_STREQ(rec.devNo, "") << "the info lookup reads no device number";
    }
    EXPECT_TRUE(Logged("[getCameraInfoByCode] : failed to find record in TB4009_DIGPOINT by code NOPE"));

    SetGroups(*plugin, {"G7"});
    CameraInfo rec;
    Reset(rec);
    CopyText(rec.pointCode, "CAM_A");
    int index = 5;
    EXPECT_EQ(plugin->getCameraInfoByCode(&rec, &index), 1);
    EXPECT_EQ(index, 5);  // no group matches: the target is left as it was
}

TEST_F(CameraLookupTest, DeviceNumberByCodeTakesTheTypeAndTheFirstRow) {
    // This row is inserted after 101 for the same camera and type, and the lookup still has to
    // return 101.
    AddDevice(root, "103", kDevTypeCamera, "CAM_A");  // a second type 2 row
    auto plugin = MakePlugIn();
    // CAM_C has no device row and the last case has no code. Both expect "old", which means that a
    // lookup without a result leaves the field as it was and does not clear it.
    struct Case {
        const char* code;
        int type;
        const char* devNo;
    } cases[] = {{"CAM_A", kDevTypeCamera, "101"}, {"CAM_A", kDevTypeSetting, "555"}, {"CAM_C", kDevTypeCamera, "old"},
                 {"", kDevTypeCamera, "old"}};
    for (const Case& c : cases) {
        CameraInfo rec;
        Reset(rec);
        CopyText(rec.pointCode, c.code);
        CopyText(rec.devNo, "old");
        plugin->getDevNumberByCode(&rec, c.type);
        EXPECT_STREQ(rec.devNo, c.devNo) << c.code << " type " << c.type;
    }
    // There is no result to compare; the call only has to return.
    plugin->getDevNumberByCode(nullptr, kDevTypeCamera);
}

TEST_F(CameraLookupTest, CodeByDeviceNumberFillsTheCamera) {
    auto plugin = MakePlugIn();
    SetGroups(*plugin, {"G1", "G2"});
    ScreenSlot slot;
    Reset(slot);
    CopyText(slot.camera.devNo, "201");
    // One call goes the whole way: device 201 leads to code CAM_P, the code to the point's
    // details, and its group G2 to position 1.
    EXPECT_EQ(plugin->getScreenInfoByDevNumber(&slot), 1);
    EXPECT_STREQ(slot.camera.pointCode, "CAM_P");
    EXPECT_STREQ(slot.camera.pointDesc, "platform head");
    EXPECT_EQ(slot.camera.bayAreaNo, 4);
    EXPECT_EQ(slot.groupIndex, 1);

    // known device number of a point without details: still 1
    AddDevice(root, "300", kDevTypeSetting, "DEC_1");
    CameraInfo decoder;
    Reset(decoder);
    CopyText(decoder.devNo, "300");
    // Device 300 has the setting type, so the way from number to code is not limited to camera
    // rows.
    EXPECT_EQ(plugin->getCodeByDevNumber(&decoder), 1);
    EXPECT_STREQ(decoder.pointCode, "DEC_1");

    // Earlier steps may have logged something, so silence is measured as an unchanged number of
    // lines and not as an empty log.
    size_t linesBefore = root.LogLines().size();
    Reset(slot);
    CopyText(slot.camera.devNo, "999");
    EXPECT_EQ(plugin->getScreenInfoByDevNumber(&slot), 0);
    EXPECT_EQ(slot.groupIndex, -1);
    EXPECT_EQ(root.LogLines().size(), linesBefore);  // silent
    // After the reset the device number is empty, which also gives 0.
    Reset(slot);
    EXPECT_EQ(plugin->getScreenInfoByDevNumber(&slot), 0);
    EXPECT_EQ(plugin->getScreenInfoByDevNumber(nullptr), 0);
}

TEST_F(CameraLookupTest, ScreenInfoCompletesSlotsOfLoadedGroupsOnly) {
    auto plugin = MakePlugIn();
    SetGroups(*plugin, {"G2", "G1"});
    ScreenSlot slot;
    Reset(slot);
    CopyText(slot.camera.pointCode, "CAM_B");
    // The call returns nothing, so the outcome is read from the slot. G1 is at position 1 in this
    // table, the reverse of the usual order.
    plugin->getScreenInfo(&slot);
    EXPECT_EQ(slot.groupIndex, 1);
    EXPECT_EQ(slot.camera.bayAreaNo, 3);
    EXPECT_STREQ(slot.camera.pointDesc, "hall west");
    EXPECT_STREQ(slot.camera.devNo, "102");

    // The camera and its rows are unchanged and only its group is no longer loaded. That alone
    // keeps the index, area, description and device number at their reset values.
    SetGroups(*plugin, {"G2"});
    Reset(slot);
    CopyText(slot.camera.pointCode, "CAM_B");
    plugin->getScreenInfo(&slot);
    EXPECT_EQ(slot.groupIndex, -1);
    EXPECT_EQ(slot.camera.bayAreaNo, 0);
    EXPECT_STREQ(slot.camera.pointDesc, "");
    EXPECT_STREQ(slot.camera.devNo, "");

    // a point of another system is no camera
    Reset(slot);
    CopyText(slot.camera.pointCode, "SMOKE1");
    plugin->getScreenInfo(&slot);
    EXPECT_EQ(slot.groupIndex, -1);
    // Only G2 is loaded here, so the index alone would not tell why the slot was not completed.
    // The log line shows that the point query found no record.
    EXPECT_TRUE(Logged("[getScreenInfo] : failed to find record (code=SMOKE1) in table TB4009_DIGPOINT"));
    plugin->getScreenInfo(nullptr);
}

TEST_F(ModelTest, GroupIndexIsTheFirstExactCaseSensitiveMatch) {
    auto plugin = MakePlugIn();
    // G1 is there twice, at 1 and 2, and the lower position is expected. The last entry has an
    // empty code, yet a search for "" still gives -1.
    SetGroups(*plugin, {"g1", "G1", "G1", "G10", ""});
    struct Case {
        const char* code;
        int index;
    } cases[] = {{"G1", 1}, {"g1", 0}, {"G10", 3}, {"G", -1}, {"G1 ", -1}, {"", -1}, {nullptr, -1}};
    for (const Case& c : cases) EXPECT_EQ(plugin->findGroupIndex(c.code), c.index) << (c.code ? c.code : "null");
}

TEST_F(ModelTest, GroupAtReadsOnlyPositionsOfTheTable) {
    auto plugin = MakePlugIn();
    // Three groups make 0 to 2 the valid positions, so 3 is the first one refused. Negative and
    // very large indexes have to give null as well.
    SetGroups(*plugin, {"G0", "G1", "G2"});
    struct Case {
        int index;
        const char* code;
    } cases[] = {{0, "G0"}, {2, "G2"}, {3, nullptr}, {-1, nullptr}, {99, nullptr}, {100, nullptr}, {1 << 30, nullptr}};
    for (const Case& c : cases) {
        const GroupInfo* g = plugin->groupAt(c.index);
        if (c.code == nullptr) {
            EXPECT_EQ(g, nullptr) << c.index;
        } else {
            ASSERT_NE(g, nullptr) << c.index;
            EXPECT_STREQ(g->code, c.code);
        }
    }
}

}  // namespace
}  // namespace model_test
