// The change watch of the model database: PRAGMA data_version on a SQLite
// connection of its own, or LISTEN on a PostgreSQL connection of its own.
// Each waits on a pipe besides, so that Stop ends a wait at once. A
// connection that cannot be opened or is lost is tried again with a growing
// pause; coming back counts as a change. The PostgreSQL watch also asks its
// connection now and then whether it still listens.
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
#include "platform/posix/PgSession.h"
#include "platform/posix/SqliteSession.h"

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
        m_shm.SetDatabase(m_path);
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
    // A -shm that cannot be written is left alone (see CShmGuard) until it
    // can: a failure to read, so that coming back counts as a change.
    bool ReadVersion(long long* version) {
        if (m_shm.Refused()) {
            Close();
            return false;
        }
        if (m_db == nullptr) {
            // read-write without create, as the backend opens it: a file
            // that is not there is not made here
            if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK) {
                return false;
            }
            sqlite3_busy_timeout(m_db, 1000);
            m_shm.Hold();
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
        // the checkpoint at the close would write to a -shm that must be left alone
        if (m_db != nullptr && m_shm.Refused()) sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
        m_shm.Release();
        m_shm.Forget();
    }

    std::string m_path;
    CShmGuard m_shm;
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

// A server that goes silent without closing (a network cut) leaves a
// connection that looks open. The watch therefore asks every watchCheckMs
// whether its connection still listens on the channel and drops one that
// gives no answer within watchAnswerMs; the TCP keepalives and the time
// limit on unacknowledged data do the same below it. Every connection made
// after a lost or failed one counts as a change, so that the panel reads
// everything again.
class CPostgresWatch : public IModelWatch {
public:
    CPostgresWatch(std::string conninfo, const PgLimits& limits) : m_conninfo(std::move(conninfo)), m_limits(limits) {}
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
                    m_lost = true;
                    m_retryAt = Clock::now() + Pause(++m_failures);
                }
            }
            if (m_conn != nullptr && TakeNotices()) return Seen::kChange;
            if (m_conn != nullptr && !CheckListening()) Lose();
            Milliseconds left = Remaining(deadline);
            if (left.count() <= 0) return Seen::kNothing;
            if (m_conn == nullptr) {
                m_stop.WaitReadable(-1, std::min(left, std::max(Remaining(m_retryAt), Milliseconds(1))));
                continue;
            }
            Milliseconds step = std::min(left, std::max(Remaining(m_checking ? m_answerBy : m_checkAt), Milliseconds(1)));
            if (!m_stop.WaitReadable(PQsocket(m_conn), step)) continue;
            if (PQconsumeInput(m_conn) == 0) Lose();
        }
    }
    void Stop() override { m_stop.Stop(); }

private:
    // The pause before the next attempt after `failures` failed ones in a
    // row: the session's back-off, at least kFirstRetry apart.
    Milliseconds Pause(int failures) const {
        Milliseconds pause(std::max<long long>(m_limits.retryDelayMs, kFirstRetry.count()));
        const Milliseconds most(std::max<long long>(m_limits.retryMaxDelayMs, pause.count()));
        for (int i = 1; i < failures && pause < most; ++i) pause *= 2;
        return std::min(pause, most);
    }

    // Connects and listens without blocking, so that Stop ends the attempt
    // at once; an attempt takes at most the connection's time limit.
    bool Connect() {
        const Clock::time_point deadline = Clock::now() + Milliseconds(m_limits.connectTimeoutMs);
        m_conn = QX_StartPgConnection(m_conninfo, m_limits);
        if (m_conn == nullptr || PQstatus(m_conn) == CONNECTION_BAD) return Fail();
        for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;) {
            if (state == PGRES_POLLING_FAILED) return Fail();
            if (!m_stop.WaitReady(PQsocket(m_conn), state == PGRES_POLLING_WRITING, Remaining(deadline))) return Fail();
            state = PQconnectPoll(m_conn);
        }
        PQsetNoticeProcessor(m_conn, QX_LogPgNotice, nullptr);
        if (PQsetnonblocking(m_conn, 1) != 0 || !Send((std::string("LISTEN ") + kChannel).c_str(), deadline))
            return Fail();
        bool listening = false;
        for (;;) {
            while (PQisBusy(m_conn) == 0) {
                PGresult* result = PQgetResult(m_conn);
                if (result == nullptr) {
                    if (!listening) return Fail();
                    m_failures = 0;
                    m_checking = false;
                    m_checkAt = Clock::now() + Milliseconds(m_limits.watchCheckMs);
                    return true;
                }
                listening = listening || PQresultStatus(result) == PGRES_COMMAND_OK;
                PQclear(result);
            }
            if (!m_stop.WaitReady(PQsocket(m_conn), false, Remaining(deadline)) || PQconsumeInput(m_conn) == 0)
                return Fail();
        }
    }
    // Sends a query on the non-blocking connection, all of it by the deadline.
    bool Send(const char* sql, Clock::time_point deadline) {
        if (PQsendQuery(m_conn, sql) == 0) return false;
        int flushed;
        while ((flushed = PQflush(m_conn)) == 1) {
            if (!m_stop.WaitReady(PQsocket(m_conn), true, Remaining(deadline))) return false;
        }
        return flushed == 0;
    }
    bool Fail() {
        Close();
        return false;
    }

    // The periodic check: when it is time, asks whether the connection
    // listens on the channel; takes the answer when it came. False when the
    // answer is overdue, says no, or the question cannot be sent.
    bool CheckListening() {
        const Clock::time_point now = Clock::now();
        if (!m_checking) {
            if (now < m_checkAt) return true;
            const std::string sql = std::string("SELECT 1 FROM pg_listening_channels() c WHERE c = '") + kChannel + "'";
            m_answerBy = now + Milliseconds(m_limits.watchAnswerMs);
            m_checking = true;
            m_listening = false;
            return Send(sql.c_str(), m_answerBy);
        }
        while (PQisBusy(m_conn) == 0) {
            PGresult* result = PQgetResult(m_conn);
            if (result == nullptr) {
                m_checking = false;
                m_checkAt = now + Milliseconds(m_limits.watchCheckMs);
                return m_listening;
            }
            m_listening = m_listening || (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1);
            PQclear(result);
        }
        return now < m_answerBy;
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
        m_retryAt = Clock::now() + Pause(++m_failures);
    }
    void Close() {
        if (m_conn != nullptr) PQfinish(m_conn);
        m_conn = nullptr;
    }

    std::string m_conninfo;
    PgLimits m_limits;
    PGconn* m_conn = nullptr;
    bool m_lost = false;  // a connection was lost or could not be made since the last one
    int m_failures = 0;
    Clock::time_point m_retryAt{};
    bool m_checking = false;  // a check was sent and its answer is awaited
    bool m_listening = false;  // its answer so far says the channel is listened on
    Clock::time_point m_checkAt{};   // the next check
    Clock::time_point m_answerBy{};  // the check's answer is due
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
    if (location.backend == "postgresql")
        return std::unique_ptr<IModelWatch>(new CPostgresWatch(location.conninfo, QX_ConfiguredPgLimits()));
#endif
    return std::unique_ptr<IModelWatch>(new CQuietWatch());
}

void QX_SetModelWatchOpener(std::function<std::unique_ptr<IModelWatch>()> open) {
    std::lock_guard<std::mutex> hold(g_openerMutex);
    g_opener = std::move(open);
}
