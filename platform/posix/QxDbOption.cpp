// Database access CQX_DBOption: the dialect translation (schema prefixes,
// rownum limits), the configuration from qxdb.ini, the process's one backend
// (SqliteSession or PgSession) and the result codes.
#include "platform/QxDbOption.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/FileSystem.h"
#include "platform/ReadConf.h"
#include "platform/Redact.h"
#include "platform/ThreadSpare.h"
#include "platform/posix/PgSession.h"
#include "platform/posix/SqliteSession.h"
#include "platform/posix/TextScan.h"

namespace {

// ---------------------------------------------------------------- translation

bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// True when sql[pos, pos + word) spells word (lower case) as a whole word.
bool WordAt(const std::string& sql, size_t pos, const char* word) {
    size_t n = std::strlen(word);
    if (pos + n > sql.size()) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = sql[pos + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return pos + n == sql.size() || !IsIdentChar(sql[pos + n]);
}

size_t SkipSpaces(const std::string& sql, size_t pos) {
    while (pos < sql.size() && IsAsciiSpace(sql[pos])) ++pos;
    return pos;
}

// Length of a "QXMODEL." or "QXMODEL.dbo." prefix in front of a table name at
// pos, or 0.
size_t SchemaPrefixAt(const std::string& sql, size_t pos) {
    if (!WordAt(sql, pos, "qxmodel") || pos + 8 >= sql.size() || sql[pos + 7] != '.') return 0;
    size_t next = pos + 8;
    if (WordAt(sql, next, "dbo") && next + 4 < sql.size() && sql[next + 3] == '.') next += 4;
    return IsIdentStart(sql[next]) ? next - pos : 0;
}

// Matches "rownum < N" at pos; gives N and the end of the match.
bool RownumAt(const std::string& sql, size_t pos, long* limit, size_t* end) {
    if (!WordAt(sql, pos, "rownum")) return false;
    size_t p = SkipSpaces(sql, pos + 6);
    if (p >= sql.size() || sql[p] != '<' || (p + 1 < sql.size() && (sql[p + 1] == '=' || sql[p + 1] == '>'))) {
        return false;
    }
    p = SkipSpaces(sql, p + 1);
    size_t digits = p;
    long n = 0;
    while (p < sql.size() && sql[p] >= '0' && sql[p] <= '9') {
        if (n < 1000000000L) n = n * 10 + (sql[p] - '0');
        ++p;
    }
    if (p == digits || (p < sql.size() && IsIdentChar(sql[p]))) return false;
    *limit = n > 0 ? n - 1 : 0;
    *end = p;
    return true;
}

void DropTrailingSpaces(std::string* out) {
    while (!out->empty() && IsAsciiSpace(out->back())) out->pop_back();
}

// Inserts " LIMIT n" at the end of the statement text in out, before a final
// ";" and trailing blanks.
void AppendLimit(std::string* out, long limit) {
    size_t end = out->size();
    while (end > 0 && (IsAsciiSpace((*out)[end - 1]) || (*out)[end - 1] == ';')) --end;
    out->insert(end, " LIMIT " + std::to_string(limit));
}

// Copies a quoted run ('...' with '' escapes, or "...") starting at pos.
size_t CopyQuoted(const std::string& sql, size_t pos, std::string* out) {
    char quote = sql[pos];
    size_t p = pos + 1;
    while (p < sql.size()) {
        if (sql[p] == quote) {
            if (p + 1 < sql.size() && sql[p + 1] == quote) {
                p += 2;
                continue;
            }
            ++p;
            break;
        }
        ++p;
    }
    out->append(sql, pos, p - pos);
    return p;
}

// Copies a "--" or "/* */" comment starting at pos.
size_t CopyComment(const std::string& sql, size_t pos, std::string* out) {
    size_t end;
    if (sql[pos] == '-') {
        end = sql.find('\n', pos);
        end = end == std::string::npos ? sql.size() : end;
    } else {
        end = sql.find("*/", pos + 2);
        end = end == std::string::npos ? sql.size() : end + 2;
    }
    out->append(sql, pos, end - pos);
    return end;
}

// ------------------------------------------------------------ configuration

struct DbConfig {
    std::string qxroot;  // QXROOT the configuration was read under
    std::string backend;
    std::string path;    // sqlite file
    std::string conninfo;        // postgresql
    std::string clientEncoding;  // postgresql
    PgLimits pgLimits;           // postgresql
    int64_t mmapSize = 0;        // sqlite: bytes of the file read through a memory map
    std::string error;   // set when the configuration cannot be used
};

// The SQLite file's pages are read through a memory map of up to this many
// bytes unless qxdb.ini says otherwise: a model load then copies no page
// through the kernel. Writes still go through the file and the WAL, so other
// processes on the same file see them as before.
const int64_t kDefaultMmapSize = 256ll << 20;

// A number of bytes in decimal digits, or def for an empty text; false for
// anything else.
bool ParseByteCount(const char* text, int64_t def, int64_t* bytes) {
    if (*text == '\0') {
        *bytes = def;
        return true;
    }
    int64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || value > (INT64_MAX - 9) / 10) return false;
        value = value * 10 + (*p - '0');
    }
    *bytes = value;
    return true;
}

