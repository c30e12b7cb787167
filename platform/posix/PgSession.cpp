// PostgreSQL connection of the process's database backend over libpq: opening
// and reopening it, running one statement per call, and turning libpq's
// results and errors into the backend's rows, codes and error texts.
#include "platform/posix/PgSession.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/Redact.h"
#include "platform/posix/SqlLiterals.h"
#include "platform/posix/StatementCache.h"
#include "platform/posix/TextScan.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#ifdef ZEVRA_HAVE_LIBPQ

namespace {

struct ConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
struct OptionsFreer {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using PgConn = std::unique_ptr<PGconn, ConnCloser>;
using PgResult = std::unique_ptr<PGresult, ResultClearer>;
using PgOptions = std::unique_ptr<PQconninfoOption, OptionsFreer>;

// libpq's texts run over several lines ("ERROR: ...\nLINE 1: ...", "server
// closed the connection unexpectedly\n\tThis probably means ..."); a log
// line is one line, so each line break with the blanks around it becomes "; ".
std::string TrimmedMessage(const char* text) {
    std::string message;
    bool pendingBreak = false;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r') {
            while (!message.empty() && IsAsciiSpace(message.back())) message.pop_back();
            pendingBreak = !message.empty();
            continue;
        }
        if (pendingBreak && IsAsciiSpace(*p)) continue;
        if (pendingBreak) message += "; ";
        pendingBreak = false;
        message += *p;
    }
    while (!message.empty() && IsAsciiSpace(message.back())) message.pop_back();
    return message;
}

// Notices held for the module's log: the server's ("relation already
// exists, skipping", warnings) and libpq's own, from any connection of the
// process. At most kHeldNotices wait; the rest are counted.
const size_t kHeldNotices = 64;
std::mutex g_noticesMutex;
std::vector<std::string> g_notices;
size_t g_noticesDropped = 0;

bool Parses(const std::string& conninfo) {
    char* message = nullptr;
    PgOptions options(PQconninfoParse(conninfo.c_str(), &message));
    PQfreemem(message);
    return options != nullptr;
}

// The password that the connection string gives, or "" (also when it does not
// parse: then libpq never sees a password either).
std::string PasswordOf(const std::string& conninfo) {
    PgOptions options(PQconninfoParse(conninfo.c_str(), nullptr));
    if (!options) return "";
    for (PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) return o->val;
    }
    return "";
}

void ReplaceAll(std::string* text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t p = text->find(what); p != std::string::npos; p = text->find(what, p + with.size())) {
        text->replace(p, what.size(), with);
    }
}

// SQLSTATE classes after which the session is gone: connection exceptions and
// the server's shutdown or termination of this backend.
bool IsConnectionState(const char* state) {
    return state != nullptr && (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P", 3) == 0);
}

// SQLSTATEs of a statement refused because the model cannot be written: no
// right to the table (42501), a read-only transaction or server (25006).
bool IsRefusedWriteState(const char* state) {
    return state != nullptr && (std::strcmp(state, "42501") == 0 || std::strcmp(state, "25006") == 0);
}

// SQLSTATEs of a prepared statement that the server no longer runs: it was
// deallocated (26000), or a table change altered its result (0A000, "cached
// plan must not change result type").
bool IsStalePrepared(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr && (std::strcmp(state, "26000") == 0 || std::strcmp(state, "0A000") == 0);
}

// The texts run recently, by hash: a text is prepared when it comes again.
class RecentTexts {
public:
    // True when the text was run before; remembers it either way.
    bool SeenBefore(const std::string& text) {
        const size_t hash = std::hash<std::string>()(text);
        if (m_set.count(hash) != 0) return true;
        m_set.insert(hash);
        m_order.push_back(hash);
        if (m_order.size() > kRemembered) {
            m_set.erase(m_order.front());
            m_order.pop_front();
        }
        return false;
    }

private:
    static constexpr size_t kRemembered = 1024;
    std::unordered_set<size_t> m_set;
    std::deque<size_t> m_order;
};

using SteadyClock = std::chrono::steady_clock;

long long MillisecondsUntil(SteadyClock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when - SteadyClock::now()).count();
}

