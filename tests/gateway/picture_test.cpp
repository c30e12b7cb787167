// Still pictures of cameras through the gateway, against the camera
// simulator: a picture fetched with digest that follows the camera's
// movement, and every fault ending in its own result by the time limit,
// with no device address or password in what the panel would be told.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/CctvGateway.h"
#include "platform/ScdCsi.h"
#include "tests/gateway/CamSim.h"
#include "platform/posix/gateway/CctvGatewayCore.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::CCamSim;
using zevra_test::TempQxRoot;
using Clock = std::chrono::steady_clock;

const size_t kLimit = 1024 * 1024;

class CctvPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.EnableJournal();
        sim = std::make_unique<CCamSim>(root, std::vector<std::string>{"CAM0101001", "CAM0101002"});
        ASSERT_TRUE(sim->Up());
        std::string text = "[gateway]\nauth_retry_ms = 100\n[passwords]\nfile = cfg/cctvpasswords\n";
        for (int i = 1; i <= 2; ++i) {
            text += "[cam" + std::to_string(i) + "]\ndriver = onvif\naddress = " + sim->Onvif(i) +
                    "\nuser = admin\nconnect_ms = 500\nreply_ms = 1500\ncameras = CAM010100" + std::to_string(i) + "\n";
        }
        text += "[pelco]\ndriver = pelco-d\nserver = 127.0.0.1:9\ncameras = PCAM1\n";
        root.WriteFile("cfg/cctvdevices.ini", text);
        root.WriteFile("cfg/cctvpasswords", "cam1 = " + sim->Password() + "\ncam2 = " + sim->Password() + "\n");
        ::chmod(root.Path("cfg/cctvpasswords").c_str(), 0600);
        cctv = std::make_unique<CScdCsi>();
    }
    void TearDown() override {
        cctv.reset();
        sim.reset();
    }

    // What the panel could show of a fetch: no address, port or password.
    void ExpectNothingSecret(const CctvPicture& p) {
        std::string address = sim->Onvif(1);
        std::string hostPort = address.substr(7, address.find('/', 7) - 7);
        EXPECT_EQ(p.reason.find(hostPort), std::string::npos) << p.reason;
        EXPECT_EQ(p.reason.find("127.0.0.1"), std::string::npos) << p.reason;
        EXPECT_EQ(p.reason.find(sim->Password()), std::string::npos) << p.reason;
    }

    TempQxRoot root;
    std::unique_ptr<CCamSim> sim;
    std::unique_ptr<CScdCsi> cctv;
};

bool IsJpeg(const std::string& s) {
    return s.size() > 100 && static_cast<unsigned char>(s[0]) == 0xFF && static_cast<unsigned char>(s[1]) == 0xD8;
}

TEST_F(CctvPictureTest, APictureOfTheCameraFollowsItsMovement) {
    EXPECT_TRUE(CctvGateway_HasPictures("CAM0101001"));
    EXPECT_FALSE(CctvGateway_HasPictures("PCAM1"));    // Pelco-D gives none
    EXPECT_FALSE(CctvGateway_HasPictures("CAM9999"));  // the journal alone
    CctvPicture first = CctvGateway_FetchPicture("CAM0101001", kLimit, 2000);
    ASSERT_EQ(first.result, "done") << first.reason;
    EXPECT_TRUE(IsJpeg(first.jpeg));
    EXPECT_LE(first.jpeg.size(), kLimit);
    EXPECT_EQ(sim->Camera(1)["snapshots"].get<int>(), 1);
    // the same position gives the same picture; a movement another one
    EXPECT_EQ(CctvGateway_FetchPicture("CAM0101001", kLimit, 2000).jpeg, first.jpeg);
    cctv->CCTV_Login(20);
    cctv->CCTV_SelectCam("CAM0101001", 1, 1, 1, 1, 2, 2, 0);
    cctv->CCTV_SelectMon("MON01");
    cctv->CCTV_View(3);
    auto until = Clock::now() + std::chrono::seconds(3);
    std::string moved;
    while (Clock::now() < until) {
        moved = CctvGateway_FetchPicture("CAM0101001", kLimit, 2000).jpeg;
        if (IsJpeg(moved) && moved != first.jpeg) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(IsJpeg(moved));
    EXPECT_NE(moved, first.jpeg);
    CctvPicture none = CctvGateway_FetchPicture("PCAM1", kLimit, 500);
    EXPECT_EQ(none.result, "not supported");
}

// Each fault ends the fetch with its result, by its time limit, and says
// nothing of the device's address or password.
TEST_F(CctvPictureTest, EachFaultEndsTheFetchByItsLimit) {
    struct Case {
        const char* mode;
        int ms;
        const char* result;
        const char* reason;  // part of the reason
    } cases[] = {
        {"oversize", 0, "refused", "larger than 1048576 bytes"},
        {"delay", 5000, "timed out", ""},
        {"down", 0, "not reachable", ""},
        {"garbage", 0, "not reachable", "not HTTP"},
        {"soapfault", 0, "refused", ""},
        // last: a device that refused the credentials is not asked again for a while
        {"noauth", 0, "authentication failed", "refused the user name or password"},
    };
    ASSERT_EQ(CctvGateway_FetchPicture("CAM0101001", kLimit, 2000).result, "done");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(sim->Fault(1, c.mode, c.ms));
        Clock::time_point start = Clock::now();
        CctvPicture p = CctvGateway_FetchPicture("CAM0101001", kLimit, 800);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_EQ(p.result, c.result) << p.reason;
        EXPECT_NE(p.reason.find(c.reason), std::string::npos) << p.reason;
        EXPECT_TRUE(p.jpeg.empty());
        EXPECT_LE(took, 1000) << "the fetch held its thread past its limit";
        ExpectNothingSecret(p);
        // the other camera is not held up by this one
        EXPECT_EQ(CctvGateway_FetchPicture("CAM0101002", kLimit, 2000).result, "done");
        ASSERT_TRUE(sim->Fault(1, "none"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the wait after the refusal
    EXPECT_EQ(CctvGateway_FetchPicture("CAM0101001", kLimit, 2000).result, "done");
}

// A picture larger than the limit is refused however the device frames it,
// and the limit is the caller's: a small one refuses the ordinary picture.
TEST_F(CctvPictureTest, APictureAboveTheLimitIsRefused) {
    CctvPicture small = CctvGateway_FetchPicture("CAM0101001", 1000, 2000);
    EXPECT_EQ(small.result, "refused");
    EXPECT_NE(small.reason.find("larger than 1000 bytes"), std::string::npos) << small.reason;
    EXPECT_TRUE(small.jpeg.empty());
    EXPECT_EQ(CctvGateway_FetchPicture("CAM0101001", kLimit, 2000).result, "done");
}

// Fetches of one device wait for each other, within their own limits; a
// slow device holds no caller past its limit, however many there are.
TEST_F(CctvPictureTest, CallersOfASlowDeviceEachEndByTheirLimit) {
    ASSERT_EQ(CctvGateway_FetchPicture("CAM0101001", kLimit, 2000).result, "done");
    ASSERT_TRUE(sim->Fault(1, "delay", 10000));
    std::vector<std::thread> callers;
    std::vector<long long> took(4);
    std::vector<std::string> results(4);
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&, i] {
            Clock::time_point start = Clock::now();
            CctvPicture p = CctvGateway_FetchPicture("CAM0101001", kLimit, 600);
            results[static_cast<size_t>(i)] = p.result + (p.result == "timed out" ? "" : ": " + p.reason);
            took[static_cast<size_t>(i)] =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        });
    }
    for (std::thread& t : callers) t.join();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[static_cast<size_t>(i)], "timed out");
        EXPECT_LE(took[static_cast<size_t>(i)], 800);
    }
    ASSERT_TRUE(sim->Fault(1, "none"));
}

