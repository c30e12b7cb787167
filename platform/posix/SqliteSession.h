// The SQLite side of the process's database backend: one connection to the
// model file, opened on first use and again after a fault of the file, and
// the prepared statements it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/QxDbOption.h"
#include "platform/posix/DbSession.h"

class SqliteSession : public DbSession {
public:
    SqliteSession();
    ~SqliteSession() override;
    SqliteSession(const SqliteSession&) = delete;
    SqliteSession& operator=(const SqliteSession&) = delete;

    // The model file of the next connection and the bytes of it read through
    // a memory map (0: none); an open connection with others is closed.
    void Configure(const std::string& path, int64_t mmapSize);
    bool Query(const std::string& sql, DbRows* rows, std::string* error) override;
    int Execute(const std::string& sql, std::string* error) override;
    int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) override;
    void SetCacheLimits(size_t maxStatements, size_t maxBytes) override;
    DbStatementCacheStats CacheStats() const override;
    void SetLiteralBinding(bool on) override;
    void Close() override;
    // SQLite connections must not cross a fork.
    void Abandon() override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