// At most one request to cancel is on its way at a time: a stopped server
// holds it until it goes on, and the connection it was for is gone anyway.
std::atomic<bool> g_cancelOnItsWay{false};

// Asks the server to cancel the statement of a connection that gave no
// answer, from a thread of its own: PQcancel waits for the server, which may
// be stopped. Takes the cancel object.
void CancelInTheBackground(PGcancel* cancel) {
    if (g_cancelOnItsWay.exchange(true)) {
        PQfreeCancel(cancel);
        return;
    }
    try {
        std::thread([cancel] {
            char message[256];
            PQcancel(cancel, message, sizeof message);
            PQfreeCancel(cancel);
            g_cancelOnItsWay = false;
        }).detach();
    } catch (...) {
        PQfreeCancel(cancel);
        g_cancelOnItsWay = false;
    }
}

// Ends a call that gets no answer: when its deadline passes with the call
// still waiting, the connection's socket is shut down, so that libpq's wait
// returns at once with a broken connection, and the server is asked to
// cancel the statement. One thread per process; it wakes every 50 ms while
// calls run and sleeps once none ran for a second, so arming it costs no
// system call. A child made by fork gets a watchdog of its own.
class CallWatchdog {
public:
    static CallWatchdog& OfThisProcess() {
        static std::mutex* made = new std::mutex();
        static CallWatchdog* watchdog = nullptr;
        static pid_t owner = 0;
        std::lock_guard<std::mutex> hold(*made);
        if (watchdog == nullptr || owner != ::getpid()) {
            watchdog = new CallWatchdog();  // a parent's stays with the parent
            owner = ::getpid();
        }
        return *watchdog;
    }

    // Watches the socket for ms; cancel (may be null) stays the caller's
    // unless the deadline passes.
    void Arm(int socket, PGcancel* cancel, int ms) {
        std::lock_guard<std::mutex> hold(m_mutex);
        StartThread();
        m_socket = socket;
        m_cancel = cancel;
        m_deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
        m_armed = true;
        m_fired = false;
        m_cancelTaken = false;
        if (m_sleeping) m_wake.notify_one();
    }
    // True when the deadline passed; *cancelTaken when the cancel object
    // went with the request to cancel.
    bool Disarm(bool* cancelTaken) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_armed = false;
        m_socket = -1;
        m_cancel = nullptr;
        m_lastCall = SteadyClock::now();
        *cancelTaken = m_cancelTaken;
        return m_fired;
    }

private:
    CallWatchdog() = default;
    void StartThread() {
        if (m_started) return;
        m_started = true;
        std::thread([this] { Watch(); }).detach();
    }
    void Watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (!m_armed && SteadyClock::now() - m_lastCall > std::chrono::seconds(1)) {
                m_sleeping = true;
                m_wake.wait(lock, [this] { return m_armed; });
                m_sleeping = false;
            } else {
                m_wake.wait_for(lock, std::chrono::milliseconds(50));
            }
            if (!m_armed || SteadyClock::now() < m_deadline) continue;
            m_armed = false;
            m_fired = true;
            ::shutdown(m_socket, SHUT_RDWR);
            if (m_cancel != nullptr) {
                CancelInTheBackground(m_cancel);
                m_cancel = nullptr;
                m_cancelTaken = true;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_started = false;
    bool m_sleeping = false;
    bool m_armed = false;
    bool m_fired = false;
    bool m_cancelTaken = false;
    int m_socket = -1;
    PGcancel* m_cancel = nullptr;
    SteadyClock::time_point m_deadline;
    SteadyClock::time_point m_lastCall;
};

// The server's limit on the parameters of one statement.
const size_t kMaxParameters = 65535;

// Type OIDs of the parameters: an integer as the server types the same
// literal (int4 when it fits, else int8), a text or NULL left untyped (0),
// so the statement resolves it from its place as it does an untyped literal
// (a text column, an integer column, a pattern).
const Oid kInt4Oid = 23;
const Oid kInt8Oid = 20;

