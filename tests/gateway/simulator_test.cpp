// The ONVIF and Pelco-D drivers against the camera simulator: held buttons
// move the camera and their release or absence stops it, presets land, and
// every fault of a device ends in its own outcome within its time limits
// while the other devices go on.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CctvGateway.h"
#include "platform/ScdCsi.h"
#include "tests/gateway/CamSim.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::CCamSim;
using zevra_test::TempQxRoot;
using Clock = std::chrono::steady_clock;

// One ONVIF device section per camera, all with the simulator's password
// unless a camera is named in wrongPassword.
std::string OnvifRegistry(const CCamSim& sim, const std::vector<std::string>& codes, int replyMs = 1000,
                          int queue = 8) {
    // Sections are numbered by position in codes from 1, not by the digits in a camera's code.
    // Nine codes ending in CAM10 put CAM10 in [cam9], and that same number picks the simulator's
    // device and the key in the password file.
    std::string text = "[passwords]\nfile = cfg/cctvpasswords\n";
    for (size_t i = 0; i < codes.size(); ++i) {
        text += "[cam" + std::to_string(i + 1) + "]\ndriver = onvif\naddress = " + sim.Onvif(static_cast<int>(i + 1)) +
                "\nuser = admin\nconnect_ms = 500\nreply_ms = " + std::to_string(replyMs) +
                "\nqueue = " + std::to_string(queue) + "\ncameras = " + codes[i] + "\n";
    }
    return text;
}

// The keys must be the registry's section names such as cam1, not camera codes, since a password
// is kept for a device and not for a camera.
void WritePasswords(const TempQxRoot& root, const std::map<std::string, std::string>& passwords) {
    std::string text;
    for (auto& p : passwords) text += p.first + " = " + p.second + "\n";
    root.WriteFile("cfg/cctvpasswords", text);
    ::chmod(root.Path("cfg/cctvpasswords").c_str(), 0600);
}

// Selects a camera with a mouse state, as camera operation does.
void Select(CScdCsi& cctv, const char* camera, int mouse) {
    // The mouse state goes in with the camera selection, so it has to be set before the PTZ call
    // that follows. The same PTZ code means a press after mouse 1 and a release after mouse 0.
    cctv.CCTV_Login(20);
    cctv.CCTV_SelectCam(camera, 1, 1, 1, 1, 2, static_cast<char>(mouse), 0);
    cctv.CCTV_SelectMon("MON01");
}

