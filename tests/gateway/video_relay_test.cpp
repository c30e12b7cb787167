// The video relay against a camera of the test's own: one camera session
// shared by its viewers and closed after the last one left, a viewer that
// takes nothing skipping pictures while the others go on, a camera that
// goes away said to the viewers and played again when it is back, and the
// limits' refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/posix/gateway/VideoRelay.h"
#include "platform/ScdCsi.h"
#include "tests/gateway/CamSim.h"
#include "tests/gateway/RtspTestServer.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::CRtspTestServer;
using zevra_test::TestPictures;
using Clock = std::chrono::steady_clock;

// The page's end of a viewer's socket, reading the relay's messages.
class CViewer {
public:
    // With reads set to false the viewer keeps its socket open but takes nothing from it, like a
    // page that has hung.
    explicit CViewer(bool reads = true) : m_reads(reads) {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        m_mine = fds[0];
        m_theirs = fds[1];
        ::fcntl(m_theirs, F_SETFL, O_NONBLOCK);
        // Both kernel buffers are made small, so that unread data soon backs up into the relay's
        // own queue, where the limit under test applies. With default buffers the kernel could
        // absorb much of the stream.
        if (!reads) {
            int small = 4096;
            ::setsockopt(m_theirs, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            ::setsockopt(m_mine, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        // Started last, as the thread uses the descriptor set above.
        m_thread = std::thread([this] { Read(); });
    }
    // The thread is joined before the descriptor is closed, or it could poll a number that has
    // been reused. The relay's end is not closed here: it belongs to the relay once AddViewer
    // accepts it, and a test whose viewer is refused closes it itself.
    ~CViewer() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_mine >= 0) ::close(m_mine);
    }
    // The relay's end, handed over by AddViewer.
    int Theirs() const { return m_theirs; }
    // Closing this end is how the relay learns that the page has gone. The -1 keeps the destructor
    // from closing the descriptor again, and what was received stays readable afterwards.
    void Leave() {
        m_stop = true;
        m_thread.join();
        m_thread = std::thread();
        ::close(m_mine);
        m_mine = -1;
    }
    // What came for the camera at index i of the viewer's list.
    struct Camera {
        int pictures = 0, inits = 0;
        bool firstKey = false, timeWentBack = false;
        uint64_t lastTime = 0;
        std::string state;
    };
    // Returns a copy, so a test can look at several fields of one moment without holding the lock.
    // An index that has received nothing gives a fresh entry with zero counts and an empty state.
    Camera Of(int i = 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_cameras[i];
    }
    int Pictures(int i = 0) { return Of(i).pictures; }
    std::string State(int i = 0) { return Of(i).state; }
    std::string Head() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_head;
    }
    // Uses nothing of the viewer itself, so tests also call it after Leave to wait for something
    // in the camera or the relay.
    bool WaitFor(const std::function<bool()>& what, int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (what()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One more look after the deadline, for a change that came during the last sleep.
        return what();
    }

private:
    void Read() {
        // The socket is a byte stream without message borders, so bytes collect here until a whole
        // head or message is present.
        std::string in;
        bool headDone = false;
        while (!m_stop) {
            if (!m_reads) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            struct pollfd p = {m_mine, POLLIN, 0};
            // The 20 ms limit lets the loop notice m_stop even when the relay sends nothing.
            if (::poll(&p, 1, 20) <= 0) continue;
            char b[65536];
            ssize_t n = ::recv(m_mine, b, sizeof b, 0);
            // The relay closing its end, or an error, ends the reading. The counts gathered so far
            // stay.
            if (n <= 0) return;
            in.append(b, static_cast<size_t>(n));
            if (!headDone) {
                // The HTTP head comes once, before any message, and can be split over several
                // reads. The four bytes of the blank line are kept in m_head, and what follows
                // them is already the first message.
                size_t end = in.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                std::lock_guard<std::mutex> hold(m_lock);
                m_head = in.substr(0, end + 4);
                in.erase(0, end + 4);
                headDone = true;
            }
            // A message is a type byte, the camera's index in the viewer's list, a four-byte
            // length with the high byte first, and the body. The state {"state":"playing"} for
            // camera 1 is 'S', 1, 0, 0, 0, 19 and 19 bytes of text, 25 in all.
            while (in.size() >= 6) {
                size_t length = (static_cast<uint8_t>(in[2]) << 24) | (static_cast<uint8_t>(in[3]) << 16) |
                                (static_cast<uint8_t>(in[4]) << 8) | static_cast<uint8_t>(in[5]);
                // The rest of the body is still to come, so the bytes stay in the buffer for the
                // next read.
                if (in.size() < 6 + length) break;
                std::string body = in.substr(6, length);
                int index = static_cast<uint8_t>(in[1]);
                std::lock_guard<std::mutex> hold(m_lock);
                Camera& c = m_cameras[index];
                if (in[0] == 'I') ++c.inits;
                if (in[0] == 'M' || in[0] == 'K') {
                    // Only the first picture decides this: a decoder can start only at a key
                    // picture ('K'), so a viewer given an 'M' first would show nothing useful.
                    if (c.pictures == 0) c.firstKey = in[0] == 'K';
                    uint64_t t = 0;
                    for (int i = 0; i < 8; ++i) t = (t << 8) | static_cast<uint8_t>(body[i]);
                    // Times must rise strictly, so a repeated time counts as going back too. The
                    // first picture is exempt because there is nothing to compare it with, and the
                    // flag is never cleared.
                    if (t <= c.lastTime && c.pictures > 0) c.timeWentBack = true;
                    c.lastTime = t;
                    ++c.pictures;
                }
                // Only the newest state is kept, so a state that lasts briefly can be missed by a
                // polling test.
                if (in[0] == 'S') c.state = body;
                in.erase(0, 6 + length);
            }
        }
    }
    bool m_reads;
    int m_mine = -1, m_theirs = -1;
    std::atomic<bool> m_stop{false};
    // Guards m_head and m_cameras, which the reader thread fills while the test reads them.
    std::mutex m_lock;
    std::string m_head;
    std::map<int, Camera> m_cameras;
    std::thread m_thread;
};

class VideoRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves camera and relay empty. TearDown still runs then, and resetting empty
        // pointers does nothing.
        if (TestPictures().empty()) GTEST_SKIP() << "ffmpeg with x264 is not installed";
        camera = std::make_unique<CRtspTestServer>(TestPictures(), 30);
        camera->RequireDigest("admin", "pw-of-the-camera");
        // The times are short to keep the tests quick, and the waits in the tests are chosen to
        // fit them. Changing one means checking the sleeps and limits that rely on it.
        limits.lingerMs = 300;
        limits.retryMinMs = 50;
        limits.retryMaxMs = 400;
        limits.maxStreams = 2;
        limits.maxViewers = 3;
        limits.viewerBytes = 256 * 1024;
        limits.rtsp.frameMs = 500;
        MakeRelay();
    }
    // A test that changes limits calls this again, because the relay from SetUp was built with the
    // earlier values. The old relay is gone before the new one starts.
    void MakeRelay() {
        relay.reset();
        std::string url = camera->Url();
        relay = std::make_unique<CVideoRelay>(
            limits, [url](const std::string& cam, std::atomic<bool>*, CctvStreamSource* s, std::string* why) {
                // This name stands for a device that has no stream: the lookup fails with a
                // reason, and every other name leads to the one test camera.
                if (cam == "NOSTREAM") {
                    *why = "not supported: the device gives no live stream";
                    return false;
                }
                *s = CctvStreamSource{url, "admin", "pw-of-the-camera"};
                return true;
            });
    }
    void TearDown() override {
        // The relay goes first, so its sessions end while the camera they talk to still exists.
        relay.reset();
        camera.reset();
    }
    bool Add(const std::vector<std::string>& cameras, CViewer& v) {
        std::vector<CVideoRelay::Wanted> wanted;
        // PELCO is the one name passed with false, which marks a camera without a stream before
        // any lookup.
        for (const std::string& c : cameras) wanted.push_back(CVideoRelay::Wanted{c, c != "PELCO"});
        std::string why;
        return relay->AddViewer(wanted, v.Theirs(), "HTTP/1.1 200 OK\r\n\r\n", &why);
    }

    VideoLimits limits;
    std::unique_ptr<CRtspTestServer> camera;
    std::unique_ptr<CVideoRelay> relay;
};

