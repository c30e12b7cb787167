// The ways a local client without access can keep the dispatcher out or
// confuse a kept connection, as cases against any HTTP/1.1 server on a
// loopback port: crowds of clients that send requests and never read the
// answers while a real client acts, a refused request whose body holds
// another request, and a kept connection left idle past the head's time.
// The panel's tests run them on the panel's server; with
// ZEVRA_HTTP_SUITE_PORT set they run on any other server for comparison.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/panel/RawHttp.h"

namespace zevra_panel {

// What the cases need to know of a server: requests it serves (2xx) and
// requests it refuses before their body, as bytes.
struct HttpTarget {
    using WithBody = std::function<std::string(const std::string& body)>;
    int port = 0;
    WithBody servedPost;
    std::string servedGet;
    std::vector<std::pair<std::string, WithBody>> refusedPosts;
    std::string attack;  // what a client without access sends, again and again
    int idleMs = 600;    // longer than the server's time for a head
};

struct SuiteResult {
    bool passed = false;
    std::string detail;
};

inline std::string WithLength(const std::string& head, const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string Chunked(const std::string& head, const std::string& body) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return head + "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n";
}

// Clients that open connections from one address, send the same requests
// in one write each and never read; a connection the server ends is opened
// again at once. They run in a thread of their own until destroyed.
class CNonReadingCrowd {
public:
    CNonReadingCrowd(int port, uint32_t from, int connections, std::string burst)
        : m_port(port), m_from(from), m_burst(std::move(burst)) {
        m_thread = std::thread([this, connections] { Run(connections); });
    }
    ~CNonReadingCrowd() {
        m_stop = true;
        m_thread.join();
    }
    CNonReadingCrowd(const CNonReadingCrowd&) = delete;
    CNonReadingCrowd& operator=(const CNonReadingCrowd&) = delete;

    long opened() const { return m_opened; }

private:
    std::unique_ptr<CRawClient> Open() {
        std::unique_ptr<CRawClient> client(new CRawClient(m_port, m_from));
        if (client->connected()) {
            ::send(client->fd(), m_burst.data(), m_burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            ++m_opened;
        }
        return client;
    }
    void Run(int connections) {
        std::vector<std::unique_ptr<CRawClient>> clients;
        for (int i = 0; i < connections && !m_stop; ++i) clients.push_back(Open());
        std::vector<pollfd> fds(clients.size());
        while (!m_stop) {
            for (size_t i = 0; i < clients.size(); ++i) fds[i] = pollfd{clients[i]->fd(), POLLRDHUP, 0};
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (size_t i = 0; i < clients.size() && !m_stop; ++i)
                if (fds[i].revents != 0 || !clients[i]->connected()) clients[i] = Open();
        }
    }

    int m_port;
    uint32_t m_from;
    std::string m_burst;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_opened{0};
    std::thread m_thread;
};

// A page's own client: one kept connection, opened again when the server
// ended it, and a request sent again once when a kept connection turned
// out closed before any byte of its answer, as browsers do.
class CKeptClient {
public:
    explicit CKeptClient(int port) : m_port(port) {}
    // The answer's status, 0 when none came.
    int Send(const std::string& request) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool reused = m_client != nullptr;
            if (!m_client) m_client.reset(new CRawClient(m_port));
            int status = m_client->Send(request) ? m_client->ReadAnswer() : 0;
            if (status != 0) return status;
            m_client.reset();
            if (!reused) return 0;
        }
        return 0;
    }

private:
    int m_port;
    std::unique_ptr<CRawClient> m_client;
};

// The statuses of the answers that come on the connection until it ends
// or nothing more comes for quietMs.
inline std::vector<int> AnswersOf(CRawClient& client, int quietMs) {
    client.SetWait(quietMs);
    std::vector<int> statuses;
    while (int status = client.ReadAnswer()) statuses.push_back(status);
    return statuses;
}

inline std::string Statuses(const std::vector<int>& statuses) {
    std::string text;
    for (int status : statuses) text += (text.empty() ? "" : ", ") + std::to_string(status);
    return "[" + text + "]";
}

struct Crowd {
    uint32_t from;
    int connections;
};