// The parameter arrays of one run of a bound statement.
struct PgParameters {
    std::vector<Oid> types;
    std::vector<const char*> values;

    void From(const std::vector<SqlParameter>& parameters) {
        types.clear();
        values.clear();
        for (const SqlParameter& p : parameters) {
            if (p.kind == SqlParameter::kInteger) {
                types.push_back(p.integer >= INT32_MIN && p.integer <= INT32_MAX ? kInt4Oid : kInt8Oid);
            } else {
                types.push_back(0);
            }
            values.push_back(p.kind == SqlParameter::kNull ? nullptr : p.text.c_str());
        }
    }
    int Count() const { return static_cast<int>(values.size()); }
    const Oid* Types() const { return types.empty() ? nullptr : types.data(); }
    const char* const* Values() const { return values.empty() ? nullptr : values.data(); }
};

}  // namespace

struct PgSession::Impl {
    std::string conninfo;
    std::string encoding;
    PgLimits limits;
    std::string password;  // kept only to scrub it from error texts
    PgConn conn;
    PGcancel* cancel = nullptr;  // of conn, for the watchdog
    // Names of the statements prepared on conn, by text; they live as long as
    // the connection, so every change of conn drops them.
    StatementCache<std::string> prepared{[this](std::string& name) { Deallocate(name); }};
    RecentTexts recent;
    uint64_t lastName = 0;
    // A connection attempt that got no answer within its call's limit stays
    // on its way: later calls look at it without waiting, and the first call
    // after the server answers takes the connection.
    PgConn pending;
    PostgresPollingStatusType pendingState = PGRES_POLLING_WRITING;
    SteadyClock::time_point pendingSince;
    bool pendingCounted = false;  // its failure to answer counted for the back-off
    // Back-off: after failures in a row, no attempt before retryAt.
    int failures = 0;
    SteadyClock::time_point retryAt;
    std::string lastFailure;
    // The last failure was a server that gave no answer: the next attempt
    // is started but not waited for, so one call, not each, pays the limit.
    bool lastGaveNoAnswer = false;
    // The connection went while a transaction was open: every statement is
    // refused until the transaction is ended (a COMMIT fails, a ROLLBACK is done).
    bool lostTransaction = false;
    bool bindLiterals = true;
    SqlBinding binding;       // of the statement being run
    PgParameters parameters;  // its values, pointing into binding

    void ResetConnection() {
        prepared.Drop();
        if (cancel != nullptr) PQfreeCancel(cancel);
        cancel = nullptr;
        conn.reset();
    }

    void Deallocate(const std::string& name) {
        if (conn && PQstatus(conn.get()) == CONNECTION_OK) PgResult(PQexec(conn.get(), ("DEALLOCATE " + name).c_str()));
    }

    std::string ConnectFailure(const std::string& cause) const {
        return Scrub("cannot connect to PostgreSQL (" + QX_RedactPasswords(conninfo) + "): " + cause);
    }

    // Counts a failure: the next attempt waits retryDelayMs, doubled with
    // each failure in a row, up to retryMaxDelayMs.
    void NoteFailure(const std::string& what, bool noAnswer = false) {
        lastGaveNoAnswer = noAnswer;
        ++failures;
        const int shift = std::min(failures - 1, 20);
        const long long delay = std::min<long long>(static_cast<long long>(limits.retryDelayMs) << shift,
                                                    limits.retryMaxDelayMs);
        retryAt = SteadyClock::now() + std::chrono::milliseconds(std::max<long long>(delay, 0));
        lastFailure = what;
    }

    // Starts a connection attempt with the keepalives of the limits; the
    // connection string's own settings win over them.
    bool StartAttempt(std::string* error) {
        pending.reset(QX_StartPgConnection(conninfo, limits));
        if (!pending) {
            *error = "cannot connect to PostgreSQL: out of memory";
            return false;
        }
        if (PQstatus(pending.get()) == CONNECTION_BAD) {
            *error = ConnectFailure(TrimmedMessage(PQerrorMessage(pending.get())));
            pending.reset();
            return false;
        }
        pendingState = PGRES_POLLING_WRITING;
        pendingSince = SteadyClock::now();
        pendingCounted = false;
        return true;
    }

