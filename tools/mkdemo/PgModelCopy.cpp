// SQLite file to PostgreSQL. The SQLite file holds the descriptions as GBK
// bytes, so the loading session speaks GBK; the database stores UTF-8.
// Rows go in as multi-row inserts through prepared statements.
#include "tools/mkdemo/PgModelCopy.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/Redact.h"
#include "tools/mkdemo/DemoFiles.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>

namespace {

// Moves a finished SQLite model to the server in one direction: MoveModelToPostgres checks its
// input and reads the schema, CopyModelToPostgres loads the tables, and after that the SQLite file
// is removed and the settings file written. CLoader owns the connection and turns each failed step
// into one message in the caller's error string. Helpers return false at the first failure, and
// callers pass that straight up. The tables are discovered from the SQLite file, so their names
// and columns must also exist in the PostgreSQL schema.
const int kRowsPerInsert = 200;

// Closing the connection also ends an open transaction: the server rolls it back, which is how a
// failed load is undone.
struct ConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
// sqlite3_close refuses while statements are open, so each SqliteStatement must go before its
// database; here they live in inner calls.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using PgConn = std::unique_ptr<PGconn, ConnCloser>;
using PgResult = std::unique_ptr<PGresult, ResultClearer>;
using SqliteDb = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Replaces libpq's default, which prints server notices to stderr.
void IgnoreNotice(void*, const char*) {}

// Lets libpq parse the string, so quoting and URI escapes are resolved and the result is the plain
// form to search for in messages. A string that does not parse gives null, the loop is skipped and
// the password stays empty.
std::string PasswordOf(const std::string& conninfo) {
    std::string password;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
        if (std::string(o->keyword) == "password" && o->val != nullptr) password = o->val;
    }
    PQconninfoFree(options);
    return password;
}

// The loader's connection and what it may say about it: every message goes
// through Fail, which removes the password.
class CLoader {
public:
    // error is borrowed: it must outlive the loader and be empty at the start, because Fail writes
    // only into an empty string.
    CLoader(const std::string& conninfo, std::string* error)
        : m_password(PasswordOf(conninfo)), m_redacted(QX_RedactPasswords(conninfo)), m_error(error) {}

    bool Connect(const std::string& conninfo) {
        char* message = nullptr;
        PQconninfoOption* parsed = PQconninfoParse(conninfo.c_str(), &message);
        PQfreemem(message);  // it may quote a piece of the password
        if (parsed == nullptr) return Fail("--conninfo is not a valid libpq connection string");
        PQconninfoFree(parsed);
        // On failure libpq still returns an object that carries the message; null means only that
        // memory ran out.
        m_conn.reset(PQconnectdb(conninfo.c_str()));
        if (!m_conn || PQstatus(m_conn.get()) != CONNECTION_OK) {
            return Fail("cannot connect to PostgreSQL (" + m_redacted + "): " +
                        (m_conn ? PQerrorMessage(m_conn.get()) : "out of memory"));
        }
        PQsetNoticeProcessor(m_conn.get(), IgnoreNotice, nullptr);
        // Must come before any text is sent: from here on the server decodes everything from this
        // session as GBK, the schema text included, and converts it to its own encoding.
        if (PQsetClientEncoding(m_conn.get(), "GBK") != 0) return Fail("cannot set client encoding GBK");
        return true;
    }

    // Statements in the simple protocol (several allowed).
    bool Exec(const std::string& sql) {
        PgResult result(PQexec(m_conn.get(), sql.c_str()));
        return Check(result.get(), sql.substr(0, 60));
    }
    // No parameter types are given, so the server infers them from the columns the insert names.
    bool Prepare(const std::string& name, const std::string& sql) {
        PgResult result(PQprepare(m_conn.get(), name.c_str(), sql.c_str(), 0, nullptr));
        return Check(result.get(), "prepare " + name);
    }
    // Without lengths and formats each value is a NUL-terminated text, and a null pointer is sent
    // as SQL NULL.
    bool RunPrepared(const std::string& name, const std::vector<const char*>& values) {
        PgResult result(PQexecPrepared(m_conn.get(), name.c_str(), static_cast<int>(values.size()), values.data(),
                                       nullptr, nullptr, 0));
        return Check(result.get(), name);
    }
    PGconn* conn() const { return m_conn.get(); }

