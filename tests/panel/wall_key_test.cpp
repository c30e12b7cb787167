// The wall's lasting address over real sockets: its key opens the wall page
// and what the page reads, nothing else; it lasts across a new server on the
// same file, ends at a revocation (an open wall stream too), and a key file
// that others may read is not used. The key is printed only where asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/panel/FakeModulePanel.h"
#include "tests/panel/RawHttp.h"
#include "tests/support/Fixture.h"
#include "tools/zevrauid/WallKey.h"

namespace zevra_panel {
namespace {

using zevrauid::WallKeyFile;

class WallKeyTest : public ServerUnderLoad {
protected:
    void SetUp() override {
        key = zevrauid::MakeWallKey(file).key;
        ASSERT_EQ(key.size(), 64u);
        wallKeyFile = file;
        ServerUnderLoad::SetUp();
    }

    std::string Request(const std::string& method, const std::string& target, const std::string& cookieHeader,
                        const std::string& body = "") const {
        std::string host = "127.0.0.1:" + std::to_string(port);
        std::string head = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                           "\r\n" + cookieHeader;
        if (method == "POST") return WithBody(head, body);
        return head + "\r\n";
    }
    static std::string WithBody(const std::string& head, const std::string& body) {
        return head + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    }
    std::string WallCookie() const { return "Cookie: zevra_wall=" + key + "\r\n"; }
    // The status of one request on a connection of its own.
    int StatusOf(const std::string& request, std::string* body = nullptr) {
        CRawClient client(port);
        client.Send(request);
        return client.ReadAnswer(body);
    }

    zevra_test::TempQxRoot root;
    std::string file = WallKeyFile(root.root());
    std::string key;
};

TEST_F(WallKeyTest, TheKeyIsKeptInAFileOnlyItsOwnerCanRead) {
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(zevrauid::MakeWallKey(file).key, key) << "a second call keeps the key";
}

TEST_F(WallKeyTest, TheKeyIsExchangedForACookieOfItsOwn) {
    CRawClient client(port);
    client.Send(Request("GET", "/wall?monitor=2&key=" + key, ""));
    EXPECT_EQ(client.ReadAnswer(), 303);
    const std::string head = client.head() + "\r\n";
    EXPECT_NE(head.find("Location: /wall?monitor=2\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Set-Cookie: zevra_wall=" + key + "; HttpOnly; SameSite=Strict; Path=/\r\n"), std::string::npos)
        << head;
    std::string wrong = key;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EXPECT_EQ(StatusOf(Request("GET", "/wall?monitor=1&key=" + wrong, "")), 403);
    EXPECT_EQ(StatusOf(Request("GET", "/api/state", "Cookie: zevra_wall=" + wrong + "\r\n")), 403);
    EXPECT_EQ(StatusOf(Request("GET", "/api/state", "Cookie: zevra_wall=" + key + "; zevra_wall=" + key + "\r\n")), 400);
}

TEST_F(WallKeyTest, TheKeyOpensTheWallPageAndWhatItReadsAndNothingElse) {
    struct {
        const char* method;
        const char* target;
        int status;
    } cases[] = {
        {"GET", "/wall?monitor=1", 200},
        {"GET", "/wall?monitor=2", 200},
        {"GET", "/js/wall.js", 200},
        {"GET", "/style.css", 200},
        {"GET", "/api/state", 200},
        {"GET", "/api/picture/CAM1", 404},
        {"GET", "/", 403},
        {"GET", "/index.html", 403},
        {"GET", "/?token=x", 403},
        {"GET", "/api/events", 403},
        {"POST", "/api/echo", 403},
        {"POST", "/api/hold", 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        std::string answer;
        EXPECT_EQ(StatusOf(Request(c.method, c.target, WallCookie(), "{}"), &answer), c.status) << answer;
    }
    CRawClient stream(port);
    stream.Send(Request("GET", "/api/events?view=wall", WallCookie()));
    EXPECT_TRUE(stream.ReadUntil("event: state"));
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(Held(), 0u);
}

TEST_F(WallKeyTest, TheKeyLastsAcrossANewServerAndEndsAtItsRevocation) {
    CRawClient stream(port);
    stream.Send(Request("GET", "/api/events?view=wall", WallCookie()));
    ASSERT_TRUE(stream.ReadUntil("event: state"));
    // the host starts again: a new server, a new token, the same key file
    hub.Close();
    server->Stop();
    hub.Open(2, R"({"rev":2,"layout":{"code":8}})");
    StartServer();
    EXPECT_EQ(StatusOf(Request("GET", "/api/state", WallCookie())), 200);
    EXPECT_EQ(StatusOf(Request("GET", "/wall?monitor=1&key=" + key, "")), 303);

    CRawClient open(port);
    open.Send(Request("GET", "/api/events?view=wall", WallCookie()));
    ASSERT_TRUE(open.ReadUntil("event: state"));
    std::string problem;
    ASSERT_TRUE(zevrauid::RevokeWallKey(file, &problem)) << problem;
    EXPECT_EQ(StatusOf(Request("GET", "/api/state", WallCookie())), 403);
    EXPECT_EQ(StatusOf(Request("GET", "/wall?monitor=1&key=" + key, "")), 403);
    EXPECT_TRUE(open.EndsWithin(2500)) << "the wall's open stream goes on after the revocation";
    // a new key is another address
    std::string next = zevrauid::MakeWallKey(file).key;
    EXPECT_NE(next, key);
    EXPECT_EQ(StatusOf(Request("GET", "/api/state", "Cookie: zevra_wall=" + next + "\r\n")), 200);
}

TEST_F(WallKeyTest, AKeyFileOthersMayReadIsNotUsed) {
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    zevrauid::WallKeyRead read = zevrauid::ReadWallKey(file);
    EXPECT_EQ(read.key, "");
    EXPECT_NE(read.problem.find("mode 0644"), std::string::npos) << read.problem;
    EXPECT_EQ(StatusOf(Request("GET", "/api/state", WallCookie())), 403);
    EXPECT_EQ(zevrauid::MakeWallKey(file).key, "") << "a file of the wrong mode is not taken over";
}

// The panel's printed lines: standard output here is no terminal (a
// service's journal keeps it), so the lasting key is not among them.
class WallKeyPrinted : public FakeModulePanel {};

// A port free now, for a panel that needs a fixed one.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(WallKeyPrinted, TheKeyIsNotPrintedWhereItWouldBeKept) {
    // the wall's address is printed only for a fixed port
    root.WriteFile("cfg/zevraweb.ini", "[web]\nport = " + std::to_string(FreePort()) + "\n");
    std::string key = zevrauid::MakeWallKey(WallKeyFile(root.root())).key;
    ASSERT_FALSE(key.empty());
    Show();
    EXPECT_EQ(printed.find(key), std::string::npos) << printed;
    EXPECT_NE(printed.find("CCTV wall: zevra-host --wall-url 1"), std::string::npos) << printed;
    CRawClient client(address.port);
    client.Send("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(address.port) +
                "\r\nCookie: zevra_wall=" + key + "\r\n\r\n");
    EXPECT_EQ(client.ReadAnswer(), 200) << "the panel takes the root's key";
}

}  // namespace
}  // namespace zevra_panel
