// Database access CQX_DBOption: complete SQL text against the model database
// configured in <QXROOT>/cfg/qxdb.ini. One connection per process and
// database, reused by every object; a failed connection is retried on the next
// statement. Table names "QXMODEL.dbo.T" and "QXMODEL.T" reach the same table,
// "and rownum < N" becomes a limit of N - 1 rows after the ordering; nothing
// inside a string literal is rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Rows of one query packed side by side: a record per cell, the first cell
// of each row, and the cells' texts in one buffer, each followed by a NUL, so
// a row set costs a few allocations whatever its size. An integer cell keeps
// its value beside its decimal text, so reading it as a number parses
// nothing. Texts stay where they are until the rows are released.
class DbPackedRows {
public:
    DbPackedRows() = default;
    ~DbPackedRows() { Release(); }
    DbPackedRows(const DbPackedRows&) = delete;
    DbPackedRows& operator=(const DbPackedRows&) = delete;

    void StartRow() {
        if (m_rowStart.capacity() == 0) TakeSpare();
        m_rowStart.push_back(m_cells.size());
    }
    void AddNull() { m_cells.push_back(Cell{0, 0, 0, kNull}); }
    void AddText(const char* text, size_t bytes) {
        m_cells.push_back(Cell{m_text.size(), static_cast<uint32_t>(bytes), 0, kText});
        m_text.insert(m_text.end(), text, text + bytes);
        m_text.push_back('\0');
    }
    void AddInteger(int64_t value);
    // Forgets the rows. Their buffers become the spare of this thread, which
    // its next row set takes up: a few hundred rows read again and again
    // reuse one piece of memory rather than hand it back to the system and
    // fault it in afresh. Buffers of more than 1 MiB are freed.
    void Release();

    size_t Rows() const { return m_rowStart.size(); }
    // Text of a cell and its bytes; NULL and out-of-range cells read as "".
    const char* Text(size_t row, size_t col, size_t* bytes) const {
        const Cell* cell = At(row, col);
        if (cell == nullptr || cell->kind == kNull) {
            *bytes = 0;
            return "";
        }
        *bytes = cell->bytes;
        return m_text.data() + cell->offset;
    }
    // The leading decimal integer of the text, clamped to int32; 0 for NULL
    // and out-of-range cells.
    int32_t Integer(size_t row, size_t col) const {
        const Cell* cell = At(row, col);
        if (cell == nullptr || cell->kind == kNull) return 0;
        return cell->kind == kInteger ? cell->integer : LeadingIntegerOf(m_text.data() + cell->offset);
    }

private:
    enum Kind : uint8_t { kNull, kText, kInteger };
    struct Cell {
        size_t offset;    // of the text in m_text
        uint32_t bytes;   // of the text, without its NUL
        int32_t integer;  // an integer cell's value, clamped to int32
        Kind kind;
    };
    const Cell* At(size_t row, size_t col) const {
        if (row >= m_rowStart.size()) return nullptr;
        const size_t first = m_rowStart[row];
        const size_t end = row + 1 < m_rowStart.size() ? m_rowStart[row + 1] : m_cells.size();
        return col < end - first ? &m_cells[first + col] : nullptr;
    }
    static int32_t LeadingIntegerOf(const char* text);
    struct Spare;
    void TakeSpare();

    std::vector<size_t> m_rowStart;  // index of each row's first cell
    std::vector<Cell> m_cells;
    std::vector<char> m_text;
};

// Rows of one query. A backend fills either the cells and isNull (NULL stored
// as "" and flagged), as PostgreSQL's and the test doubles do, or the packed
// rows, as SQLite's session does.
struct DbRows {
    std::vector<std::vector<std::string>> cells;
    std::vector<std::vector<bool>> isNull;
    DbPackedRows packed;
};

// The narrow seam under CQX_DBOption. The real backend talks to the database;
// a test installs a wrapper (for example one that fails the Nth statement).
class IDbBackend {
public:
    virtual ~IDbBackend() = default;
    // Runs a query (already translated); false with *error set on failure.
    virtual bool Query(const std::string& sql, DbRows* rows, std::string* error) = 0;
    // Runs a command: 1 changed rows, 0 changed none, -1 error.
    virtual int Execute(const std::string& sql, std::string* error) = 0;
    // Runs an INSERT and gives the key the database assigned to this row.
    virtual int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key,
                       std::string* error) = 0;
    // Opens a transaction on the connection that holds a write lock for
    // lockTable (a translated table name) from the start, so no other writer
    // that locks the same way gets in until it ends; 1 begun, -1 error. The
    // default runs the statements without one, for doubles that need none.
    virtual int BeginTransaction(const std::string& lockTable, std::string* error) {
        static_cast<void>(lockTable);
        static_cast<void>(error);
        return 1;
    }
    // Commits (commit true) or rolls back the open transaction; 1 done, -1 error.
    virtual int EndTransaction(bool commit, std::string* error) {
        static_cast<void>(commit);
        static_cast<void>(error);
        return 1;
    }
};

