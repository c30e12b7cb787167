// Scan rounds: start and stop on a screen with the operator's level for every
// screen, the window always following the screen, and refused commands.
#include "tests/camera/CameraFixture.h"

namespace camera_test {
namespace {

// One accepted command. The fixture's plug-in is built for cctvType, the request is made from
// screenNum and screenIndex, and journal lists the calls expected from it: each row has a Login,
// SelectCam, SelectMon and Scan entry.
struct ScanCase {
    const char* name;
    int cctvType;
    int screenNum, screenIndex;
    CameraCommand cmd;
    std::vector<std::string> journal;
};

// The table is a function-local static, so it is built on the first call and not during static
// initialisation. In each row the last SelectCam argument is 11 plus screenIndex: 11 for screen 0,
// 16 for screen 5, 12 for screen 1. The Scan argument is cmd's second number cut to a byte, so 257
// (0x101) gives 1 and 0x1207 gives 7.
const std::vector<ScanCase>& ScanCases() {
    static const std::vector<ScanCase> cases = {
        {"StartOnLayout4Screen0", 0, 4, 0, {17, 1},
         {Login(20), SelectCam("CAM001", 1, 1, 3, 11), SelectMon("MON01"), Scan(1)}},
        {"Stop", 0, 4, 0, {18, 0}, {Login(20), SelectCam("CAM001", 1, 1, 3, 11), SelectMon("MON01"), Scan(0)}},
        {"SecondHalfKeepsTheOperatorsLevel", 0, 8, 5, {17, 1},
         {Login(20), SelectCam("CAM001", 1, 2, 3, 16), SelectMon("MON02"), Scan(1)}},
        {"Type2WindowFollowsTheScreen", 2, 7, 1, {17, 1},
         {Login(20), SelectCam("CAM001", 0, 2, 3, 12), SelectMon("MON01"), Scan(1)}},
        {"Param257SendsItsLowByte", 0, 4, 0, {17, 257},
         {Login(20), SelectCam("CAM001", 1, 1, 3, 11), SelectMon("MON01"), Scan(1)}},
        // the type only admits the command: what is sent is param's low byte
        {"StartSendsParamsLowByte", 0, 4, 0, {17, 0x1207},
         {Login(20), SelectCam("CAM001", 1, 1, 3, 11), SelectMon("MON01"), Scan(7)}},
        {"StopSendsParamsLowByte", 0, 4, 0, {18, 0x3F5},
         {Login(20), SelectCam("CAM001", 1, 1, 3, 11), SelectMon("MON01"), Scan(0xF5)}},
    };
    return cases;
}

class ScanTest : public CameraTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanTest, SendsSelectionAndScan) {
    const ScanCase& c = GetParam();
    MakePlugIn(c.cctvType);
    SetSingleScreens(3, 6);  // never used by a scan round
    ScreenRequest req = Request(c.screenNum, c.screenIndex);

    EXPECT_EQ(plugin->Scan_Round(&req, 2, &c.cmd), 1);

    ExpectJournal(Journal(), c.journal);
    // An accepted round must add no log line either.
    EXPECT_TRUE(NewLogLines().empty());
}

// The lambda makes the row's name part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, ScanTest, ::testing::ValuesIn(ScanCases()),
                         [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

// Screen 5 of layout 8 sets the flag to 1 through switchCamera. The scan then runs on screen 0 of
// layout 4 and must neither clear nor recompute it.
TEST_F(CameraTest, ScanRoundLeavesTheSecondHalfFlag) {
    MakePlugIn();
    EXPECT_EQ(plugin->switchCamera(Request(8, 5)), 1);
    ScreenRequest req = Request(4, 0);
    CameraCommand cmd = {17, 1};

    EXPECT_EQ(plugin->Scan_Round(&req, 2, &cmd), 1);

    EXPECT_EQ(CCctvPlugInTestAccess::secondHalf(*plugin), 1);
}

struct ScanRefusedCase {
    const char* name;
    int kind;
    int type;
};

// Type 17 is accepted with kind 2, so the first two rows fail on kind alone. Types 16 and 19 lie
// just outside the accepted 17 and 18. 273 is 256 + 17, which shows that the type is compared
// whole and not by its low byte as the parameter is.
const ScanRefusedCase kScanRefusedCases[] = {
    {"Kind1Type17", 1, 17}, {"Kind0Type17", 0, 17}, {"Kind2Type16", 2, 16},
    {"Kind2Type0", 2, 0},   {"Kind2Type19", 2, 19}, {"Kind2Type273", 2, 273},
};

class ScanRefusedTest : public CameraTest, public ::testing::WithParamInterface<ScanRefusedCase> {};

TEST_P(ScanRefusedTest, ReturnsZeroAndSendsNothing) {
    const ScanRefusedCase& c = GetParam();
    MakePlugIn();
    ScreenRequest req = Request(4, 0);
    CameraCommand cmd = {c.type, 1};

    EXPECT_EQ(plugin->Scan_Round(&req, c.kind, &cmd), 0);

    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(NewLogLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, ScanRefusedTest, ::testing::ValuesIn(kScanRefusedCases),
                         [](const ::testing::TestParamInfo<ScanRefusedCase>& info) { return info.param.name; });

TEST_F(CameraTest, ScanRoundWithoutCommandOrRequestIsRefused) {
    MakePlugIn();
    ScreenRequest req = Request(4, 0);
    CameraCommand cmd = {17, 1};

    // Each call leaves out one pointer and keeps the other valid, so both null checks are
    // exercised.
    EXPECT_EQ(plugin->Scan_Round(&req, 2, nullptr), 0);
    EXPECT_EQ(plugin->Scan_Round(nullptr, 2, &cmd), 0);

    EXPECT_TRUE(Journal().empty());
}

TEST_F(CameraTest, ScanRoundOnAnUnknownCameraSendsNothing) {
    MakePlugIn();
    ScreenRequest req = Request(4, 0, "NOPE");
    CameraCommand cmd = {17, 1};

    // An unknown camera gives -1, apart from the 0 of a refused command, so callers can tell the
    // two apart.
    EXPECT_EQ(plugin->Scan_Round(&req, 2, &cmd), -1);

    EXPECT_TRUE(Journal().empty());
}

}  // namespace
}  // namespace camera_test
