// The device registry: which device takes a camera, the problems of a
// registry each with its line, and passwords that only their owner may read
// and that no problem text repeats.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/posix/gateway/CctvRegistry.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::TempQxRoot;

// The sections overlap on purpose: CAM0101001 of dome1 also fits CAM01* of platforms, and
// CAM0102555 of kept also fits CAM0102*. The table in the test below depends on these overlaps, so
// a changed pattern here changes the expected devices there.
const char kRegistry[] =
    "; cameras of the test line\n"
    "[dome1]\n"
    "driver = onvif\n"
    "address = http://127.0.0.1:8080/onvif/device_service\n"
    "user = admin\n"
    "cameras = CAM0101001\n"
    "\n"
    "[platforms]\n"
    "driver = pelco-d\n"
    "server = 127.0.0.1:4001\n"
    "address = 7\n"
    "speed = 0.5\n"
    "cameras = CAM01*, CAM0102*\n"
    "\n"
    "[range]\n"
    "driver = pelco-d\n"
    "server = 127.0.0.1:4002\n"
    "cameras = CAM0200010-CAM0200019\n"
    "\n"
    "[kept]\n"
    "driver = journal\n"
    "cameras = CAM0102555\n";

TEST(CctvRegistry, CamerasFindTheirDevice) {
    TempQxRoot root;
    CCctvRegistry reg;
    reg.Parse(kRegistry, "cctvdevices.ini", root.root());
    struct Case {
        const char* camera;
        const char* device;  // "" for the journal
    } cases[] = {
        {"CAM0101001", "dome1"},      // exact beats the prefix CAM01*
        {"CAM0101002", "platforms"},  // prefix
        {"CAM0102001", "platforms"},  // the longer prefix CAM0102*
        {"CAM0102555", ""},           // exact journal section
        {"CAM0200010", "range"},
        {"CAM0200019", "range"},
        {"CAM0200020", ""},           // past the range
        {"CAM020001", ""},            // shorter than the range's codes
        {"CAM0300001", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const CctvDevice* d = reg.DeviceFor(c.camera);
        // A null device is folded into "", so a camera of the journal section and a camera that no
        // section names look the same here.
        EXPECT_EQ(d == nullptr ? std::string() : d->name, c.device) << c.camera;
    }
    EXPECT_TRUE(reg.Problems().empty() || !reg.Problems()[0].fail);
    const CctvDevice* pelco = reg.DeviceFor("CAM0101002");
    ASSERT_NE(pelco, nullptr);
    EXPECT_EQ(pelco->pelcoAddress, 7);
    EXPECT_EQ(pelco->host, "127.0.0.1");
    EXPECT_EQ(pelco->port, 4001);
    EXPECT_DOUBLE_EQ(pelco->speedScale, 0.5);
}

TEST(CctvRegistry, EachProblemNamesItsLine) {
    TempQxRoot root;
    struct Case {
        const char* text;
        int line;
        bool fail;
        const char* says;
    } cases[] = {
        {"[a]\ndriver = onvif\naddress = http://h/x\ncameras = C1\nnonsense\n", 5, true, "does not parse"},
        {"[a]\ndriver = visca\ncameras = C1\n", 2, true, "unknown driver"},
        {"[a]\ndriver = pelco-d\nserver = h:1\ncameras = C1\n[b]\ndriver = pelco-d\nserver = h:2\ncameras = C2, C1\n", 8,
         true, "named twice"},
        {"[a]\ndriver = pelco-d\nserver = h:1\naddress = 300\ncameras = C1\n", 4, true, "1 to 255"},
        {"[a]\ndriver = pelco-d\nserver = nowhere\ncameras = C1\n", 3, true, "server"},
        {"[a]\ndriver = onvif\naddress = ftp://h/\ncameras = C1\n", 3, true, "http://"},
        {"[a]\ndriver = onvif\naddress = http://h/\npassword = hunter2\ncameras = C1\n", 4, true, "password file"},
        {"[a]\ndriver = onvif\naddress = http://h/\ncameras = C9-C1\n", 4, true, "range"},
        {"[a]\ndriver = onvif\naddress = http://h/\ncolour = red\ncameras = C1\n", 4, false, "unknown key"},
        {"[a]\ncameras = C1\n", 1, true, "no driver"},
        {"[a]\ndriver = onvif\naddress = http://h/\ncameras = C1\n[A]\ndriver = onvif\naddress = http://h/\n", 5, true,
         "named twice"},
        {"[a\n", 1, true, "section header"},
    };
    for (const Case& c : cases) {
        CCctvRegistry reg;
        reg.Parse(c.text, "cctvdevices.ini", root.root());
        bool found = false;
        for (const CctvRegistryProblem& p : reg.Problems()) {
            // Line, severity and wording must all meet in one problem. Other problems beside it do
            // not fail the case.
            if (p.line == c.line && p.fail == c.fail && p.text.find(c.says) != std::string::npos) found = true;
            // Checked on the problems of each case, although just one text holds this password:
            // quoting the offending line in a message would fail here.
            EXPECT_EQ(p.text.find("hunter2"), std::string::npos) << p.text;
        }
        EXPECT_TRUE(found) << c.text;
    }
}

TEST(CctvRegistry, BrokenDeviceLeavesItsCamerasOnTheJournal) {
    TempQxRoot root;
    CCctvRegistry reg;
    // Address 0 is just below the allowed 1 to 255, so section [a] is dropped as a whole and C1
    // gets no device. The fault stays within its section: [b] still serves C2 and keeps HasDrivers
    // true.
    reg.Parse("[a]\ndriver = pelco-d\nserver = h:1\naddress = 0\ncameras = C1\n[b]\ndriver = pelco-d\nserver = h:2\n"
              "cameras = C2\n",
              "cctvdevices.ini", root.root());
    EXPECT_EQ(reg.DeviceFor("C1"), nullptr);
    ASSERT_NE(reg.DeviceFor("C2"), nullptr);
    EXPECT_TRUE(reg.HasDrivers());
}

const char kOnvifWithFile[] =
    "[passwords]\nfile = cfg/cctvpasswords\n"
    "[dome1]\ndriver = onvif\naddress = http://h/x\nuser = admin\ncameras = C1\n";

TEST(CctvRegistry, PasswordsComeFromAnOwnerOnlyFileOrTheEnvironment) {
    TempQxRoot root;
    root.WriteFile("cfg/cctvpasswords", "# device = password\ndome1 = s3cret\n");
    ::chmod(root.Path("cfg/cctvpasswords").c_str(), 0600);
    {
        CCctvRegistry reg;
        reg.Parse(kOnvifWithFile, "cctvdevices.ini", root.root());
        ASSERT_NE(reg.DeviceFor("C1"), nullptr);
        EXPECT_EQ(reg.DeviceFor("C1")->password, "s3cret");
        EXPECT_TRUE(reg.Problems().empty());
    }
    ::setenv("ZEVRA_CCTV_PASSWORD_DOME1", "fromenv", 1);
    {
        // The file is still readable and still says s3cret, so this shows that the environment
        // wins over it. The variable carries the device name in upper case. It is unset again
        // before the modes are tried, or it would supply the password there.
        CCctvRegistry reg;
        reg.Parse(kOnvifWithFile, "cctvdevices.ini", root.root());
        EXPECT_EQ(reg.DeviceFor("C1")->password, "fromenv");
    }
    ::unsetenv("ZEVRA_CCTV_PASSWORD_DOME1");
    // Read permission for the group alone (0640), for others alone (0604) and for both (0644):
    // either one is enough to have the file refused. The content stays the same, so the mode alone
    // makes the difference.
    for (mode_t mode : {0640, 0604, 0644}) {
        ::chmod(root.Path("cfg/cctvpasswords").c_str(), mode);
        CCctvRegistry reg;
        reg.Parse(kOnvifWithFile, "cctvdevices.ini", root.root());
        // The refusal costs the device its password but not its place: DeviceFor still returns it,
        // unlike a device whose own section is broken.
        EXPECT_EQ(reg.DeviceFor("C1")->password, "") << std::oct << mode;
        bool refused = false;
        for (const CctvRegistryProblem& p : reg.Problems()) {
            // The problem is charged to the line that names the file, not to dome1, and has to
            // mention both the file and the others who could read it.
            if (p.fail && p.line == 2 && p.text.find("cctvpasswords") != std::string::npos &&
                p.text.find("others") != std::string::npos)
                refused = true;
            EXPECT_EQ(p.text.find("s3cret"), std::string::npos);
        }
        EXPECT_TRUE(refused) << std::oct << mode;
    }
}

TEST(CctvRegistry, AMissingRegistryIsEmpty) {
    TempQxRoot root;
    CCctvRegistry reg;
    // Load gets the root instead of a text, and the fresh root holds no registry file. That counts
    // as an empty registry, in which lookups still work and return null.
    reg.Load(root.root());
    EXPECT_FALSE(reg.Exists());
    EXPECT_FALSE(reg.HasDrivers());
    EXPECT_EQ(reg.DeviceFor("CAM0101001"), nullptr);
}

}  // namespace