// The backend of this process (created from qxdb.ini on first use).
IDbBackend& QX_DefaultDbBackend();
// Puts a backend in front of the default one (null restores it). For tests.
// Waits for the statements running through the one in front before, so that
// it may be destroyed on return; never called from a backend's own method.
void QX_SetDbBackend(IDbBackend* backend);
// Closes the process's connection; the next statement opens it again.
void QX_ResetDbConnection();
// Statements this process has handed to its database backend through
// CQX_DBOption (queries, commands and inserts, failed ones included): over a
// network each is one round trip. Never reset; callers take differences.
uint64_t QX_DbStatementCount();
// True from a write that the model refused because it cannot be written (a
// read-only file, file system or database, or no right to write) until a
// write runs again; the panel shows it.
bool QX_DbModelReadOnly();
// The model database that qxdb.ini under the current QXROOT names, for
// messages: "sqlite database FILE" or "postgresql database CONNINFO" with
// its password replaced by "***".
std::string QX_DatabaseName();
// A statement's error text without the note the connection adds while it
// waits before its next attempt ("(next attempt in N ms)"): the cause alone,
// for a report that should not change as the time counts down.
std::string QX_DbFailureCause(const std::string& errorText);
// The prepared statements that the connection keeps for the texts it runs
// again (texts that differ only in their bound literals count as one):
// SQLite keeps each statement it prepares, PostgreSQL prepares a text on its
// second run. A reconnect drops them all, a failed run drops its own;
// SQLite prepares a kept statement again after a schema change by itself,
// PostgreSQL's is run once more unprepared when the server refuses it.
struct DbStatementCacheStats {
    size_t statements = 0;  // kept now
    size_t bytes = 0;       // their texts, and on SQLite their compiled form
    uint64_t prepared = 0;  // statements prepared, kept or not
    uint64_t reused = 0;    // runs of a kept statement
    uint64_t evicted = 0;   // kept statements displaced by others
};
DbStatementCacheStats QX_DbStatementCacheStats();
// Limits of the kept statements (64 statements and 1 MiB unless set); no
// statement takes more than a quarter of the bytes; 0 statements keeps none.
void QX_SetDbStatementCacheLimits(size_t maxStatements, size_t maxBytes);
// Whether the connection runs the literals of a statement (quoted texts,
// integers and NULL where a value stands, outside select lists and ORDER BY,
// GROUP BY and LIMIT) as bound parameters, so one kept statement serves every
// value: on unless turned off, for comparing with the literal texts.
void QX_SetDbLiteralBinding(bool on);
// Applies the dialect rules (table names, rownum) to a statement, for the
// SQLite file, where the tables carry their plain names.
std::string QX_TranslateSql(const std::string& sql);
// The same, with the table names' schema prefix written as tablePrefix
// ("qxmodel." on PostgreSQL).
std::string QX_TranslateSql(const std::string& sql, const std::string& tablePrefix);

class CQX_DBOption {
public:
    CQX_DBOption();
    ~CQX_DBOption();
    CQX_DBOption(const CQX_DBOption&) = delete;
    CQX_DBOption& operator=(const CQX_DBOption&) = delete;

    // 1 on success, 0 on failure (then GetRcdCount() is 0).
    short BeginSelectRcdSet(const char* sql, int option);
    int GetRcdCount() const;
    // Text of a cell; NULL and out-of-range cells read as "".
    const char* GetColVal(int row, int col, int* len);
    // Integer of a cell (leading decimal number); NULL reads as 0.
    int GetIntVal(int row, int col);
    void EndSelectRcdSet();
    // 1 ran and changed rows, 0 ran and changed none, -1 error.
    short ExecuteCmd(const char* sql, int option, int* reserved);
    // Runs an INSERT; *key is the key assigned to this statement's row.
    short ExecuteInsert(const char* sql, const char* keyColumn, int* key);
    const char* GetErrorText() const { return m_error.c_str(); }

private:
    void ReleaseRows();

    DbRows m_rows;
    std::string m_error;
};

// One transaction on the process's connection, for statements that must read
// and then change a table with no other writer in between (a look for a row
// before inserting it). Every statement of the process, through any
// CQX_DBOption object, runs inside it until Commit; a transaction that was not
// committed is rolled back when the object goes.
class CQX_DBTransaction {
public:
    // lockTable in either form, "QXMODEL.T" or "QXMODEL.dbo.T".
    explicit CQX_DBTransaction(const char* lockTable);
    ~CQX_DBTransaction();
    CQX_DBTransaction(const CQX_DBTransaction&) = delete;
    CQX_DBTransaction& operator=(const CQX_DBTransaction&) = delete;

    bool IsOpen() const { return m_open; }
    // true when committed; a failed commit is rolled back.
    bool Commit();
    const char* GetErrorText() const { return m_error.c_str(); }

private:
    bool m_open = false;
    std::string m_error;
};

// Where <QXROOT>/cfg/qxdb.ini puts the model database, for a component that
// keeps a connection of its own (the change watch of platform/ModelWatch.h):
// backend "sqlite" with the file's path, or "postgresql" with the conninfo
// (which may hold a password: never log it). error is set when the
// configuration cannot be used.
struct DbLocation {
    std::string backend;
    std::string path;
    std::string conninfo;
    std::string error;
};
DbLocation QX_DbLocation();
// The database's notices since the last call, oldest first, each one line
// (PostgreSQL's notices and warnings and libpq's own, from every connection
// of the process, the change watch's too), for the module's log; *dropped
// (may be null) is how many did not fit the few that are held.
std::vector<std::string> QX_TakeDbNotices(size_t* dropped);