std::string ResolveUnderRoot(const std::string& root, const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return root + "/" + path;
}

// A limit of [database]: its default when missing, never below floor.
int ReadLimit(CReadConf& reader, const char* ini, const char* key, int value, int floor) {
    const std::string fallback = std::to_string(value);
    return std::max(reader.ReadLong("database", key, ini, fallback.c_str()), floor);
}

PgLimits ReadPgLimits(CReadConf& reader, const char* ini) {
    PgLimits limits;
    limits.connectTimeoutMs = ReadLimit(reader, ini, "connect_timeout_ms", limits.connectTimeoutMs, 100);
    limits.statementTimeoutMs = ReadLimit(reader, ini, "statement_timeout_ms", limits.statementTimeoutMs, 0);
    // the call's own deadline leaves the server time to answer its own first
    const int cancelAfter = limits.statementTimeoutMs > 0 ? limits.statementTimeoutMs + 1000 : limits.cancelAfterMs;
    limits.cancelAfterMs = ReadLimit(reader, ini, "cancel_after_ms", cancelAfter, 0);
    limits.keepalivesIdleS = ReadLimit(reader, ini, "keepalives_idle", limits.keepalivesIdleS, 1);
    limits.keepalivesIntervalS = ReadLimit(reader, ini, "keepalives_interval", limits.keepalivesIntervalS, 1);
    limits.keepalivesCount = ReadLimit(reader, ini, "keepalives_count", limits.keepalivesCount, 1);
    limits.retryDelayMs = ReadLimit(reader, ini, "retry_delay_ms", limits.retryDelayMs, 0);
    limits.retryMaxDelayMs = std::max(ReadLimit(reader, ini, "retry_max_delay_ms", limits.retryMaxDelayMs, 0),
                                      limits.retryDelayMs);
    limits.watchCheckMs = ReadLimit(reader, ini, "watch_check_ms", limits.watchCheckMs, 100);
    limits.watchAnswerMs = ReadLimit(reader, ini, "watch_answer_ms", limits.watchAnswerMs, 100);
    return limits;
}

