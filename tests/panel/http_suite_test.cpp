// The cases of HttpSuite.h on the panel's server: non-reading crowds while
// a signed-in page acts, refused requests with a request in their body, a
// kept connection left idle. With ZEVRA_HTTP_SUITE_PORT set, the same cases
// run on the server of that port (tests/panel/http-suite-nginx.sh runs them
// on nginx).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/panel/HttpSuite.h"

namespace zevra_panel {
namespace {

// The actions a lockout case times; ZEVRA_HTTP_SUITE_ACTIONS asks for more.
int SuiteActions() {
    const char* text = std::getenv("ZEVRA_HTTP_SUITE_ACTIONS");
    int actions = text != nullptr ? std::atoi(text) : 0;
    return actions > 0 ? actions : 100;
}

// Runs every case; the results go to the output as well, for the record.
void RunSuite(const HttpTarget& target, const char* server) {
    for (const SuiteCase& c : HttpSuiteCases(SuiteActions())) {
        SCOPED_TRACE(c.name);
        SuiteResult result = c.run(target);
        std::printf("[%s] %s: %s: %s\n", server, c.name, result.passed ? "passed" : "FAILED", result.detail.c_str());
        std::fflush(stdout);
        EXPECT_TRUE(result.passed) << result.detail;
    }
}

class PanelServerSuite : public ServerUnderLoad {
protected:
    HttpTarget Target() const {
        HttpTarget target;
        target.port = port;
        target.servedPost = [this](const std::string& body) {
            return WithLength(Head("POST", "/api/echo", "Content-Type: application/json\r\n"), body);
        };
        target.servedGet = Head("GET", "/api/state") + "\r\n";
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string anonymous = "POST /api/echo HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                      "\r\nContent-Type: application/json\r\n";
        target.refusedPosts = {
            {"no session", [=](const std::string& body) { return WithLength(anonymous, body); }},
            {"no session, chunked", [=](const std::string& body) { return Chunked(anonymous, body); }},
            {"no session, expecting 100-continue",
             [=](const std::string& body) { return WithLength(anonymous + "Expect: 100-continue\r\n", body); }},
            {"another Origin",
             [this](const std::string& body) {
                 std::string head = Head("POST", "/api/echo", "Content-Type: application/json\r\n");
                 head.replace(head.find("Origin: http://"), 15, "Origin: http://evil.");
                 return WithLength(head, body);
             }},
            {"a body not JSON (415)",
             [this](const std::string& body) { return WithLength(Head("POST", "/api/echo", "Content-Type: text/plain\r\n"), body); }},
            {"a body not JSON (415), chunked",
             [this](const std::string& body) { return Chunked(Head("POST", "/api/echo", "Content-Type: text/plain\r\n"), body); }},
        };
        target.attack = "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
        target.idleMs = static_cast<int>(times.head.count()) * 3 / 2;
        return target;
    }
};

TEST_F(PanelServerSuite, EveryCasePasses) { RunSuite(Target(), "panel"); }

TEST_F(PanelServerSuite, ARequestInARefusedBodyIsNeverCarriedOut) {
    SuiteResult result = RefusedBodies(Target());
    EXPECT_TRUE(result.passed) << result.detail;
    EXPECT_EQ(calls.load(), 0) << "the action hidden in a refused body ran";
}

// Another server on a loopback port, served and refused paths of its own.
TEST(AnyHttpServer, EveryCaseOfTheSuite) {
    const char* port = std::getenv("ZEVRA_HTTP_SUITE_PORT");
    if (port == nullptr) GTEST_SKIP() << "ZEVRA_HTTP_SUITE_PORT names no server";
    const char* servedPath = std::getenv("ZEVRA_HTTP_SUITE_SERVED");
    const char* refusedPath = std::getenv("ZEVRA_HTTP_SUITE_REFUSED");
    const std::string served = servedPath != nullptr ? servedPath : "/ok";
    const std::string refused = refusedPath != nullptr ? refusedPath : "/denied";
    HttpTarget target;
    target.port = std::atoi(port);
    const std::string host = "Host: 127.0.0.1:" + std::string(port) + "\r\n";
    target.servedPost = [=](const std::string& body) {
        return WithLength("POST " + served + " HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n", body);
    };
    target.servedGet = "GET " + served + " HTTP/1.1\r\n" + host + "\r\n";
    const std::string denied = "POST " + refused + " HTTP/1.1\r\n" + host + "Content-Type: application/json\r\n";
    target.refusedPosts = {
        {"refused", [=](const std::string& body) { return WithLength(denied, body); }},
        {"refused, chunked", [=](const std::string& body) { return Chunked(denied, body); }},
    };
    target.attack = "GET " + refused + " HTTP/1.1\r\n" + host + "\r\n";
    const char* idle = std::getenv("ZEVRA_HTTP_SUITE_IDLE_MS");
    target.idleMs = idle != nullptr ? std::atoi(idle) : 6000;
    RunSuite(target, "any");
}

}  // namespace
}  // namespace zevra_panel
