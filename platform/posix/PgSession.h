// The PostgreSQL side of the process's database backend: one libpq connection,
// opened on first use and after a connection failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/QxDbOption.h"

// True when this build talks to PostgreSQL (libpq was found).
bool QX_PostgresAvailable();

// Not thread-safe: the owner serialises its callers.
class PgSession {
public:
    PgSession();
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // Settings of the next connection; an open one with others is closed.
    void Configure(const std::string& conninfo, const std::string& clientEncoding);
    bool Query(const std::string& sql, DbRows* rows, std::string* error);
    int Execute(const std::string& sql, std::string* error);
    // keyColumn is a plain column name (checked by the caller).
    int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error);
    // Limits of the statements prepared for the texts that run again.
    void SetCacheLimits(size_t maxStatements, size_t maxBytes);
    DbStatementCacheStats CacheStats() const;
    void Close();
    // Forgets a connection inherited through fork without closing it: closing
    // would end the parent's session on the shared socket.
    void Abandon();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
