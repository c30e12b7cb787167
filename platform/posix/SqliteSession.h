// The SQLite side of the process's database backend: one connection to the
// model file, opened on first use and again after a fault of the file, and
// the prepared statements it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/QxDbOption.h"

// Not thread-safe: the owner serialises its callers.
class SqliteSession {
public:
    SqliteSession();
    ~SqliteSession();
    SqliteSession(const SqliteSession&) = delete;
    SqliteSession& operator=(const SqliteSession&) = delete;

    // The model file of the next connection; an open one to another is closed.
    void Configure(const std::string& path);
    bool Query(const std::string& sql, DbRows* rows, std::string* error);
    int Execute(const std::string& sql, std::string* error);
    // keyColumn is a plain column name (checked by the caller).
    int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error);
    // Limits of the prepared statements kept for the next run of their text.
    void SetCacheLimits(size_t maxStatements, size_t maxBytes);
    DbStatementCacheStats CacheStats() const;
    void Close();
    // Forgets a connection inherited through fork without closing it: the
    // parent still uses it, and SQLite connections must not cross a fork.
    void Abandon();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
