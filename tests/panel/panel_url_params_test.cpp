// What the panel makes of the parameters a client puts in its URLs and
// headers, over a real socket: a token on any route but the page and the
// wall opens no session, and a revision too large for any counter (in
// Last-Event-ID or ?rev=) gets the whole state, the server answering on.
#include <gtest/gtest.h>

#include <string>

#include "tests/panel/FakeModulePanel.h"
#include "tests/panel/PanelSupport.h"

namespace zevra_panel {
namespace {

class PanelUrlParams : public FakeModulePanel {
protected:
    void SetUp() override {
        FakeModulePanel::SetUp();
        if (HasFatalFailure()) return;
        Show();
    }

    // The name of the first event of /api/events after the stream's
    // preamble, "" when none came.
    std::string FirstEvent(const std::string& path, const httplib::Headers& headers) {
        httplib::Client client("127.0.0.1", address.port);
        client.set_read_timeout(5, 0);
        std::string stream;
        std::string name;
        client.Get(path.c_str(), headers, [&](const char* data, size_t length) {
            stream.append(data, length);
            for (size_t end; name.empty() && (end = stream.find("\n\n")) != std::string::npos;) {
                const std::string event = stream.substr(0, end);
                stream.erase(0, end + 2);
                const size_t at = event.find("event: ");
                if (at != std::string::npos) name = event.substr(at + 7, event.find('\n', at) - at - 7);
            }
            return name.empty();
        });
        return name;
    }
};

TEST_F(PanelUrlParams, ATokenOnAnotherRouteOpensNoSession) {
    const std::string tokens[] = {"x", address.token};
    const char* routes[] = {"/api/state", "/api/events", "/api/picture/C"};
    for (const std::string& token : tokens) {
        for (const char* route : routes) {
            SCOPED_TRACE(std::string(route) + (token == "x" ? " with a wrong token" : " with the token"));
            httplib::Client client("127.0.0.1", address.port);
            client.set_read_timeout(5, 0);
            auto res = client.Get((std::string(route) + "?token=" + token).c_str());
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 403);
            EXPECT_TRUE(res->get_header_value("Set-Cookie").empty());
            EXPECT_EQ(res->body.find("\"rev\""), std::string::npos) << "the state went out";
        }
    }
    // the token still opens the page
    CBrowser browser(address.port);
    EXPECT_EQ(browser.Login(address.token), 303);
}

TEST_F(PanelUrlParams, ARevisionBeyondAnyCounterGetsTheWholeState) {
    CBrowser browser = SignedIn();
    const std::string cookie = "zevra_session=" + browser.cookie();
    const std::string twenty(20, '9');  // past 2^64 - 1
    const std::string forty(40, '9');
    struct Case {
        const char* name;
        std::string path;
        std::string lastEventId;
    } cases[] = {
        {"Last-Event-ID of 20 digits", "/api/events", twenty},
        {"Last-Event-ID of 40 digits", "/api/events", forty},
        {"?rev= of 20 digits", "/api/events?rev=" + twenty, ""},
        {"?rev= of 40 digits", "/api/events?rev=" + forty, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Headers headers{{"Cookie", cookie}};
        if (!c.lastEventId.empty()) headers.emplace("Last-Event-ID", c.lastEventId);
        EXPECT_EQ(FirstEvent(c.path, headers), "state");
        auto res = browser.Get("/api/state");
        ASSERT_TRUE(res) << "the server no longer answers";
        EXPECT_EQ(res->status, 200);
    }
}

}  // namespace
}  // namespace zevra_panel