// Real actions, one after the other, while the crowds send their bursts of
// requestsEach attack requests: passed when every action was served. The
// detail gives the actions' times.
inline SuiteResult Lockout(const HttpTarget& target, const std::vector<Crowd>& crowds, int requestsEach,
                           int actions) {
    std::string burst;
    for (int i = 0; i < requestsEach; ++i) burst += target.attack;
    std::vector<std::unique_ptr<CNonReadingCrowd>> running;
    for (const Crowd& crowd : crowds)
        running.emplace_back(new CNonReadingCrowd(target.port, crowd.from, crowd.connections, burst));
    // the crowds have filled the server before the first action
    auto full = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (bool ready = false; !ready && std::chrono::steady_clock::now() < full;) {
        ready = true;
        for (size_t i = 0; i < crowds.size(); ++i) ready = ready && running[i]->opened() >= crowds[i].connections;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CKeptClient page(target.port);
    std::vector<double> times;
    int served = 0;
    for (int i = 0; i < actions; ++i) {
        auto start = std::chrono::steady_clock::now();
        int status = page.Send(target.servedPost("{\"n\":" + std::to_string(i) + "}"));
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (status >= 200 && status < 300) ++served;
    }
    long opened = 0;
    for (auto& crowd : running) opened += crowd->opened();
    running.clear();
    std::sort(times.begin(), times.end());
    auto at = [&](double share) { return times[std::min(times.size() - 1, static_cast<size_t>(share * times.size()))]; };
    char detail[256];
    std::snprintf(detail, sizeof detail,
                  "%d of %d actions served; ms per action: median %.2f, p99 %.2f, most %.2f; %ld attack connections",
                  served, actions, at(0.5), at(0.99), times.back(), opened);
    return SuiteResult{served == actions, detail};
}

// Each refused request carries a whole served request as its body, and is
// followed by a served GET in the same write: the server answers the
// refusal and then the GET, or ends the connection after the refusal;
// never the request in the body. Then the same on a kept connection, the
// GET sent after the refusal was read.
inline SuiteResult RefusedBodies(const HttpTarget& target) {
    SuiteResult result{true, ""};
    const std::string hidden = target.servedPost("{\"hidden\":1}");
    for (const auto& refused : target.refusedPosts) {
        {
            CRawClient client(target.port);
            client.Send(refused.second(hidden) + target.servedGet);
            std::vector<int> got = AnswersOf(client, 300);
            bool sound = !got.empty() && got[0] >= 400 && (got.size() == 1 || (got.size() == 2 && got[1] == 200));
            if (!sound) result.passed = false;
            result.detail += refused.first + ", one write: " + Statuses(got) + (sound ? "" : " (wrong)") + "; ";
        }
        {
            CRawClient client(target.port);
            client.Send(refused.second(hidden));
            int first = client.ReadAnswer();
            int next = client.Send(target.servedGet) ? client.ReadAnswer() : 0;
            std::vector<int> rest = AnswersOf(client, 200);
            bool sound = first >= 400 && (next == 200 || next == 0) && rest.empty();
            if (!sound) result.passed = false;
            result.detail += refused.first + ", kept: " + std::to_string(first) + " then " +
                             (next == 0 ? std::string("closed") : std::to_string(next)) + (sound ? "" : " (wrong)") + "; ";
        }
    }
    return result;
}

// A kept connection answered at once and then left idle past the head's
// time gets nothing it did not ask for, and its next POST is served; a
// line end after a request (which some clients send) is no request begun.
inline SuiteResult IdleKeptConnection(const HttpTarget& target) {
    CRawClient client(target.port);
    client.Send(target.servedGet);
    int first = client.ReadAnswer();
    client.Send("\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(target.idleMs));
    char byte;
    ssize_t waiting = ::recv(client.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    bool unasked = waiting > 0;
    int next = client.Send(target.servedPost("{\"after\":\"idle\"}")) ? client.ReadAnswer() : 0;
    std::string detail = "first " + std::to_string(first) + ", after " + std::to_string(target.idleMs) + " ms idle: " +
                         (unasked ? "an answer nobody asked for, then " : "") + std::to_string(next);
    return SuiteResult{first == 200 && !unasked && next == 200, detail};
}

struct SuiteCase {
    const char* name;
    std::function<SuiteResult(const HttpTarget&)> run;
};

inline std::vector<SuiteCase> HttpSuiteCases(int actions = 100) {
    const uint32_t one = INADDR_LOOPBACK, two = INADDR_LOOPBACK + 1, three = INADDR_LOOPBACK + 2;
    return {
        {"96 non-reading connections from the page's address, 3000 requests each",
         [=](const HttpTarget& t) { return Lockout(t, {{one, 96}}, 3000, actions); }},
        {"128 non-reading connections from two other addresses, 3000 requests each",
         [=](const HttpTarget& t) { return Lockout(t, {{two, 64}, {three, 64}}, 3000, actions); }},
        {"a refused request's body is never a request", RefusedBodies},
        {"a kept connection idle past the head's time is served", IdleKeptConnection},
    };
}

}  // namespace zevra_panel
