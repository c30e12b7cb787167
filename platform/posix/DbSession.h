// What the process's database backend asks of the session of its database
// product: one statement per call, the prepared statements it keeps, and
// closing or forgetting its connection. Not thread-safe: the backend
// serialises its callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/QxDbOption.h"

// Called by a session when the statement it runs is refused because the
// model cannot be written; CQX_DBOption's writers then report the model as
// read-only.
void QX_NoteRefusedWrite();

class DbSession {
public:
    virtual ~DbSession() = default;

    virtual bool Query(const std::string& sql, DbRows* rows, std::string* error) = 0;
    // 1 changed rows, 0 changed none, -1 error.
    virtual int Execute(const std::string& sql, std::string* error) = 0;
    // keyColumn is a plain column name (checked by the caller).
    virtual int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) = 0;
    // Limits of the prepared statements kept for the texts that run again.
    virtual void SetCacheLimits(size_t maxStatements, size_t maxBytes) = 0;
    virtual DbStatementCacheStats CacheStats() const = 0;
    // Whether the literals of a statement run as bound parameters (on unless
    // turned off).
    virtual void SetLiteralBinding(bool on) = 0;
    virtual void Close() = 0;
    // Forgets a connection inherited through fork without closing it: the
    // parent process still uses it.
    virtual void Abandon() = 0;
};
