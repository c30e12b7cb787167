// The test server script and the silent proxy.
#include "tests/support/PgServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace zevra_test {

// Runs the PostgreSQL test server script through a shell, reads the schema text, and relays TCP
// connections to a Unix socket. The relay's constructor opens the listener and then starts one
// thread. There Loop polls, Accept pairs each client with a server connection and Pass moves the
// bytes. Silence and Resume are called from outside that thread, so the pairs and the silent flag
// are shared under m_mutex, and a pipe interrupts the poll.
std::string PgServerScript(const std::string& args) {
    const std::string command = "bash " + std::string(ZEVRA_SOURCE_DIR) + "/scripts/pg-test-server.sh " + args +
                                " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        // A non-zero exit status discards what was read, so partial output is not taken for a
        // conninfo.
        if (::pclose(pipe) != 0) out = "failed";
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::string PostgresSchemaText() {
    std::ifstream in(std::string(ZEVRA_SOURCE_DIR) + "/db/schema_postgresql.sql");
    std::stringstream schema;
    schema << in.rdbuf();
    return schema.str();
}

CSilentProxy::CSilentProxy(std::string socketPath) : m_socketPath(std::move(socketPath)) {
    // Non-blocking, so that the drain loop in Loop() ends once the pipe is empty instead of
    // waiting for another byte.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 here, so the kernel picks a free one and getsockname reads it back. On
    // failure m_port stays 0 and no thread starts.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Loop(); });
}

CSilentProxy::~CSilentProxy() {
    m_stop = true;
    if (m_wake[1] >= 0) {
        ssize_t ignored = ::write(m_wake[1], "x", 1);
        static_cast<void>(ignored);
    }
    // The thread has to end before its descriptors are closed; after that the pairs need no lock.
    if (m_thread.joinable()) m_thread.join();
    for (const Pair& pair : m_pairs) {
        ::close(pair.client);
        if (pair.server >= 0) ::close(pair.server);
    }
    for (int fd : {m_listener, m_wake[0], m_wake[1]})
        if (fd >= 0) ::close(fd);
}

void CSilentProxy::Silence() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_silent = true;
    // Marks the pairs open now, while m_silent covers later ones. The wake byte makes Loop()
    // rebuild its poll list without them.
    for (Pair& pair : m_pairs) pair.silent = true;
    ssize_t ignored = ::write(m_wake[1], "x", 1);
    static_cast<void>(ignored);
}

void CSilentProxy::Resume() {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_silent = false;
}

void CSilentProxy::Accept() {
    int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_silent) {
        // Loop() skips silent pairs, so the -1 is not polled and the client waits unanswered until
        // the destructor closes it.
        m_pairs.push_back(Pair{client, -1, true});
        return;
    }
    int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    m_pairs.push_back(Pair{client, server, false});
}

bool CSilentProxy::Pass(int from, int to) {
    char buffer[16384];
    ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    for (ssize_t sent = 0; sent < n;) {
        ssize_t wrote = ::send(to, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (wrote <= 0) return false;
        sent += wrote;
    }
    return true;
}

void CSilentProxy::Loop() {
    while (!m_stop) {
        std::vector<pollfd> fds = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        std::vector<size_t> passing;  // the pair of each pair of entries after the first two
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            for (size_t i = 0; i < m_pairs.size(); ++i) {
                if (m_pairs[i].silent) continue;
                fds.push_back({m_pairs[i].client, POLLIN, 0});
                fds.push_back({m_pairs[i].server, POLLIN, 0});
                passing.push_back(i);
            }
        }
        if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
        if (fds[1].revents != 0) {
            char drained[16];
            while (::read(m_wake[0], drained, sizeof drained) > 0) {
            }
            continue;  // the pairs may have gone silent meanwhile
        }
        // Accept() locks m_mutex itself, so it must run before the lock below. It only appends, so
        // the indices in passing still hold.
        if (fds[0].revents != 0) Accept();
        std::lock_guard<std::mutex> hold(m_mutex);
        std::vector<size_t> done;
        for (size_t k = 0; k < passing.size(); ++k) {
            Pair& pair = m_pairs[passing[k]];
            if (pair.silent) continue;
            bool open = true;
            // Pair k has entries 2 + 2k and 3 + 2k: k = 1 gives 4 and 5. Any event counts, not
            // just POLLIN, so a hang-up reaches recv and ends the pair.
            if (fds[2 + 2 * k].revents != 0) open = Pass(pair.client, pair.server);
            if (open && fds[3 + 2 * k].revents != 0) open = Pass(pair.server, pair.client);
            if (!open) done.push_back(passing[k]);
        }
        // Back to front, as erasing shifts later pairs down: with done = {1, 3}, erasing 1 first
        // would make index 3 mean the old pair 4.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            ::close(m_pairs[*it].client);
            ::close(m_pairs[*it].server);
            m_pairs.erase(m_pairs.begin() + static_cast<long>(*it));
        }
    }
}

}  // namespace zevra_test
