// Requests whose group index is not a position of the group table, or whose
// screen or single-screen number gives no window 1 to 8: every camera command
// refuses them before anything is sent, with one level-1 line.
#include "tests/camera/CameraFixture.h"

namespace camera_test {
namespace {

enum class Op { Switch, Control, Scan };

// Gives the name expected between the brackets of the refusal line. Camera operation is entered
// through Operate_Camera but reports itself as controlCamera.
const char* OperationName(Op op) {
    switch (op) {
        case Op::Switch: return "switchCamera";
        case Op::Control: return "controlCamera";
        case Op::Scan: return "Scan_Round";
    }
    return "";
}

struct RefusalCase {
    const char* name;
    int cctvType;
    int screenNum;
    int screenIndex;
    int groupIndex;
    int single1, single2;
};

// The fixture fills two groups, so 0 and 1 are the valid positions. Index 2 still lies inside the
// array but past the count, and kMaxGroups lies past the array itself; both must be refused.
// Screen index 8 would give window 9, and -1 would give window 0.
const RefusalCase kRefusalCases[] = {
    {"NoGroup", 0, 8, 1, -1, 0, 0},
    {"GroupIndexAtCount", 0, 8, 1, 2, 0, 0},
    {"GroupIndexAtCapacity", 0, 8, 1, kMaxGroups, 0, 0},
    {"ScreenIndex8", 0, 8, 8, 0, 0, 0},
    {"ScreenIndexMinus1", 0, 8, -1, 0, 0, 0},
};

// Single-screen numbers only count in switching and camera operation.
const RefusalCase kSingleScreenCases[] = {
    {"SingleScreen9GivesWindow10", 2, 5, 2, 0, 9, 0},
    {"SingleScreenMinus1GivesWindow0", 2, 7, 6, 0, 0, -1},
};

class RefusalTest : public CameraTest, public ::testing::WithParamInterface<std::tuple<Op, RefusalCase>> {
protected:
    // The PTZ and scan commands used here are ones the plug-in accepts, so a refusal must come
    // from the request.
    int Run(Op op, const ScreenRequest& req) {
        CameraCommand ptz = {5, 3};
        CameraCommand scan = {17, 1};
        switch (op) {
            case Op::Switch: return plugin->switchCamera(req);
            case Op::Control: return plugin->Operate_Camera(&req, 1, 0, &ptz);
            case Op::Scan: return plugin->Scan_Round(&req, 2, &scan);
        }
        // -2 differs from the results 1, 0 and -1 used in these tests, so falling through cannot
        // pass as a refusal.
        return -2;
    }
};

TEST_P(RefusalTest, SendsNothingAndLogsOneLine) {
    Op op = std::get<0>(GetParam());
    const RefusalCase& c = std::get<1>(GetParam());
    MakePlugIn(c.cctvType, 1);  // level 1: only level-1 lines reach the log
    SetSingleScreens(c.single1, c.single2);

    // The camera exists in the model, which keeps the result at 0 and not the -1 of a failed
    // lookup.
    EXPECT_EQ(Run(op, Request(c.screenNum, c.screenIndex, "CAM001", c.groupIndex)), 0);

    EXPECT_TRUE(Journal().empty());
    std::vector<std::string> lines = NewLogLines();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 makes this a prefix test. The reason after "refused, "
    // is left open.
    EXPECT_EQ(lines[0].rfind(std::string("[") + OperationName(op) + "] : refused, ", 0), 0u) << lines[0];
}

// The operation is part of the name because the same rows run under several operations and names
// must not repeat.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Op, RefusalCase>>& info) {
    return std::string(OperationName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
}

// Three operations by five rows give 15 tests.
INSTANTIATE_TEST_SUITE_P(Tables, RefusalTest,
                         ::testing::Combine(::testing::Values(Op::Switch, Op::Control, Op::Scan),
                                            ::testing::ValuesIn(kRefusalCases)),
                         CaseName);
// Scan is left out because it does not use the single-screen numbers; the test below covers that.
INSTANTIATE_TEST_SUITE_P(SingleScreens, RefusalTest,
                         ::testing::Combine(::testing::Values(Op::Switch, Op::Control),
                                            ::testing::ValuesIn(kSingleScreenCases)),
                         CaseName);

// Number 9 would give window 10 and a refusal in switching. Scanning takes the window from the
// screen index instead: screen 2 is window 3, hence decoder 13 and a result of 1.
TEST_F(CameraTest, ScanRoundIgnoresABadSingleScreenNumber) {
    MakePlugIn(2);
    SetSingleScreens(9, 0);
    CameraCommand scan = {17, 1};
    ScreenRequest req = Request(5, 2);

    EXPECT_EQ(plugin->Scan_Round(&req, 2, &scan), 1);

    ExpectJournal(Journal(), {Login(kOperatorLevel), SelectCam("CAM001", 0, 3, 3, 13), SelectMon("MON01"), Scan(1)});
}

}  // namespace
}  // namespace camera_test
