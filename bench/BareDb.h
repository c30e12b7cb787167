// The benchmarks' anchors: the same statements as the module's, written as an
// expert would against sqlite3 and libpq directly: each statement prepared
// once and kept (a named prepared statement on PostgreSQL), its values bound
// as parameters, every cell of every row read as text.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/SqlLiterals.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace bench_anchor {

// A statement of the anchors: its text with placeholders ("?" on SQLite,
// "$n" on PostgreSQL) and the values of one run.
struct BareStatement {
    std::string text;
    std::vector<SqlParameter> parameters;
};

// The cells of one row, as text (NULL as null), for the anchors that use them.
using BareRow = std::function<void(const std::vector<const char*>& cells)>;

// A connection of the anchors; Run gives the rows read, -1 on failure.
class BareDb {
public:
    virtual ~BareDb() = default;
    virtual bool Postgres() const = 0;
    virtual int Run(const BareStatement& statement, const BareRow& onRow = nullptr) = 0;
    virtual std::string Error() const = 0;

    // The statement (dialect already applied) with its literals as
    // parameters, for this connection's placeholders; the text itself when
    // it has none.
    BareStatement Bound(const std::string& sql) const {
        SqlBindOptions options;
        options.placeholders = Postgres() ? SqlPlaceholders::kDollar : SqlPlaceholders::kQuestion;
        options.maxParameters = 30000;
        SqlBinding binding;
        if (!QX_BindSqlLiterals(sql, options, &binding)) return BareStatement{sql, {}};
        return BareStatement{binding.text, binding.parameters};
    }
};

class BareSqlite : public BareDb {
public:
    // The model file with the module's settings: WAL, a busy timeout and the
    // memory map of mmapSize bytes.
    BareSqlite(const std::string& path, long long mmapSize) {
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(m_db, 5000);
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, ("PRAGMA mmap_size=" + std::to_string(mmapSize)).c_str(), nullptr, nullptr, nullptr);
    }
    ~BareSqlite() override {
        for (auto& kept : m_kept) sqlite3_finalize(kept.second);
        sqlite3_close(m_db);
    }
    BareSqlite(const BareSqlite&) = delete;
    BareSqlite& operator=(const BareSqlite&) = delete;

    bool Postgres() const override { return false; }
    sqlite3* db() const { return m_db; }
    std::string Error() const override { return sqlite3_errmsg(m_db); }

    // The kept statement of the text, prepared at its first use.
    sqlite3_stmt* Kept(const std::string& text) {
        auto it = m_kept.find(text);
        if (it != m_kept.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, text.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            return nullptr;
        }
        m_kept.emplace(text, stmt);
        return stmt;
    }

    static void Bind(sqlite3_stmt* stmt, const std::vector<SqlParameter>& parameters) {
        for (size_t i = 0; i < parameters.size(); ++i) {
            const SqlParameter& p = parameters[i];
            const int index = static_cast<int>(i) + 1;
            if (p.kind == SqlParameter::kText) {
                sqlite3_bind_text(stmt, index, p.text.data(), static_cast<int>(p.text.size()), SQLITE_STATIC);
            } else if (p.kind == SqlParameter::kInteger) {
                sqlite3_bind_int64(stmt, index, p.integer);
            } else {
                sqlite3_bind_null(stmt, index);
            }
        }
    }

    int Run(const BareStatement& statement, const BareRow& onRow = nullptr) override {
        sqlite3_stmt* stmt = Kept(statement.text);
        if (stmt == nullptr) return -1;
        Bind(stmt, statement.parameters);
        int rows = 0;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(stmt);
            m_cells.resize(columns);
            for (int c = 0; c < columns; ++c) {
                m_cells[c] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                benchmark::DoNotOptimize(m_cells[c]);
            }
            if (onRow) onRow(m_cells);
            ++rows;
        }
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE ? rows : -1;
    }

private:
    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_kept;
    std::vector<const char*> m_cells;
};

#ifdef ZEVRA_HAVE_LIBPQ

class BarePg : public BareDb {
public:
    // A connection speaking GBK, as the module's.
    explicit BarePg(const std::string& conninfo) : m_conn(PQconnectdb(conninfo.c_str())) {
        PQsetClientEncoding(m_conn, "GBK");
    }
    ~BarePg() override { PQfinish(m_conn); }
    BarePg(const BarePg&) = delete;
    BarePg& operator=(const BarePg&) = delete;

    bool Postgres() const override { return true; }
    PGconn* conn() const { return m_conn; }
    std::string Error() const override { return PQerrorMessage(m_conn); }

    // Runs the statement on its named prepared statement (prepared at its
    // first use, integers as int4 or int8, texts untyped as the module does).
    int Run(const BareStatement& statement, const BareRow& onRow = nullptr) override {
        const std::string* name = Prepared(statement);
        if (name == nullptr) return -1;
        m_values.clear();
        for (const SqlParameter& p : statement.parameters) {
            m_values.push_back(p.kind == SqlParameter::kNull ? nullptr : p.text.c_str());
        }
        PGresult* result = PQexecPrepared(m_conn, name->c_str(), static_cast<int>(m_values.size()),
                                          m_values.empty() ? nullptr : m_values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        const int rows = PQntuples(result);
        const int columns = PQnfields(result);
        m_cells.resize(columns);
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                m_cells[c] = PQgetisnull(result, r, c) ? nullptr : PQgetvalue(result, r, c);
                benchmark::DoNotOptimize(m_cells[c]);
            }
            if (onRow) onRow(m_cells);
        }
        PQclear(result);
        return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK ? rows : -1;
    }

    // A statement of its own, outside the kept ones (BEGIN, COMMIT).
    bool Exec(const char* sql) {
        PGresult* result = PQexec(m_conn, sql);
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        return ok;
    }

private:
    const std::string* Prepared(const BareStatement& statement) {
        std::string key = statement.text;
        std::vector<Oid> types;
        for (const SqlParameter& p : statement.parameters) {
            const bool int4 = p.integer >= INT32_MIN && p.integer <= INT32_MAX;
            types.push_back(p.kind != SqlParameter::kInteger ? 0 : (int4 ? 23 : 20));
            key += types.back() == 0 ? 'u' : (types.back() == 23 ? '4' : '8');
        }
        auto it = m_names.find(key);
        if (it != m_names.end()) return &it->second;
        const std::string name = "bare_" + std::to_string(m_names.size() + 1);
        PGresult* result = PQprepare(m_conn, name.c_str(), statement.text.c_str(), static_cast<int>(types.size()),
                                     types.empty() ? nullptr : types.data());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!ok) return nullptr;
        return &m_names.emplace(key, name).first->second;
    }

    PGconn* m_conn;
    std::map<std::string, std::string> m_names;  // statement name by text and parameter types
    std::vector<const char*> m_values;
    std::vector<const char*> m_cells;
};

#endif

}  // namespace bench_anchor
