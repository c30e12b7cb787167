// The camera outcomes in the panel's snapshot: the last outcome of each
// camera on the operator's screens, a failure marked as one, and a new
// snapshot published when a camera's outcome changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/CctvGateway.h"
#include "platform/FileSystem.h"
#include "platform/posix/gateway/CctvGatewayCore.h"
#include "tests/gateway/GatewaySupport.h"
#include "tests/support/Fixture.h"
#include "tools/zevrauid/CameraOutcomes.h"

namespace {

using zevra_test::CFakeDriver;
using zevra_test::FakeDevices;
using zevra_test::TempQxRoot;

struct OutcomeFixture {
    TempQxRoot root;
    FakeDevices devices;
    std::unique_ptr<CCctvGateway> gateway;
    OutcomeFixture() {
        auto reg = std::make_unique<CCctvRegistry>();
        // a refused password is tried again after 10 ms here: one test answers with one
        reg->Parse("[gateway]\nauth_retry_ms = 10\n[d]\ndriver = pelco-d\nserver = 127.0.0.1:1\ncameras = PCAM*\n", "cctvdevices.ini", root.root());
        gateway = std::make_unique<CCctvGateway>(std::move(reg), nullptr, [this](const CctvDevice&) {
            return std::make_unique<CFakeDriver>(&devices);
        });
    }
    void Preset(const char* camera, int preset) {
        CctvAction a;
        a.kind = CctvAction::Preset;
        a.camera = camera;
        a.preset = preset;
        gateway->Submit(a, 1, CCctvGateway::NextSeq());
    }
};

// Each group is set to -1 after the clearing, because a zeroed slot would read as group 0, which
// screen 0 uses here. Copying at most size - 1 bytes into zeroed memory keeps the terminator even
// when a code is too long.
CurDisplayInfo LayoutWith(const char* screen0, const char* screen3) {
    CurDisplayInfo layout;
    std::memset(&layout, 0, sizeof layout);
    for (ScreenSlot& s : layout.monitor.screens) s.groupIndex = -1;
    std::strncpy(layout.monitor.screens[0].camera.pointCode, screen0, sizeof layout.monitor.screens[0].camera.pointCode - 1);
    layout.monitor.screens[0].groupIndex = 0;
    std::strncpy(layout.monitor.screens[3].camera.pointCode, screen3, sizeof layout.monitor.screens[3].camera.pointCode - 1);
    layout.monitor.screens[3].groupIndex = 1;
    return layout;
}

// Tries the condition up to 300 times, 10 ms apart, so a condition that never holds costs about
// three seconds.
bool WaitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 300; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(PanelCameraOutcomes, ScreensShowTheirCamerasLastOutcome) {
    OutcomeFixture f;
    f.devices.answer = [](const CctvAction& a) {
        return a.camera == "PCAM2" ? CctvActionResult{CctvResult::NotReachable, "connection refused", 0}
                                   : CctvActionResult{CctvResult::Done, "", 7};
    };
    f.Preset("PCAM1", 1);
    f.Preset("PCAM2", 1);
    ASSERT_TRUE(WaitFor([] { return CctvGateway_LastOutcome("PCAM2", nullptr) && CctvGateway_LastOutcome("PCAM1", nullptr); }));
    zevrauid::Json j = zevrauid::CameraOutcomesJson(LayoutWith("PCAM1", "PCAM2"));
    ASSERT_TRUE(j.contains("PCAM1")) << j.dump();
    EXPECT_EQ(j["PCAM1"]["result"], "done");
    EXPECT_EQ(j["PCAM1"]["ok"], true);
    EXPECT_EQ(j["PCAM1"]["replyMs"], 7);
    EXPECT_EQ(j["PCAM1"]["action"], "View");
    EXPECT_EQ(j["PCAM2"]["result"], "not reachable");
    EXPECT_EQ(j["PCAM2"]["ok"], false);
    EXPECT_EQ(j["PCAM2"]["reason"], "connection refused");
    EXPECT_EQ(j["PCAM2"]["cause"], "connectionRefused");  // for the page to say in its language
    EXPECT_FALSE(j["PCAM1"].contains("cause"));
    // a camera without a driver, or not on a screen, is not there
    EXPECT_EQ(zevrauid::CameraOutcomesJson(LayoutWith("JCAM9", "PCAM1")).size(), 1u);
}

TEST(PanelCameraOutcomes, ANewOutcomePublishesASnapshot) {
    OutcomeFixture f;
    zevrauid::CEventHub hub;
    zevrauid::CPanelModel model(hub);
    zevrauid::PanelState state;
    state.own = LayoutWith("PCAM7", "");
    model.Reset(state);
    zevrauid::CCameraOutcomeFeed feed;
    feed.Start(model);
    f.devices.answer = [](const CctvAction&) { return CctvActionResult{CctvResult::AuthFailed, "wrong password", 3}; };
    f.Preset("PCAM7", 2);
    EXPECT_TRUE(WaitFor([&] { return hub.Latest()->find("\"authentication failed\"") != std::string::npos; }))
        << *hub.Latest();
    feed.Stop();
    f.devices.answer = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the wait after a refused password
    f.Preset("PCAM7", 3);
    ASSERT_TRUE(WaitFor([] {
        CctvOutcome o;
        return CctvGateway_LastOutcome("PCAM7", &o) && o.result == "done";
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // after Stop the feed publishes nothing more
    EXPECT_NE(hub.Latest()->find("\"authentication failed\""), std::string::npos);
}

}  // namespace
