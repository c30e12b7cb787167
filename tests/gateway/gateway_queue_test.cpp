// The gateway's queues and workers with a fake driver: a blocked device
// delays no other, a full queue says so at once, repeats of a held button
// join, a released or abandoned hold stops the camera, and shutting down
// stops what moves and cancels what waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/CctvGateway.h"
#include "platform/FileSystem.h"
#include "platform/posix/gateway/CctvGatewayCore.h"
#include "tests/gateway/GatewaySupport.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::CFakeDriver;
using zevra_test::FakeDevices;
using zevra_test::TempQxRoot;

// The tests submit actions to a real CCctvGateway whose drivers touch no hardware, and read the
// results back from the journal by sequence number. GatewayFixture joins the parts: its writer
// appends journal lines to a file, and its fake drivers share one FakeDevices, which records what
// was performed and can block a camera. To fill a queue, a test blocks a camera, sends one action,
// pauses until a worker holds it, sends more and then releases. The pool test builds its own
// gateway with CSlowDriver to measure how many actions run at once.
const char kTwoDevices[] =
    "[a]\ndriver = pelco-d\nserver = 127.0.0.1:1\nqueue = 2\ncameras = CA*\n"
    "[b]\ndriver = pelco-d\nserver = 127.0.0.1:2\ncameras = CB*\n";

// Members are destroyed in reverse order, so lock and outcomes would go before the gateway whose
// listener uses them. The destructor therefore ends the gateway by hand first. devices must
// outlive the gateway because its drivers keep a pointer to it.
struct GatewayFixture {
    TempQxRoot root;
    FakeDevices devices;
    std::unique_ptr<CCctvGateway> gateway;
    std::vector<CctvOutcome> outcomes;
    std::mutex lock;
    int listener = 0;