    enum class Attempt { Connected, Failed, Waiting };
    // Drives the attempt on for at most waitMs (0: only as far as it goes
    // without waiting).
    Attempt DriveAttempt(long long waitMs) {
        const SteadyClock::time_point until = SteadyClock::now() + std::chrono::milliseconds(std::max(waitMs, 0LL));
        for (;;) {
            if (pendingState == PGRES_POLLING_OK) return Attempt::Connected;
            if (pendingState == PGRES_POLLING_FAILED) return Attempt::Failed;
            const int socket = PQsocket(pending.get());
            if (socket < 0) return Attempt::Failed;
            struct pollfd ready = {socket, static_cast<short>(pendingState == PGRES_POLLING_READING ? POLLIN : POLLOUT),
                                   0};
            const int n = ::poll(&ready, 1, static_cast<int>(std::max(MillisecondsUntil(until), 0LL)));
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) return Attempt::Waiting;
            pendingState = PQconnectPoll(pending.get());
        }
    }

    // The connection's settings, within the call limit; false with *error.
    bool FinishSetup(std::string* error) {
        error->clear();
        PQsetNoticeProcessor(conn.get(), QX_LogPgNotice, nullptr);
        cancel = PQgetCancel(conn.get());
        const std::string timeout = "SET statement_timeout = " + std::to_string(std::max(limits.statementTimeoutMs, 0));
        const bool watched = Arm(conn.get());
        bool ok = PQsetClientEncoding(conn.get(), encoding.c_str()) == 0;
        if (!ok) {
            *error = Scrub("cannot set client encoding '" + encoding + "': " + TrimmedMessage(PQerrorMessage(conn.get())));
        } else {
            PgResult set(PQexec(conn.get(), timeout.c_str()));
            ok = set && PQresultStatus(set.get()) == PGRES_COMMAND_OK;
            if (!ok) *error = Scrub("cannot set statement_timeout: " + TrimmedMessage(PQerrorMessage(conn.get())));
        }
        if (watched && Disarm()) {
            *error = ConnectFailure(NoAnswer());
            ok = false;
        }
        return ok;
    }

    std::string NoAnswer() const {
        return "no answer within " + std::to_string(limits.cancelAfterMs) +
               " ms: the call was cancelled and its connection dropped (a statement the server already held may "
               "still take effect)";
    }

    // The call limit on the connection's socket, when there is one.
    bool Arm(PGconn* c) {
        if (limits.cancelAfterMs <= 0 || PQsocket(c) < 0) return false;
        CallWatchdog::OfThisProcess().Arm(PQsocket(c), cancel, limits.cancelAfterMs);
        return true;
    }
    // True when the call ran past its limit (the socket is shut down then).
    bool Disarm() {
        bool cancelTaken = false;
        const bool fired = CallWatchdog::OfThisProcess().Disarm(&cancelTaken);
        if (cancelTaken) cancel = nullptr;
        return fired;
    }

    // The open connection, opening it first when there is none or it broke.
    // Within the back-off after a failure no new attempt is made; an
    // attempt still on its way is looked at without waiting.
    PGconn* Connect(std::string* error) {
        if (conn && PQstatus(conn.get()) == CONNECTION_OK) return conn.get();
        if (conn) ResetConnection();
        long long waitMs = 0;
        if (!pending) {
            const long long retryIn = MillisecondsUntil(retryAt);
            if (failures > 0 && retryIn > 0) {
                *error = lastFailure + " (next attempt in " + std::to_string(retryIn) + " ms)";
                return nullptr;
            }
            if (!Parses(conninfo)) {
                // libpq's parse message quotes pieces of the text, which may be
                // pieces of a password
                *error = "the conninfo in qxdb.ini is not a valid libpq connection string";
                return nullptr;
            }
            if (!StartAttempt(error)) {
                NoteFailure(*error);
                return nullptr;
            }
            waitMs = failures > 0 && lastGaveNoAnswer ? 0 : limits.connectTimeoutMs;
        }
        const Attempt attempt = DriveAttempt(waitMs);
        if (attempt == Attempt::Waiting) {
            const long long age = -MillisecondsUntil(pendingSince);
            *error = ConnectFailure("no answer within " + std::to_string(age) + " ms");
            if (!pendingCounted) NoteFailure(*error, true);
            pendingCounted = true;
            // an attempt that long unanswered is given up; the next follows the back-off
            if (age > static_cast<long long>(limits.connectTimeoutMs) + limits.retryMaxDelayMs) pending.reset();
            return nullptr;
        }
        if (attempt == Attempt::Failed) {
            *error = ConnectFailure(TrimmedMessage(PQerrorMessage(pending.get())));
            pending.reset();
            NoteFailure(*error);
            return nullptr;
        }
        conn = std::move(pending);
        if (!FinishSetup(error)) {
            ResetConnection();
            NoteFailure(*error);
            return nullptr;
        }
        failures = 0;
        return conn.get();
    }

    // The password as libpq saw it, and anything shaped like one.
    std::string Scrub(std::string text) const {
        ReplaceAll(&text, password, "***");
        return QX_RedactPasswords(text);
    }

    PgResult Unprepared(PGconn* c, const std::string& sql, const PgParameters* parameters = nullptr) {
        if (parameters == nullptr) {
            return PgResult(PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
        }
        return PgResult(PQexecParams(c, sql.c_str(), parameters->Count(), parameters->Types(), parameters->Values(),
                                     nullptr, nullptr, 0));
    }

    PgResult RunPrepared(PGconn* c, const std::string& name, const PgParameters* parameters) {
        return PgResult(PQexecPrepared(c, name.c_str(), parameters != nullptr ? parameters->Count() : 0,
                                       parameters != nullptr ? parameters->Values() : nullptr, nullptr, nullptr, 0));
    }

    // The statement's literals as parameters when they can be bound: the
    // text with placeholders, its cache key (text and parameter types) and
    // the parameters of this run. A text with a backslash stays a literal
    // where the server reads backslashes as escapes.
    bool Bind(PGconn* c, const std::string& sql) {
        if (!bindLiterals) return false;
        SqlBindOptions options;
        options.placeholders = SqlPlaceholders::kDollar;
        options.maxParameters = kMaxParameters;
        const char* conforming = PQparameterStatus(c, "standard_conforming_strings");
        options.plainBackslash = conforming != nullptr && std::strcmp(conforming, "on") == 0;
        if (!QX_BindSqlLiterals(sql, options, &binding)) return false;
        parameters.From(binding.parameters);
        return true;
    }

    // Runs the text on the statement prepared for it, preparing it when the
    // text runs for the second time; a text run once costs no extra round
    // trip. Its literals run as bound parameters, so texts that differ only
    // in their values count as one text. A prepared statement the server no
    // longer runs is dropped and the text runs once more unprepared, unless
    // the failure has already ended an open transaction.
    PgResult Exec(PGconn* c, const std::string& statement) {
        const bool inTransaction = PQtransactionStatus(c) != PQTRANS_IDLE;
        const bool bound = Bind(c, statement);
        const std::string& sql = bound ? binding.text : statement;
        const std::string& key = bound ? binding.key : statement;
        const PgParameters* values = bound ? &parameters : nullptr;
        if (const std::string* name = prepared.Find(key)) {
            PgResult result = RunPrepared(c, *name, values);
            if (!IsStalePrepared(result.get())) return result;
            prepared.Forget(key);
            return inTransaction ? std::move(result) : Unprepared(c, sql, values);
        }
        if (!recent.SeenBefore(key) || !prepared.MayKeep(key.size())) return Unprepared(c, sql, values);
        const std::string name = "zevra_stmt_" + std::to_string(++lastName);
        PgResult prepare(PQprepare(c, name.c_str(), sql.c_str(), values != nullptr ? values->Count() : 0,
                                   values != nullptr ? values->Types() : nullptr));
        prepared.CountPrepared();
        if (!prepare || PQresultStatus(prepare.get()) != PGRES_COMMAND_OK) return prepare;
        prepared.Keep(key, name, key.size() + name.size());
        return RunPrepared(c, name, values);
    }

    // Runs one statement (the extended protocol refuses a text with several)
    // and gives its result when its status is one of the two accepted; else
    // sets *error, drops a broken connection and gives null.
    PgResult Run(const std::string& sql, std::string* error) {
        if (lostTransaction) {
            *error = "the connection to PostgreSQL was lost in the middle of a transaction, which was rolled back";
            return nullptr;
        }
        PGconn* c = Connect(error);
        if (c == nullptr) return nullptr;
        const bool inTransaction = PQtransactionStatus(c) != PQTRANS_IDLE;
        const bool watched = Arm(c);
        PgResult result = Exec(c, sql);
        if (watched && Disarm()) {
            // the server gave no answer: the connection cannot be trusted
            *error = Scrub("PostgreSQL gave " + NoAnswer());
            ResetConnection();
            lostTransaction = inTransaction;
            NoteFailure(*error, true);
            return nullptr;
        }
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return result;
        if (status == PGRES_EMPTY_QUERY) {
            *error = "empty statement";
        } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            // A copy in progress would hold the session; start a fresh one.
            *error = "COPY is not supported";
            ResetConnection();
            return nullptr;
        } else {
            *error = Scrub(TrimmedMessage(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(c)));
            if (error->empty()) *error = "statement failed";
        }
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        if (IsRefusedWriteState(state)) QX_NoteRefusedWrite();
        if (PQstatus(c) != CONNECTION_OK || IsConnectionState(state)) {
            ResetConnection();
            lostTransaction = inTransaction;
        }
        return nullptr;
    }
};

