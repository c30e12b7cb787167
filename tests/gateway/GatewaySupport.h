// Doubles for the gateway tests: a driver whose answers and delays a test
// sets, a TCP listener that keeps what it receives, and waiting for the
// journal's outcome lines.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/gateway/CctvDriver.h"

namespace zevra_test {

// What a fake device has been asked, shared by the drivers of one test.
struct FakeDevices {
    // Held by the drivers during an action and by the test when it reads the results, since these
    // run on different threads.
    std::mutex lock;
    // Signalled after each recorded action and on release, so it serves WaitFor() as well as a
    // blocked driver.
    std::condition_variable changed;
    std::vector<std::string> performed;  // "camera op type|preset|scan"
    // Called with the lock held. It must not call Release(), WaitFor() or Performed(), which would
    // wait for the same lock forever.
    std::function<CctvActionResult(const CctvAction&)> answer;  // default: done in 1 ms
    std::string blockedCamera;  // its actions wait until released or cancelled
    // Stays true once set: after a release, later actions for the blocked camera go straight
    // through.
    bool released = false;

    void Release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
    // Waits until n actions were performed; false after the limit.
    bool WaitFor(size_t n, int ms = 3000) {
        std::unique_lock<std::mutex> hold(lock);
        // The count is "at least n" and covers everything since the start of the test, not since
        // the last wait. Waiting for 2 and later for 4 therefore means two more actions.
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return performed.size() >= n; });
    }
    std::vector<std::string> Performed() {
        std::lock_guard<std::mutex> hold(lock);
        return performed;
    }
};

inline std::string Describe(const CctvAction& a) {
    // The number that follows depends on the kind, for example "CA1 View 3" for preset 3 or "CA1
    // PTZ 3" for movement type 3. Other kinds get only the camera and the operation.
    std::string s = a.camera + " " + a.OpName();
    if (a.kind == CctvAction::Move || a.kind == CctvAction::Stop) s += " " + std::to_string(a.type);
    if (a.kind == CctvAction::Preset) s += " " + std::to_string(a.preset);
    if (a.kind == CctvAction::Scan) s += " " + std::to_string(a.scan);
    return s;
}

class CFakeDriver : public CCctvDriver {
public:
    // The pointer is not owned. The devices must outlive the driver and the thread that uses it.
    explicit CFakeDriver(FakeDevices* devices) : m_devices(devices) {}
    CctvActionResult Perform(const CctvAction& a, const CctvCancel& cancel) override {
        std::unique_lock<std::mutex> hold(m_devices->lock);
        // The wait gives up the lock, so drivers for other cameras can go on meanwhile. It wakes
        // every 10 ms because a cancel sets a flag without signalling the condition variable.
        if (a.camera == m_devices->blockedCamera) {
            while (!m_devices->released && !cancel) m_devices->changed.wait_for(hold, std::chrono::milliseconds(10));
            // A cancelled action returns before it is recorded, so it never shows up in performed.
            // If the release came as well, the action is carried out.
            if (cancel && !m_devices->released) return CctvActionResult{CctvResult::TimedOut, "cancelled", 0};
        }
        // Recorded before the answer is worked out, so actions that the answer refuses count as
        // performed too.
        m_devices->performed.push_back(Describe(a));
        m_devices->changed.notify_all();
        if (m_devices->answer) return m_devices->answer(a);
        return CctvActionResult{CctvResult::Done, "", 1};
    }
    CctvActionResult Probe(const CctvDevice&, const CctvCancel&) override { return CctvActionResult{}; }

private:
    FakeDevices* m_devices;
};

// A port of 127.0.0.1 that refuses every connection: bound, never
// listening. It stays bound for the test's time, so that no other test's
// listener can take it meanwhile, as one could take a port just closed.
class CRefusingPort {
public:
    CRefusingPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<struct sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~CRefusingPort() { ::close(m_fd); }
    CRefusingPort(const CRefusingPort&) = delete;
    CRefusingPort& operator=(const CRefusingPort&) = delete;
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A TCP listener on 127.0.0.1 that keeps every byte it receives.
class CByteSink {
public:
    CByteSink() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 in the zeroed address, so the system picks a free one at bind.
        // getsockname then reads it back, in network byte order.
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(m_listen, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<struct sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started last, as Run() needs the listening socket to be ready.
        m_thread = std::thread([this] { Run(); });
    }
    ~CByteSink() {
        // Stop, join, then close. Closing the socket first would leave the thread polling a
        // descriptor that might already belong to something else.
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    std::string Bytes() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bytes;
    }
    // Counts the connections accepted since the start, not those open now, so a reconnect raises
    // it by one.
    int Connections() const { return m_connections; }
    // Closes the connections open now (the next frame needs a new one).
    void DropConnections() { m_drop = true; }
    bool WaitForBytes(size_t n, int ms = 3000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (Bytes().size() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    void Run() {
        std::vector<int> peers;
        while (!m_stop) {
            // The list of peers belongs to this thread alone, so DropConnections() only sets a
            // flag and the closing is done here, in the next round.
            if (m_drop) {
                for (int fd : peers) ::close(fd);
                peers.clear();
                m_drop = false;
            }
            // Rebuilt in each round: element 0 is the listener, the others are the peers in their
            // order.
            std::vector<struct pollfd> fds{{m_listen, POLLIN, 0}};
            for (int fd : peers) fds.push_back({fd, POLLIN, 0});
            // The limit of 20 ms bounds how long a stop or a drop has to wait when nothing
            // arrives.
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    peers.push_back(fd);
                    ++m_connections;
                }
            }
            // The loop runs over the descriptors that were polled. A peer accepted just above is
            // not among them and is read in the next round.
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                char buffer[4096];
                ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_bytes.append(buffer, static_cast<size_t>(n));
                }
            }
        }
        for (int fd : peers) ::close(fd);
    }
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_drop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::string m_bytes;
    std::thread m_thread;
};

}  // namespace zevra_test