// The caller's cancel ends a fetch in progress at once.
TEST_F(CctvPictureTest, TheCallersCancelEndsAFetchInProgress) {
    ASSERT_EQ(CctvGateway_FetchPicture("CAM0101001", kLimit, 2000).result, "done");
    ASSERT_TRUE(sim->Fault(1, "delay", 10000));
    std::atomic<bool> cancel{false};
    CctvPicture p;
    long long took = 0;
    std::thread caller([&] {
        Clock::time_point start = Clock::now();
        p = CctvGateway_FetchPicture("CAM0101001", kLimit, 5000, &cancel);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
    caller.join();
    EXPECT_EQ(p.result, "cancelled") << p.reason;
    EXPECT_LT(took, 500);
    ASSERT_TRUE(sim->Fault(1, "none"));
    cancel = false;
    EXPECT_EQ(CctvGateway_FetchPicture("CAM0101001", kLimit, 2000, &cancel).result, "done");
}

// The gateway's end cancels a fetch in progress: the caller is not held up
// until the limit, and a client kept past the gateway's end is still safe.
TEST_F(CctvPictureTest, TheGatewaysEndEndsAFetchInProgress) {
    ASSERT_EQ(CctvGateway_FetchPicture("CAM0101001", kLimit, 2000).result, "done");
    ASSERT_TRUE(sim->Fault(1, "delay", 10000));
    std::string result;
    long long took = 0;
    std::thread caller([&] {
        Clock::time_point start = Clock::now();
        result = CctvGateway_FetchPicture("CAM0101001", kLimit, 5000).result;
        took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cctv.reset();
    caller.join();
    EXPECT_EQ(result, "cancelled");
    EXPECT_LT(took, 2000);
    EXPECT_FALSE(CctvGateway_HasPictures("CAM0101001"));
    ASSERT_TRUE(sim->Fault(1, "none"));
}

// What the panel is told of a failure names the device, not its address.
TEST(CctvWithoutAddress, TheDevicesHostAndPortBecomeTheDevice) {
    CctvDevice onvif;
    onvif.driver = CctvDriverKind::Onvif;
    onvif.address = "http://10.1.2.3:8080/onvif/device_service";
    CctvDevice pelco;
    pelco.driver = CctvDriverKind::PelcoD;
    pelco.host = "dome-server.local";
    pelco.port = 4001;
    struct Case {
        const CctvDevice* device;
        const char* reason;
        const char* shown;
    } cases[] = {
        {&onvif, "10.1.2.3:8080: Connection refused", "the device: Connection refused"},
        {&onvif, "the name 10.1.2.3 does not resolve", "the name the device does not resolve"},
        {&onvif, "10.1.2.3:81 and 10.1.2.3", "the device and the device"},
        {&onvif, "no reply in time", "no reply in time"},
        {&onvif, "10.1.2.30:80: refused", "10.1.2.30:80: refused"},  // another host
        {&pelco, "dome-server.local:4001: Connection refused", "the device: Connection refused"},
    };
    for (const Case& c : cases) EXPECT_EQ(CctvWithoutAddress(c.reason, *c.device), c.shown) << c.reason;
}

}  // namespace
