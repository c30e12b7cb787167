// The cameras' pictures in the panel: the feed fetches only the cameras the
// desk's screens show or a page asked for, about once a period each, marks a
// picture old when its camera stops answering, keeps a bounded number, and
// publishes only stamps; the server serves the bytes behind the session and
// the wall page with the same rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "tests/panel/PanelSupport.h"
#include "tools/zevrauid/HttpServer.h"
#include "tools/zevrauid/PanelState.h"
#include "tools/zevrauid/Pictures.h"

namespace zevra_panel {
namespace {

using zevrauid::CPictureFeed;
using zevrauid::PictureLimits;
using Clock = std::chrono::steady_clock;

// A fake camera source: counts fetches per camera, fails or stalls the
// cameras a test names.
struct FakeCameras {
    // Guards the three maps below. The feed's threads read and write them inside Fetch while a
    // test edits or counts them from its own thread, so a test that touches them directly must
    // hold this lock too. The two counters are atomics and stay outside it.
    std::mutex lock;
    std::map<std::string, int> fetches;
    std::set<std::string> failing;
    std::map<std::string, int> slowMs;
    std::atomic<int> inFlight{0}, mostInFlight{0};

    // Counts itself in flight, decides number and outcome under the lock, then stalls without it,
    // so a slow camera holds up neither the other fetches nor Count. The size and time limits the
    // feed passes are ignored.
    CPictureFeed::Fetched Fetch(const std::string& camera, size_t, int, std::atomic<bool>& cancel) {
        int now = ++inFlight;
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
        // another thread has stored an equal or higher value: with now 2 and seen 1, if a 3 gets
        // in first, seen becomes 3 and the 3 stays.
        for (int seen = mostInFlight; now > seen && !mostInFlight.compare_exchange_weak(seen, now);) {
        }
        int slow = 0;
        bool fail = false;
        int n = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            n = ++fetches[camera];
            fail = failing.count(camera) != 0;
            slow = slowMs.count(camera) ? slowMs[camera] : 0;
        }
        // a slow camera's fetch ends when the feed cancels it
        for (auto until = Clock::now() + std::chrono::milliseconds(slow); Clock::now() < until && !cancel;)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Lowered after the stall, so fetches that overlap anywhere in their waiting count as
        // simultaneous in mostInFlight.
        --inFlight;
        CPictureFeed::Fetched f;
        // Cancelling just shortens the stall. The result still depends on the failing set alone,
        // as it was read before the stall.
        f.ok = !fail;
        if (fail) f.problem = "not reachable: the device: Connection refused";
        else f.jpeg = "\xff\xd8 picture " + camera + " #" + std::to_string(n);
        return f;
    }
    int Count(const std::string& camera) {
        std::lock_guard<std::mutex> hold(lock);
        // Looks before indexing, so asking about a camera never fetched gives 0 without adding an
        // entry to the map.
        return fetches.count(camera) ? fetches[camera] : 0;
    }
};

void Put(CurDisplayInfo& layout, int screen, const char* code) {
    ScreenSlot& s = layout.monitor.screens[screen];
    // Copies one byte less than the array holds and writes no terminator for a code that fills it.
    // The final zero comes from the memset in Layout, so a layout given to Put has to be built
    // there.
    std::strncpy(s.camera.pointCode, code, sizeof s.camera.pointCode - 1);
    s.groupIndex = 0;
}

// Builds a desk layout with eight empty screens. The active values are indexes among all eight
// screens, 0 to 3 for the first half and 4 to 7 for the second, and matter where a half shows a
// single screen: code 7 with 1 and 6 shows screens 1 and 6.
CurDisplayInfo Layout(int code, int active1 = 0, int active2 = 4) {
    CurDisplayInfo layout;
    std::memset(&layout, 0, sizeof layout);
    for (ScreenSlot& s : layout.monitor.screens) s.groupIndex = -1;
    layout.monitor.screenNum = code;
    layout.activeScreen1 = active1;
    layout.activeScreen2 = active2;
    return layout;
}

// Polls every 10 ms on the calling thread. The condition is tried once more after the deadline, so
// one that came true during the last sleep still counts.
bool WaitFor(const std::function<bool()>& pred, int ms = 3000) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

TEST(PanelPictures, OnlyTheCamerasTheLayoutShowsAreOnScreen) {
    struct Case {
        const char* name;
        int code, active1, active2;
        std::vector<std::string> shown;
    } cases[] = {
        {"eight screens", 8, 0, 4, {"C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7"}},
        {"four and nothing", 4, 0, 4, {"C0", "C1", "C2", "C3"}},
        {"single and nothing", 1, 2, 4, {"C2"}},
        {"single and four", 5, 3, 4, {"C3", "C4", "C5", "C6", "C7"}},
        {"two singles", 7, 1, 6, {"C1", "C6"}},
        {"no stored layout: all eight", 0, 0, 4, {"C0", "C1", "C2", "C3", "C4", "C5", "C6", "C7"}},
    };
    for (const Case& c : cases) {
        CurDisplayInfo layout = Layout(c.code, c.active1, c.active2);
        // Every screen gets a camera in each case, so a camera absent from the result was left out
        // because of the layout code, not because its screen was empty. The expected lists are in
        // screen order.
        for (int i = 0; i < 8; ++i) Put(layout, i, ("C" + std::to_string(i)).c_str());
        EXPECT_EQ(zevrauid::CamerasOnScreen(layout), c.shown) << c.name;
    }
    // repeats once, empty screens and codes the address cannot carry left out
    CurDisplayInfo layout = Layout(8);
    Put(layout, 0, "CAM1");
    Put(layout, 1, "CAM1");
    Put(layout, 2, "a\"b");
    Put(layout, 3, "x/y");
    EXPECT_EQ(zevrauid::CamerasOnScreen(layout), std::vector<std::string>{"CAM1"});
}

class PictureFeedTest : public testing::Test {
protected:
    // The layout goes into the model before the feed starts, so the feed's first look already
    // finds the cameras. The last function decides which cameras have pictures at all: codes that
    // begin with CAM.
    void Start(PictureLimits limits, const CurDisplayInfo& layout) {
        zevrauid::PanelState state;
        state.own = layout;
        model.Reset(std::move(state));
        feed = std::make_unique<CPictureFeed>(
            limits, [this](const std::string& c, size_t m, int t, std::atomic<bool>& cancel) { return cameras.Fetch(c, m, t, cancel); },
            [](const std::string& c) { return c.compare(0, 3, "CAM") == 0; });
        feed->Start(model);
    }
    // A test that ends before Start leaves feed null, hence the check. One test has already
    // stopped the feed itself, so Stop has to bear a second call.
    void TearDown() override {
        if (feed) feed->Stop();
        hub.Close();
    }
    // Reads the text the hub published last, which is what a page would get, and not the feed's
    // inner state. Each call parses anew, so two calls in one condition may see two different
    // publications; tests that compare several fields keep one result.
    zevrauid::Json Pictures() { return zevrauid::Json::parse(hub.LatestText())["pictures"]; }
    void SetLayout(const CurDisplayInfo& layout) {
        model.Change([&](zevrauid::PanelState& s) { s.own = layout; }, zevrauid::kOwnLayout);
    }