bool QX_PostgresAvailable() { return true; }

void QX_LogPgNotice(void*, const char* message) {
    std::string folded = TrimmedMessage(message);
    if (folded.empty()) return;
    std::lock_guard<std::mutex> hold(g_noticesMutex);
    if (g_notices.size() < kHeldNotices)
        g_notices.push_back(std::move(folded));
    else
        ++g_noticesDropped;
}

std::vector<std::string> QX_TakeDbNotices(size_t* dropped) {
    std::lock_guard<std::mutex> hold(g_noticesMutex);
    std::vector<std::string> notices;
    notices.swap(g_notices);
    if (dropped != nullptr) *dropped = g_noticesDropped;
    g_noticesDropped = 0;
    return notices;
}

PGconn* QX_StartPgConnection(const std::string& conninfo, const PgLimits& limits) {
    const std::string idle = std::to_string(limits.keepalivesIdleS);
    const std::string interval = std::to_string(limits.keepalivesIntervalS);
    const std::string count = std::to_string(limits.keepalivesCount);
    const std::string unacknowledged =
        std::to_string((limits.keepalivesIdleS + limits.keepalivesIntervalS * limits.keepalivesCount) * 1000);
    // keys before the expanded connection string are overridden by its own
    const char* const keys[] = {"keepalives",       "keepalives_idle", "keepalives_interval", "keepalives_count",
                                "tcp_user_timeout", "dbname",          nullptr};
    const char* const values[] = {"1",
                                  idle.c_str(),
                                  interval.c_str(),
                                  count.c_str(),
                                  unacknowledged.c_str(),
                                  conninfo.c_str(),
                                  nullptr};
    return PQconnectStartParams(keys, values, 1);
}

