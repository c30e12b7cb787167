// The gateway against devices that misbehave on purpose, one row per
// device: the outcome and when it came, the memory it cost, the host's exit
// within its bound with the stop sent, credentials never sent to another
// port, and nothing stale sent to a serial server that hung or went down,
// while the stop that did not arrive is sent again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CctvGateway.h"
#include "platform/FileSystem.h"
#include "platform/posix/gateway/CctvGatewayCore.h"
#include "platform/posix/gateway/PelcoD.h"
#include "tests/gateway/GatewaySupport.h"
#include "tests/gateway/HostileDevice.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::CByteSink;
using zevra_test::CHostileOnvif;
using zevra_test::CHostilePelco;
using zevra_test::HostileReplies;
using zevra_test::HostileReply;
using zevra_test::TempQxRoot;
using Clock = std::chrono::steady_clock;

const int kConnectMs = 300;
const int kReplyMs = 600;
const int kExitMs = 200;

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
    }
    return 0;
}

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A gateway with the real drivers over one registry, its journal in memory.
struct HostileFixture {
    TempQxRoot root;
    std::mutex lock;
    std::vector<std::string> lines;
    std::unique_ptr<CCctvGateway> gateway;

    explicit HostileFixture(const std::string& devices) {
        root.WriteFile("cfg/pw", "dev = secret-pw-77\n");
        ::chmod(root.Path("cfg/pw").c_str(), 0600);
        std::string text = "[gateway]\nexit_ms = " + std::to_string(kExitMs) + "\n[passwords]\nfile = cfg/pw\n" + devices;
        auto registry = std::make_unique<CCctvRegistry>();
        registry->Parse(text, "cctvdevices.ini", root.root());
        gateway = std::make_unique<CCctvGateway>(std::move(registry), [this](const std::string& fields) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(fields);
        });
    }
    unsigned long long Send(CctvAction::Kind kind, int value, int mouse = 1) {
        CctvAction a;
        a.kind = kind;
        a.camera = "CAM1";
        a.type = a.preset = a.scan = value;
        a.step = 5;
        unsigned long long seq = CCctvGateway::NextSeq();
        gateway->Submit(a, mouse, seq);
        return seq;
    }
    // The outcome line of seq, waiting up to ms; "" when none came.
    std::string OutcomeOf(unsigned long long seq, int ms) {
        std::string key = "\"op\":\"Outcome\",\"seq\":" + std::to_string(seq) + ",";
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        do {
            {
                std::lock_guard<std::mutex> hold(lock);
                for (const std::string& l : lines) {
                    if (l.compare(0, key.size(), key) == 0) return l;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (Clock::now() < until);
        return "";
    }
    std::string Journal() {
        std::lock_guard<std::mutex> hold(lock);
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }
};

std::string OnvifDevice(const std::string& address) {
    return "[dev]\ndriver = onvif\naddress = " + address + "\nuser = admin\nconnect_ms = " + std::to_string(kConnectMs) +
           "\nreply_ms = " + std::to_string(kReplyMs) + "\ncameras = CAM1\n";
}

std::string PelcoDevice(int port) {
    return "[dev]\ndriver = pelco-d\nserver = 127.0.0.1:" + std::to_string(port) + "\nconnect_ms = 150\nreply_ms = 150\n"
           "cameras = CAM1\n";
}

std::string Frame(const PelcoFrame& f) { return std::string(reinterpret_cast<const char*>(f.data()), f.size()); }

enum class Device { Onvif, Pelco };
enum class Hostile { Move, MoveAndStop, ServicesElsewhere, PelcoHangs, PelcoDrops };

struct Case {
    const char* name;
    Device device;
    Hostile what;
    std::function<HostileReply()> reply;  // the ONVIF device's reply to the move
    std::string xaddr;                    // ServicesElsewhere: where it says its services are
    const char* result;                   // the move's outcome ("" for the serial rows)
    const char* reason;                   // part of its reason
};

class CctvHostileDevices : public ::testing::TestWithParam<Case> {};

void RunOnvif(const Case& c) {
    CHostileOnvif device;
    CByteSink elsewhere;  // another port of the configured host
    if (c.reply) {
        device.SetReply("ContinuousMove", c.reply());
        if (c.what == Hostile::MoveAndStop) {
            device.SetReply("Stop", c.reply());
            device.SetReply("GetSnapshotUri", c.reply());
        }
    }
    if (c.what == Hostile::ServicesElsewhere) {
        std::string xaddr = c.xaddr;
        size_t port = xaddr.find("PORT");
        if (port != std::string::npos) xaddr.replace(port, 4, std::to_string(elsewhere.Port()));
        device.SetServiceAddress(xaddr);
    }
    long before = ResidentKb();
    HostileFixture f(OnvifDevice(device.Address()));
    // the held move lasts until the exit, whose stop is then the one in flight
    f.gateway->SetHoldLimit(std::chrono::seconds(5));
    auto t0 = Clock::now();
    unsigned long long move = f.Send(CctvAction::Move, 4);
    // a move's limit: its connect, its reply, and the three requests of the
    // start-up before it, each quick here
    std::string line = f.OutcomeOf(move, kConnectMs + kReplyMs + 1500);
    long long took = MsSince(t0);
    ASSERT_FALSE(line.empty()) << f.Journal();
    EXPECT_NE(line.find(std::string("\"result\":\"") + c.result + "\""), std::string::npos) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_LT(took, kReplyMs + 1000) << line;
    EXPECT_LT(ResidentKb() - before, 64 * 1024) << "kB grown";
    if (c.what == Hostile::MoveAndStop) {
        // a picture keeps its limit in all whatever the device sends
        auto p0 = Clock::now();
        CctvPicture p = CctvGateway_FetchPicture("CAM1", 1 << 20, 1000);
        EXPECT_LT(MsSince(p0), 1300) << p.result << ": " << p.reason;
        EXPECT_NE(p.result, "done");
    }
    // the host's exit: the held camera's stop goes out, within the bound
    auto exit0 = Clock::now();
    f.gateway.reset();
    EXPECT_LT(MsSince(exit0), kExitMs + 300);
    EXPECT_TRUE(device.WaitForRequest("Stop", 1000)) << f.Journal();
    if (c.reply && std::string(c.result) == "timed out") {
        // the stop in flight outlasted the exit's limit: cancelled there, and said so
        EXPECT_NE(f.Journal().find("the host's exit could not wait longer"), std::string::npos) << f.Journal();
    }
    if (c.what == Hostile::ServicesElsewhere) {
        EXPECT_EQ(elsewhere.Bytes(), "") << "credentials went to another port";
        EXPECT_TRUE(device.WaitForRequest("ContinuousMove", 0));
    }
}

// The dome moves right; the server hangs or goes down while the dispatcher
// moves left, calls a preset, zooms and lets go; it comes back.
void RunPelco(const Case& c) {
    CHostilePelco server;
    HostileFixture f(PelcoDevice(server.Port()));
    f.gateway->SetHoldLimit(std::chrono::milliseconds(300));
    f.gateway->SetStopRetry(std::chrono::milliseconds(100));
    CctvDevice dev;
    dev.pelcoAddress = 1;
    CctvAction right;
    right.kind = CctvAction::Move;
    right.device = &dev;
    right.type = 4;
    right.step = 5;
    PelcoFrame frame;
    std::string why;
    ASSERT_TRUE(PelcoFrameFor(right, &frame, &why));
    f.Send(CctvAction::Move, 4);
    auto until = Clock::now() + std::chrono::seconds(2);
    while (server.Bytes() != Frame(frame) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.Bytes(), Frame(frame));
    server.Set(c.what == Hostile::PelcoHangs ? CHostilePelco::Mode::Hung : CHostilePelco::Mode::Down);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.Send(CctvAction::Move, 3);
    unsigned long long preset = f.Send(CctvAction::Preset, 5);
    unsigned long long zoom = f.Send(CctvAction::Move, 6);
    unsigned long long stop = f.Send(CctvAction::Move, 6, 0);
    EXPECT_NE(f.OutcomeOf(stop, 3000), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // longer than a hold lasts
    server.Set(CHostilePelco::Mode::Serving);
    // the stop that did not arrive is sent again, and nothing queued before it
    PelcoFrame halt = PelcoEncode(1, 0, 0, 0, 0);
    until = Clock::now() + std::chrono::seconds(3);
    while (server.BytesSince().empty() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.BytesSince(), Frame(halt)) << f.Journal() << server.Bytes().size();
    for (unsigned long long seq : {preset, zoom}) {
        std::string line = f.OutcomeOf(seq, 0);
        EXPECT_EQ(line.find("\"result\":\"done\""), std::string::npos) << line;
    }
    EXPECT_NE(f.Journal().find("the last stop did not reach the device"), std::string::npos) << f.Journal();
    auto exit0 = Clock::now();
    f.gateway.reset();
    EXPECT_LT(MsSince(exit0), kExitMs + 300);
}

TEST_P(CctvHostileDevices, EveryLimitHoldsAndTheStopArrives) {
    const Case& c = GetParam();
    if (c.device == Device::Onvif) {
        RunOnvif(c);
    } else {
        RunPelco(c);
    }
}

const Case kCases[] = {
    {"OneByteChunksWithoutEnd", Device::Onvif, Hostile::MoveAndStop, HostileReplies::OneByteChunks, "",
     "not reachable", "larger than"},
    {"ATrickleWithoutEnd", Device::Onvif, Hostile::MoveAndStop, HostileReplies::Trickle, "", "timed out",
     "no whole reply within 600 ms"},
    {"ALongChunkExtension", Device::Onvif, Hostile::MoveAndStop, HostileReplies::LongChunkExtension, "",
     "not reachable", "chunk"},
    {"TrailersWithoutEnd", Device::Onvif, Hostile::MoveAndStop, HostileReplies::EndlessTrailers, "", "not reachable",
     "trailers"},
    {"ADocumentTypeInUtf16", Device::Onvif, Hostile::Move, HostileReplies::Utf16Entities, "", "not reachable",
     "document type"},
    {"BasicAuthenticationOnly", Device::Onvif, Hostile::Move, HostileReplies::BasicOnly, "", "authentication failed",
     "Basic authentication only"},
    {"ServicesOnAnotherPort", Device::Onvif, Hostile::ServicesElsewhere, nullptr, "http://127.0.0.1:PORT/onvif/ptz",
     "done", ""},
    {"ServicesOnAnotherHost", Device::Onvif, Hostile::ServicesElsewhere, nullptr, "http://192.0.2.7:PORT/onvif/ptz",
     "done", ""},
    {"ASerialServerThatHangs", Device::Pelco, Hostile::PelcoHangs, nullptr, "", "", ""},
    {"ASerialServerThatDrops", Device::Pelco, Hostile::PelcoDrops, nullptr, "", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, CctvHostileDevices, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A picture address that is not http:// (https, rtsp, or none) is refused
// with its reason, and nothing is fetched from it.
TEST(CctvHostilePictures, ANonHttpSnapshotAddressIsRefused) {
    for (const char* uri : {"https://127.0.0.1/snap.jpg", "rtsp://127.0.0.1/snap", "file:///etc/passwd"}) {
        CHostileOnvif device;
        device.SetReply("GetSnapshotUri",
                        HostileReplies::Soap(std::string("<r><MediaUri><Uri>") + uri + "</Uri></MediaUri></r>"));
        HostileFixture f(OnvifDevice(device.Address()));
        CctvPicture p = CctvGateway_FetchPicture("CAM1", 1 << 20, 1500);
        EXPECT_EQ(p.result, "not supported") << uri;
        EXPECT_NE(p.reason.find("not http://"), std::string::npos) << uri << ": " << p.reason;
        EXPECT_TRUE(p.jpeg.empty());
    }
}

}  // namespace
