// Devices that misbehave on purpose, for the gateway's limits: a small ONVIF
// server of the tests' own whose reply to any one request a test replaces
// (endless chunks, endless trailers, a document type in UTF-16, ...), and a
// Pelco-D serial device server that can hang or go down and come back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevra_test {

// A listening socket on 127.0.0.1 (port 0: a free one); backlog as given.
inline int ListenLoopback(int port, int backlog, int* boundPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &len);
    *boundPort = ntohs(a.sin_port);
    return fd;
}

// Writes all of text; false once the peer is gone or stop is set.
inline bool WriteAll(int fd, const std::string& text, const std::atomic<bool>& stop) {
    size_t at = 0;
    while (at < text.size() && !stop) {
        ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return at == text.size();
}

// A reply of the hostile device: writes what it likes on the connection.
using HostileReply = std::function<void(int fd, const std::atomic<bool>& stop)>;

// Replies that never end, and the document type in UTF-16.
struct HostileReplies {
    static HostileReply Endless(const std::string& head, const std::string& start, const std::string& repeat) {
        return [=](int fd, const std::atomic<bool>& stop) {
            if (!WriteAll(fd, head + start, stop)) return;
            std::string block;
            while (block.size() < 4096) block += repeat;
            while (WriteAll(fd, block, stop)) {
            }
        };
    }
    static HostileReply OneByteChunks() {
        return Endless("HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nTransfer-Encoding: chunked\r\n\r\n", "",
                       "1\r\n<\r\n");
    }
    static HostileReply LongChunkExtension() {
        return Endless("HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nTransfer-Encoding: chunked\r\n\r\n",
                       "1;ext=", "x");
    }
    static HostileReply EndlessTrailers() {
        return Endless("HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nTransfer-Encoding: chunked\r\n\r\n",
                       "0\r\n", "X-Pad: a\r\n");
    }
    // A reply that comes a byte every 20 ms and never ends: within every
    // size bound, so only the time limits end it.
    static HostileReply Trickle() {
        return [](int fd, const std::atomic<bool>& stop) {
            if (!WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: 100000\r\n\r\n", stop)) return;
            while (WriteAll(fd, "<", stop)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
    }
    // HTTP 401 asking for Basic authentication, which would send the password in the clear.
    static HostileReply BasicOnly() {
        std::string reply = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n";
        return [=](int fd, const std::atomic<bool>& stop) { WriteAll(fd, reply, stop); };
    }
    // An ordinary SOAP answer with the given body element.
    static HostileReply Soap(const std::string& element) {
        std::string body = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>" + element +
                           "</s:Body></s:Envelope>";
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
        return [=](int fd, const std::atomic<bool>& stop) { WriteAll(fd, reply, stop); };
    }
    // Nested entities behind a document type, in UTF-16 with its byte order
    // mark, used from an attribute.
    static HostileReply Utf16Entities() {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE e [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
        const char* names = "abcdefghij";
        for (int i = 1; i < 10; ++i) {
            xml += std::string("<!ENTITY ") + names[i] + " \"";
            for (int k = 0; k < 10; ++k) xml += std::string("&") + names[i - 1] + ";";
            xml += "\">";
        }
        xml += "]><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
               "<r x=\"&j;\">&j;</r></s:Body></s:Envelope>";
        std::string utf16 = "\xFF\xFE";
        for (char c : xml) {
            utf16 += c;
            utf16 += '\0';
        }
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
                           std::to_string(utf16.size()) + "\r\n\r\n";
        return [=](int fd, const std::atomic<bool>& stop) { WriteAll(fd, head + utf16, stop); };
    }
};

// An ONVIF device that answers the gateway's start-up requests and every
// command with an empty response, unless a test replaces the reply of one
// request (by the local name of its body element, "ContinuousMove").
class CHostileOnvif {
public:
    CHostileOnvif() {
        m_listen = ListenLoopback(0, 64, &m_port);
        m_thread = std::thread([this] { Accept(); });
    }
    ~CHostileOnvif() {
        m_stop = true;
        m_thread.join();
        for (std::thread& t : m_peers) t.join();
        ::close(m_listen);
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/onvif/device_service"; }
    void SetReply(const std::string& op, HostileReply reply) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_replies[op] = std::move(reply);
    }
    // The service address GetCapabilities gives (default: its own).
    void SetServiceAddress(const std::string& xaddr) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_xaddr = xaddr;
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests;
    }
    bool WaitForRequest(const std::string& op, int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (const std::string& r : Requests()) {
                if (r == op) return true;
            }
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    void Accept() {
        while (!m_stop) {
            struct pollfd p = {m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) m_peers.emplace_back([this, fd] { Serve(fd); });
        }
    }
    static std::string BodyElement(const std::string& request) {
        size_t body = request.find("Body>");
        if (body == std::string::npos) return "";
        size_t open = request.find('<', body);
        size_t end = request.find_first_of(" />", open + 1);
        std::string name = request.substr(open + 1, end - open - 1);
        size_t colon = name.find(':');
        return colon == std::string::npos ? name : name.substr(colon + 1);
    }
    std::string Request(int fd) {
        std::string in;
        char buffer[4096];
        while (!m_stop) {
            struct pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return "";
            in.append(buffer, static_cast<size_t>(n));
            size_t head = in.find("\r\n\r\n");
            if (head == std::string::npos) continue;
            size_t cl = in.find("Content-Length: ");
            size_t length = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
            if (in.size() >= head + 4 + length) return in;
        }
        return "";
    }
    void Serve(int fd) {
        std::string op = BodyElement(Request(fd));
        HostileReply reply;
        std::string xaddr;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_requests.push_back(op);
            auto it = m_replies.find(op);
            if (it != m_replies.end()) reply = it->second;
            xaddr = m_xaddr.empty() ? Address() : m_xaddr;
        }
        if (reply) {
            reply(fd, m_stop);
        } else if (!op.empty()) {
            std::string body = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>" +
                               Answer(op, xaddr) + "</s:Body></s:Envelope>";
            WriteAll(fd,
                     "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                     m_stop);
        }
        ::close(fd);
    }
    static std::string Answer(const std::string& op, const std::string& xaddr) {
        if (op == "GetSystemDateAndTime") {
            time_t now = ::time(nullptr);
            struct tm t;
            ::gmtime_r(&now, &t);
            return "<r><SystemDateAndTime><UTCDateTime><Date><Year>" + std::to_string(t.tm_year + 1900) +
                   "</Year><Month>" + std::to_string(t.tm_mon + 1) + "</Month><Day>" + std::to_string(t.tm_mday) +
                   "</Day></Date><Time><Hour>" + std::to_string(t.tm_hour) + "</Hour><Minute>" +
                   std::to_string(t.tm_min) + "</Minute><Second>" + std::to_string(t.tm_sec) +
                   "</Second></Time></UTCDateTime></SystemDateAndTime></r>";
        }
        if (op == "GetCapabilities") {
            return "<r><Capabilities><Media><XAddr>" + xaddr + "</XAddr></Media><PTZ><XAddr>" + xaddr +
                   "</XAddr></PTZ></Capabilities></r>";
        }
        if (op == "GetProfiles") {
            return "<r><Profiles token=\"p1\"><Name>main</Name><PTZConfiguration token=\"z\"/></Profiles></r>";
        }
        return "<" + op + "Response/>";
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::map<std::string, HostileReply> m_replies;
    std::string m_xaddr;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_peers;
    std::thread m_thread;
};

// A Pelco-D serial device server that keeps the bytes it receives, with the
// time each arrived; it can hang (connections dropped, new ones never
// accepted) or go down (the port refuses), and come back on the same port.
class CHostilePelco {
public:
    enum class Mode { Serving, Hung, Down };
    CHostilePelco() {
        m_listen = ListenLoopback(0, 0, &m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CHostilePelco() {
        m_stop = true;
        m_thread.join();
        if (m_listen >= 0) ::close(m_listen);
        if (m_filler >= 0) ::close(m_filler);
    }
    int Port() const { return m_port; }
    void Set(Mode mode) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_want = mode;
        if (mode == Mode::Serving) m_mark = m_bytes.size();
    }
    // Bytes received since the server came back last (all of them before).
    std::string BytesSince() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bytes.substr(m_mark);
    }
    std::string Bytes() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bytes;
    }

private:
    void Apply(Mode mode, std::vector<int>* peers) {
        for (int fd : *peers) ::close(fd);
        peers->clear();
        if (mode == Mode::Hung) {
            // a connection nobody accepts fills the backlog of 0: the next
            // connect waits for an answer that never comes
            m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            struct sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(m_port));
            ::connect(m_filler, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
        } else if (mode == Mode::Down) {
            ::close(m_listen);
            m_listen = -1;
        } else {
            if (m_filler >= 0) ::close(m_filler);
            m_filler = -1;
            if (m_listen < 0) {
                int port = 0;
                m_listen = ListenLoopback(m_port, 0, &port);
            } else {
                // the filler waits in the backlog: take it and let it go
                struct pollfd p = {m_listen, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) ::close(fd);
                }
            }
        }
    }
    void Run() {
        std::vector<int> peers;
        Mode mode = Mode::Serving;
        while (!m_stop) {
            Mode want;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                want = m_want;
            }
            if (want != mode) {
                Apply(want, &peers);
                mode = want;
            }
            std::vector<struct pollfd> fds;
            if (mode == Mode::Serving && m_listen >= 0) fds.push_back({m_listen, POLLIN, 0});
            for (int fd : peers) fds.push_back({fd, POLLIN, 0});
            if (fds.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (::poll(fds.data(), fds.size(), 5) <= 0) continue;
            size_t first = 0;
            if (mode == Mode::Serving && m_listen >= 0) {
                first = 1;
                if (fds[0].revents & POLLIN) {
                    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) peers.push_back(fd);
                }
            }
            std::vector<int> open;
            for (size_t i = first; i < fds.size(); ++i) {
                ssize_t n = 1;
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    char buffer[4096];
                    n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        std::lock_guard<std::mutex> hold(m_lock);
                        m_bytes.append(buffer, static_cast<size_t>(n));
                    }
                }
                if (n > 0) {
                    open.push_back(fds[i].fd);
                } else {
                    ::close(fds[i].fd);
                }
            }
            if (peers.size() > fds.size() - first) open.push_back(peers.back());  // accepted in this round
            peers.swap(open);
        }
        for (int fd : peers) ::close(fd);
    }

    int m_listen = -1;
    int m_filler = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    Mode m_want = Mode::Serving;
    std::string m_bytes;
    size_t m_mark = 0;
    std::thread m_thread;
};

}  // namespace zevra_test