DbConfig ReadDbConfig(const char* qxroot) {
    DbConfig config;
    if (qxroot == nullptr || *qxroot == '\0') {
        config.error = "QXROOT is not set";
        return config;
    }
    config.qxroot = qxroot;
    std::string ini = config.qxroot + "/cfg/qxdb.ini";
    CReadConf reader;
    char value[4096];
    reader.ReadString("database", "backend", value, sizeof value, ini.c_str(), "sqlite");
    config.backend = value;
    for (char& c : config.backend) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    reader.ReadString("database", "path", value, sizeof value, ini.c_str(), "data/qxmodel.db");
    config.path = ResolveUnderRoot(config.qxroot, value[0] != '\0' ? value : "data/qxmodel.db");
    reader.ReadString("database", "conninfo", value, sizeof value, ini.c_str(), "");
    config.conninfo = value;
    reader.ReadString("database", "client_encoding", value, sizeof value, ini.c_str(), "GBK");
    config.clientEncoding = value[0] != '\0' ? value : "GBK";
    config.pgLimits = ReadPgLimits(reader, ini.c_str());
    reader.ReadString("database", "mmap_size", value, sizeof value, ini.c_str(), "");
    if (!ParseByteCount(value, kDefaultMmapSize, &config.mmapSize)) {
        config.error = "mmap_size in " + ini + " is not a number of bytes: '" + std::string(value) + "'";
    }
    if (config.backend != "sqlite" && config.backend != "postgresql") {
        config.error = "unknown database backend '" + config.backend + "' in " + ini;
    }
    return config;
}

bool IsKeyColumnName(const std::string& name) {
    if (name.empty() || !IsIdentStart(name[0])) return false;
    for (char c : name) {
        if (!IsIdentChar(c) || c == '$') return false;
    }
    return true;
}

// A table name, plain or with a schema prefix ("qxmodel.T").
bool IsTableName(const std::string& name) {
    size_t start = 0;
    for (;;) {
        size_t dot = name.find('.', start);
        std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!IsKeyColumnName(part)) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

// The advisory lock key of a table: FNV-1a of its name in lower case, the
// same in every process.
int64_t AdvisoryKeyOf(const std::string& table) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : table) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return static_cast<int64_t>(hash);
}

// ------------------------------------------------------------ the backend

// The process's backend: reads qxdb.ini, owns the one connection, reopens it
// after a failure and serialises the threads that use it.
class ProcessDbBackend : public IDbBackend {
public:
    bool Query(const std::string& sql, DbRows* rows, std::string* error) override {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!Configure(error)) return false;
        return Session().Query(sql, rows, error);
    }

    int Execute(const std::string& sql, std::string* error) override {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!Configure(error)) return -1;
        return Session().Execute(sql, error);
    }

    int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) override {
        if (!IsKeyColumnName(keyColumn)) {
            *error = "invalid key column name";
            return -1;
        }
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!Configure(error)) return -1;
        return Session().Insert(sql, keyColumn, key, error);
    }

    // SQLite takes the database's write lock at BEGIN IMMEDIATE; PostgreSQL
    // takes a transaction-level advisory lock named after the table, which
    // every writer through this layer takes the same way and which needs no
    // privilege beyond what the statements need (a table lock in a writer's
    // mode would ask for UPDATE or DELETE rights). Either way a look for a
    // row and its insert are never interleaved with another writer's.
    int BeginTransaction(const std::string& lockTable, std::string* error) override {
        if (!IsTableName(lockTable)) {
            *error = "invalid table name for a transaction lock";
            return -1;
        }
        if (TransactionOpen()) {
            *error = "a transaction is already open";
            return -1;
        }
        if (!UsesPostgres()) {
            if (Execute("BEGIN IMMEDIATE", error) < 0) return -1;
        } else {
            if (Execute("BEGIN", error) < 0) return -1;
            if (Execute("SELECT pg_advisory_xact_lock(" + std::to_string(AdvisoryKeyOf(lockTable)) + ")", error) < 0) {
                std::string ignored;
                Execute("ROLLBACK", &ignored);
                return -1;
            }
        }
        SetTransactionOpen(true);
        return 1;
    }

    int EndTransaction(bool commit, std::string* error) override {
        if (!TransactionOpen()) {
            *error = "no transaction is open";
            return -1;
        }
        if (Execute(commit ? "COMMIT" : "ROLLBACK", error) < 0) {
            if (commit) return -1;  // still open: the caller rolls it back
        }
        SetTransactionOpen(false);
        return 1;
    }

    void Reset() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_transactionPid = 0;  // closing the connection ends its transaction
        if (QX_ProcessId() == m_pid) {
            m_sqlite.Close();
            m_pg.Close();
        } else {
            m_sqlite.Abandon();
            m_pg.Abandon();
        }
        m_configured = false;
    }

    void SetCacheLimits(size_t maxStatements, size_t maxBytes) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_sqlite.SetCacheLimits(maxStatements, maxBytes);
        m_pg.SetCacheLimits(maxStatements, maxBytes);
    }

    void SetLiteralBinding(bool on) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_sqlite.SetLiteralBinding(on);
        m_pg.SetLiteralBinding(on);
    }

    DbStatementCacheStats CacheStats() {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::string ignored;
        Configure(&ignored);
        return Session().CacheStats();
    }

    // What the table names' schema prefix becomes for the configured backend:
    // the SQLite file holds the tables under their plain names.
    std::string TablePrefix() {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::string ignored;
        return Configure(&ignored) && IsPostgres() ? "qxmodel." : "";
    }