// Waits until pred holds for the simulator's camera i, up to ms.
template <typename Pred>
bool WaitCamera(CCamSim& sim, int i, Pred pred, int ms = 3000) {
    // The limit is measured on the steady clock, so a change of the system time during a run
    // neither shortens nor stretches it.
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        nlohmann::json c = sim.Camera(i);
        // A null answer counts as "not yet", which keeps pred from reading fields of a camera that
        // the simulator has not reported.
        if (!c.is_null() && pred(c)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The outcome lines of the journal by camera (the last of each).
std::map<std::string, std::string> OutcomesByCamera(const TempQxRoot& root) {
    std::map<std::string, std::string> out;
    // Tests poll before the gateway may have written anything, so a missing journal is an empty
    // result and not an error.
    if (!root.Exists("log/cctv.jsonl")) return out;
    // Compiled once, because the polling below comes through here every 20 ms.
    static const std::regex kCamera("\"camera\":\"([^\"]*)\"");
    for (const std::string& l : root.JournalLines()) {
        std::smatch m;
        // Camera selections carry a "camera" field too, so the op is checked first. Later lines
        // overwrite earlier ones under the same key, which leaves the newest outcome.
        if (l.find("\"op\":\"Outcome\"") != std::string::npos && std::regex_search(l, m, kCamera)) out[m[1]] = l;
    }
    return out;
}

// n counts different cameras, not lines: three outcomes of one camera are still one entry. On a
// timeout the entries found so far are returned, and the caller's checks then show which camera is
// missing.
std::map<std::string, std::string> WaitOutcomes(const TempQxRoot& root, size_t n, int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    std::map<std::string, std::string> out;
    while (Clock::now() < until) {
        out = OutcomesByCamera(root);
        if (out.size() >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
}

TEST(CctvSimulator, OnvifHeldButtonsPresetsAndLens) {
    TempQxRoot root;
    root.EnableJournal();
    CCamSim sim(root, {"CAM0101001"});
    ASSERT_TRUE(sim.Up());
    root.WriteFile("cfg/cctvdevices.ini", OnvifRegistry(sim, {"CAM0101001"}));
    WritePasswords(root, {{"cam1", sim.Password()}});
    CScdCsi cctv;
    Select(cctv, "CAM0101001", 1);
    cctv.CCTV_PTZ(3, 10);  // hold "left"
    // Left lowers the pan value. Waiting for -0.05 and not just for the moving flag proves that
    // the head really travelled.
    EXPECT_TRUE(WaitCamera(sim, 1, [](const nlohmann::json& c) { return c["pan"].get<double>() < -0.05; }));
    EXPECT_TRUE(sim.Camera(1)["moving"].get<bool>());
    // The release is the same PTZ code sent again under mouse state 0; there is no separate stop
    // call.
    Select(cctv, "CAM0101001", 0);
    cctv.CCTV_PTZ(3, 10);  // release
    EXPECT_TRUE(WaitCamera(sim, 1, [](const nlohmann::json& c) { return !c["moving"].get<bool>(); }, 1000));
    // Two readings 200 ms apart must be exactly equal, so a camera that reports itself stopped but
    // still drifts fails here.
    double pan = sim.Camera(1)["pan"].get<double>();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_DOUBLE_EQ(sim.Camera(1)["pan"].get<double>(), pan);

    Select(cctv, "CAM0101001", 1);
    cctv.CCTV_View(3);
    // The preset may be a string or a number in the simulator's JSON, so both forms are accepted.
    // This shows that the command arrived; the pan check after it shows that the camera got to the
    // preset's position.
    EXPECT_TRUE(WaitCamera(sim, 1, [](const nlohmann::json& c) {
        return c["lastPreset"].is_string() ? c["lastPreset"] == "3" : c["lastPreset"] == 3;
    }));
    EXPECT_TRUE(WaitCamera(sim, 1, [](const nlohmann::json& c) {
        return std::abs(c["pan"].get<double>() - (-0.375)) < 0.01;
    }));

    // Zoom and iris are read before the buttons are pressed, and the lambdas below compare against
    // these copies, so the test does not depend on where the preset left the lens.
    double zoom = sim.Camera(1)["zoom"].get<double>();
    double iris = sim.Camera(1)["iris"].get<double>();
    Select(cctv, "CAM0101001", 1);
    cctv.CCTV_PTZ(5, 10);  // zoom in
    cctv.CCTV_PTZ(9, 10);  // iris open one step
    // The held zoom has to pass a margin of 0.02, while the iris makes a single step and any
    // increase is enough.
    EXPECT_TRUE(WaitCamera(sim, 1, [zoom](const nlohmann::json& c) { return c["zoom"].get<double>() > zoom + 0.02; }));
    EXPECT_TRUE(WaitCamera(sim, 1, [iris](const nlohmann::json& c) { return c["iris"].get<double>() > iris; }));
    // Only the zoom is released, as the iris command was one step and leaves nothing running.
    Select(cctv, "CAM0101001", 0);
    cctv.CCTV_PTZ(5, 10);

    Select(cctv, "CAM0101001", 1);
    cctv.CCTV_View(99);  // a preset the camera does not have
    // Earlier commands have already written outcomes for this camera, so this wait can return at
    // once with an older line. The loop after it polls for up to 100 x 20 ms = 2 s until the
    // newest line names preset 99.
    auto outcomes = WaitOutcomes(root, 1, 2000);
    for (int i = 0; i < 100 && outcomes["CAM0101001"].find("preset 99") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        outcomes = OutcomesByCamera(root);
    }
    EXPECT_NE(outcomes["CAM0101001"].find("\"result\":\"not supported\""), std::string::npos) << outcomes["CAM0101001"];
    EXPECT_NE(outcomes["CAM0101001"].find("no preset 99"), std::string::npos);
    std::string journal = root.ReadFile("log/cctv.jsonl");
    // The journal as a whole is searched here, since the successful commands came before the
    // refused preset and are no longer the camera's last outcome.
    EXPECT_NE(journal.find("\"result\":\"done\",\"replyMs\":"), std::string::npos);
    EXPECT_EQ(journal.find(sim.Password()), std::string::npos);
}

// Letting go of a held focus button stops the focus with the imaging
// service's Stop, not the pan and tilt with the PTZ service's.
TEST(CctvSimulator, AFocusReleaseStopsTheFocus) {
    TempQxRoot root;
    root.EnableJournal();
    CCamSim sim(root, {"CAM0101001"});
    ASSERT_TRUE(sim.Up());
    root.WriteFile("cfg/cctvdevices.ini", OnvifRegistry(sim, {"CAM0101001"}));
    WritePasswords(root, {{"cam1", sim.Password()}});
    CScdCsi cctv;
    Select(cctv, "CAM0101001", 1);
    cctv.CCTV_PTZ(7, 5);  // hold "focus far"
    // The focus must be seen running first; otherwise the wait for a still lens would pass even if
    // the press had done nothing.
    EXPECT_TRUE(WaitCamera(sim, 1, [](const nlohmann::json& c) { return c["lensMoving"].get<bool>(); }));
    Select(cctv, "CAM0101001", 0);
    cctv.CCTV_PTZ(7, 5);
    EXPECT_TRUE(WaitCamera(sim, 1, [](const nlohmann::json& c) { return !c["lensMoving"].get<bool>(); }, 1500));
    nlohmann::json requests = sim.Camera(1)["requests"];
    // A counter that is absent reads as 0 through the default. Exactly one imaging Stop is wanted,
    // so a release that sent none or repeated it fails as well as one that went to the PTZ
    // service.
    EXPECT_EQ(requests.value("imaging.Stop", 0), 1) << requests.dump();
    EXPECT_EQ(requests.value("Stop", 0), 0) << requests.dump();
}

// The cameras' clock two hours ahead: the driver signs with the device's
// time, and a scan round runs the camera's preset tour and stops it.
TEST(CctvSimulator, AClockAheadAndAScanRound) {
    TempQxRoot root;
    root.EnableJournal();
    // The skew is in seconds: 7200 is the two hours.
    CCamSim sim(root, {"CAM0101001"}, false, {}, "sim-pass-42", {"--clock-skew", "7200"});
    ASSERT_TRUE(sim.Up());
    root.WriteFile("cfg/cctvdevices.ini", OnvifRegistry(sim, {"CAM0101001"}));
    WritePasswords(root, {{"cam1", sim.Password()}});
    CScdCsi cctv;
    Select(cctv, "CAM0101001", 1);
    cctv.CCTV_Scan(1);
    EXPECT_TRUE(WaitCamera(sim, 1, [](const nlohmann::json& c) { return c["patternRunning"].get<bool>(); }))
        << root.ReadFile("log/cctv.jsonl");
    // Mouse state 1 is used for both calls, so it is the argument 0 of CCTV_Scan that ends the
    // round and not a button release.
    Select(cctv, "CAM0101001", 1);
    cctv.CCTV_Scan(0);
    EXPECT_TRUE(WaitCamera(sim, 1, [](const nlohmann::json& c) { return !c["patternRunning"].get<bool>(); }))
        << root.ReadFile("log/cctv.jsonl");
    // Zero failures means that the device's time was known before the first signed request. A
    // driver that signed with its own clock and corrected itself after a refusal would fail here.
    EXPECT_EQ(sim.Camera(1)["authFailures"].get<int>(), 0);
}

TEST(CctvSimulator, EachFaultGivesItsOutcomeWithinItsLimit) {
    TempQxRoot root;
    root.EnableJournal();
    // CAM09 is left out because it gets its own section with an unresolvable host below. CAM10 is
    // therefore the ninth device of the simulator.
    std::vector<std::string> codes = {"CAM01", "CAM02", "CAM03", "CAM04", "CAM05",
                                      "CAM06", "CAM07", "CAM08", "CAM10"};
    // Faults are keyed by device position, so "9:soapfault" belongs to CAM10. Devices 7 and 8 have
    // no fault: one fails by its password and the other by the tour it is asked for.
    CCamSim sim(root, codes, false,
                {"1:down", "2:delay=5000", "3:noauth", "4:garbage", "5:reset", "6:drop", "9:soapfault"});
    ASSERT_TRUE(sim.Up());
    std::string reg = OnvifRegistry(sim, codes);
    // The .invalid top-level domain is reserved and never resolves, so this failure does not
    // depend on the network the test runs in.
    reg += "[lost]\ndriver = onvif\naddress = http://no-such-host.invalid/onvif/device_service\nuser = admin\n"
           "connect_ms = 500\nreply_ms = 1000\ncameras = CAM09\n";
    root.WriteFile("cfg/cctvdevices.ini", reg);
    std::map<std::string, std::string> pw;
    for (int i = 1; i <= 9; ++i) pw["cam" + std::to_string(i)] = sim.Password();
    // This replaces the right password that the loop has just set, so it must come after it.
    pw["cam7"] = "not-the-password";
    pw["lost"] = "x";
    WritePasswords(root, pw);
    struct Case {
        const char* camera;
        const char* result;
        // An empty reason is found in every string, so for those rows only the result is checked.
        // "1000 ms" for CAM02 is the reply_ms of its section, which its delay of 5000 ms exceeds.
        const char* reason;
    } cases[] = {
        {"CAM01", "not reachable", "refused"},
        {"CAM02", "timed out", "1000 ms"},
        {"CAM03", "authentication failed", ""},
        {"CAM04", "not reachable", "not HTTP"},
        {"CAM05", "not reachable", ""},
        {"CAM06", "not reachable", "reply"},
        {"CAM07", "authentication failed", ""},
        {"CAM08", "not supported", "no preset tour 7"},
        {"CAM09", "not reachable", "resolve"},
        {"CAM10", "refused", "\"reason\":\""},  // each signed request answered with a SOAP fault
    };
    auto t0 = Clock::now();
    {
        // The inner block closes the gateway before the last time check, so that check covers the
        // shutdown as well as the requests.
        CScdCsi cctv;
        for (const Case& c : cases) {
            Select(cctv, c.camera, 1);
            if (std::string(c.camera) == "CAM08") {
                cctv.CCTV_Scan(7);
            } else {
                cctv.CCTV_View(1);
            }
        }
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));  // the caller never waits
        auto outcomes = WaitOutcomes(root, 10, 4000);
        // connect 500 ms, then 1000 ms for each of the few requests of the first action
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(4000));
        for (const Case& c : cases) {
            // A camera with no outcome gives an empty line here, which fails the checks below
            // under its own name instead of ending the test.
            const std::string& line = outcomes[c.camera];
            EXPECT_NE(line.find(std::string("\"result\":\"") + c.result + "\""), std::string::npos)
                << c.camera << ": " << line;
            EXPECT_NE(line.find(c.reason), std::string::npos) << c.camera << ": " << line;
            CctvOutcome last;
            // The gateway's own record must agree with the journal, as the two are read in
            // different ways.
            ASSERT_TRUE(CctvGateway_LastOutcome(c.camera, &last)) << c.camera;
            EXPECT_EQ(last.result, c.result) << c.camera;
        }
    }
    // no worker stays behind a device that does not answer
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(5000));
    std::string journal = root.ReadFile("log/cctv.jsonl");
    EXPECT_EQ(journal.find(sim.Password()), std::string::npos);
    EXPECT_EQ(journal.find("not-the-password"), std::string::npos);
}

