// The event stream under a burst of changes: while revisions are published
// as fast as they come, every stream gets each revision's frame once, in
// order, and ends on the latest one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/panel/PanelSupport.h"
#include "tools/zevrauid/EventHub.h"
#include "tools/zevrauid/HttpServer.h"

namespace zevra_panel {
namespace {

// An event stream read on a socket of the test's own, every frame's id kept.
class CStreamReader {
public:
    CStreamReader(int port, const std::string& cookie) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        std::string host = "127.0.0.1:" + std::to_string(port);
        std::string request = "GET /api/events HTTP/1.1\r\nHost: " + host + "\r\nCookie: zevra_session=" + cookie +
                              "\r\n\r\n";
        ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    ~CStreamReader() { ::close(m_fd); }
    CStreamReader(const CStreamReader&) = delete;
    CStreamReader& operator=(const CStreamReader&) = delete;

    // Reads frames until one of rev `last` came; false when the stream ended first.
    bool ReadTo(uint64_t last) {
        for (;;) {
            size_t end;
            while ((end = m_in.find("\n\n")) != std::string::npos) {
                std::string frame = m_in.substr(0, end);
                m_in.erase(0, end + 2);
                size_t id = frame.find("id: ");
                if (id == std::string::npos) continue;
                ids.push_back(std::strtoull(frame.c_str() + id + 4, nullptr, 10));
                if (ids.back() == last) return true;
            }
            char buffer[65536];
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            m_in.append(buffer, static_cast<size_t>(n));
        }
    }

    std::vector<uint64_t> ids;

private:
    int m_fd;
    std::string m_in;
};

TEST(EventFrames, EveryStreamGetsEachRevisionOnceInOrderDuringABurst) {
    zevrauid::CEventHub hub;
    hub.Open(1, R"({"rev":1,"n":0})");
    zevrauid::HttpHooks hooks;
    hooks.hasAction = [](const std::string&) { return false; };
    zevrauid::CHttpServer server(hub, hooks);
    ASSERT_EQ(server.Start(0), "");
    CBrowser browser(server.port());
    ASSERT_EQ(browser.Login(server.token()), 303);

    const uint64_t kLast = 3000;
    std::vector<std::unique_ptr<CStreamReader>> streams;
    for (int i = 0; i < 6; ++i) streams.emplace_back(new CStreamReader(server.port(), browser.cookie()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread publisher([&] {
        for (uint64_t rev = 2; rev <= kLast; ++rev) {
            std::string n = std::to_string(rev);
            hub.Publish(rev, R"({"rev":)" + n + R"(,"n":)" + n + "}",
                        R"({"rev":)" + n + R"(,"base":)" + std::to_string(rev - 1) + R"(,"set":{"n":)" + n + "}}");
        }
    });
    for (size_t s = 0; s < streams.size(); ++s) {
        SCOPED_TRACE("stream " + std::to_string(s));
        ASSERT_TRUE(streams[s]->ReadTo(kLast));
        const std::vector<uint64_t>& ids = streams[s]->ids;
        for (size_t i = 1; i < ids.size(); ++i)
            ASSERT_GT(ids[i], ids[i - 1]) << "frame " << i << " after rev " << ids[i - 1];
    }
    publisher.join();
    hub.Close();
    server.Stop();
}

}  // namespace
}  // namespace zevra_panel
