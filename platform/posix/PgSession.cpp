// PostgreSQL connection of the process's database backend over libpq: opening
// and reopening it, running one statement per call, and turning libpq's
// results and errors into the backend's rows, codes and error texts.
#include "platform/posix/PgSession.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <unordered_set>
#include <vector>

#include "platform/Redact.h"
#include "platform/posix/SqlLiterals.h"
#include "platform/posix/StatementCache.h"
#include "platform/posix/TextScan.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#ifdef ZEVRA_HAVE_LIBPQ

namespace {

struct ConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
struct OptionsFreer {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using PgConn = std::unique_ptr<PGconn, ConnCloser>;
using PgResult = std::unique_ptr<PGresult, ResultClearer>;
using PgOptions = std::unique_ptr<PQconninfoOption, OptionsFreer>;

// Server notices (for example "relation already exists, skipping") are not
// errors; the host's standard error is not the place for them.
void IgnoreNotice(void*, const char*) {}

std::string TrimmedMessage(const char* text) {
    std::string message = text != nullptr ? text : "";
    while (!message.empty() && IsAsciiSpace(message.back())) message.pop_back();
    return message;
}

bool Parses(const std::string& conninfo) {
    char* message = nullptr;
    PgOptions options(PQconninfoParse(conninfo.c_str(), &message));
    PQfreemem(message);
    return options != nullptr;
}

// The password that the connection string gives, or "" (also when it does not
// parse: then libpq never sees a password either).
std::string PasswordOf(const std::string& conninfo) {
    PgOptions options(PQconninfoParse(conninfo.c_str(), nullptr));
    if (!options) return "";
    for (PQconninfoOption* o = options.get(); o->keyword != nullptr; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) return o->val;
    }
    return "";
}

void ReplaceAll(std::string* text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t p = text->find(what); p != std::string::npos; p = text->find(what, p + with.size())) {
        text->replace(p, what.size(), with);
    }
}

// SQLSTATE classes after which the session is gone: connection exceptions and
// the server's shutdown or termination of this backend.
bool IsConnectionState(const char* state) {
    return state != nullptr && (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P", 3) == 0);
}

// SQLSTATEs of a prepared statement that the server no longer runs: it was
// deallocated (26000), or a table change altered its result (0A000, "cached
// plan must not change result type").
bool IsStalePrepared(const PGresult* result) {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr && (std::strcmp(state, "26000") == 0 || std::strcmp(state, "0A000") == 0);
}

// The texts run recently, by hash: a text is prepared when it comes again.
class RecentTexts {
public:
    // True when the text was run before; remembers it either way.
    bool SeenBefore(const std::string& text) {
        const size_t hash = std::hash<std::string>()(text);
        if (m_set.count(hash) != 0) return true;
        m_set.insert(hash);
        m_order.push_back(hash);
        if (m_order.size() > kRemembered) {
            m_set.erase(m_order.front());
            m_order.pop_front();
        }
        return false;
    }

private:
    static constexpr size_t kRemembered = 1024;
    std::unordered_set<size_t> m_set;
    std::deque<size_t> m_order;
};

// The server's limit on the parameters of one statement.
const size_t kMaxParameters = 65535;

// Type OIDs of the parameters: an integer as the server types the same
// literal (int4 when it fits, else int8), a text or NULL left untyped (0),
// so the statement resolves it from its place as it does an untyped literal
// (a text column, an integer column, a pattern).
const Oid kInt4Oid = 23;
const Oid kInt8Oid = 20;

// The parameter arrays of one run of a bound statement.
struct PgParameters {
    std::vector<Oid> types;
    std::vector<const char*> values;

    void From(const std::vector<SqlParameter>& parameters) {
        types.clear();
        values.clear();
        for (const SqlParameter& p : parameters) {
            if (p.kind == SqlParameter::kInteger) {
                types.push_back(p.integer >= INT32_MIN && p.integer <= INT32_MAX ? kInt4Oid : kInt8Oid);
            } else {
                types.push_back(0);
            }
            values.push_back(p.kind == SqlParameter::kNull ? nullptr : p.text.c_str());
        }
    }
    int Count() const { return static_cast<int>(values.size()); }
    const Oid* Types() const { return types.empty() ? nullptr : types.data(); }
    const char* const* Values() const { return values.empty() ? nullptr : values.data(); }
};

}  // namespace

