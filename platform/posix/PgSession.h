// The PostgreSQL side of the process's database backend: one libpq connection,
// opened on first use and after a connection failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/QxDbOption.h"
#include "platform/posix/DbSession.h"

// True when this build talks to PostgreSQL (libpq was found).
bool QX_PostgresAvailable();

class PgSession : public DbSession {
public:
    PgSession();
    ~PgSession() override;
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // Settings of the next connection; an open one with others is closed.
    void Configure(const std::string& conninfo, const std::string& clientEncoding);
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