    // Returns false in every case, so a caller can report and leave in one statement.
    bool Fail(std::string message) {
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        // the search goes on after each "***": a password made of asterisks
        // would otherwise be found again in its own replacement
        const std::string mask = "***";
        // An empty password would be found at every position, so the replacement is skipped.
        if (!m_password.empty()) {
            for (size_t p = message.find(m_password); p != std::string::npos;
                 p = message.find(m_password, p + mask.size())) {
                message.replace(p, m_password.size(), mask);
            }
        }
        // The first message wins; a later failure that merely follows from it does not overwrite
        // the cause.
        if (m_error->empty()) *m_error = QX_RedactPasswords(message);
        return false;
    }

private:
    // A null result, as libpq gives when memory runs out, counts as a fatal error.
    bool Check(PGresult* result, const std::string& what) {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
        return Fail("PostgreSQL: " + what + ": " + PQerrorMessage(m_conn.get()));
    }

    std::string m_password;
    std::string m_redacted;
    std::string* m_error;
    PgConn m_conn;
};

// "insert into qxmodel.T (a,b) values ($1,$2),($3,$4)..." for rows rows.
std::string InsertText(const std::string& table, const std::vector<std::string>& columns, int rows) {
    std::string sql = "insert into qxmodel." + table + " (";
    for (size_t c = 0; c < columns.size(); ++c) sql += (c ? "," : "") + columns[c];
    sql += ") values ";
    // Numbers run on from row to row, in the order CopyTable stores its cells: with two columns,
    // the second row starts at $3. rows must be at least 1, or the statement ends after "values".
    int param = 1;
    for (int r = 0; r < rows; ++r) {
        sql += r ? ",(" : "(";
        for (size_t c = 0; c < columns.size(); ++c) sql += (c ? ",$" : "$") + std::to_string(param++);
        sql += ")";
    }
    return sql;
}

// One table: every row of the SQLite table, kRowsPerInsert at a time; the
// rest through a statement of its own size. SQL NULL stays NULL.
bool CopyTable(sqlite3* db, CLoader& loader, const std::string& table, int tableIndex) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, ("select * from " + table).c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        return loader.Fail("cannot read " + table + ": " + sqlite3_errmsg(db));
    }
    // Takes ownership at once, so that each return below finalizes the statement; raw is only
    // borrowed from here on.
    SqliteStatement select(raw);
    std::vector<std::string> columns;
    for (int c = 0; c < sqlite3_column_count(raw); ++c) columns.push_back(sqlite3_column_name(raw, c));
    // Prepared names must be unique within the session: table 0 uses t0 and t0_rest.
    const std::string full = "t" + std::to_string(tableIndex);
    // One statement takes at most 65535 parameters, so 200 rows allow up to 327 columns. Preparing
    // also checks the names, so a table the schema lacks fails here even when it has no rows.
    if (!loader.Prepare(full, InsertText(table, columns, kRowsPerInsert))) return false;

    std::vector<std::string> cells;
    std::vector<bool> nulls;
    int rows = 0;
    auto flush = [&](const std::string& name) {
        std::vector<const char*> values;
        // The pointers are taken only when the batch is complete, because growing cells earlier
        // could move the strings they point to.
        for (size_t i = 0; i < cells.size(); ++i) values.push_back(nulls[i] ? nullptr : cells[i].c_str());
        bool ok = loader.RunPrepared(name, values);
        cells.clear();
        nulls.clear();
        rows = 0;
        return ok;
    };
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        for (size_t c = 0; c < columns.size(); ++c) {
            // SQLite keeps this text only until the next step, so it is copied into cells. Numbers
            // arrive as text too, and the null flag keeps SQL NULL apart from an empty string.
            const unsigned char* text = sqlite3_column_text(raw, static_cast<int>(c));
            nulls.push_back(text == nullptr);
            cells.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        // With 450 rows this flushes twice, and the last 50 go through the statement of the rest.
        if (++rows == kRowsPerInsert && !flush(full)) return false;
    }
    // The loop also ends on a read error; without this test a partly read table would pass as
    // complete.
    if (rc != SQLITE_DONE) return loader.Fail("cannot read " + table + ": " + sqlite3_errmsg(db));
    // Nothing is left for an empty table or an exact multiple of 200.
    if (rows == 0) return true;
    const std::string rest = full + "_rest";
    return loader.Prepare(rest, InsertText(table, columns, rows)) && flush(rest);
}

