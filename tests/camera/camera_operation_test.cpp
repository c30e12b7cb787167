// Camera operation: the double log-in, the selection with the mouse state,
// the control, PTZ and preset lines, low bytes of large values, and the
// refusal of commands that are not camera operations.
#include "tests/camera/CameraFixture.h"

namespace camera_test {
namespace {

// The win field takes the position inside the half, 1 to 4, where the switch line logs the window
// number 1 to 8. Screen 6 of layout 8 is window 7, so this line shows win 3 while the decoder, 17,
// still follows the window. The role level comes straight after the label, without a blank.
std::string ControlLine(int split, int pos, int mouse, const std::string& monitor, int decoder, int role) {
    return "(N) control camera >>> camera: CAM001, line: 3, station: 3, div: " + std::to_string(split) +
           ", win: " + std::to_string(pos) + ",MouseState: " + std::to_string(mouse) + ", monitor: " + monitor +
           ", decode: " + std::to_string(decoder) + "," + kRole + std::to_string(role);
}

// Expects the type and step as the caller gave them. The log keeps the full value even when the
// journal carries its low byte, so step 300 is logged as 300 and sent as 44.
std::string PtzLine(int type, int step) {
    return "(N) PTZ: type = " + std::to_string(type) + ", steplen = " + std::to_string(step);
}

// One accepted camera operation with both of its traces. The journal lists what goes out through
// the CCTV library and the log what is written about it; they are kept apart because the two can
// show different numbers for the same command.
struct OperationCase {
    const char* name;
    int cctvType;
    int screenNum, screenIndex;
    // Single-screen number of the first half. The test sets the second half's number to 0.
    int single1;
    int mouseState;
    // The first value is the command type, the second its parameter: a step length for PTZ types,
    // a preset number for type 16.
    CameraCommand cmd;
    // Leading fields of each journal line, in sending order: two log-ins, camera, monitor, then
    // the action.
    std::vector<std::string> journal;
    std::vector<std::string> log;
};

const std::vector<OperationCase>& OperationCases() {
    // The first log-in uses the operator's level 20, the second the level of the screen's half, so
    // a screen of the second half gives 20 and then 40. Values are cut to one byte on sending:
    // preset 263 is 256 + 7 and goes out as 7, and mouse state 257 becomes 1. In the last row CCTV
    // type 2 and single-screen number 1 give window 2 and decoder 12, where the screen index alone
    // would give window 3 and decoder 13.
    static const std::vector<OperationCase> cases = {
        {"ZoomInOnLayout4Screen2", 0, 4, 2, 0, 1, {5, 3},
         {Login(20), Login(20), SelectCam("CAM001", 1, 3, 1, 13), SelectMon("MON01"), Ptz(5, 3)},
         {ControlLine(1, 3, 1, "MON01", 13, 0), PtzLine(5, 3)}},
        {"SecondHalfLogsInWithTheSecondLevel", 0, 8, 6, 0, 0, {1, 2},
         {Login(20), Login(40), SelectCam("CAM001", 1, 3, 0, 17), SelectMon("MON02"), Ptz(1, 2)},
         {ControlLine(1, 3, 0, "MON02", 17, 40), PtzLine(1, 2)}},
        {"Preset7", 0, 4, 0, 0, 1, {16, 7},
         {Login(20), Login(20), SelectCam("CAM001", 1, 1, 1, 11), SelectMon("MON01"), View(7)},
         {ControlLine(1, 1, 1, "MON01", 11, 0), "(N) go to preset place 7"}},
        {"Preset263SendsItsLowByte", 0, 4, 0, 0, 1, {16, 263},
         {Login(20), Login(20), SelectCam("CAM001", 1, 1, 1, 11), SelectMon("MON01"), View(7)},
         {ControlLine(1, 1, 1, "MON01", 11, 0), "(N) go to preset place 263"}},
        {"Step300SendsItsLowByte", 0, 4, 1, 0, 2, {1, 300},
         {Login(20), Login(20), SelectCam("CAM001", 1, 2, 2, 12), SelectMon("MON01"), Ptz(1, 44)},
         {ControlLine(1, 2, 2, "MON01", 12, 0), PtzLine(1, 300)}},
        {"MouseState256IsZero", 0, 4, 0, 0, 256, {3, 1},
         {Login(20), Login(20), SelectCam("CAM001", 1, 1, 0, 11), SelectMon("MON01"), Ptz(3, 1)},
         {ControlLine(1, 1, 0, "MON01", 11, 0), PtzLine(3, 1)}},
        {"MouseState257IsOne", 0, 4, 0, 0, 257, {3, 1},
         {Login(20), Login(20), SelectCam("CAM001", 1, 1, 1, 11), SelectMon("MON01"), Ptz(3, 1)},
         {ControlLine(1, 1, 1, "MON01", 11, 0), PtzLine(3, 1)}},
        {"Type2SingleScreenGivesTheWindow", 2, 5, 2, 1, 1, {6, 4},
         {Login(20), Login(20), SelectCam("CAM001", 0, 2, 1, 12), SelectMon("MON01"), Ptz(6, 4)},
         {ControlLine(0, 2, 1, "MON01", 12, 0), PtzLine(6, 4)}},
    };
    return cases;
}

class OperationTest : public CameraTest, public ::testing::WithParamInterface<OperationCase> {};

// The mouse state travels in the mode argument of the camera selection, where switching sends a
// fixed 3. The return value, the journal and the log are all compared, so an extra or missing line
// in either trace fails the case.
TEST_P(OperationTest, SendsSelectionAndAction) {
    const OperationCase& c = GetParam();
    MakePlugIn(c.cctvType);
    SetSingleScreens(c.single1, 0);
    ScreenRequest req = Request(c.screenNum, c.screenIndex);

    EXPECT_EQ(plugin->Operate_Camera(&req, 1, c.mouseState, &c.cmd), 1);

    ExpectJournal(Journal(), c.journal);
    EXPECT_EQ(NewLogLines(), c.log);
}

// The row's name becomes part of the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Commands, OperationTest, ::testing::ValuesIn(OperationCases()),
                         [](const ::testing::TestParamInfo<OperationCase>& info) { return info.param.name; });

// Guards against a type being renumbered on its way to the library: types 1 to 14 must arrive
// unchanged.
TEST_F(CameraTest, EveryPtzTypeIsSentAsItself) {
    MakePlugIn();
    ScreenRequest req = Request(4, 0);
    for (int type = 1; type <= 14; ++type) {
        CameraCommand cmd = {type, 5};
        EXPECT_EQ(plugin->Operate_Camera(&req, 1, 1, &cmd), 1) << "type " << type;
    }
    std::vector<std::string> journal = Journal();
    // Each operation writes five journal lines, 70 in all. This has to be an assertion that stops
    // the test, since the loop below indexes the journal by that count.
    ASSERT_EQ(journal.size(), 14u * 5u);
    for (int type = 1; type <= 14; ++type) {
        // The PTZ line is the last of each group of five: index 4 for type 1, index 69 for type
        // 14.
        ExpectJournal({journal[type * 5 - 1]}, {Ptz(type, 5)});
    }
}

// ---- refusals: nothing sent, nothing logged ----

struct RefusedCase {
    const char* name;
    // The kind argument of Operate_Camera; the accepted operations in these tests pass 1.
    int kind;
    int type;
};

// With kind 1, types 1 to 14 and 16 are accepted, so 0, 15, 17 and 18 sit just outside. Type 261
// is 256 + 5: its low byte would be a valid PTZ type, so the range must be tested on the full
// value before any cut to a byte. Kind2Preset shows that a valid type does not make up for a wrong
// kind.
const RefusedCase kRefusedCases[] = {
    {"Type0", 1, 0},       {"Type15", 1, 15},     {"Type17", 1, 17},        {"Type18", 1, 18},
    {"TypeMinus1", 1, -1}, {"Type261", 1, 261},   {"Kind0", 0, 5},          {"Kind2", 2, 5},
    {"KindMinus1", -1, 5}, {"Kind2Preset", 2, 16},
};

class OperationRefusedTest : public CameraTest, public ::testing::WithParamInterface<RefusedCase> {};

// The request itself is valid, so the refusal can come only from the kind or the type. The result
// is 0, distinct from the -1 of an unknown camera, and even the log-ins must be absent.
TEST_P(OperationRefusedTest, ReturnsZeroAndSendsNothing) {
    const RefusedCase& c = GetParam();
    MakePlugIn();
    ScreenRequest req = Request(4, 0);
    CameraCommand cmd = {c.type, 3};

    EXPECT_EQ(plugin->Operate_Camera(&req, c.kind, 1, &cmd), 0);

    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(NewLogLines().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, OperationRefusedTest, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

// Each pointer is null in turn while the other argument is valid, so both need their own check
// before being dereferenced.
TEST_F(CameraTest, OperationWithoutCommandOrRequestIsRefused) {
    MakePlugIn();
    ScreenRequest req = Request(4, 0);
    CameraCommand cmd = {5, 3};

    EXPECT_EQ(plugin->Operate_Camera(&req, 1, 1, nullptr), 0);
    EXPECT_EQ(plugin->Operate_Camera(nullptr, 1, 1, &cmd), 0);

    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(NewLogLines().empty());
}

// The empty journal means the camera is looked up before the first log-in; a lookup moved after it
// would leave a Login line here. The one log line comes from the lookup, and the operation adds
// none of its own.
TEST_F(CameraTest, OperationOnAnUnknownCameraSendsNothing) {
    MakePlugIn();
    ScreenRequest req = Request(8, 6, "NOPE");
    CameraCommand cmd = {5, 3};

    EXPECT_EQ(plugin->Operate_Camera(&req, 1, 1, &cmd), -1);

    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(NewLogLines(),
              std::vector<std::string>{"[getCameraInfoByCode] : failed to find record in TB4009_DIGPOINT by code NOPE"});
}

}  // namespace
}  // namespace camera_test