TEST(CctvSimulator, ASlowDeviceFillsOnlyItsOwnQueue) {
    TempQxRoot root;
    root.EnableJournal();
    CCamSim sim(root, {"CAM01", "CAM02"}, false, {"1:delay=5000"});
    ASSERT_TRUE(sim.Up());
    // CAM01 answers after 5000 ms but is given up after 3000 ms, and its queue holds two requests.
    // The times checked below are all shorter than 3000 ms, so none can be met by just waiting for
    // that timeout.
    root.WriteFile("cfg/cctvdevices.ini", OnvifRegistry(sim, {"CAM01", "CAM02"}, 3000, 2));
    WritePasswords(root, {{"cam1", sim.Password()}, {"cam2", sim.Password()}});
    auto t0 = Clock::now();
    size_t refused = 0;
    {
        CScdCsi cctv;
        Select(cctv, "CAM01", 1);
        for (int p = 1; p <= 5; ++p) cctv.CCTV_View(static_cast<unsigned char>(p));
        Select(cctv, "CAM02", 1);
        cctv.CCTV_View(4);
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(200));
        // CAM02 has to reach its preset within 2000 ms, while CAM01's first request is still
        // pending. A worker shared by both devices would fail this.
        EXPECT_TRUE(WaitCamera(sim, 2, [](const nlohmann::json& c) {
            return c["lastPreset"].is_string() ? c["lastPreset"] == "4" : c["lastPreset"] == 4;
        }, 2000));
        size_t full = 0;
        for (const std::string& l : root.JournalLines()) {
            if (l.find("\"result\":\"queue full\"") != std::string::npos) ++full;
        }
        // one in flight, two waiting, the rest refused (three when the
        // worker had not yet taken the first)
        EXPECT_GE(full, 2u);
        EXPECT_LE(full, 3u);
        refused = full;
    }
    // the request in flight is given up at shutdown
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1500));
    size_t cancelled = 0;
    for (const std::string& l : root.JournalLines()) {
        if (l.find("\"result\":\"cancelled\"") != std::string::npos) ++cancelled;
    }
    // Each of the five requests must end exactly once: with two refused three are cancelled, with
    // three refused two are. A request dropped silently at shutdown would make the sum too small.
    EXPECT_EQ(cancelled + refused, 5u);
}