    // The order of these members matters. The model is built on the hub, and the feed, declared
    // last, is destroyed first, while the cameras and the model that its threads use still exist.
    zevrauid::CEventHub hub;
    zevrauid::CPanelModel model{hub};
    FakeCameras cameras;
    std::unique_ptr<CPictureFeed> feed;
};

TEST_F(PictureFeedTest, ScreensCamerasAreFetchedAboutOnceAPeriodAndStampsPublished) {
    PictureLimits limits;
    limits.periodMs = 200;
    CurDisplayInfo layout = Layout(4);
    Put(layout, 0, "CAM1");
    Put(layout, 1, "CAM2");
    Put(layout, 2, "PLAIN3");  // a camera without pictures
    Put(layout, 5, "CAM6");    // not shown: the second half is off
    Start(limits, layout);
    // An entry for the camera is not enough: a serial above 0 is what shows that a picture has
    // arrived. The time measured below starts from there.
    ASSERT_TRUE(WaitFor([&] { return Pictures().contains("CAM1") && Pictures()["CAM1"]["serial"] > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // One picture is already there, and 1000 ms at a period of 200 ms adds about five, so about
    // six are expected. The bounds of 4 and 7 allow for a loaded machine and for one fetch at the
    // edge.
    int fetched = cameras.Count("CAM1");
    EXPECT_GE(fetched, 4);
    EXPECT_LE(fetched, 7);
    EXPECT_EQ(cameras.Count("PLAIN3"), 0);
    EXPECT_EQ(cameras.Count("CAM6"), 0);
    zevrauid::Json p = Pictures();
    EXPECT_FALSE(p.contains("PLAIN3"));
    EXPECT_FALSE(p.contains("CAM6"));
    EXPECT_EQ(p["CAM1"]["old"], false);
    EXPECT_EQ(p["CAM1"]["problem"], "");
    // The stamp is wall-clock time in milliseconds, a number of thirteen digits. A value in
    // seconds, or one counted from the machine's start, would fall far below this bound.
    EXPECT_GT(p["CAM1"]["at"].get<long long>(), 1700000000000LL);
    // the part carries stamps only, never the picture's bytes
    EXPECT_EQ(hub.LatestText().find("picture CAM1"), std::string::npos);
    CPictureFeed::Served served;
    ASSERT_TRUE(feed->Take("CAM1", &served));
    ASSERT_TRUE(served.jpeg);
    EXPECT_EQ(served.jpeg->compare(0, 2, "\xff\xd8"), 0);
    // False means the camera has no pictures at all. For a camera that has them Take returns true
    // even before the first picture is there, with jpeg still empty.
    EXPECT_FALSE(feed->Take("PLAIN3", &served));

    // a camera taken off the screens is no longer fetched
    SetLayout(Layout(4));
    // Lets a fetch that was under way or already due finish before the count is taken. The check
    // uses CAM2 because the Take above is itself an ask for CAM1, which may keep that one fetched
    // with the screens empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int after = cameras.Count("CAM2");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // 600 ms are three periods, so a camera still being fetched would add about three. One is
    // allowed for a late fetch.
    EXPECT_LE(cameras.Count("CAM2"), after + 1);
    EXPECT_TRUE(WaitFor([&] { return !Pictures().contains("CAM2"); }));
}

TEST_F(PictureFeedTest, ACameraThatStopsAnsweringKeepsItsLastPictureMarkedOld) {
    PictureLimits limits;
    limits.periodMs = 100;
    // Four periods without a new picture make it old, so a single failed fetch does not.
    limits.oldAfterMs = 400;
    CurDisplayInfo layout = Layout(4);
    Put(layout, 0, "CAM1");
    Start(limits, layout);
    ASSERT_TRUE(WaitFor([&] { return Pictures().contains("CAM1") && Pictures()["CAM1"]["serial"] > 0; }));
    {
        std::lock_guard<std::mutex> hold(cameras.lock);
        cameras.failing.insert("CAM1");
    }
    ASSERT_TRUE(WaitFor([&] { return Pictures()["CAM1"]["old"] == true; }));
    zevrauid::Json p = Pictures()["CAM1"];
    EXPECT_NE(p["problem"].get<std::string>().find("not reachable"), std::string::npos);
    CPictureFeed::Served served;
    ASSERT_TRUE(feed->Take("CAM1", &served));
    ASSERT_TRUE(served.jpeg) << "the last picture is kept";
    // Failed fetches leave the serial alone: it still names the picture that is kept, and what
    // Take hands out agrees with what was published.
    EXPECT_EQ(served.stamp.serial, p["serial"].get<uint64_t>());
    EXPECT_TRUE(served.stamp.old);
    {
        std::lock_guard<std::mutex> hold(cameras.lock);
        cameras.failing.clear();
    }
    ASSERT_TRUE(WaitFor([&] { return Pictures()["CAM1"]["old"] == false; }));
    // The first picture after the recovery gets a higher serial, by which a page can tell that
    // there is something new to load.
    EXPECT_GT(Pictures()["CAM1"]["serial"].get<uint64_t>(), p["serial"].get<uint64_t>());
}

// However many cameras pages ask for, only the latest few are fetched and
// the pictures held stay bounded; slow cameras take no more than the
// feed's threads.
TEST_F(PictureFeedTest, AsksFetchesAndHeldPicturesAreBounded) {
    PictureLimits limits;
    limits.periodMs = 100;
    limits.maxAsked = 3;
    limits.maxKept = 5;
    limits.threads = 2;
    limits.askedForMs = 400;
    // The layout shows no camera, so whatever is fetched in this test comes from the asks made
    // through Take.
    Start(limits, Layout(4));
    CPictureFeed::Served served;
    for (int round = 0; round < 5; ++round) {
        // Each round asks in rising order, so with maxAsked 3 the asks left at its end are CAM37,
        // CAM38 and CAM39. Take succeeds for the other cameras too, though their asks are pushed
        // out.
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(feed->Take("CAM" + std::to_string(i), &served));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_LE(feed->HeldCount(), 5u);
    }
    ASSERT_TRUE(WaitFor([&] { return cameras.Count("CAM39") > 0; }));
    // from now on only the three latest asks are fetched
    std::map<std::string, int> before;
    {
        std::lock_guard<std::mutex> hold(cameras.lock);
        before = cameras.fetches;
    }
    // Three periods, yet shorter than the 400 ms an ask lasts: the three live asks come due again
    // while none of them has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 37; ++i) {
        std::string c = "CAM" + std::to_string(i);
        // For a camera that was never fetched, indexing the copy gives 0, so the comparison holds
        // for those as well.
        EXPECT_EQ(cameras.Count(c), before[c]) << c << ": an ask pushed out by newer ones is not fetched";
    }
    EXPECT_GT(cameras.Count("CAM39"), before["CAM39"]);
    EXPECT_LE(Pictures().size(), 3u);
    // an ask ends by itself
    ASSERT_TRUE(WaitFor([&] { return Pictures().empty(); }));

    {
        std::lock_guard<std::mutex> hold(cameras.lock);
        cameras.slowMs["CAMS1"] = 500;
        cameras.slowMs["CAMS2"] = 500;
        cameras.slowMs["CAMS3"] = 500;
    }
    for (const char* c : {"CAMS1", "CAMS2", "CAMS3"}) feed->Take(c, &served);
    // Shorter than the 500 ms stalls, so the first two fetches still occupy both threads while the
    // third camera waits. The maximum is never reset, so the check covers the asks above as well.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(cameras.mostInFlight.load(), 2);
}

// Slow cameras keep the feed's own threads busy and nothing else: a page's
// request is answered at once, and the feed's end cancels their fetches.
TEST_F(PictureFeedTest, SlowCamerasHoldOnlyTheFeedsThreads) {
    PictureLimits limits;
    limits.periodMs = 100;
    CurDisplayInfo layout = Layout(8);
    for (int i = 0; i < 8; ++i) {
        std::string code = "CAM" + std::to_string(i);
        Put(layout, i, code.c_str());
        std::lock_guard<std::mutex> hold(cameras.lock);
        cameras.slowMs[code] = 2000;
    }
    Start(limits, layout);
    EXPECT_TRUE(WaitFor([&] { return PanelThreads() == 1 + limits.threads; })) << "the ticker and the fetchers";
    ASSERT_TRUE(WaitFor([&] { return cameras.mostInFlight.load() == limits.threads; }));
    // each bound is well under the 2 s a slow fetch takes, which a request
    // or the end that waited for one would take, with room for a loaded machine
    for (int i = 0; i < 20; ++i) {
        Clock::time_point start = Clock::now();
        CPictureFeed::Served served;
        ASSERT_TRUE(feed->Take("CAM" + std::to_string(i % 8), &served));
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    }
    EXPECT_LE(cameras.mostInFlight.load(), limits.threads);
    EXPECT_EQ(PanelThreads(), 1 + limits.threads);
    // the fetches in progress are cancelled: the feed does not wait for them
    Clock::time_point stopping = Clock::now();
    feed->Stop();
    EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(1000));
    EXPECT_EQ(PanelThreads(), 0);
}

// Four dead cameras, each fetch of theirs lasting its whole time limit,
// beside a live one: the live camera keeps nearly its rate.
TEST_F(PictureFeedTest, DeadCamerasLeaveTheLiveOnesTheirRate) {
    PictureLimits limits;
    limits.periodMs = 100;
    limits.threads = 4;
    CurDisplayInfo layout = Layout(8);
    for (int i = 0; i < 4; ++i) {
        std::string code = "CAM9" + std::to_string(i);
        Put(layout, i, code.c_str());
        std::lock_guard<std::mutex> hold(cameras.lock);
        cameras.slowMs[code] = 300;
        cameras.failing.insert(code);
    }
    Put(layout, 4, "CAM99");
    Start(limits, layout);
    ASSERT_TRUE(WaitFor([&] { return cameras.Count("CAM99") > 0; }));
    int before = cameras.Count("CAM99");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // 15 at one a period; four dead cameras asked each period held it near 8
    EXPECT_GE(cameras.Count("CAM99") - before, 11);
    feed->Stop();
}

// ---- the server's side --------------------------------------------------------------

class PictureServerTest : public testing::Test {
protected:
    void SetUp() override {
        hub.Open(1, R"({"rev":1,"layout":{"code":8}})");
        zevrauid::HttpHooks hooks;
        hooks.hasAction = [](const std::string&) { return false; };
        hooks.perform = [](const std::string&, zevrauid::Json, const std::string&, zevrauid::HttpHooks::Done done) {
            done(404, {});
        };
        hooks.picture = [this](const std::string& camera) {
            ++asked;
            zevrauid::HttpHooks::Picture p;
            if (camera == "CAM1") {
                p.status = 200;
                p.jpeg = std::make_shared<const std::string>("\xff\xd8jpeg bytes");
                p.headers = "X-Picture-Serial: 7\r\n";
            } else if (camera == "CAM2") {
                p.status = 204;
            }
            return p;
        };
        server.reset(new zevrauid::CHttpServer(hub, hooks));
        ASSERT_EQ(server->Start(0), "");
    }
    void TearDown() override {
        hub.Close();
        server->Stop();
    }
    zevrauid::CEventHub hub;
    std::unique_ptr<zevrauid::CHttpServer> server;
    std::atomic<int> asked{0};
};

TEST_F(PictureServerTest, PicturesAndTheWallNeedTheSession) {
    CBrowser stranger(server->port());
    for (const char* path : {"/api/picture/CAM1", "/api/picture/CAM2", "/wall?monitor=1"}) {
        auto r = stranger.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 403) << path;
        EXPECT_EQ(r->body.find("jpeg bytes"), std::string::npos);
    }
    EXPECT_EQ(asked.load(), 0) << "nothing is asked for a client without a session";
    // A cookie of plausible form that the server never issued must fare no better than none.
    stranger.set_cookie("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(stranger.Get("/api/picture/CAM1")->status, 403);

    CBrowser page(server->port());
    ASSERT_EQ(page.Login(server->token()), 303);
    auto picture = page.Get("/api/picture/CAM1");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_EQ(picture->get_header_value("X-Picture-Serial"), "7");
    EXPECT_EQ(picture->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(picture->get_header_value("Content-Security-Policy").find("img-src 'self'"), std::string::npos);
    EXPECT_EQ(picture->body, "\xff\xd8jpeg bytes");
    EXPECT_EQ(page.Get("/api/picture/CAM2")->status, 204);
    auto ask = page.Get("/api/picture/CAM1?ask=1");
    // With ask=1 the same camera that just gave its bytes answers 204 and an empty body: such a
    // request registers interest without carrying the picture.
    EXPECT_EQ(ask->status, 204);
    EXPECT_EQ(ask->body, "");
    EXPECT_EQ(page.Get("/api/picture/OTHER")->status, 404);

    auto wall = page.Get("/wall?monitor=2");
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->status, 200);
    EXPECT_NE(wall->body.find("wall.js"), std::string::npos);
    EXPECT_EQ(page.Get("/wall?monitor=3")->status, 404);
}

// The kiosk opens the wall with the printed token and keeps a session of
// its own; a wrong token gets nothing.
TEST_F(PictureServerTest, TheWallTakesThePrintedToken) {
    // A plain client that does not follow redirects, so the 303, its Location and its cookie can
    // be examined directly.
    httplib::Client kiosk("127.0.0.1", server->port());
    auto wrong = kiosk.Get("/wall?monitor=2&token=00000000000000000000000000000000");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 403);
    EXPECT_TRUE(wrong->get_header_value("Set-Cookie").empty());
    auto r = kiosk.Get(("/wall?monitor=2&token=" + server->token()).c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    // The redirect drops the token, so the address the kiosk ends up on no longer contains it.
    EXPECT_EQ(r->get_header_value("Location"), "/wall?monitor=2");
    std::string set = r->get_header_value("Set-Cookie");
    EXPECT_NE(set.find("HttpOnly"), std::string::npos);
    CBrowser wall(server->port());
    // Takes the text between the first = and the first semicolon. For "s=abc; HttpOnly" these
    // stand at 1 and 5, so three characters from position 2 give abc.
    wall.set_cookie(set.substr(set.find('=') + 1, set.find(';') - set.find('=') - 1));
    EXPECT_EQ(wall.Get("/wall?monitor=2")->status, 200);
    EXPECT_EQ(wall.Get("/api/picture/CAM1")->status, 200);
}

}  // namespace
}  // namespace zevra_panel