TEST_F(VideoRelayTest, ViewersShareOneCameraSessionThatEndsAfterTheLast) {
    CViewer a, b;
    ASSERT_TRUE(Add({"CAM1"}, a));
    // The first viewer must already be playing, so that the second joins a running session and the
    // count of plays below means something.
    ASSERT_TRUE(a.WaitFor([&] { return a.Pictures() >= 3; }, 3000));
    ASSERT_TRUE(Add({"CAM1"}, b));
    ASSERT_TRUE(b.WaitFor([&] { return b.Pictures() >= 3; }, 3000));
    EXPECT_EQ(camera->Plays(), 1);
    EXPECT_EQ(a.Head(), "HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(a.Of().inits, 1);
    EXPECT_EQ(b.Of().inits, 1);
    EXPECT_TRUE(a.Of().firstKey);
    EXPECT_TRUE(b.Of().firstKey);  // the second starts at the kept key frame
    EXPECT_FALSE(a.Of().timeWentBack);
    EXPECT_EQ(a.State(), "{\"state\":\"playing\"}");
    a.Leave();
    // 500 ms is longer than the 300 ms linger, so a session wrongly ended by the first viewer's
    // leaving would be gone by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(camera->Streaming(), 1);  // b still watches
    b.Leave();
    // The camera's side and the relay's own count are checked separately: the stream must stop and
    // the session must also be removed.
    EXPECT_TRUE(b.WaitFor([&] { return camera->Streaming() == 0; }, 2000));
    EXPECT_TRUE(b.WaitFor([&] { return relay->Statistics().sessions == 0; }, 1000));
}

TEST_F(VideoRelayTest, ASlowViewerSkipsPicturesAndHoldsNoMoreThanItsLimit) {
    limits.viewerBytes = 24 * 1024;  // a few pictures of the test's stream
    MakeRelay();
    CViewer fast, slow(false);
    ASSERT_TRUE(Add({"CAM1"}, fast));
    ASSERT_TRUE(Add({"CAM1"}, slow));
    ASSERT_TRUE(fast.WaitFor([&] { return fast.Pictures() >= 45; }, 5000));
    // With a limit of 24576 bytes the bound checked below is 24576 + 12288 + 4096 = 40960 bytes.
    CVideoRelay::Stats st = relay->Statistics();
    EXPECT_GT(st.skipped, 0u);
    // one viewer's limit, the kept group of pictures and the set-up
    EXPECT_LE(st.heldBytes, limits.viewerBytes + limits.viewerBytes / 2 + 4096);
    // The slow viewer is still counted: it loses pictures, not its connection.
    EXPECT_EQ(st.viewers, 2u);
}

TEST_F(VideoRelayTest, ACameraThatGoesAwayIsSaidAndPlaysAgainWhenBack) {
    camera->SetFault(CRtspTestServer::Fault::kDrop, 10);
    CViewer v;
    ASSERT_TRUE(Add({"CAM1"}, v));
    ASSERT_TRUE(v.WaitFor([&] { return v.Pictures() >= 5; }, 3000));
    // The camera is kept down so that no retry can succeed, and the stalled state lasts long
    // enough to be seen.
    camera->SetDown(true);
    ASSERT_TRUE(v.WaitFor([&] { return v.State().find("stalled") != std::string::npos; }, 2000));
    // The viewer is told the cause in words, but neither the camera's address nor its password may
    // reach the page.
    EXPECT_NE(v.State().find("closed the connection"), std::string::npos) << v.State();
    EXPECT_EQ(v.State().find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(v.State().find("pw-of-the-camera"), std::string::npos);
    int before = v.Pictures();
    // The fault is cleared before the camera comes back, or the new session would be dropped as
    // well.
    camera->SetFault(CRtspTestServer::Fault::kNone);
    camera->SetDown(false);
    // The state alone is not enough: more than three new pictures must arrive too, which proves
    // that the stream really flows again.
    ASSERT_TRUE(v.WaitFor([&] { return v.State() == "{\"state\":\"playing\"}" && v.Pictures() > before + 3; }, 3000));
    EXPECT_GE(camera->Plays(), 2);
    EXPECT_FALSE(v.Of().timeWentBack);  // the time line goes on across the reconnect
}

TEST_F(VideoRelayTest, OneViewerWatchesSeveralCamerasAndLimitsRefuseEachClearly) {
    CViewer v1, v2, v3, page;
    // These three viewers fill both limits: CAM1 has its three viewers, and CAM1 and CAM2 are the
    // two streams allowed.
    ASSERT_TRUE(Add({"CAM1", "CAM2"}, v1));
    ASSERT_TRUE(Add({"CAM1"}, v2));
    ASSERT_TRUE(Add({"CAM1"}, v3));
    // a viewer that comes late gets both cameras' pictures since their key
    // frames at once: many messages in its queue
    ASSERT_TRUE(v1.WaitFor([&] { return v1.Pictures(0) >= 12 && v1.Pictures(1) >= 12; }, 3000));
    // one page: a fourth viewer of CAM1, a second stream, a third past
    // max_streams, a camera listed twice and one without a stream
    ASSERT_TRUE(Add({"CAM1", "CAM2", "CAM3", "CAM2", "PELCO"}, page));
    // Results are told apart by position in the list, so the two CAM2 entries are 1 and 3.
    // AddViewer succeeds although four of the five entries get no pictures, as each refusal is
    // sent as that entry's state.
    ASSERT_TRUE(page.WaitFor([&] { return page.Pictures(1) >= 3 && !page.State(4).empty(); }, 3000));
    EXPECT_NE(page.State(0).find("max_viewers"), std::string::npos) << page.State(0);
    EXPECT_EQ(page.State(1), "{\"state\":\"playing\"}");
    EXPECT_NE(page.State(2).find("max_streams"), std::string::npos) << page.State(2);
    EXPECT_NE(page.State(3).find("listed twice"), std::string::npos) << page.State(3);
    EXPECT_EQ(page.State(4), "{\"state\":\"unsupported\"}");
    EXPECT_EQ(page.Pictures(0), 0);
    // The refused entries have opened no session of their own.
    EXPECT_EQ(relay->Statistics().sessions, 2u);
    std::string why;
    // One entry too many refuses the whole viewer: AddViewer returns false with a reason, and the
    // socket stays with the caller, which closes it.
    std::vector<CVideoRelay::Wanted> many(CVideoRelay::kMaxPerViewer + 1, CVideoRelay::Wanted{"CAM1", true});
    CViewer more;
    EXPECT_FALSE(relay->AddViewer(many, more.Theirs(), "", &why));
    EXPECT_NE(why.find("at most"), std::string::npos);
    ::close(more.Theirs());
}

TEST_F(VideoRelayTest, ViewersInAllAreBounded) {
    limits.maxConnections = 3;
    MakeRelay();
    CViewer a, b, c, d;
    ASSERT_TRUE(Add({"PELCO"}, a));  // a viewer of no stream counts too
    ASSERT_TRUE(Add({"CAM1"}, b));
    ASSERT_TRUE(Add({"CAM2"}, c));
    std::string why;
    // CAM1 has only one viewer here, so it is the bound on all connections that refuses this one
    // and not the one for each camera.
    EXPECT_FALSE(relay->AddViewer({CVideoRelay::Wanted{"CAM1", true}}, d.Theirs(), "", &why));
    EXPECT_NE(why.find("too many video connections"), std::string::npos) << why;
    ::close(d.Theirs());
    // This viewer has no stream to send, so the relay must notice the closed socket without a
    // failed write of a picture.
    a.Leave();
    EXPECT_TRUE(a.WaitFor([&] { return relay->Statistics().viewers == 2; }, 2000));
}

TEST_F(VideoRelayTest, ACameraWithoutAStreamIsSaidAndStopEndsEverythingAtOnce) {
    CViewer v, w;
    ASSERT_TRUE(Add({"NOSTREAM"}, v));
    ASSERT_TRUE(v.WaitFor([&] { return v.State().find("unsupported") != std::string::npos; }, 2000)) << v.State();
    camera->SetFault(CRtspTestServer::Fault::kSilent);
    ASSERT_TRUE(Add({"CAM1"}, w));
    // Gives the session time to connect and start waiting for the silent camera, so that Stop has
    // to break off a wait in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Clock::time_point start = Clock::now();
    relay->Stop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 500);
}


// The relay through the gateway against the camera simulator: the stream
// address from ONVIF GetStreamUri, RTSP digest with the registry's
// password, and each of the simulator's stream faults said to the viewer
// and played through again.
class VideoRelaySimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.EnableJournal();
        sim = std::make_unique<zevra_test::CCamSim>(root, std::vector<std::string>{"CAM0101001"});
        ASSERT_TRUE(sim->Up());
        // Both files must be in place before the CScdCsi below, which opens the gateway from them.
        root.WriteFile("cfg/cctvdevices.ini", "[passwords]\nfile = cfg/cctvpasswords\n[cam1]\ndriver = onvif\naddress = " +
                                                  sim->Onvif(1) + "\nuser = admin\ncameras = CAM0101001\n");
        root.WriteFile("cfg/cctvpasswords", "cam1 = " + sim->Password() + "\n");
        ::chmod(root.Path("cfg/cctvpasswords").c_str(), 0600);
        cctv = std::make_unique<CScdCsi>();  // opens the gateway of the root's registry
        VideoLimits limits;
        limits.retryMinMs = 50;
        limits.retryMaxMs = 300;
        limits.rtsp.frameMs = 600;
        // No lookup function is passed here, unlike in the other fixture, so the relay finds the
        // stream through the gateway that was just opened.
        relay = std::make_unique<CVideoRelay>(limits);
    }
    void TearDown() override {
        // Taken down in reverse order of use: the relay relies on the gateway, and the gateway on
        // the simulator.
        relay.reset();
        cctv.reset();
        sim.reset();
    }
    zevra_test::TempQxRoot root;
    std::unique_ptr<zevra_test::CCamSim> sim;
    std::unique_ptr<CScdCsi> cctv;
    std::unique_ptr<CVideoRelay> relay;
};

