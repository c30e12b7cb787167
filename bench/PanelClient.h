// What the panel benchmarks share: the folder of the binaries they measure,
// a loopback connection, a browser's kept-alive connection to the panel, and
// a zevra-host started and signed in to.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace panel_bench {

// ZEVRA_PANEL_BIN_DIR names the folder of zevra-host, zevra-mkdemo and the
// libraries to measure (another build's, to compare); by default this build's.
inline std::string BinDir() {
    const char* dir = std::getenv("ZEVRA_PANEL_BIN_DIR");
    return dir != nullptr && dir[0] != '\0' ? dir : ZEVRA_BIN_DIR;
}

// A blocking connection to 127.0.0.1:port; -1 when refused.
inline int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A browser's kept-alive connection: one request at a time, a new
// connection when the server closed the last one.
class CClient {
public:
    CClient(int port, std::string cookie) : m_port(port), m_cookie(std::move(cookie)) {}
    ~CClient() { Drop(); }
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    // The answer's status (0: no answer within ten seconds), its body and,
    // when asked for, its head.
    int Request(const std::string& method, const std::string& path, const std::string& body, std::string* reply,
                std::string* head = nullptr) {
        std::string host = "127.0.0.1:" + std::to_string(m_port);
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\nCookie: zevra_session=" +
                              m_cookie + "\r\nAccept: */*\r\n";
        if (method == "POST")
            request += "Origin: http://" + host + "\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n";
        request += "\r\n" + body;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_fd < 0) Open();
            if (m_fd < 0) return 0;
            if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
                Drop();
                continue;
            }
            int status = Read(reply, head);
            if (status > 0) return status;
            Drop();  // a kept-alive connection the server had closed: once more on a new one
        }
        return 0;
    }

private:
    void Open() {
        m_fd = Connect(m_port);
        if (m_fd < 0) return;
        int yes = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        timeval wait{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        m_in.clear();
    }
    void Drop() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int Read(std::string* reply, std::string* headOut) {
        for (;;) {
            size_t end = m_in.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = m_in.substr(0, end);
                size_t at = head.find("Content-Length: ");
                if (at == std::string::npos) at = head.find("content-length: ");
                size_t length = at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + 16, nullptr, 10);
                if (m_in.size() >= end + 4 + length) {
                    if (reply != nullptr) *reply = m_in.substr(end + 4, length);
                    if (headOut != nullptr) *headOut = head;
                    m_in.erase(0, end + 4 + length);
                    int status = std::atoi(head.c_str() + 9);
                    if (head.find("Connection: close") != std::string::npos) Drop();
                    return status;
                }
            }
            char buffer[65536];
            ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return 0;
            m_in.append(buffer, static_cast<size_t>(n));
        }
    }

    int m_port;
    std::string m_cookie;
    int m_fd = -1;
    std::string m_in;
};

// A process's resident memory in MiB (-1 when it cannot be read): all of it,
// or the part that a field of /proc/PID/status names ("RssAnon:", "RssFile:").
inline double ResidentMiB(pid_t pid, const std::string& field = "VmRSS:") {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size(), field) == 0) return std::atof(line.c_str() + field.size()) / 1024.0;
    return -1;
}

// A zevra-host of the binaries measured, its panel's port and a session
// cookie; port 0 when it did not print its panel's address.
struct HostProcess {
    pid_t pid = -1;
    int out = -1;  // its standard output, kept open: the host writes to it until it ends
    int port = 0;
    std::string cookie;
};

// The session cookie the panel sets for its printed token; "" when refused.
inline std::string SignIn(int port, const std::string& token) {
    CClient client(port, "");
    std::string head;
    client.Request("GET", "/?token=" + token, "", nullptr, &head);
    size_t at = head.find("zevra_session=");
    if (at == std::string::npos) return "";
    return head.substr(at + 14, head.find(';', at) - at - 14);
}

// Starts zevra-host on root (as role, when given), reads the panel's address
// from the line it prints and signs in.
inline HostProcess StartHost(const std::string& root, const char* role = nullptr) {
    HostProcess host;
    int out[2];
    if (::pipe(out) != 0) return host;
    host.pid = ::fork();
    if (host.pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::setenv("QXROOT", root.c_str(), 1);
        if (role != nullptr) ::setenv("QX_ROLE", role, 1);
        std::string program = BinDir() + "/zevra-host";
        ::execl(program.c_str(), program.c_str(), "--qxroot", root.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    host.out = out[0];
    std::string printed;
    char c;
    const std::string prefix = "CCTV panel: http://127.0.0.1:";
    while (::read(host.out, &c, 1) == 1) {
        printed += c;
        size_t at = printed.find(prefix);
        if (c == '\n' && at != std::string::npos) {
            size_t token = printed.find("?token=", at);
            if (token == std::string::npos) break;
            host.port = std::atoi(printed.c_str() + at + prefix.size());
            host.cookie = SignIn(host.port, printed.substr(token + 7, printed.size() - token - 8));
            break;
        }
    }
    return host;
}

// Ends the host (SIGTERM) and waits for it.
inline void StopHost(HostProcess& host) {
    if (host.pid > 0) {
        ::kill(host.pid, SIGTERM);
        int status = 0;
        ::waitpid(host.pid, &status, 0);
    }
    if (host.out >= 0) ::close(host.out);
    host = HostProcess();
}

}  // namespace panel_bench
