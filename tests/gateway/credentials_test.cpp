// A device that refuses the credentials: it is asked again only after a
// wait that grows, the outcome and the picture say why, and a password
// fixed in the password file (or after SIGHUP) is used without a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/CctvGateway.h"
#include "platform/ScdCsi.h"
#include "tests/gateway/CamSim.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::CCamSim;
using zevra_test::TempQxRoot;
using Clock = std::chrono::steady_clock;

class CctvCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim = std::make_unique<CCamSim>(root, std::vector<std::string>{"CAM0101001"});
        ASSERT_TRUE(sim->Up());
        root.WriteFile("cfg/cctvdevices.ini", "[gateway]\nauth_retry_ms = 300\nauth_retry_max_ms = 600\n"
                                              "[passwords]\nfile = cfg/cctvpasswords\n[cam1]\ndriver = onvif\n"
                                              "address = " + sim->Onvif(1) +
                                              "\nuser = admin\nconnect_ms = 500\nreply_ms = 1000\n"
                                              "cameras = CAM0101001\n");
        WritePassword("not-the-password");
        cctv = std::make_unique<CScdCsi>();
    }
    void WritePassword(const std::string& password) {
        root.WriteFile("cfg/cctvpasswords", "cam1 = " + password + "\n");
        ::chmod(root.Path("cfg/cctvpasswords").c_str(), 0600);
    }
    int Failures() { return sim->Camera(1)["authFailures"].get<int>(); }

    TempQxRoot root;
    std::unique_ptr<CCamSim> sim;
    std::unique_ptr<CScdCsi> cctv;
};

// A page asking for the picture every 50 ms for 1.5 s: the device is asked
// a few times only, and a fixed password is used within about a second.
TEST_F(CctvCredentialsTest, AWrongPasswordIsTriedAgainOnlyAfterAWait) {
    int attempts = 0;
    CctvPicture last;
    auto until = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < until) {
        last = CctvGateway_FetchPicture("CAM0101001", 1 << 20, 1000);
        ++attempts;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(last.result, "authentication failed");
    EXPECT_NE(last.reason.find("refused the user name or password"), std::string::npos) << last.reason;
    EXPECT_GT(attempts, 20);
    // 0, 300, 900 ms and 1500 ms at most: the first request of each start-up
    // is the clock's, which needs no password, then one refused request
    EXPECT_LE(Failures(), 4) << attempts << " fetches";
    EXPECT_GE(Failures(), 1);

    WritePassword(sim->Password());
    CctvPicture fixed;
    until = Clock::now() + std::chrono::milliseconds(3000);
    while (Clock::now() < until) {
        fixed = CctvGateway_FetchPicture("CAM0101001", 1 << 20, 1000);
        if (fixed.result == "done") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(fixed.result, "done") << fixed.reason;
}

TEST_F(CctvCredentialsTest, SighupReadsThePasswordsAgain) {
    EXPECT_EQ(CctvGateway_FetchPicture("CAM0101001", 1 << 20, 1000).result, "authentication failed");
    // a password from the environment changes no file: only the signal
    // says to read it again
    ::setenv("ZEVRA_CCTV_PASSWORD_CAM1", sim->Password().c_str(), 1);
    ::raise(SIGHUP);
    CctvPicture fixed;
    auto until = Clock::now() + std::chrono::milliseconds(3000);
    while (Clock::now() < until) {
        fixed = CctvGateway_FetchPicture("CAM0101001", 1 << 20, 1000);
        if (fixed.result == "done") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::unsetenv("ZEVRA_CCTV_PASSWORD_CAM1");
    EXPECT_EQ(fixed.result, "done") << fixed.reason;
}

}  // namespace