struct PgSession::Impl {
    std::string conninfo;
    std::string encoding;
    std::string password;  // kept only to scrub it from error texts
    PgConn conn;
    // Names of the statements prepared on conn, by text; they live as long as
    // the connection, so every change of conn drops them.
    StatementCache<std::string> prepared{[this](std::string& name) { Deallocate(name); }};
    RecentTexts recent;
    uint64_t lastName = 0;
    bool bindLiterals = true;
    SqlBinding binding;       // of the statement being run
    PgParameters parameters;  // its values, pointing into binding

    void ResetConnection() {
        prepared.Drop();
        conn.reset();
    }

    void Deallocate(const std::string& name) {
        if (conn && PQstatus(conn.get()) == CONNECTION_OK) PgResult(PQexec(conn.get(), ("DEALLOCATE " + name).c_str()));
    }

    // The open connection, opening it first when there is none or it broke.
    PGconn* Connect(std::string* error) {
        if (conn && PQstatus(conn.get()) == CONNECTION_OK) return conn.get();
        ResetConnection();
        if (!Parses(conninfo)) {
            // libpq's parse message quotes pieces of the text, which may be
            // pieces of a password
            *error = "the conninfo in qxdb.ini is not a valid libpq connection string";
            return nullptr;
        }
        conn.reset(PQconnectdb(conninfo.c_str()));
        if (!conn) {
            *error = "cannot connect to PostgreSQL: out of memory";
            return nullptr;
        }
        if (PQstatus(conn.get()) != CONNECTION_OK) {
            *error = Scrub("cannot connect to PostgreSQL (" + QX_RedactPasswords(conninfo) +
                           "): " + TrimmedMessage(PQerrorMessage(conn.get())));
            ResetConnection();
            return nullptr;
        }
        PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
        if (PQsetClientEncoding(conn.get(), encoding.c_str()) != 0) {
            *error = Scrub("cannot set client encoding '" + encoding + "': " +
                           TrimmedMessage(PQerrorMessage(conn.get())));
            ResetConnection();
            return nullptr;
        }
        return conn.get();
    }

    // The password as libpq saw it, and anything shaped like one.
    std::string Scrub(std::string text) const {
        ReplaceAll(&text, password, "***");
        return QX_RedactPasswords(text);
    }

    PgResult Unprepared(PGconn* c, const std::string& sql, const PgParameters* parameters = nullptr) {
        if (parameters == nullptr) {
            return PgResult(PQexecParams(c, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
        }
        return PgResult(PQexecParams(c, sql.c_str(), parameters->Count(), parameters->Types(), parameters->Values(),
                                     nullptr, nullptr, 0));
    }

    PgResult RunPrepared(PGconn* c, const std::string& name, const PgParameters* parameters) {
        return PgResult(PQexecPrepared(c, name.c_str(), parameters != nullptr ? parameters->Count() : 0,
                                       parameters != nullptr ? parameters->Values() : nullptr, nullptr, nullptr, 0));
    }

    // The statement's literals as parameters when they can be bound: the
    // text with placeholders, its cache key (text and parameter types) and
    // the parameters of this run. A text with a backslash stays a literal
    // where the server reads backslashes as escapes.
    bool Bind(PGconn* c, const std::string& sql) {
        if (!bindLiterals) return false;
        SqlBindOptions options;
        options.placeholders = SqlPlaceholders::kDollar;
        options.maxParameters = kMaxParameters;
        const char* conforming = PQparameterStatus(c, "standard_conforming_strings");
        options.plainBackslash = conforming != nullptr && std::strcmp(conforming, "on") == 0;
        if (!QX_BindSqlLiterals(sql, options, &binding)) return false;
        parameters.From(binding.parameters);
        return true;
    }

    // Runs the text on the statement prepared for it, preparing it when the
    // text runs for the second time; a text run once costs no extra round
    // trip. Its literals run as bound parameters, so texts that differ only
    // in their values count as one text. A prepared statement the server no
    // longer runs is dropped and the text runs once more unprepared, unless
    // the failure has already ended an open transaction.
    PgResult Exec(PGconn* c, const std::string& statement) {
        const bool inTransaction = PQtransactionStatus(c) != PQTRANS_IDLE;
        const bool bound = Bind(c, statement);
        const std::string& sql = bound ? binding.text : statement;
        const std::string& key = bound ? binding.key : statement;
        const PgParameters* values = bound ? &parameters : nullptr;
        if (const std::string* name = prepared.Find(key)) {
            PgResult result = RunPrepared(c, *name, values);
            if (!IsStalePrepared(result.get())) return result;
            prepared.Forget(key);
            return inTransaction ? std::move(result) : Unprepared(c, sql, values);
        }
        if (!recent.SeenBefore(key) || !prepared.MayKeep(key.size())) return Unprepared(c, sql, values);
        const std::string name = "zevra_stmt_" + std::to_string(++lastName);
        PgResult prepare(PQprepare(c, name.c_str(), sql.c_str(), values != nullptr ? values->Count() : 0,
                                   values != nullptr ? values->Types() : nullptr));
        prepared.CountPrepared();
        if (!prepare || PQresultStatus(prepare.get()) != PGRES_COMMAND_OK) return prepare;
        prepared.Keep(key, name, key.size() + name.size());
        return RunPrepared(c, name, values);
    }

    // Runs one statement (the extended protocol refuses a text with several)
    // and gives its result when its status is one of the two accepted; else
    // sets *error, drops a broken connection and gives null.
    PgResult Run(const std::string& sql, std::string* error) {
        PGconn* c = Connect(error);
        if (c == nullptr) return nullptr;
        PgResult result = Exec(c, sql);
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return result;
        if (status == PGRES_EMPTY_QUERY) {
            *error = "empty statement";
        } else if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            // A copy in progress would hold the session; start a fresh one.
            *error = "COPY is not supported";
            ResetConnection();
            return nullptr;
        } else {
            *error = Scrub(TrimmedMessage(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(c)));
            if (error->empty()) *error = "statement failed";
        }
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        if (PQstatus(c) != CONNECTION_OK || IsConnectionState(state)) ResetConnection();
        return nullptr;
    }
};

bool QX_PostgresAvailable() { return true; }

PgSession::PgSession() : m_impl(new Impl) {}
PgSession::~PgSession() = default;

void PgSession::Configure(const std::string& conninfo, const std::string& clientEncoding) {
    if (conninfo == m_impl->conninfo && clientEncoding == m_impl->encoding) return;
    m_impl->ResetConnection();
    m_impl->conninfo = conninfo;
    m_impl->encoding = clientEncoding;
    m_impl->password = PasswordOf(conninfo);
}

bool PgSession::Query(const std::string& sql, DbRows* rows, std::string* error) {
    PgResult result = m_impl->Run(sql, error);
    if (!result) return false;
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows->cells.assign(count, std::vector<std::string>(columns));
    rows->isNull.assign(count, std::vector<bool>(columns, false));
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(result.get(), r, c)) {
                rows->isNull[r][c] = true;
            } else {
                rows->cells[r][c].assign(PQgetvalue(result.get(), r, c), PQgetlength(result.get(), r, c));
            }
        }
    }
    return true;
}

