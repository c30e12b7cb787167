// The live video route of the panel's server: behind the session like
// every other route, the connection handed to the video hook with the
// security headers (media-src opened for the MediaSource's blob: address
// only), and the route's own answers: 404 for a list that names no camera,
// a stream whose state says "unsupported" for a camera without a device.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "tests/panel/PanelSupport.h"
#include "tests/support/Fixture.h"
#include "tools/zevrauid/HttpServer.h"
#include "tools/zevrauid/Video.h"

namespace zevra_panel {
namespace {

class VideoRouteTest : public testing::Test {
protected:
    void SetUp() override {
        hub.Open(1, R"({"rev":1,"layout":{"code":8}})");
        zevrauid::HttpHooks hooks;
        hooks.hasAction = [](const std::string&) { return false; };
        hooks.perform = [](const std::string&, zevrauid::Json, const std::string&, zevrauid::HttpHooks::Done done) {
            done(404, {});
        };
        hooks.picture = [](const std::string&) { return zevrauid::HttpHooks::Picture(); };
        hooks.video = [this](const std::string& list, int fd, const std::string& headers) {
            ++asked;
            route.Serve(list, fd, headers);
        };
        route.Start(VideoLimits());
        server.reset(new zevrauid::CHttpServer(hub, hooks));
        ASSERT_EQ(server->Start(0), "");
    }
    void TearDown() override {
        hub.Close();
        server->Stop();
        route.Stop();
    }
    zevrauid::CEventHub hub;
    zevrauid::CVideoRoute route;
    std::unique_ptr<zevrauid::CHttpServer> server;
    std::atomic<int> asked{0};
};

TEST_F(VideoRouteTest, NeedsTheSessionAndAnswersForEachCamera) {
    CBrowser stranger(server->port());
    auto refused = stranger.Get("/api/video/CAM1");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(asked.load(), 0) << "nothing is asked for a client without a session";

    CBrowser page(server->port());
    ASSERT_EQ(page.Login(server->token()), 303);
    auto bad = page.Get("/api/video/CAM1,bad%20code");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 404);
    EXPECT_NE(bad->body.find("\"noVideo\""), std::string::npos) << bad->body;

    // a camera that no device of the registry names has no stream: the
    // stream says so at once and goes on (until the page leaves)
    std::string got;
    httplib::Headers headers = {{"Cookie", "zevra_session=" + page.cookie()}};
    httplib::Client client("127.0.0.1", server->port());
    client.set_read_timeout(5, 0);
    std::string contentType, policy;
    client.Get("/api/video/CAM1", headers,
               [&](const httplib::Response& r) {
                   contentType = r.get_header_value("Content-Type");
                   policy = r.get_header_value("Content-Security-Policy");
                   return r.status == 200;
               },
               [&](const char* data, size_t length) {
                   got.append(data, length);
                   return got.find("unsupported") == std::string::npos;
               });
    EXPECT_EQ(contentType, "application/octet-stream");
    EXPECT_NE(policy.find("media-src blob:;"), std::string::npos) << policy;
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got[0], 'S');
    EXPECT_EQ(got[1], '\0');  // the first camera of the list
    EXPECT_EQ(got.substr(6), "{\"state\":\"unsupported\"}");
    EXPECT_EQ(asked.load(), 2);
}

TEST(VideoLimitsSettings, ReadFromTheSettingsFileWithinTheirRanges) {
    zevra_test::TempQxRoot root;
    struct Case {
        const char* text;
        size_t streams, viewers;
        bool problem;
    } cases[] = {
        {"", 16, 8, false},
        {"[video]\nmax_streams = 40\nmax_viewers = 2\n", 40, 2, false},
        {"[video]\nmax_streams = 0\n", 16, 8, true},
        {"[video]\nmax_streams = many\nmax_viewers = 65\n", 16, 8, true},
    };
    for (const Case& c : cases) {
        root.WriteFile("cfg/zevraweb.ini", std::string("[web]\nport = 0\n") + c.text);
        std::string problem;
        VideoLimits limits = zevrauid::ReadVideoLimits(root.Path("cfg/zevraweb.ini"), &problem);
        EXPECT_EQ(limits.maxStreams, c.streams) << c.text;
        EXPECT_EQ(limits.maxViewers, c.viewers) << c.text;
        EXPECT_EQ(!problem.empty(), c.problem) << c.text << problem;
    }
}

}  // namespace
}  // namespace zevra_panel
