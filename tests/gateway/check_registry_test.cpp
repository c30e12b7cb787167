// zevra-host --check on the camera device registry: each problem once, as
// FAIL or WARN with its file and line and the value that does not parse, no password in the output; --probe contacts
// each device of a simulator once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eSupport.h"
#include "tests/gateway/CamSim.h"
#include "tests/gateway/HostileDevice.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_e2e::HasLine;
using zevra_e2e::HostRun;
using zevra_e2e::RunHost;
using zevra_test::CCamSim;
using zevra_test::TempQxRoot;

// Each test builds a temporary root, writes a registry and password file into it where it needs
// them, runs the host on that root and looks for report lines by level and text fragments. The
// first two tests only read the configuration; the last two add --probe and therefore need
// simulators listening before the host starts. Expected positions such as ":9" are line numbers in
// the registry text, so adding or removing a line there shifts the ones after it. The probe tests
// also time the whole run, process start included.
TEST(CameraDevicesCheck, ProblemsOfTheRegistryNameFileAndLine) {
    TempQxRoot root;
    root.WriteFile("cfg/cctvdevices.ini",
                   "[passwords]\nfile = cfg/cctvpasswords\n"
                   "[dome]\ndriver = onvif\naddress = http://127.0.0.1:1/onvif/device_service\nuser = admin\n"
                   "cameras = CAM0101001\n"
                   "[dome2]\ndriver = visca\ncameras = CAM0101002\n"
                   "[domes]\ndriver = pelco-d\nserver = 127.0.0.1:4001\ncameras = CAM0101001, CAM02*\n"
                   "[junk]\nthis line is no setting\n"
                   "[dome3]\ndriver = onvif\nauth = wsse ; a comment\ncameras = CAM0101003\n");
    // The password does exist here, but the mode 0644 set next lets group and others read the
    // file. That mode is what the FAIL about the owner and the WARN about [dome] below depend on.
    root.WriteFile("cfg/cctvpasswords", "dome = TopSecret99\n");
    ::chmod(root.Path("cfg/cctvpasswords").c_str(), 0644);
    // With several FAIL lines in the report the exit code is expected to be 1.
    HostRun run = RunHost(root, "--check --qxroot " + root.root());
    EXPECT_EQ(run.exitCode, 1) << run.out;
    std::string file = root.Path("cfg/cctvdevices.ini");
    EXPECT_TRUE(HasLine(run.out, "FAIL", {"unknown driver \"visca\"", file + ":9"})) << run.out;
    EXPECT_TRUE(HasLine(run.out, "FAIL", {"CAM0101001", "named twice", file + ":14"})) << run.out;
    EXPECT_TRUE(HasLine(run.out, "FAIL", {"does not parse", file + ":16"})) << run.out;
    EXPECT_TRUE(HasLine(run.out, "FAIL",
                        {"value of \"auth\" does not parse: \"wsse ; a comment\"",
                         "a comment must stand on a line of its own", file + ":19"}))
        << run.out;
    // each problem once: in the report, not on standard error besides
    EXPECT_EQ(run.err.find("does not parse"), std::string::npos) << run.err;
    EXPECT_TRUE(HasLine(run.out, "FAIL", {"cctvpasswords", "others than its owner", file + ":2"})) << run.out;
    // The password file has an entry for dome, yet the report must say it has no password: a file
    // others can read counts as giving none.
    EXPECT_TRUE(HasLine(run.out, "WARN", {"[dome]", "no password"})) << run.out;
    // A sound section still gets its OK line among the broken ones, so one bad section does not
    // end the check.
    EXPECT_TRUE(HasLine(run.out, "OK", {"camera device [domes]", "pelco-d 127.0.0.1:4001"})) << run.out;
    EXPECT_EQ(run.out.find("TopSecret99"), std::string::npos);
    EXPECT_EQ(run.err.find("TopSecret99"), std::string::npos);
}

TEST(CameraDevicesCheck, NoRegistryIsFine) {
    TempQxRoot root;
    // No registry was written to this root, and the report must call that OK rather than a
    // failure.
    HostRun run = RunHost(root, "--check --qxroot " + root.root());
    EXPECT_TRUE(HasLine(run.out, "OK", {"camera devices", "journal only"})) << run.out;
    // Without --check beside it, --probe is expected to end with exit code 2.
    EXPECT_EQ(RunHost(root, "--probe --qxroot " + root.root()).exitCode, 2);
}

