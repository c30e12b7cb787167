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

// Whether the model's shared-memory file (<file>-shm) must be left alone: it
// is immutable or append-only, so a write through a mapping of it made
// before kills the process with SIGBUS, and a new connection could only
// read it. Keeps the file open (read-only) to ask with one system call.
class CShmGuard {
public:
    CShmGuard() = default;
    ~CShmGuard() {
        Release();
        Forget();
    }
    CShmGuard(const CShmGuard&) = delete;
    CShmGuard& operator=(const CShmGuard&) = delete;

    // The database file whose -shm is asked about.
    void SetDatabase(const std::string& path);
    const std::string& ShmPath() const { return m_shm; }
    // True when the file exists and is immutable or append-only.
    bool Refused();
    // Lets the file go (for a connection opened anew, which may find another file).
    void Forget();
    // Counts this guard's connection among those of the process that map
    // the file for writing, until Release; a connection opened while the
    // file is refused must wait until no other one is left, or it would
    // share their mapping.
    void Hold();
    void Release();
    bool OthersMapIt() const;

private:
    std::string m_shm;
    int m_fd = -1;
    bool m_holding = false;
};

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
