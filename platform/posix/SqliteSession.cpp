// SQLite connection of the process's database backend: opening the model file
// (never creating it), running one statement per call, and turning SQLite's
// results and errors into the backend's rows, codes and error texts. SQLite
// errors are turned into texts once, where they are caught.
#include "platform/posix/SqliteSession.h"

#include <sqlite3.h>

#include "platform/posix/TextScan.h"

namespace {

class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection() { Close(); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* get() const { return m_db; }
    // Opens an existing database file read-write; never creates one.
    bool Open(const std::string& path, std::string* error) {
        Close();
        int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            *error = "cannot open database " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
            Close();
            return false;
        }
        sqlite3_busy_timeout(m_db, 5000);
        // Reading the journal mode touches the file, so a file that is not a
        // database fails here rather than on a later statement.
        // Switching a rollback-journal file to WAL needs it to itself; while
        // another process holds it the switch is skipped, not the connection.
        char* message = nullptr;
        rc = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &message);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            sqlite3_free(message);
            message = nullptr;
            rc = sqlite3_exec(m_db, "PRAGMA schema_version", nullptr, nullptr, &message);
        }
        if (rc != SQLITE_OK) {
            *error = "cannot use database " + path + ": " + (message ? message : sqlite3_errstr(rc));
            sqlite3_free(message);
            Close();
            return false;
        }
        return true;
    }
    void Close() {
        if (m_db != nullptr) sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    void Abandon() { m_db = nullptr; }

private:
    sqlite3* m_db = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement() = default;
    ~SqliteStatement() { sqlite3_finalize(m_stmt); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    // Prepares exactly one statement; trailing text other than blanks and ";"
    // is refused so one call never runs two statements.
    bool Prepare(sqlite3* db, const std::string& sql, std::string* error) {
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &m_stmt, &tail);
        if (rc != SQLITE_OK) {
            *error = sqlite3_errmsg(db);
            return false;
        }
        if (m_stmt == nullptr) {
            *error = "empty statement";
            return false;
        }
        for (; tail != nullptr && *tail != '\0'; ++tail) {
            if (!IsAsciiSpace(*tail) && *tail != ';') {
                *error = "more than one statement in one call";
                return false;
            }
        }
        return true;
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Result codes after which the connection is dropped and reopened next time.
bool IsConnectionFault(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_IOERR || primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ||
           primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY;
}

}  // namespace

struct SqliteSession::Impl {
    std::string path;
    SqliteConnection connection;

    // The open connection, opening it first when needed; null with *error set
    // when that fails.
    sqlite3* Connect(std::string* error) {
        if (connection.get() == nullptr && !connection.Open(path, error)) return nullptr;
        return connection.get();
    }

    // Records the connection's error; drops the connection after a fault of
    // the file so that the next statement opens it again. Always false.
    bool Fail(sqlite3* db, std::string* error) {
        int rc = sqlite3_extended_errcode(db);
        if (error->empty()) *error = sqlite3_errmsg(db);
        if (IsConnectionFault(rc)) connection.Close();
        return false;
    }
    int FailCode(sqlite3* db, std::string* error) {
        Fail(db, error);
        return -1;
    }
};

SqliteSession::SqliteSession() : m_impl(new Impl) {}
SqliteSession::~SqliteSession() = default;

void SqliteSession::Configure(const std::string& path) {
    if (path == m_impl->path) return;
    m_impl->connection.Close();
    m_impl->path = path;
}

bool SqliteSession::Query(const std::string& sql, DbRows* rows, std::string* error) {
    sqlite3* db = m_impl->Connect(error);
    if (db == nullptr) return false;
    SqliteStatement stmt;
    if (!stmt.Prepare(db, sql, error)) return m_impl->Fail(db, error);
    const int columns = sqlite3_column_count(stmt.get());
    for (;;) {
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) return m_impl->Fail(db, error);
        rows->cells.emplace_back(columns);
        rows->isNull.emplace_back(columns, false);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt.get(), c) == SQLITE_NULL) {
                rows->isNull.back()[c] = true;
                continue;
            }
            const unsigned char* text = sqlite3_column_text(stmt.get(), c);
            int bytes = sqlite3_column_bytes(stmt.get(), c);
            if (text != nullptr) rows->cells.back()[c].assign(reinterpret_cast<const char*>(text), bytes);
        }
    }
}

int SqliteSession::Execute(const std::string& sql, std::string* error) {
    sqlite3* db = m_impl->Connect(error);
    if (db == nullptr) return -1;
    SqliteStatement stmt;
    if (!stmt.Prepare(db, sql, error)) return m_impl->FailCode(db, error);
    sqlite3_int64 before = sqlite3_total_changes64(db);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return m_impl->FailCode(db, error);
    // sqlite3_changes keeps the count of the last INSERT/UPDATE/DELETE, so a
    // statement that changed nothing at all is caught by the total.
    if (sqlite3_total_changes64(db) == before) return 0;
    return sqlite3_changes64(db) > 0 ? 1 : 0;
}

int SqliteSession::Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) {
    sqlite3* db = m_impl->Connect(error);
    if (db == nullptr) return -1;
    std::string text = WithReturning(sql, keyColumn);
    SqliteStatement stmt;
    if (!stmt.Prepare(db, text, error)) return m_impl->FailCode(db, error);
    bool gotKey = false;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        if (!gotKey && key != nullptr) *key = sqlite3_column_int64(stmt.get(), 0);
        gotKey = true;
    }
    if (rc != SQLITE_DONE) return m_impl->FailCode(db, error);
    return gotKey ? 1 : 0;
}

void SqliteSession::Close() { m_impl->connection.Close(); }

void SqliteSession::Abandon() { m_impl->connection.Abandon(); }