TEST(CameraDevicesCheck, ProbeContactsEachDeviceOnce) {
    TempQxRoot root;
    // The last argument takes the third camera down, so that [down] meets a refused connection
    // while cameras 1 and 2 answer.
    CCamSim sim(root, {"CAM01", "CAM02", "CAM03"}, true, {"3:down"});
    ASSERT_TRUE(sim.Up());
    // a device that never stops sending its clock
    zevra_test::CHostileOnvif endless;
    // The reply never comes to an end, so the probe has to give up by itself; the section below
    // allows 800 ms for a reply.
    endless.SetReply("GetSystemDateAndTime", zevra_test::HostileReplies::EndlessTrailers());
    // a web server at the address, but no ONVIF service on its path
    zevra_test::CHostileOnvif lost;
    // The five operations get the same 404, so the outcome does not depend on which one the probe
    // sends first.
    for (const char* op : {"GetSystemDateAndTime", "GetCapabilities", "GetServices", "GetDeviceInformation", "GetProfiles"})
        lost.SetReply(op, [](int fd, const std::atomic<bool>& stop) {
            zevra_test::WriteAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", stop);
        });
    // [domes] and [domes2] name the same server and differ only in address = 2, which makes them
    // two devices behind one connection.
    root.WriteFile("cfg/cctvdevices.ini",
                   "[passwords]\nfile = cfg/cctvpasswords\n"
                   "[good]\ndriver = onvif\naddress = " + sim.Onvif(1) + "\nuser = admin\ncameras = CAM01\n"
                   "[wrong]\ndriver = onvif\naddress = " + sim.Onvif(2) + "\nuser = admin\ncameras = CAM02\n"
                   "[down]\ndriver = onvif\naddress = " + sim.Onvif(3) + "\nuser = admin\ncameras = CAM03\n"
                   "[domes]\ndriver = pelco-d\nserver = " + sim.Pelco() + "\ncameras = CAM04\n"
                   "[domes2]\ndriver = pelco-d\nserver = " + sim.Pelco() + "\naddress = 2\ncameras = CAM05\n"
                   "[endless]\ndriver = onvif\naddress = " + endless.Address() + "\nreply_ms = 800\ncameras = CAM06\n"
                   "[lost]\ndriver = onvif\naddress = " + lost.Address() + "\ncameras = CAM07\n");
    // [wrong] gets a password that the simulator refuses, while [down] gets the right one, so its
    // failure can only come from the connection. Mode 0600 keeps the file from being reported as
    // in the first test.
    root.WriteFile("cfg/cctvpasswords", "good = " + sim.Password() + "\nwrong = nope\ndown = " + sim.Password() + "\n");
    ::chmod(root.Path("cfg/cctvpasswords").c_str(), 0600);
    auto t0 = std::chrono::steady_clock::now();
    HostRun run = RunHost(root, "--check --probe --qxroot " + root.root());
    // each device within its own limits, far from the probe's 15 s
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_TRUE(HasLine(run.out, "FAIL", {"camera device [endless]", "not reachable", "trailers"})) << run.out;
    EXPECT_TRUE(HasLine(run.out, "OK", {"camera device [good]", "reachable"})) << run.out;
    EXPECT_TRUE(HasLine(run.out, "FAIL", {"camera device [wrong]", "authentication failed"})) << run.out;
    EXPECT_TRUE(HasLine(run.out, "FAIL", {"camera device [down]", "not reachable", "refused"})) << run.out;
    EXPECT_TRUE(HasLine(run.out, "OK", {"camera device [domes]", "reachable"})) << run.out;
    EXPECT_TRUE(HasLine(run.out, "FAIL", {"camera device [lost]", "HTTP status 404: no ONVIF service at this address"}))
        << run.out;
    // one serial server, one probe
    EXPECT_FALSE(HasLine(run.out, "OK", {"camera device [domes2]", "reachable"})) << run.out;
    EXPECT_EQ(run.out.find(sim.Password()), std::string::npos);
}

// More devices than the probe's threads behind a server that never answers
// a connect, and a probe of 0.5 s: the ones tried are timed out, the rest
// not tried, and the whole check ends by the limit.
TEST(CameraDevicesCheck, AProbeThatRunsOutOfTimeSaysWhatWasNotTried) {
    TempQxRoot root;
    zevra_test::CHostilePelco hung;
    // The mode is set before the host starts, and the pause gives the server time to be hanging by
    // then.
    hung.Set(zevra_test::CHostilePelco::Mode::Hung);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string text = "[gateway]\nprobe_ms = 500\n";
    // The 40 sections point at the same hanging port, but each has its own name and camera, so the
    // check sees 40 devices.
    for (int i = 0; i < 40; ++i) {
        text += "[cam" + std::to_string(i) + "]\ndriver = onvif\naddress = http://127.0.0.1:" +
                std::to_string(hung.Port()) + "/onvif/device_service\ncameras = C" + std::to_string(i) + "\n";
    }
    root.WriteFile("cfg/cctvdevices.ini", text);
    auto t0 = std::chrono::steady_clock::now();
    HostRun run = RunHost(root, "--check --probe --qxroot " + root.root());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    size_t timedOut = 0, notTried = 0;
    // Counts the matches: find starts at the last position, and ++at steps past the start of that
    // match so the next one is found. The search ends at npos.
    for (size_t at = 0; (at = run.out.find("timed out: no answer within the probe's 0.5 s", at)) != std::string::npos; ++at) ++timedOut;
    for (size_t at = 0; (at = run.out.find("not tried within the probe's 0.5 s", at)) != std::string::npos; ++at) ++notTried;
    // Each device must fall in exactly one of the two groups; one that is missing or reported
    // twice breaks the sum.
    EXPECT_EQ(timedOut + notTried, 40u) << run.out;
    // With 32 probes at a time, the first 32 use up the 0.5 s and at least 40 - 32 = 8 devices are
    // never started.
    EXPECT_GE(notTried, 8u) << run.out;  // 32 at a time
}

}  // namespace
