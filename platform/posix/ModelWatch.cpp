// The change watch of the model database: PRAGMA data_version on a SQLite
// connection of its own, or LISTEN on a PostgreSQL connection of its own.
// Each waits on a pipe besides, so that Stop ends a wait at once. A
// connection that cannot be opened or is lost is tried again with a growing
// pause; coming back counts as a change.
#include "platform/ModelWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/QxDbOption.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

using Milliseconds = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The notice channel of the model's triggers (db/schema_postgresql.sql).
const char kChannel[] = "qxmodel_changed";
// How often the SQLite file is asked whether it changed.
const Milliseconds kSqlitePoll(200);
// Pauses before another try to open a connection: from the first to the last.
const Milliseconds kFirstRetry(500);
const Milliseconds kLastRetry(10000);
// The longest a PostgreSQL connection attempt of the watch may take.
const Milliseconds kConnectTime(5000);

// The pipe that Stop writes to; poll sees it readable from then on.
class CStopPipe {
public:
    CStopPipe() {
        if (::pipe2(m_fd, O_CLOEXEC | O_NONBLOCK) != 0) m_fd[0] = m_fd[1] = -1;
    }
    ~CStopPipe() {
        for (int fd : m_fd)
            if (fd >= 0) ::close(fd);
    }
    CStopPipe(const CStopPipe&) = delete;
    CStopPipe& operator=(const CStopPipe&) = delete;

    void Stop() {
        m_stopped.store(true);
        if (m_fd[1] >= 0) {
            ssize_t ignored = ::write(m_fd[1], "s", 1);
            static_cast<void>(ignored);
        }
    }
    bool Stopped() const { return m_stopped.load(); }
    // Waits until fd (when not -1) is readable, Stop is called or the time
    // is up; true when fd is readable.
    bool WaitReadable(int fd, Milliseconds wait) const { return WaitReady(fd, false, wait); }
    // The same for fd readable, or writable when `write`; false also when
    // Stop was called, even if fd is ready too.
    bool WaitReady(int fd, bool write, Milliseconds wait) const {
        pollfd fds[2] = {{m_fd[0], POLLIN, 0}, {fd, static_cast<short>(write ? POLLOUT : POLLIN), 0}};
        int count = fd >= 0 ? 2 : 1;
        int timeout = static_cast<int>(std::max<Milliseconds::rep>(0, wait.count()));
        if (::poll(fds, static_cast<nfds_t>(count), timeout) <= 0 || Stopped()) return false;
        return count == 2 && (fds[1].revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) != 0;
    }

private:
    int m_fd[2];
    std::atomic<bool> m_stopped{false};
};

Milliseconds Remaining(Clock::time_point deadline) {
    return std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
}

// The pause before the next try after `failures` failed ones in a row.
Milliseconds RetryPause(int failures) {
    Milliseconds pause = kFirstRetry;
    for (int i = 1; i < failures && pause < kLastRetry; ++i) pause *= 2;
    return std::min(pause, kLastRetry);
}

// A watch that only waits: no configuration, or a backend without a watch.
class CQuietWatch : public IModelWatch {
public:
    Seen Wait(Milliseconds wait) override {
        if (m_stop.Stopped()) return Seen::kStopped;
        m_stop.WaitReadable(-1, wait);
        return m_stop.Stopped() ? Seen::kStopped : Seen::kNothing;
    }
    void Stop() override { m_stop.Stop(); }

private:
    CStopPipe m_stop;
};

class CSqliteWatch : public IModelWatch {
public:
    // The first value is read at once: a change from then on is seen.
    explicit CSqliteWatch(std::string path) : m_path(std::move(path)) {
        if (ReadVersion(&m_version)) {
            m_known = true;
        } else {
            Close();
            m_retryAt = Clock::now() + RetryPause(++m_failures);
        }
    }
    ~CSqliteWatch() override { Close(); }

    Seen Wait(Milliseconds wait) override {
        const Clock::time_point deadline = Clock::now() + wait;
        for (;;) {
            if (m_stop.Stopped()) return Seen::kStopped;
            if (Clock::now() >= m_retryAt) {
                long long version = 0;
                if (ReadVersion(&version)) {
                    bool changed = m_known && version != m_version;
                    if (m_lost) changed = true;
                    m_known = true;
                    m_lost = false;
                    m_version = version;
                    if (changed) return Seen::kChange;
                } else {
                    Close();
                    m_lost = m_known || m_lost;
                    m_retryAt = Clock::now() + RetryPause(++m_failures);
                }
            }
            Milliseconds left = Remaining(deadline);
            if (left.count() <= 0) return Seen::kNothing;
            Milliseconds step = m_db != nullptr ? kSqlitePoll : Remaining(m_retryAt);
            m_stop.WaitReadable(-1, std::min(left, std::max(step, Milliseconds(1))));
        }
    }
    void Stop() override { m_stop.Stop(); }

private:
    bool ReadVersion(long long* version) {
        if (m_db == nullptr) {
            // read-write without create, as the backend opens it: a file
            // that is not there is not made here
            if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK) {
                return false;
            }
            sqlite3_busy_timeout(m_db, 1000);
            if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &m_statement, nullptr) != SQLITE_OK) return false;
        }
        bool ok = sqlite3_step(m_statement) == SQLITE_ROW;
        if (ok) *version = sqlite3_column_int64(m_statement, 0);
        sqlite3_reset(m_statement);
        if (ok) m_failures = 0;
        return ok;
    }
    void Close() {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        sqlite3_close(m_db);
        m_db = nullptr;
    }

    std::string m_path;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    bool m_known = false;  // m_version holds a value read
    bool m_lost = false;   // the connection was lost after a value was read
    long long m_version = 0;
    int m_failures = 0;
    Clock::time_point m_retryAt{};
    CStopPipe m_stop;
};