private:
    bool UsesPostgres() {
        std::lock_guard<std::mutex> hold(m_mutex);
        std::string ignored;
        return Configure(&ignored) && IsPostgres();
    }
    // A transaction belongs to the process that began it, not to a child.
    bool TransactionOpen() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_transactionPid != 0 && m_transactionPid == QX_ProcessId();
    }
    void SetTransactionOpen(bool open) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_transactionPid = open ? QX_ProcessId() : 0;
    }

    // Reads the configuration when it is not read yet or QXROOT changed, and
    // forgets connections inherited from a parent process; false with *error
    // set when the configuration cannot be used.
    bool Configure(std::string* error) {
        const long pid = QX_ProcessId();
        if (pid != m_pid) {
            m_sqlite.Abandon();
            m_pg.Abandon();
            m_pid = pid;
        }
        const char* root = QX_GetEnv("QXROOT");
        if (!m_configured || m_config.qxroot != (root != nullptr ? root : "")) {
            m_sqlite.Close();
            m_pg.Close();
            m_config = ReadDbConfig(root);
            m_configured = true;
            if (IsPostgres()) {
                m_pg.Configure(m_config.conninfo, m_config.clientEncoding, m_config.pgLimits);
            } else {
                m_sqlite.Configure(m_config.path, m_config.mmapSize);
            }
        }
        if (!m_config.error.empty()) {
            *error = m_config.error;
            return false;
        }
        return true;
    }

    bool IsPostgres() const { return m_config.backend == "postgresql"; }
    DbSession& Session() { return IsPostgres() ? static_cast<DbSession&>(m_pg) : m_sqlite; }

    std::mutex m_mutex;
    bool m_configured = false;
    long m_pid = 0;  // process that opened the connection
    long m_transactionPid = 0;  // process whose transaction is open, or 0
    DbConfig m_config;
    SqliteSession m_sqlite;
    PgSession m_pg;
};

ProcessDbBackend& ProcessBackend() {
    static ProcessDbBackend* backend = new ProcessDbBackend();  // outlives static destructors
    return *backend;
}

std::atomic<IDbBackend*> g_frontBackend{nullptr};
// Held shared by each statement run through the front backend, and
// exclusively to change it: a test's backend that is taken away is no longer
// in use by another thread's statement (the panel's model probe, a watcher)
// when its owner destroys it.
std::shared_mutex g_frontInUse;
std::atomic<bool> g_modelReadOnly{false};
// Set by the session while this thread's statement runs.
thread_local bool t_refusedWrite = false;

