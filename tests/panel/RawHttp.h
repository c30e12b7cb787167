// Raw HTTP over loopback for the tests of the panel's server: a client
// that writes bytes as they are given and reads answers by their length,
// and the server alone on a hub with an action that counts its calls.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own count (sanitizer/allocator_interface.h, not installed with GCC)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/panel/PanelSupport.h"
#include "tools/zevrauid/EventHub.h"
#include "tools/zevrauid/HttpServer.h"

namespace zevra_panel {

// The resident memory of this process in KiB.
inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The memory the process holds for its data in KiB: the resident memory,
// or under AddressSanitizer (which keeps freed blocks aside for a while)
// the bytes allocated and not freed.
inline long MemoryInUseKiB() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return ResidentKiB();
#endif
}

// A client that writes bytes as they are given, the way an attacker would.
class CRawClient {
public:
    // from: the loopback address to connect from (127.0.0.1 by default).
    explicit CRawClient(int port, uint32_t from = INADDR_LOOPBACK)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(from);
        if (from != INADDR_LOOPBACK && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        SetWait(5000);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~CRawClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CRawClient(const CRawClient&) = delete;
    CRawClient& operator=(const CRawClient&) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }
    // How long a read waits for bytes.
    void SetWait(int milliseconds) {
        timeval wait{milliseconds / 1000, (milliseconds % 1000) * 1000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    // Makes the close a reset, which leaves nothing behind in either side's tables.
    void ResetOnClose() {
        linger hard{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads one answer (its head and its Content-Length body); its status,
    // 0 when the connection ended first.
    int ReadAnswer(std::string* body = nullptr) {
        for (;;) {
            size_t end = m_in.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = m_in.substr(0, end);
                size_t length = 0;
                size_t at = head.find("Content-Length: ");
                if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
                if (m_in.size() >= end + 4 + length) {
                    m_head = head;
                    if (body != nullptr) *body = m_in.substr(end + 4, length);
                    m_in.erase(0, end + 4 + length);
                    return std::atoi(head.c_str() + 9);
                }
            }
            if (!ReadMore()) return 0;
        }
    }
    // Reads until text has come; false when the connection ended first.
    bool ReadUntil(const std::string& text) {
        while (m_in.find(text) == std::string::npos)
            if (!ReadMore()) return false;
        return true;
    }
    // True when the server ends the connection within the time (what it
    // sent before is kept in received()).
    bool EndsWithin(int milliseconds) {
        SetWait(20);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            char buffer[4096];
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
            if (n > 0) m_in.append(buffer, static_cast<size_t>(n));
        }
        return false;
    }
    const std::string& received() const { return m_in; }
    // The head of the last answer ReadAnswer read.
    const std::string& head() const { return m_head; }

private:
    bool ReadMore() {
        char buffer[16384];
        ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        m_in.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int m_fd;
    bool m_connected = false;
    std::string m_in;
    std::string m_head;
};

// The panel's server alone, on a hub, an action "echo" that counts its
// calls and an action "hold" whose answers wait until the test releases
// them; the time limits shortened so that a test sees them pass.
class ServerUnderLoad : public testing::Test {
protected:
    void SetUp() override {
        hub.Open(1, R"({"rev":1,"layout":{"code":8}})");
        times.head = std::chrono::milliseconds(400);
        times.body = std::chrono::milliseconds(400);
        times.linger = std::chrono::milliseconds(200);
        StartServer();
    }
    // A new server on the times and the wall's key file, and a session of
    // its own; the one before must have stopped.
    void StartServer() {
        zevrauid::HttpHooks hooks;
        hooks.hasAction = [](const std::string& name) { return name == "echo" || name == "hold"; };
        hooks.perform = [this](const std::string& action, zevrauid::Json body, const std::string&,
                               zevrauid::HttpHooks::Done done) {
            if (action == "hold") {
                std::lock_guard<std::mutex> lock(heldMutex);
                held.push_back(done);
                return;
            }
            ++calls;
            done(200, zevrauid::Json{{"ok", true}, {"result", 1}, {"echo", body}});
        };
        server.reset(new zevrauid::CHttpServer(hub, hooks, times));
        server->SetWallKeyFile(wallKeyFile);
        ASSERT_EQ(server->Start(0), "");
        port = server->port();
        CBrowser browser(port);
        ASSERT_EQ(browser.Login(server->token()), 303);
        cookie = browser.cookie();
    }
    void TearDown() override {
        ReleaseHeld();
        hub.Close();
        server->Stop();
    }

    std::string Head(const std::string& method, const std::string& path, const std::string& extra = "") const {
        std::string host = "127.0.0.1:" + std::to_string(port);
        return method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
               "\r\nCookie: zevra_session=" + cookie + "\r\n" + extra;
    }
    std::string Post(const std::string& body) const {
        return Head("POST", "/api/echo",
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n") +
               body;
    }

    zevrauid::CEventHub hub;
    zevrauid::HttpTimes times;
    std::unique_ptr<zevrauid::CHttpServer> server;
    // Answers every held action.
    void ReleaseHeld() {
        std::vector<zevrauid::HttpHooks::Done> answers;
        {
            std::lock_guard<std::mutex> lock(heldMutex);
            answers.swap(held);
        }
        for (auto& done : answers) done(200, zevrauid::Json{{"ok", true}});
    }
    size_t Held() {
        std::lock_guard<std::mutex> lock(heldMutex);
        return held.size();
    }

    std::string wallKeyFile;
    std::atomic<int> calls{0};
    std::mutex heldMutex;
    std::vector<zevrauid::HttpHooks::Done> held;
    int port = 0;
    std::string cookie;
};

}  // namespace zevra_panel
