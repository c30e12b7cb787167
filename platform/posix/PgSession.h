// The PostgreSQL side of the process's database backend: one libpq connection,
// opened on first use and after a connection failure, within time limits:
// an attempt that gets no answer, or a call that gets none, fails within its
// limit, and after a failure the next attempt waits a growing delay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/QxDbOption.h"
#include "platform/posix/DbSession.h"

// True when this build talks to PostgreSQL (libpq was found).
bool QX_PostgresAvailable();

// Time limits of the connection and its back-off after a failure, from keys
// of [database] in cfg/qxdb.ini (README). Milliseconds unless said.
struct PgLimits {
    int connectTimeoutMs = 3000;    // connect_timeout_ms: one connection attempt
    int statementTimeoutMs = 3000;  // statement_timeout_ms: the server's statement_timeout; 0 none
    int cancelAfterMs = 4000;       // cancel_after_ms: a call's own deadline (cancel and drop); 0 none
    int keepalivesIdleS = 10;       // keepalives_idle: seconds before TCP keepalives start
    int keepalivesIntervalS = 5;    // keepalives_interval: seconds between them
    int keepalivesCount = 3;        // keepalives_count: unanswered ones before the link is dead
    int retryDelayMs = 50;          // retry_delay_ms: first wait after a failed attempt
    int retryMaxDelayMs = 2000;     // retry_max_delay_ms: the wait doubles up to this
    int watchCheckMs = 5000;        // watch_check_ms: the change watch asks whether it still listens
    int watchAnswerMs = 3000;       // watch_answer_ms: and drops a connection that does not answer by then
    bool operator==(const PgLimits& o) const {
        return connectTimeoutMs == o.connectTimeoutMs && statementTimeoutMs == o.statementTimeoutMs &&
               cancelAfterMs == o.cancelAfterMs && keepalivesIdleS == o.keepalivesIdleS &&
               keepalivesIntervalS == o.keepalivesIntervalS && keepalivesCount == o.keepalivesCount &&
               retryDelayMs == o.retryDelayMs && retryMaxDelayMs == o.retryMaxDelayMs &&
               watchCheckMs == o.watchCheckMs && watchAnswerMs == o.watchAnswerMs;
    }
};

// The limits that <QXROOT>/cfg/qxdb.ini sets (defaults without the file).
PgLimits QX_ConfiguredPgLimits();

struct pg_conn;
// Starts a non-blocking connection attempt (PQconnectStartParams) with the
// limits' TCP keepalives and a TCP time limit on unacknowledged data of as
// long as the keepalives take to give up; the connection string's own
// settings win over these. Null only when libpq is out of memory. For the
// session and the change watch alike.
pg_conn* QX_StartPgConnection(const std::string& conninfo, const PgLimits& limits);
// The notice processor of every connection: the notice, folded into one
// line, is held for QX_TakeDbNotices.
void QX_LogPgNotice(void* unused, const char* message);

class PgSession : public DbSession {
public:
    PgSession();
    ~PgSession() override;
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // Settings of the next connection; an open one with others is closed.
    void Configure(const std::string& conninfo, const std::string& clientEncoding,
                   const PgLimits& limits = PgLimits());
    bool Query(const std::string& sql, DbRows* rows, std::string* error) override;
    int Execute(const std::string& sql, std::string* error) override;
    int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) override;
    void SetCacheLimits(size_t maxStatements, size_t maxBytes) override;
    DbStatementCacheStats CacheStats() const override;
    void SetLiteralBinding(bool on) override;
    void Close() override;
    // Closing would end the parent's session on the shared socket.
    void Abandon() override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