PgSession::PgSession() : m_impl(new Impl) {}
PgSession::~PgSession() = default;

void PgSession::Configure(const std::string& conninfo, const std::string& clientEncoding, const PgLimits& limits) {
    if (conninfo == m_impl->conninfo && clientEncoding == m_impl->encoding && limits == m_impl->limits) return;
    Close();
    m_impl->conninfo = conninfo;
    m_impl->encoding = clientEncoding;
    m_impl->limits = limits;
    m_impl->password = PasswordOf(conninfo);
}

bool PgSession::Query(const std::string& sql, DbRows* rows, std::string* error) {
    PgResult result = m_impl->Run(sql, error);
    if (!result) return false;
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows->cells.assign(count, std::vector<std::string>(columns));
    rows->isNull.assign(count, std::vector<bool>(columns, false));
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(result.get(), r, c)) {
                rows->isNull[r][c] = true;
            } else {
                rows->cells[r][c].assign(PQgetvalue(result.get(), r, c), PQgetlength(result.get(), r, c));
            }
        }
    }
    return true;
}

int PgSession::Execute(const std::string& sql, std::string* error) {
    if (m_impl->lostTransaction && (sql == "ROLLBACK" || sql == "COMMIT")) {
        // the server rolled it back when the connection went
        m_impl->lostTransaction = false;
        if (sql == "ROLLBACK") return 0;
        *error = "the connection to PostgreSQL was lost in the middle of the transaction: nothing of it was committed";
        return -1;
    }
    PgResult result = m_impl->Run(sql, error);
    if (!result) return -1;
    return std::atoll(PQcmdTuples(result.get())) > 0 ? 1 : 0;
}

