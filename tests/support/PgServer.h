// The test server script (scripts/pg-test-server.sh) for tests that stop,
// restart or freeze a PostgreSQL server of their own, and a TCP proxy of the
// test's own in front of such a server that can go silent as a cut network
// does: connections stay open and nothing passes.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zevra_test {

// Runs the script with the arguments: "start" prints a conninfo, the others
// take the server's directory. Its standard output without the last line
// break, or "failed" when it exits with an error.
std::string PgServerScript(const std::string& args);

// The model's PostgreSQL schema, db/schema_postgresql.sql.
std::string PostgresSchemaText();

// Listens on 127.0.0.1 (a free port) and passes every connection on to the
// Unix socket at `socketPath`, byte for byte, from a thread of its own.
class CSilentProxy {
public:
    explicit CSilentProxy(std::string socketPath);
    ~CSilentProxy();
    CSilentProxy(const CSilentProxy&) = delete;
    CSilentProxy& operator=(const CSilentProxy&) = delete;

    // 0 when it could not listen.
    int port() const { return m_port; }
    // From now on nothing passes either way and nothing is closed: the open
    // connections, and those accepted meanwhile, stay open and silent.
    void Silence();
    // Connections accepted from now on pass again; the silenced ones stay
    // silent, as the far end of a cut connection never says it is gone.
    void Resume();

private:
    struct Pair {
        int client;
        int server;  // -1 for a connection accepted while silent
        bool silent;
    };
    void Loop();
    void Accept();
    // Passes what came on `from` to `to`; false when the pair is done.
    static bool Pass(int from, int to);

    std::string m_socketPath;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    bool m_silent = false;
    std::vector<Pair> m_pairs;
    std::thread m_thread;
};

}  // namespace zevra_test