TEST(CctvSimulator, PelcoHeldButtonPresetAndTheStopWithoutRepeats) {
    TempQxRoot root;
    root.EnableJournal();
    CCamSim sim(root, {"CAM0101001", "CAM0101002"}, true);
    ASSERT_TRUE(sim.Up());
    // Both simulated cameras are reached through one server, and only the address tells them
    // apart, so camera 1 serves as the check that frames for address 2 do not move it.
    root.WriteFile("cfg/cctvdevices.ini", "[domes]\ndriver = pelco-d\nserver = " + sim.Pelco() +
                                              "\naddress = 2\ncameras = CAM0101002\n");
    CScdCsi cctv;
    Select(cctv, "CAM0101002", 1);
    cctv.CCTV_PTZ(3, 10);
    EXPECT_TRUE(WaitCamera(sim, 2, [](const nlohmann::json& c) { return c["pan"].get<double>() < -0.05; }));
    Select(cctv, "CAM0101002", 0);
    cctv.CCTV_PTZ(3, 10);
    EXPECT_TRUE(WaitCamera(sim, 2, [](const nlohmann::json& c) { return !c["moving"].get<bool>(); }, 1000));
    EXPECT_DOUBLE_EQ(sim.Camera(1)["pan"].get<double>(), 0.0);  // address 1 untouched

    Select(cctv, "CAM0101002", 1);
    cctv.CCTV_View(2);
    EXPECT_TRUE(WaitCamera(sim, 2, [](const nlohmann::json& c) {
        return std::abs(c["pan"].get<double>() - (-0.625)) < 0.01;
    }));

    // held with no repeat: the gateway stops it after a second
    Select(cctv, "CAM0101002", 1);
    cctv.CCTV_PTZ(4, 10);
    // The clock starts after the press, so the measured time is slightly shorter than the hold.
    // The 800 ms lower bound leaves room for that and still rules out a stop that came at once.
    auto t0 = Clock::now();
    EXPECT_TRUE(WaitCamera(sim, 2, [](const nlohmann::json& c) { return c["moving"].get<bool>(); }, 1000));
    EXPECT_TRUE(WaitCamera(sim, 2, [](const nlohmann::json& c) { return !c["moving"].get<bool>(); }, 2000));
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(800));
    // Checked last, so it covers the frames of the movement, the preset and the stop.
    EXPECT_EQ(sim.Camera(2)["pelco"]["badFrames"].get<int>(), 0);
}

TEST(CctvSimulator, ShuttingDownStopsAMovingCamera) {
    TempQxRoot root;
    root.EnableJournal();
    CCamSim sim(root, {"CAM01"});
    ASSERT_TRUE(sim.Up());
    root.WriteFile("cfg/cctvdevices.ini", OnvifRegistry(sim, {"CAM01"}));
    WritePasswords(root, {{"cam1", sim.Password()}});
    {
        CScdCsi cctv;
        Select(cctv, "CAM01", 1);
        cctv.CCTV_PTZ(13, 5);
        // Movement has to be seen before the gateway closes. Without it the check after the block
        // would also pass for a camera that never started. The button is never released, so only
        // the shutdown can stop it.
        ASSERT_TRUE(WaitCamera(sim, 1, [](const nlohmann::json& c) { return c["moving"].get<bool>(); }));
    }
    // stopped by the gateway, well before ContinuousMove's own timeout
    EXPECT_FALSE(sim.Camera(1)["moving"].get<bool>());
}

}  // namespace