#ifdef ZEVRA_HAVE_LIBPQ

class CPostgresWatch : public IModelWatch {
public:
    explicit CPostgresWatch(std::string conninfo) : m_conninfo(std::move(conninfo)) {}
    ~CPostgresWatch() override { Close(); }

    Seen Wait(Milliseconds wait) override {
        const Clock::time_point deadline = Clock::now() + wait;
        for (;;) {
            if (m_stop.Stopped()) return Seen::kStopped;
            if (m_conn == nullptr && Clock::now() >= m_retryAt) {
                if (Connect()) {
                    // notices sent while there was no connection are lost
                    if (m_lost) {
                        m_lost = false;
                        return Seen::kChange;
                    }
                } else {
                    m_retryAt = Clock::now() + RetryPause(++m_failures);
                }
            }
            if (m_conn != nullptr && TakeNotices()) return Seen::kChange;
            Milliseconds left = Remaining(deadline);
            if (left.count() <= 0) return Seen::kNothing;
            if (m_conn == nullptr) {
                m_stop.WaitReadable(-1, std::min(left, std::max(Remaining(m_retryAt), Milliseconds(1))));
                continue;
            }
            if (!m_stop.WaitReadable(PQsocket(m_conn), left)) continue;
            if (PQconsumeInput(m_conn) == 0) Lose();
        }
    }
    void Stop() override { m_stop.Stop(); }

private:
    // Connects and listens without blocking, so that Stop ends the attempt
    // at once; an attempt takes at most kConnectTime.
    bool Connect() {
        const Clock::time_point deadline = Clock::now() + kConnectTime;
        const char* keys[] = {"dbname", nullptr};
        const char* values[] = {m_conninfo.c_str(), nullptr};
        m_conn = PQconnectStartParams(keys, values, 1);
        if (m_conn == nullptr || PQstatus(m_conn) == CONNECTION_BAD) return Fail();
        for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;) {
            if (state == PGRES_POLLING_FAILED) return Fail();
            if (!m_stop.WaitReady(PQsocket(m_conn), state == PGRES_POLLING_WRITING, Remaining(deadline))) return Fail();
            state = PQconnectPoll(m_conn);
        }
        if (PQsetnonblocking(m_conn, 1) != 0 || PQsendQuery(m_conn, (std::string("LISTEN ") + kChannel).c_str()) == 0)
            return Fail();
        while (PQflush(m_conn) == 1) {
            if (!m_stop.WaitReady(PQsocket(m_conn), true, Remaining(deadline))) return Fail();
        }
        bool listening = false;
        for (;;) {
            while (PQisBusy(m_conn) == 0) {
                PGresult* result = PQgetResult(m_conn);
                if (result == nullptr) {
                    if (!listening) return Fail();
                    m_failures = 0;
                    return true;
                }
                listening = listening || PQresultStatus(result) == PGRES_COMMAND_OK;
                PQclear(result);
            }
            if (!m_stop.WaitReady(PQsocket(m_conn), false, Remaining(deadline)) || PQconsumeInput(m_conn) == 0)
                return Fail();
        }
    }
    bool Fail() {
        Close();
        return false;
    }
    // True when a notice of the channel has come; drains them all.
    bool TakeNotices() {
        bool seen = false;
        while (PGnotify* notice = PQnotifies(m_conn)) {
            seen = true;
            PQfreemem(notice);
        }
        if (PQstatus(m_conn) != CONNECTION_OK) Lose();
        return seen;
    }
    void Lose() {
        Close();
        m_lost = true;
        m_retryAt = Clock::now() + RetryPause(++m_failures);
    }
    void Close() {
        if (m_conn != nullptr) PQfinish(m_conn);
        m_conn = nullptr;
    }

    std::string m_conninfo;
    PGconn* m_conn = nullptr;
    bool m_lost = false;
    int m_failures = 0;
    Clock::time_point m_retryAt{};
    CStopPipe m_stop;
};

#endif

std::mutex g_openerMutex;
std::function<std::unique_ptr<IModelWatch>()> g_opener;

}  // namespace

std::unique_ptr<IModelWatch> QX_OpenModelWatch() {
    {
        std::lock_guard<std::mutex> hold(g_openerMutex);
        if (g_opener) return g_opener();
    }
    DbLocation location = QX_DbLocation();
    if (!location.error.empty()) return std::unique_ptr<IModelWatch>(new CQuietWatch());
    if (location.backend == "sqlite") return std::unique_ptr<IModelWatch>(new CSqliteWatch(location.path));
#ifdef ZEVRA_HAVE_LIBPQ
    if (location.backend == "postgresql") return std::unique_ptr<IModelWatch>(new CPostgresWatch(location.conninfo));
#endif
    return std::unique_ptr<IModelWatch>(new CQuietWatch());
}

void QX_SetModelWatchOpener(std::function<std::unique_ptr<IModelWatch>()> open) {
    std::lock_guard<std::mutex> hold(g_openerMutex);
    g_opener = std::move(open);
}