    // By default device a serves cameras starting with CA and holds 2 waiting actions, while
    // device b serves CB with the default queue length. A camera such as CC1 belongs to neither.
    explicit GatewayFixture(const char* registry = kTwoDevices) {
        // The writer only appends, so the log directory has to exist before the first line.
        QX_CreateDirectories(root.Path("log").c_str());
        auto reg = std::make_unique<CCctvRegistry>();
        reg->Parse(registry, "cctvdevices.ini", root.root());
        // the journal writer of CScdCsi, reduced to appending the fields as a line
        const std::string journal = root.Path("log/cctv.jsonl");
        // The path is captured by value, so the writer needs nothing from the fixture when a
        // gateway thread calls it. fields comes without braces; the "{" added here is part of the
        // key ResultOf searches for.
        auto writer = [journal](const std::string& fields) {
            const std::string line = "{" + fields + "}\n";
            QX_AppendFile(journal.c_str(), line.data(), line.size());
        };
        // Drivers made here share one FakeDevices, so Performed() shows the calls of both devices
        // in a single list.
        gateway = std::make_unique<CCctvGateway>(std::move(reg), writer,
                                                 [this](const CctvDevice&) {
                                                     return std::make_unique<CFakeDriver>(&devices);
                                                 });
        listener = CctvGateway_AddListener([this](const CctvOutcome& o) {
            std::lock_guard<std::mutex> hold(lock);
            outcomes.push_back(o);
        });
    }
    ~GatewayFixture() {
        // Releasing first frees a worker still held in a fake driver, so that ending the gateway
        // does not have to wait for it. The listener goes last and still hears outcomes reported
        // while the gateway ends.
        devices.Release();
        gateway.reset();
        CctvGateway_RemoveListener(listener);
    }
    // value is copied to type, preset and scan alike, so one helper serves the different kinds:
    // Send(Preset, "CA1", 3) means preset 3, Send(Move, "CA1", 3) movement type 3. mouse is 1 for
    // a pressed button and 0 for a released one.
    unsigned long long Send(CctvAction::Kind kind, const char* camera, int value, int mouse = 1, int step = 5) {
        CctvAction a;
        a.kind = kind;
        a.camera = camera;
        a.type = value;
        a.preset = value;
        a.scan = value;
        a.step = step;
        // The number is drawn before Submit, so the caller can look up the outcome even when it is
        // written before Submit returns.
        unsigned long long seq = CCctvGateway::NextSeq();
        gateway->Submit(a, mouse, seq);
        return seq;
    }
    // The result of seq's outcome line, waiting up to ms for it; "" when
    // none came.
    std::string ResultOf(unsigned long long seq, int ms = 3000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The comma at the end keeps number 1 from matching 12, and the op keeps other journal
        // lines that carry the number from matching.
        std::string key = "{\"op\":\"Outcome\",\"seq\":" + std::to_string(seq) + ",";
        for (;;) {
            std::string journal = Journal();
            size_t at = journal.find(key);
            if (at != std::string::npos) {
                // 10 is the length of "result":" with its quotes and colon, so r points at the
                // first character of the value, which runs to the next quote.
                size_t r = journal.find("\"result\":\"", at) + 10;
                return journal.substr(r, journal.find('"', r) - r);
            }
            // The time is checked after the search, so ms = 0 still reads the journal once. The
            // shutdown tests use this to show that the line was already there when Shutdown
            // returned.
            if (std::chrono::steady_clock::now() > until) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string Journal() { return root.Exists("log/cctv.jsonl") ? root.ReadFile("log/cctv.jsonl") : ""; }
};

TEST(CctvGatewayQueue, ABlockedDeviceDelaysNoOther) {
    GatewayFixture f;
    // The camera is blocked before anything is sent, so the first action is sure to hang.
    f.devices.blockedCamera = "CA1";
    unsigned long long a = f.Send(CctvAction::Preset, "CA1", 3);
    unsigned long long b = f.Send(CctvAction::Preset, "CB1", 4);
    EXPECT_EQ(f.ResultOf(b), "done");
    // An empty result after 50 ms proves that CA1 was still blocked when CB1 finished; otherwise
    // the test would show nothing.
    EXPECT_EQ(f.ResultOf(a, 50), "");
    f.devices.Release();
    EXPECT_EQ(f.ResultOf(a), "done");
}

TEST(CctvGatewayQueue, AFullQueueRefusesAtOnceAndKeepsOrder) {
    GatewayFixture f;  // device a holds 2 waiting actions
    f.devices.blockedCamera = "CA1";
    unsigned long long first = f.Send(CctvAction::Preset, "CA1", 1);
    ASSERT_TRUE(f.devices.WaitFor(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the worker holds the first
    // The action in the worker's hands no longer counts as waiting, so second and third fill the
    // queue of 2 and fourth finds no place.
    unsigned long long second = f.Send(CctvAction::Preset, "CA1", 2);
    unsigned long long third = f.Send(CctvAction::Preset, "CA1", 3);
    auto t0 = std::chrono::steady_clock::now();
    unsigned long long fourth = f.Send(CctvAction::Preset, "CA1", 4);
    // Submit must not wait for room, since the device is blocked for as long as the test likes.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(f.ResultOf(fourth, 100), "queue full");
    // a release of a held button still gets in
    unsigned long long stop = f.Send(CctvAction::Move, "CA1", 3, 0);
    f.devices.Release();
    for (unsigned long long s : {first, second, third, stop}) EXPECT_EQ(f.ResultOf(s), "done") << s;
    // The refused View 4 never reaches the device, and the stop, let in above the limit, still
    // runs after the actions queued before it.
    EXPECT_EQ(f.devices.Performed(),
              (std::vector<std::string>{"CA1 View 1", "CA1 View 2", "CA1 View 3", "CA1 Stop 3"}));
    EXPECT_NE(f.Journal().find("\"seq\":" + std::to_string(fourth) + ",\"camera\":\"CA1\",\"action\":\"View\","
                               "\"result\":\"queue full\""),
              std::string::npos)
        << f.Journal();
}

TEST(CctvGatewayQueue, RepeatsWaitingInTheQueueJoinAndEachGetsItsLine) {
    GatewayFixture f;
    f.devices.blockedCamera = "CA1";
    f.Send(CctvAction::Preset, "CA1", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::vector<unsigned long long> seqs;
    // Six moves would not fit into device a's queue of 2; they are accepted because equal waiting
    // moves join into one entry.
    for (int i = 0; i < 6; ++i) seqs.push_back(f.Send(CctvAction::Move, "CA1", 3, 1));
    f.devices.Release();
    for (unsigned long long s : seqs) EXPECT_EQ(f.ResultOf(s), "done");
    // One PTZ 3 stands for the six requests, yet each sequence number above has its own outcome.
    EXPECT_EQ(f.devices.Performed(), (std::vector<std::string>{"CA1 View 1", "CA1 PTZ 3"}));
    std::string journal = f.Journal();
    for (unsigned long long s : seqs) {
        EXPECT_NE(journal.find("{\"op\":\"Outcome\",\"seq\":" + std::to_string(s) + ","), std::string::npos) << s;
    }
}

TEST(CctvGatewayQueue, AHeldMovementStopsWithoutRepeats) {
    GatewayFixture f;
    // The limit must be well above the 50 ms between repeats and below their total of 400 ms;
    // otherwise the loop would stop the camera early or prove nothing.
    f.gateway->SetHoldLimit(std::chrono::milliseconds(200));
    f.Send(CctvAction::Move, "CB1", 4, 1);
    for (int i = 0; i < 8; ++i) {  // repeats every 50 ms keep it moving
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        f.Send(CctvAction::Move, "CB1", 4, 1);
    }
    // The repeats lasted longer than the hold limit, so a Stop in the list here would mean that
    // they did not renew the hold.
    for (const std::string& p : f.devices.Performed()) EXPECT_EQ(p, "CB1 PTZ 4");
    auto released = std::chrono::steady_clock::now();
    // One press and eight repeats make nine moves, so the tenth entry is the stop the gateway
    // sends by itself.
    ASSERT_TRUE(f.devices.WaitFor(10, 2000));
    auto performed = f.devices.Performed();
    EXPECT_EQ(performed.back(), "CB1 Stop 4");
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::milliseconds(1000));
    std::string journal = f.Journal();
    // A stop the gateway decides on has no request behind it, so it is journalled as op Stop with
    // its cause and not as an outcome.
    EXPECT_NE(journal.find("{\"op\":\"Stop\",\"camera\":\"CB1\",\"type\":4,\"cause\":\"no repeat of the held button\""),
              std::string::npos)
        << journal;
    // a released button needs no second stop
    f.Send(CctvAction::Move, "CB1", 1, 1);
    f.Send(CctvAction::Move, "CB1", 1, 0);
    ASSERT_TRUE(f.devices.WaitFor(12));
    // Twice the hold limit passes, so a stop sent in spite of the release would show up as a
    // thirteenth entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(f.devices.Performed().size(), 12u);
}

TEST(CctvGatewayQueue, TheEndOfASessionStopsHeldCameras) {
    GatewayFixture f;
    f.Send(CctvAction::Move, "CA1", 1, 1);
    f.Send(CctvAction::Move, "CB1", 5, 1);
    // Both moves must have reached the drivers before the session ends, so that the two stops are
    // entries three and four.
    ASSERT_TRUE(f.devices.WaitFor(2));
    CctvGateway_StopMoving("the page's session ended");
    ASSERT_TRUE(f.devices.WaitFor(4));
    auto p = f.devices.Performed();
    // The two devices work in parallel and may finish in either order; sorting makes the list
    // comparable.
    std::sort(p.begin(), p.end());
    EXPECT_EQ(p, (std::vector<std::string>{"CA1 PTZ 1", "CA1 Stop 1", "CB1 PTZ 5", "CB1 Stop 5"}));
}

// Two pages, each holding one camera: the end of one page stops its camera
// only; the other keeps moving until its own page ends.
TEST(CctvGatewayQueue, APageStopsOnlyWhatItHolds) {
    GatewayFixture f;
    // The holder applies to the actions submitted after it, so each Send is credited to the page
    // set just before it.
    CctvGateway_SetHolder("session#pageA");
    f.Send(CctvAction::Move, "CA1", 3, 1);
    CctvGateway_SetHolder("session#pageB");
    f.Send(CctvAction::Move, "CB1", 4, 1);
    // Clearing the holder keeps it from staying set for actions sent later in the same process.
    CctvGateway_SetHolder("");
    ASSERT_TRUE(f.devices.WaitFor(2));
    CctvGateway_StopMovingOf("session#pageA", "the page's event stream ended");
    ASSERT_TRUE(f.devices.WaitFor(3));
    // A stop wrongly sent to CB1 would come from another worker, so it gets 100 ms to appear
    // before the entries are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(f.devices.Performed().size(), 3u);
    EXPECT_EQ(f.devices.Performed().back(), "CA1 Stop 3");
    CctvGateway_StopMovingOf("session#pageB", "the page's event stream ended");
    ASSERT_TRUE(f.devices.WaitFor(4));
    EXPECT_EQ(f.devices.Performed().back(), "CB1 Stop 4");
}

TEST(CctvGatewayQueue, ShutdownStopsMovingCamerasAndCancelsTheRest) {
    GatewayFixture f;
    f.Send(CctvAction::Move, "CB1", 13, 1);  // moving
    ASSERT_TRUE(f.devices.WaitFor(1));
    // CA1 is blocked only after CB1 is moving, which gives shutdown three cases at once: a moving
    // camera, a request in flight and one still waiting.
    f.devices.blockedCamera = "CA1";
    unsigned long long inFlight = f.Send(CctvAction::Preset, "CA1", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    unsigned long long waiting = f.Send(CctvAction::Preset, "CA1", 2);
    auto t0 = std::chrono::steady_clock::now();
    f.gateway->Shutdown();
    // The device never answers and is not released, so shutdown has to break off the call in
    // flight to end in time.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_EQ(f.ResultOf(waiting, 0), "cancelled");
    EXPECT_EQ(f.ResultOf(inFlight, 0), "cancelled");
    auto p = f.devices.Performed();
    // Neither preset was carried out, the one in flight included; the moving camera still got its
    // stop.
    EXPECT_EQ(p, (std::vector<std::string>{"CB1 PTZ 13", "CB1 Stop 13"}));
    // after shutdown nothing is sent, and the caller still returns at once
    unsigned long long late = f.Send(CctvAction::Preset, "CB1", 1);
    EXPECT_EQ(f.ResultOf(late, 0), "cancelled");
}

// A device that hangs while a move, a preset and a zoom wait: when it comes
// back they have waited longer than a hold lasts and are dropped, and only
// the stop the watchdog queued reaches it.
TEST(CctvGatewayQueue, WhatWaitedLongerThanAHoldIsNotSentLate) {
    GatewayFixture f;
    f.gateway->SetHoldLimit(std::chrono::milliseconds(200));
    f.devices.blockedCamera = "CB7";
    f.Send(CctvAction::Preset, "CB7", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the worker holds it: the device hangs
    // The preset in between shows that the age limit covers more than movements.
    unsigned long long left = f.Send(CctvAction::Move, "CB7", 3, 1);
    unsigned long long preset = f.Send(CctvAction::Preset, "CB7", 5);
    unsigned long long zoom = f.Send(CctvAction::Move, "CB7", 6, 1);
    // 400 ms is twice the hold limit, so the three actions are too old and the watchdog has queued
    // its stop before the device comes back.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    f.devices.Release();
    for (unsigned long long seq : {left, preset, zoom}) EXPECT_EQ(f.ResultOf(seq), "cancelled") << seq;
    ASSERT_TRUE(f.devices.WaitFor(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // View 1 was already with the driver and completes. A single stop follows, and it carries type
    // 6, that of the last movement.
    EXPECT_EQ(f.devices.Performed(), (std::vector<std::string>{"CB7 View 1", "CB7 Stop 6"}));
    EXPECT_NE(f.Journal().find("not sent late"), std::string::npos) << f.Journal();
}

// A stop waiting behind a request in flight at shutdown is still sent: the
// request is cancelled, the stop is not.
TEST(CctvGatewayQueue, AStopStillQueuedAtShutdownIsSent) {
    GatewayFixture f;
    f.devices.blockedCamera = "CA1";
    unsigned long long inFlight = f.Send(CctvAction::Preset, "CA1", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the worker holds the preset
    // Later calls for CA1 are no longer blocked, so the stop can go through, while the preset
    // already held ends only by being cancelled.
    f.devices.blockedCamera = "";
    unsigned long long stop = f.Send(CctvAction::Move, "CA1", 3, 0);
    f.gateway->Shutdown();
    EXPECT_EQ(f.ResultOf(inFlight, 0), "cancelled");
    EXPECT_EQ(f.ResultOf(stop, 0), "done");
    EXPECT_EQ(f.devices.Performed(), (std::vector<std::string>{"CA1 Stop 3"}));
}

// A device's reason: UTF-8 in the journal as UTF-8, and on the page without
// control or bidirectional characters.
TEST(CctvGatewayQueue, ADevicesReasonIsKeptAsUtf8AndCleanedForThePage) {
    GatewayFixture f;
    // The reason mixes valid UTF-8, the right-to-left override U+202E, the control character 0x07
    // and the byte 0xFF, which is never valid in UTF-8.
    f.devices.answer = [](const CctvAction&) {
        return CctvActionResult{CctvResult::Refused, "预置位 \xE2\x80\xAEtlaf\x07 bad\xFF", 4};
    };
    unsigned long long seq = f.Send(CctvAction::Preset, "CA1", 2);
    EXPECT_EQ(f.ResultOf(seq), "refused");
    std::string journal = f.Journal();
    // The journal keeps the override as it came, escapes 0x07 as JSON requires and writes the
    // broken byte as the replacement character U+FFFD.
    EXPECT_NE(journal.find("\"reason\":\"预置位 \xE2\x80\xAEtlaf\\u0007 bad\\ufffd\""), std::string::npos) << journal;
    CctvOutcome last;
    ASSERT_TRUE(CctvGateway_LastOutcome("CA1", &last));
    // On the page the override is dropped and 0x07 becomes a space, hence the two spaces before
    // "bad".
    EXPECT_EQ(last.reason, "预置位 tlaf  bad\xEF\xBF\xBD");
}

// A driver that takes 20 ms for every action, and counts how many run at once.
class CSlowDriver : public CCctvDriver {
public:
    // Each device gets its own driver, so the counters live in the test and are shared by pointer;
    // they must outlive the gateway.
    explicit CSlowDriver(std::atomic<int>* running, std::atomic<int>* most) : m_running(running), m_most(most) {}
    CctvActionResult Perform(const CctvAction&, const CctvCancel&) override {
        int now = ++*m_running;
        // Raises the maximum without a lock. With now = 5 and most = 3 it stores 5; if another
        // thread stored 7 meanwhile, the exchange fails, seen becomes 7 and the loop ends.
        for (int seen = *m_most; now > seen && !m_most->compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --*m_running;
        return CctvActionResult{CctvResult::Done, "", 20};
    }
    CctvActionResult Probe(const CctvDevice&, const CctvCancel&) override { return CctvActionResult{}; }

private:
    std::atomic<int>* m_running;
    std::atomic<int>* m_most;
};

// Reads the kernel's thread count from Linux's /proc; the result is 0 when the file cannot be read
// or has no such line.
int ThreadsOfTheProcess() {
    int n = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 8, "Threads:") == 0) n = std::stoi(line.substr(8));
    }
    return n;
}

// 300 devices, each with an action: the workers never outnumber the
// setting, every action is done, and idle workers end.
TEST(CctvGatewayQueue, ThreeHundredDevicesShareTheBoundedPool) {
    TempQxRoot root;
    std::string text = "[gateway]\nthreads = 16\nidle_ms = 200\n";
    for (int i = 0; i < 300; ++i) {
        // A port of its own makes each section a separate server, so no two devices share a
        // connection.
        text += "[d" + std::to_string(i) + "]\ndriver = pelco-d\nserver = 127.0.0.1:" + std::to_string(20000 + i) +
                "\ncameras = C" + std::to_string(i) + "\n";
    }
    auto registry = std::make_unique<CCctvRegistry>();
    registry->Parse(text, "cctvdevices.ini", root.root());
    // The counters, lock and done are declared before the gateway and so destroyed after it; its
    // threads use them by reference until it has ended.
    std::atomic<int> running{0}, most{0};
    std::mutex lock;
    std::vector<std::string> done;
    // Counted before the gateway exists, so the difference later contains only the threads it
    // added.
    int before = ThreadsOfTheProcess();
    CCctvGateway gateway(std::move(registry), [&](const std::string& fields) {
        if (fields.find("\"result\":\"done\"") == std::string::npos) return;
        std::lock_guard<std::mutex> hold(lock);
        done.push_back(fields);
    }, [&](const CctvDevice&) { return std::make_unique<CSlowDriver>(&running, &most); });
    for (int i = 0; i < 300; ++i) {
        CctvAction a;
        a.kind = CctvAction::Preset;
        a.camera = "C" + std::to_string(i);
        a.preset = 1;
        gateway.Submit(a, 1, CCctvGateway::NextSeq());
    }
    int mostThreads = 0;
    // With 16 workers, 300 actions of 20 ms take about 19 rounds, or 380 ms. One at a time they
    // would need 6 s and miss this limit.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        // Sampled again and again while the work runs, because the count afterwards would miss the
        // peak.
        mostThreads = std::max(mostThreads, ThreadsOfTheProcess());
        std::lock_guard<std::mutex> hold(lock);
        if (done.size() >= 300 || std::chrono::steady_clock::now() > until) break;
    }
    EXPECT_EQ(done.size(), 300u);
    EXPECT_LE(most.load(), 16);
    EXPECT_GE(most.load(), 8);  // and they did run side by side
    EXPECT_LE(mostThreads - before, 16 + 2) << "the workers and the gateway's own threads";
    EXPECT_LE(gateway.WorkerCount(), 16);
    // with nothing to do, the workers end (one more action joins the ended ones)
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    CctvAction a;
    a.kind = CctvAction::Preset;
    a.camera = "C0";
    a.preset = 2;
    gateway.Submit(a, 1, CCctvGateway::NextSeq());
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard<std::mutex> hold(lock);
            // The 301st entry is the extra action; the loop waits up to 3 s for it.
            if (done.size() > 300) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // At most the worker that took the extra action is left.
    EXPECT_LE(gateway.WorkerCount(), 1);
}

TEST(CctvGatewayQueue, SwitchesAndUnknownMouseStatesHaveTheirOutcome) {
    GatewayFixture f;
    EXPECT_EQ(f.ResultOf(f.Send(CctvAction::Switch, "CA1", 0)), "recorded only");
    // a switch the journal alone takes is a success, not a failure
    EXPECT_TRUE(CctvOutcomeIsSuccess("recorded only"));
    EXPECT_TRUE(CctvOutcomeIsSuccess("done"));
    for (const char* failed : {"refused", "timed out", "not reachable", "authentication failed", "queue full",
                               "not supported", "cancelled"}) {
        EXPECT_FALSE(CctvOutcomeIsSuccess(failed)) << failed;
    }
    EXPECT_EQ(f.ResultOf(f.Send(CctvAction::Preset, "CA1", 0)), "not supported");  // presets start at 1
    // 2 is neither a press nor a release, so the movement is turned down without reaching the
    // driver.
    EXPECT_EQ(f.ResultOf(f.Send(CctvAction::Move, "CA1", 3, 2)), "not supported");
    // CC1 matches neither CA* nor CB*, so waiting 100 ms for a line must end empty.
    EXPECT_EQ(f.ResultOf(f.Send(CctvAction::Preset, "CC1", 3), 100), "");  // no device: no outcome
    EXPECT_TRUE(f.devices.Performed().empty());
    CctvOutcome last;
    ASSERT_TRUE(CctvGateway_LastOutcome("CA1", &last));
    EXPECT_EQ(last.result, "not supported");
    // The last outcome is that of the refused movement, whose kind Move is reported as PTZ.
    EXPECT_EQ(last.action, "PTZ");
}

TEST(CctvGatewayQueue, ADeviceFailureIsTheOutcome) {
    GatewayFixture f;
    // The answer depends on the preset alone: 9 is refused after 12 ms, any other number ends as
    // not reachable with a reply time of 0.
    f.devices.answer = [](const CctvAction& a) {
        return a.preset == 9 ? CctvActionResult{CctvResult::Refused, "no preset 9", 12}
                             : CctvActionResult{CctvResult::NotReachable, "connection refused", 0};
    };
    unsigned long long refused = f.Send(CctvAction::Preset, "CA1", 9);
    unsigned long long down = f.Send(CctvAction::Preset, "CB1", 1);
    EXPECT_EQ(f.ResultOf(refused), "refused");
    EXPECT_EQ(f.ResultOf(down), "not reachable");
    std::string journal = f.Journal();
    EXPECT_NE(journal.find("\"result\":\"refused\",\"replyMs\":12,\"reason\":\"no preset 9\""), std::string::npos)
        << journal;
    // reason follows result directly here: a reply time of 0 is left out of the line, while the 12
    // ms above is written as replyMs.
    EXPECT_NE(journal.find("\"result\":\"not reachable\",\"reason\":\"connection refused\""), std::string::npos);
}

}  // namespace