// Names starting with sqlite_ belong to SQLite itself and have no counterpart in the schema.
bool TableNames(sqlite3* db, std::vector<std::string>* tables, CLoader& loader) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "select name from sqlite_master where type = 'table' and name not like 'sqlite_%'", -1,
                           &raw, nullptr) != SQLITE_OK) {
        return loader.Fail(std::string("cannot list the model's tables: ") + sqlite3_errmsg(db));
    }
    SqliteStatement list(raw);
    while (sqlite3_step(raw) == SQLITE_ROW) tables->push_back(reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)));
    return true;
}

// Each row-number sequence continues after the highest copied number.
const char kAdvanceSequences[] =
    "do $$ declare c record; begin "
    "for c in select table_name, column_name from information_schema.columns "
    "where table_schema = 'qxmodel' and column_default like 'nextval%' loop "
    "execute format('select setval(pg_get_serial_sequence(%L, %L), coalesce(max(%I), 0) + 1, false) from %I.%I', "
    "'qxmodel.' || c.table_name, c.column_name, c.column_name, 'qxmodel', c.table_name); "
    "end loop; end $$";

}  // namespace

bool CopyModelToPostgres(const std::string& sqlitePath, const std::string& conninfo, const std::string& schemaSql,
                         std::string* error) {
    error->clear();
    CLoader loader(conninfo, error);
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(sqlitePath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // A failed open usually still hands back a handle that must be closed; closing null does
        // nothing.
        sqlite3_close(raw);
        return loader.Fail("cannot open " + sqlitePath);
    }
    SqliteDb db(raw);
    std::vector<std::string> tables;
    // The names are read first, so a model whose tables cannot be listed fails before the server
    // is contacted.
    if (!TableNames(db.get(), &tables, loader) || !loader.Connect(conninfo)) return false;
    // begin precedes the drop, so the old schema comes back if a later step fails before the
    // commit. The schema text must therefore not commit by itself.
    if (!loader.Exec("begin; drop schema if exists qxmodel cascade;") || !loader.Exec(schemaSql)) return false;
    // The sequences are set only after all rows are in, since they start from the highest number
    // found: 40 makes the next one 41, an empty table starts at 1.
    for (size_t i = 0; i < tables.size(); ++i) {
        if (!CopyTable(db.get(), loader, tables[i], static_cast<int>(i))) return false;
    }
    // the planner's statistics of the fresh tables, or it guesses their sizes
    return loader.Exec(kAdvanceSequences) && loader.Exec("commit") && loader.Exec("analyze");
}

#else  // built without libpq

// Same signature as above, so MoveModelToPostgres builds either way; it gets false here and leaves
// before it removes the SQLite file.
bool CopyModelToPostgres(const std::string&, const std::string&, const std::string&, std::string* error) {
    *error = "this build has no PostgreSQL support (libpq was not found)";
    return false;
}

#endif

namespace {

// The old file is removed first because opening an existing one would keep its mode; O_EXCL then
// insists on a new file, created with 0600.
bool WriteOwnerOnly(const std::string& path, const std::string& text) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close runs whatever the write gave, so the descriptor is released, and an error it reports
    // counts as failure.
    return ::close(fd) == 0 && ok;
}

}  // namespace

bool MoveModelToPostgres(const std::string& sqlitePath, const std::string& conninfo, const std::string& root,
                         std::string* error) {
    // one line of qxdb.ini: a line end would start another key
    if (conninfo.find_first_of("\r\n") != std::string::npos) {
        *error = "--conninfo must be one line";
        return false;
    }
    // This is the PostgreSQL schema of the source tree; the --schema option of the tool names the
    // SQLite one.
    const std::string schemaPath = std::string(ZEVRA_SOURCE_DIR) + "/db/schema_postgresql.sql";
    std::string schema;
    if (!ReadWholeFile(schemaPath, &schema) || schema.empty()) {
        *error = "cannot read schema " + schemaPath;
        return false;
    }
    // The SQLite file is removed only after the copy reports success, so a failed load leaves it
    // in place.
    if (!CopyModelToPostgres(sqlitePath, conninfo, schema, error)) return false;
    ::unlink(sqlitePath.c_str());
    const std::string ini = root + "/cfg/qxdb.ini";
    if (!WriteOwnerOnly(ini, "; Model database: PostgreSQL, loaded by zevra-mkdemo.\n[database]\nbackend = postgresql\n"
                             "conninfo = " + conninfo + "\nclient_encoding = GBK\n")) {
        *error = "cannot write " + ini;
        return false;
    }
    return true;
}