TEST_F(VideoRelaySimulatorTest, EveryStreamFaultIsSaidAndPlayedThrough) {
    CViewer v;
    std::string why;
    ASSERT_TRUE(relay->AddViewer({CVideoRelay::Wanted{"CAM0101001", true}}, v.Theirs(), "HTTP/1.1 200 OK\r\n\r\n", &why));
    // The stream must be running before the first fault, so that each case starts from a playing
    // viewer.
    ASSERT_TRUE(v.WaitFor([&] { return v.Pictures() >= 15; }, 5000)) << v.State();
    EXPECT_TRUE(v.Of().firstKey);
    struct Case {
        const char* mode;
        const char* cause;  // "" for a fault the viewer plays through
    } cases[] = {
        {"stall", "no picture for 600 ms"},
        {"hangup", "closed the connection"},
        {"damage", ""},
    };
    for (const Case& c : cases) {
        // The count is taken before the fault is set, so the 30 further pictures asked for in the
        // damage case cannot be old ones.
        int before = v.Pictures();
        ASSERT_TRUE(sim->Fault(1, c.mode, 300)) << c.mode;
        if (c.cause[0] != '\0') {
            EXPECT_TRUE(v.WaitFor([&] { return v.State().find(c.cause) != std::string::npos; }, 3000))
                << c.mode << ": " << v.State();
        } else {
            // damaged slice data still parses: it is passed on as it came
            // (the browser's decoder conceals it) and the stream goes on
            EXPECT_TRUE(v.WaitFor([&] { return v.Pictures() >= before + 30; }, 4000)) << c.mode;
        }
        // Cleared before the recovery is measured. The next case then starts from a healthy stream
        // and its cause cannot be left over from this one.
        ASSERT_TRUE(sim->Fault(1, "none")) << c.mode;
        int after = v.Pictures();
        // Both are needed: the playing state shows that the viewer was told, and ten more pictures
        // show that it is true.
        EXPECT_TRUE(v.WaitFor([&] { return v.Pictures() >= after + 10 && v.State() == "{\"state\":\"playing\"}"; }, 4000))
            << c.mode << ": " << v.State();
        EXPECT_EQ(v.State().find(sim->Password()), std::string::npos);
    }
    // Checked once at the end, so it covers the times across all three faults and the reconnects
    // between them.
    EXPECT_FALSE(v.Of().timeWentBack);
}

}  // namespace
