// Camera switching: the command sequence, the derived selection arguments and
// the switch line for each kind of screen, decoder numbers, unknown cameras
// and the refusal of requests that name no group or no window.
#include "tests/camera/CameraFixture.h"

namespace camera_test {
namespace {

// The arguments of one switch and the values expected from them. Window and position are separate
// columns because the log shows the first and the journal the second.
struct SwitchCase {
    const char* name;
    int cctvType;
    int screenNum;
    int screenIndex;
    int single1, single2;  // single-screen numbers of the two halves
    // Level of the single log-in; switching does not log in twice as camera operation does.
    int login;
    // 1 when the screen's half is divided into four, 0 when it shows one screen.
    int split;
    int window;  // window number 1 to 8 as logged
    // Position inside the half, 1 to 4: windows 5 to 8 count from 1 again, so window 6 is position
    // 2.
    int pos;
    const char* monitor;
    int role;  // level shown after the role label
};

// Without the single-screen rule the window is the screen index plus 1: screen 5 is window 6. With
// CCTV type 2 on a one-screen half it is that half's single-screen number plus 1: layout 7, screen
// 6 and number 6 give window 7, position 3. Monitor and decoder follow the window, while log-in
// and role level follow the half of the screen index. Layout 3 stands for a number without a rule
// of its own: its first half counts as divided, its second does not.
const SwitchCase kSwitchCases[] = {
    {"Layout8Screen5", 0, 8, 5, 0, 0, kSecondLevel, 1, 6, 2, "MON02", kSecondLevel},
    {"Layout5Screen2Type0", 0, 5, 2, 1, 0, kOperatorLevel, 0, 3, 3, "MON01", 0},
    {"Layout5Screen2Type2", 2, 5, 2, 1, 0, kOperatorLevel, 0, 2, 2, "MON01", 0},
    {"Layout7Screen6Type2", 2, 7, 6, 0, 6, kSecondLevel, 0, 7, 3, "MON02", kSecondLevel},
    // second single-screen number still 0: the first monitor, yet the second level
    {"Type2Layout6Screen4Unset", 2, 6, 4, 0, 0, kSecondLevel, 0, 1, 1, "MON01", kSecondLevel},
    {"Type2FourScreenHalfIgnoresSingle", 2, 8, 5, 3, 7, kSecondLevel, 1, 6, 2, "MON02", kSecondLevel},
    {"Type2Layout1Screen0", 2, 1, 0, 3, 0, kOperatorLevel, 0, 4, 4, "MON01", 0},
    {"Layout4Screen0", 0, 4, 0, 0, 0, kOperatorLevel, 1, 1, 1, "MON01", 0},
    {"Layout6Screen7", 0, 6, 7, 0, 0, kSecondLevel, 0, 8, 4, "MON02", kSecondLevel},
    {"UnknownLayoutFirstHalf", 0, 3, 1, 0, 0, kOperatorLevel, 1, 2, 2, "MON01", 0},
    {"UnknownLayoutSecondHalf", 0, 3, 5, 0, 0, kSecondLevel, 0, 6, 2, "MON02", kSecondLevel},
};

class SwitchTest : public CameraTest, public ::testing::WithParamInterface<SwitchCase> {};

// The same window must show up in three places: as a position in the journal, as a number in the
// log line and through the decoder in both.
TEST_P(SwitchTest, SendsTheSelectionOfTheScreen) {
    const SwitchCase& c = GetParam();
    MakePlugIn(c.cctvType);
    SetSingleScreens(c.single1, c.single2);

    // The request takes the default group at position 0, numbered 259, whose low byte 3 is the
    // expected station.
    EXPECT_EQ(plugin->switchCamera(Request(c.screenNum, c.screenIndex)), 1);

    int decoder = 10 + c.window;  // the decoder channel of window w
    ExpectJournal(Journal(), {Login(c.login), SelectCam("CAM001", c.split, c.pos, 3, decoder), SelectMon(c.monitor),
                              Switch()});
    std::string line = "(N) switch camera >>> camera: CAM001, line: 3, station: 3, div: " + std::to_string(c.split) +
                       ", win: " + std::to_string(c.window) + ", monitor: " + c.monitor +
                       ", decode: " + std::to_string(decoder) + "," + kRole + std::to_string(c.role);
    EXPECT_EQ(NewLogLines(), std::vector<std::string>{line});
}

INSTANTIATE_TEST_SUITE_P(Screens, SwitchTest, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

// The half is remembered in the plug-in between commands. If a switch on the first half did not
// reset it, the second log line would still end in 40. Another camera and group are used as well,
// so values left from the first selection would show.
TEST_F(CameraTest, SwitchOfTheFirstHalfAfterTheSecondShowsNoRoleLevel) {
    MakePlugIn();
    EXPECT_EQ(plugin->switchCamera(Request(8, 5)), 1);
    EXPECT_EQ(plugin->switchCamera(Request(8, 0, "CAM002", 1)), 1);

    std::vector<std::string> journal = Journal();
    ASSERT_EQ(journal.size(), 8u);
    // Skips the four lines of the first switch. The last argument of SelectCam is the station, 7
    // from group G2, in place of the default 3.
    ExpectJournal({journal.begin() + 4, journal.end()},
                  {Login(kOperatorLevel), SelectCam("CAM002", 1, 1, 3, 11, 7), SelectMon("MON01"), Switch()});
    std::vector<std::string> lines = NewLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::string("(N) switch camera >>> camera: CAM002, line: 3, station: 7, div: 1, win: 1, "
                                    "monitor: MON01, decode: 11,") +
                            kRole + "0");
}

// ---- decoder number: low byte of the leading decimal number ----

struct DecoderCase {
    const char* name;
    // Text stored as the device number, so it may be empty or not a number at all.
    const char* devNo;  // null: no device row for the split-screen code
    int decoder;
};

// 300 is 256 + 44 and gives 44; -5 wraps to 251. Reading stops at the first character that is not
// a digit, so 12a gives 12. A leading blank is not skipped, as atoi would do, and gives 0.
const DecoderCase kDecoderCases[] = {
    {"LowByteOf300", "300", 44},   {"LowByteOf256", "256", 0},    {"NumberThenLetter", "12a", 12},
    {"Empty", "", 0},              {"NoLeadingNumber", "x5", 0},  {"NoDeviceRow", nullptr, 0},
    {"Plain", "255", 255},         {"LeadingBlank", " 12", 0},    {"Negative", "-5", 251},
};

class DecoderTest : public CameraTest, public ::testing::WithParamInterface<DecoderCase> {};

// Screen 0 of layout 4 is window 1, whose split-screen code is DEC1, so changing that one device
// row is enough to steer the decoder.
TEST_P(DecoderTest, IsTheLowByteOfTheLeadingNumber) {
    const DecoderCase& c = GetParam();
    MakePlugIn();
    if (c.devNo == nullptr) {
        root.Sql("delete from TB2023_CCTVDEV where F4009_POINTCODE='DEC1';");
    } else {
        root.Sql(std::string("update TB2023_CCTVDEV set F2023_DEVNO='") + c.devNo +
                 "' where F4009_POINTCODE='DEC1';");
    }

    // A missing or unreadable device number does not stop the switch: it still returns 1 and sends
    // decoder 0.
    EXPECT_EQ(plugin->switchCamera(Request(4, 0)), 1);

    ExpectJournal(Journal(),
                  {Login(kOperatorLevel), SelectCam("CAM001", 1, 1, 3, c.decoder), SelectMon("MON01"), Switch()});
}

INSTANTIATE_TEST_SUITE_P(DeviceNumbers, DecoderTest, ::testing::ValuesIn(kDecoderCases),
                         [](const ::testing::TestParamInfo<DecoderCase>& info) { return info.param.name; });

TEST_F(CameraTest, SwitchWithoutSplitScreenCodeSendsDecoderZero) {
    MakePlugIn();
    // Desk position 0 is the operator's own, and entry 2 is the code of window 3, which screen 2
    // uses below. It is cleared after construction because the settings have been read by then.
    CCctvPlugInTestAccess::splitCodes(*plugin)[0][2][0] = '\0';

    EXPECT_EQ(plugin->switchCamera(Request(4, 2)), 1);

    ExpectJournal(Journal(), {Login(kOperatorLevel), SelectCam("CAM001", 1, 3, 3, 0), SelectMon("MON01"), Switch()});
}

// ---- cameras that are not in the model ----

TEST_F(CameraTest, SwitchOfAnUnknownCameraSendsNothing) {
    MakePlugIn();
    // The failed lookup ends the switch before the log-in, so no change of level is left behind.
    EXPECT_EQ(plugin->switchCamera(Request(8, 5, "NOPE")), -1);

    EXPECT_TRUE(Journal().empty());
    EXPECT_EQ(NewLogLines(),
              std::vector<std::string>{"[getCameraInfoByCode] : failed to find record in TB4009_DIGPOINT by code NOPE"});
}

// An empty point code gives the same -1 as an unknown camera but no log line, because the lookup
// that would write it is not called.
TEST_F(CameraTest, SwitchWithoutPointCodeLooksNothingUp) {
    MakePlugIn();
    EXPECT_EQ(plugin->switchCamera(Request(8, 5, "")), -1);

    EXPECT_TRUE(Journal().empty());
    EXPECT_TRUE(NewLogLines().empty());
}

}  // namespace
}  // namespace camera_test