int PgSession::Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) {
    PgResult result = m_impl->Run(WithReturning(sql, keyColumn), error);
    if (!result) return -1;
    if (PQntuples(result.get()) == 0 || PQnfields(result.get()) == 0) return 0;
    if (key != nullptr) *key = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    return 1;
}

void PgSession::SetCacheLimits(size_t maxStatements, size_t maxBytes) {
    m_impl->prepared.SetLimits(maxStatements, maxBytes);
}

DbStatementCacheStats PgSession::CacheStats() const { return m_impl->prepared.Stats(); }

// A fresh start: no back-off, no attempt on its way, no lost transaction.
void PgSession::SetLiteralBinding(bool on) { m_impl->bindLiterals = on; }

void PgSession::Close() {
    m_impl->ResetConnection();
    m_impl->pending.reset();
    m_impl->failures = 0;
    m_impl->lostTransaction = false;
}

void PgSession::Abandon() {
    m_impl->prepared.Drop();
    static_cast<void>(m_impl->conn.release());
    static_cast<void>(m_impl->pending.release());
    m_impl->cancel = nullptr;  // the parent's
    m_impl->failures = 0;
    m_impl->lostTransaction = false;
}

#else  // built without libpq: every statement fails with the same clear error

struct PgSession::Impl {};

namespace {
const char kNotBuilt[] = "the PostgreSQL backend is not available in this build (libpq was not found)";
}

bool QX_PostgresAvailable() { return false; }
pg_conn* QX_StartPgConnection(const std::string&, const PgLimits&) { return nullptr; }
void QX_LogPgNotice(void*, const char*) {}
std::vector<std::string> QX_TakeDbNotices(size_t* dropped) {
    if (dropped != nullptr) *dropped = 0;
    return std::vector<std::string>();
}

PgSession::PgSession() : m_impl(new Impl) {}
PgSession::~PgSession() = default;
void PgSession::Configure(const std::string&, const std::string&, const PgLimits&) {}
bool PgSession::Query(const std::string&, DbRows*, std::string* error) {
    *error = kNotBuilt;
    return false;
}
int PgSession::Execute(const std::string&, std::string* error) {
    *error = kNotBuilt;
    return -1;
}
int PgSession::Insert(const std::string&, const std::string&, int64_t*, std::string* error) {
    *error = kNotBuilt;
    return -1;
}
void PgSession::SetCacheLimits(size_t, size_t) {}
DbStatementCacheStats PgSession::CacheStats() const { return DbStatementCacheStats(); }
void PgSession::SetLiteralBinding(bool) {}
void PgSession::Close() {}
void PgSession::Abandon() {}

#endif