// A write's result: a refusal because the model cannot be written marks it
// read-only, a write that ran marks it writable again.
void NoteWriteResult(int result) {
    if (result >= 0) {
        g_modelReadOnly.store(false, std::memory_order_relaxed);
    } else if (t_refusedWrite) {
        g_modelReadOnly.store(true, std::memory_order_relaxed);
    }
    t_refusedWrite = false;
}
std::atomic<uint64_t> g_statementCount{0};

// The backend that runs the next statement, which is counted here; a front
// backend stays in place while the statement runs.
class CBackendInUse {
public:
    CBackendInUse() : m_use(g_frontInUse) {
        g_statementCount.fetch_add(1, std::memory_order_relaxed);
        IDbBackend* front = g_frontBackend.load(std::memory_order_acquire);
        if (front == nullptr) m_use.unlock();  // the default backend outlives every statement
        m_backend = front != nullptr ? front : &QX_DefaultDbBackend();
    }
    CBackendInUse(const CBackendInUse&) = delete;
    CBackendInUse& operator=(const CBackendInUse&) = delete;
    IDbBackend* operator->() const { return m_backend; }

private:
    std::shared_lock<std::shared_mutex> m_use;
    IDbBackend* m_backend = nullptr;
};

CBackendInUse ActiveBackend() { return CBackendInUse(); }

// The statement in the dialect of the configured backend.
std::string Translate(const char* sql) { return QX_TranslateSql(sql, ProcessBackend().TablePrefix()); }

}  // namespace

void QX_NoteRefusedWrite() { t_refusedWrite = true; }

bool QX_DbModelReadOnly() { return g_modelReadOnly.load(std::memory_order_relaxed); }

std::string QX_DatabaseName() {
    DbConfig config = ReadDbConfig(QX_GetEnv("QXROOT"));
    if (config.qxroot.empty()) return "model database (QXROOT is not set)";
    if (config.backend == "postgresql") return "postgresql database " + QX_RedactPasswords(config.conninfo);
    if (config.backend == "sqlite") return "sqlite database " + config.path;
    return config.backend + " database";
}