int PgSession::Execute(const std::string& sql, std::string* error) {
    PgResult result = m_impl->Run(sql, error);
    if (!result) return -1;
    return std::atoll(PQcmdTuples(result.get())) > 0 ? 1 : 0;
}

int PgSession::Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) {
    PgResult result = m_impl->Run(WithReturning(sql, keyColumn), error);
    if (!result) return -1;
    if (PQntuples(result.get()) == 0 || PQnfields(result.get()) == 0) return 0;
    if (key != nullptr) *key = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    return 1;
}

void PgSession::SetCacheLimits(size_t maxStatements, size_t maxBytes) {
    m_impl->prepared.SetLimits(maxStatements, maxBytes);
}

DbStatementCacheStats PgSession::CacheStats() const { return m_impl->prepared.Stats(); }

void PgSession::SetLiteralBinding(bool on) { m_impl->bindLiterals = on; }

void PgSession::Close() { m_impl->ResetConnection(); }

void PgSession::Abandon() {
    m_impl->prepared.Drop();
    static_cast<void>(m_impl->conn.release());
}

#else  // built without libpq: every statement fails with the same clear error

struct PgSession::Impl {};

namespace {
const char kNotBuilt[] = "the PostgreSQL backend is not available in this build (libpq was not found)";
}

bool QX_PostgresAvailable() { return false; }

PgSession::PgSession() : m_impl(new Impl) {}
PgSession::~PgSession() = default;
void PgSession::Configure(const std::string&, const std::string&) {}
bool PgSession::Query(const std::string&, DbRows*, std::string* error) {
    *error = kNotBuilt;
    return false;
}
int PgSession::Execute(const std::string&, std::string* error) {
    *error = kNotBuilt;
    return -1;
}
int PgSession::Insert(const std::string&, const std::string&, int64_t*, std::string* error) {
    *error = kNotBuilt;
    return -1;
}
void PgSession::SetCacheLimits(size_t, size_t) {}
DbStatementCacheStats PgSession::CacheStats() const { return DbStatementCacheStats(); }
void PgSession::SetLiteralBinding(bool) {}
void PgSession::Close() {}
void PgSession::Abandon() {}

#endif