std::string QX_DbFailureCause(const std::string& errorText) {
    static const std::string kNote = " (next attempt in ";
    static const std::string kEnd = " ms)";
    const size_t at = errorText.rfind(kNote);
    const bool noted = at != std::string::npos && errorText.size() >= kEnd.size() &&
                       errorText.compare(errorText.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
    return noted ? errorText.substr(0, at) : errorText;
}

std::string QX_TranslateSql(const std::string& sql) { return QX_TranslateSql(sql, ""); }

std::string QX_TranslateSql(const std::string& sql, const std::string& tablePrefix) {
    std::string out;
    out.reserve(sql.size() + 16);
    // One pending LIMIT per open parenthesis level, so a rownum condition of a
    // subquery limits that subquery.
    std::vector<long> pending(1, -1);
    size_t pos = 0;
    while (pos < sql.size()) {
        char c = sql[pos];
        if (c == '\'' || c == '"') {
            pos = CopyQuoted(sql, pos, &out);
        } else if ((c == '-' && pos + 1 < sql.size() && sql[pos + 1] == '-') ||
                   (c == '/' && pos + 1 < sql.size() && sql[pos + 1] == '*')) {
            pos = CopyComment(sql, pos, &out);
        } else if (c == '(') {
            pending.push_back(-1);
            out += c;
            ++pos;
        } else if (c == ')') {
            if (pending.size() > 1) {
                if (pending.back() >= 0) AppendLimit(&out, pending.back());
                pending.pop_back();
            }
            out += c;
            ++pos;
        } else if (IsIdentChar(c) && (pos == 0 || !IsIdentChar(sql[pos - 1]))) {
            size_t prefix = SchemaPrefixAt(sql, pos);
            long limit = 0;
            size_t end = 0;
            if (prefix > 0) {
                out += tablePrefix;
                pos += prefix;
                continue;
            }
            if (WordAt(sql, pos, "and") && RownumAt(sql, SkipSpaces(sql, pos + 3), &limit, &end)) {
                DropTrailingSpaces(&out);
                pending.back() = limit;
                pos = end;
                continue;
            }
            size_t word = pos;
            while (pos < sql.size() && IsIdentChar(sql[pos])) ++pos;
            out.append(sql, word, pos - word);
        } else {
            out += c;
            ++pos;
        }
    }
    if (pending.front() >= 0) AppendLimit(&out, pending.front());
    return out;
}

IDbBackend& QX_DefaultDbBackend() { return ProcessBackend(); }

DbStatementCacheStats QX_DbStatementCacheStats() { return ProcessBackend().CacheStats(); }

void QX_SetDbStatementCacheLimits(size_t maxStatements, size_t maxBytes) {
    ProcessBackend().SetCacheLimits(maxStatements, maxBytes);
}

void QX_SetDbLiteralBinding(bool on) { ProcessBackend().SetLiteralBinding(on); }

uint64_t QX_DbStatementCount() { return g_statementCount.load(std::memory_order_relaxed); }

void QX_SetDbBackend(IDbBackend* backend) {
    std::unique_lock<std::shared_mutex> change(g_frontInUse);
    g_frontBackend.store(backend, std::memory_order_release);
}

void QX_ResetDbConnection() { ProcessBackend().Reset(); }

void DbPackedRows::AddInteger(int64_t value) {
    char digits[24];
    const size_t length = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    const int32_t clamped = value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
    m_cells.push_back(Cell{m_text.size(), static_cast<uint32_t>(length), clamped, kInteger});
    m_text.insert(m_text.end(), digits, digits + length);
    m_text.push_back('\0');
}

int32_t DbPackedRows::LeadingIntegerOf(const char* text) { return LeadingInteger(text); }

namespace {

// The largest buffers a thread keeps between two of its row sets.
const size_t kSpareRowBytes = 1 << 20;

}  // namespace

struct DbPackedRows::Spare {
    std::vector<size_t> rowStart;
    std::vector<Cell> cells;
    std::vector<char> text;
};

void DbPackedRows::TakeSpare() {
    Spare* spare = QX_ThreadSpare<Spare>();
    if (spare == nullptr) return;
    m_rowStart.swap(spare->rowStart);
    m_cells.swap(spare->cells);
    m_text.swap(spare->text);
}

void DbPackedRows::Release() {
    m_rowStart.clear();
    m_cells.clear();
    m_text.clear();
    const size_t bytes = m_rowStart.capacity() * sizeof(size_t) + m_cells.capacity() * sizeof(Cell) + m_text.capacity();
    Spare* spare = QX_ThreadSpare<Spare>();
    if (spare != nullptr && bytes <= kSpareRowBytes && spare->rowStart.capacity() == 0) {
        m_rowStart.swap(spare->rowStart);
        m_cells.swap(spare->cells);
        m_text.swap(spare->text);
        return;
    }
    std::vector<size_t>().swap(m_rowStart);
    std::vector<Cell>().swap(m_cells);
    std::vector<char>().swap(m_text);
}

CQX_DBOption::CQX_DBOption() = default;
CQX_DBOption::~CQX_DBOption() = default;

void CQX_DBOption::ReleaseRows() {
    m_rows.cells.clear();
    m_rows.isNull.clear();
    m_rows.packed.Release();
}

short CQX_DBOption::BeginSelectRcdSet(const char* sql, int /*option*/) {
    ReleaseRows();
    m_error.clear();
    if (sql == nullptr) {
        m_error = "no statement";
        return 0;
    }
    if (!ActiveBackend()->Query(Translate(sql), &m_rows, &m_error)) {
        if (m_error.empty()) m_error = "query failed";
        ReleaseRows();
        return 0;
    }
    return 1;
}

// The SQLite session fills the packed rows, other backends the cells.
int CQX_DBOption::GetRcdCount() const {
    return static_cast<int>(m_rows.cells.empty() ? m_rows.packed.Rows() : m_rows.cells.size());
}

const char* CQX_DBOption::GetColVal(int row, int col, int* len) {
    if (row < 0 || col < 0) {
        if (len != nullptr) *len = 0;
        return "";
    }
    if (m_rows.cells.empty()) {
        size_t bytes = 0;
        const char* text = m_rows.packed.Text(row, col, &bytes);
        if (len != nullptr) *len = static_cast<int>(bytes);
        return text;
    }
    const std::string* cell = nullptr;
    if (static_cast<size_t>(row) < m_rows.cells.size() && static_cast<size_t>(col) < m_rows.cells[row].size()) {
        cell = &m_rows.cells[row][col];
    }
    if (len != nullptr) *len = cell != nullptr ? static_cast<int>(cell->size()) : 0;
    return cell != nullptr ? cell->c_str() : "";
}

int CQX_DBOption::GetIntVal(int row, int col) {
    if (row >= 0 && col >= 0 && m_rows.cells.empty()) return m_rows.packed.Integer(row, col);
    return LeadingInteger(GetColVal(row, col, nullptr));
}

void CQX_DBOption::EndSelectRcdSet() { ReleaseRows(); }

short CQX_DBOption::ExecuteCmd(const char* sql, int /*option*/, int* /*reserved*/) {
    m_error.clear();
    if (sql == nullptr) {
        m_error = "no statement";
        return -1;
    }
    t_refusedWrite = false;
    int result = ActiveBackend()->Execute(Translate(sql), &m_error);
    NoteWriteResult(result);
    if (result < 0 && m_error.empty()) m_error = "statement failed";
    return static_cast<short>(result < 0 ? -1 : (result > 0 ? 1 : 0));
}

short CQX_DBOption::ExecuteInsert(const char* sql, const char* keyColumn, int* key) {
    m_error.clear();
    if (sql == nullptr || keyColumn == nullptr) {
        m_error = "no statement or key column";
        return -1;
    }
    int64_t assigned = 0;
    t_refusedWrite = false;
    int result = ActiveBackend()->Insert(Translate(sql), keyColumn, &assigned, &m_error);
    NoteWriteResult(result);
    if (result < 0 && m_error.empty()) m_error = "insert failed";
    if (result > 0 && key != nullptr) *key = static_cast<int>(assigned);
    return static_cast<short>(result < 0 ? -1 : (result > 0 ? 1 : 0));
}

CQX_DBTransaction::CQX_DBTransaction(const char* lockTable) {
    if (lockTable == nullptr) {
        m_error = "no lock table";
        return;
    }
    m_open = ActiveBackend()->BeginTransaction(Translate(lockTable), &m_error) == 1;
    if (!m_open && m_error.empty()) m_error = "cannot begin a transaction";
}

CQX_DBTransaction::~CQX_DBTransaction() {
    if (!m_open) return;
    std::string ignored;
    ActiveBackend()->EndTransaction(false, &ignored);
}

bool CQX_DBTransaction::Commit() {
    if (!m_open) {
        if (m_error.empty()) m_error = "no transaction is open";
        return false;
    }
    m_error.clear();
    if (ActiveBackend()->EndTransaction(true, &m_error) == 1) {
        m_open = false;
        return true;
    }
    if (m_error.empty()) m_error = "commit failed";
    std::string ignored;
    ActiveBackend()->EndTransaction(false, &ignored);
    m_open = false;
    return false;
}

PgLimits QX_ConfiguredPgLimits() { return ReadDbConfig(QX_GetEnv("QXROOT")).pgLimits; }

DbLocation QX_DbLocation() {
    DbConfig config = ReadDbConfig(QX_GetEnv("QXROOT"));
    DbLocation location;
    location.backend = config.backend;
    location.path = config.path;
    location.conninfo = config.conninfo;
    location.error = config.error;
    return location;
}
