// SQLite connection of the process's database backend: opening the model file
// (never creating it), running one statement per call on a prepared statement
// it keeps for the next run of the same text, and turning SQLite's results and
// errors into the backend's rows, codes and error texts. SQLite errors are
// turned into texts once, where they are caught.
#include "platform/posix/SqliteSession.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <mutex>

#include "platform/posix/SqlLiterals.h"
#include "platform/posix/StatementCache.h"
#include "platform/posix/TextScan.h"

namespace {

// How long a statement waits for another connection's lock, and for how long
// after one waited in vain the statements of this process fail at once: a
// model held for a long time (an exclusive transaction left open) then costs
// one wait, not one per statement, while an ordinary write lock is waited out.
const int kBusyTimeoutMs = 5000;
const int kQuietPeriodMs = 1000;

class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection() { Close(); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* get() const { return m_db; }
    // Opens an existing database file read-write; never creates one, nor
    // makes one of an empty file (SQLite would take it for a new database).
    // *busy is set when the file was locked for longer than the busy timeout.
    // shmRefused: the file's -shm cannot be written (see CShmGuard); SQLite
    // then maps it for reading only, reads go on and writes are refused.
    bool Open(const std::string& path, int64_t mmapSize, bool shmRefused, std::string* error, bool* busy) {
        Close();
        *busy = false;
        m_shmRefused = shmRefused;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
            *error = "cannot use database " + path + ": the file is empty";
            return false;
        }
        char* message = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            *error = "cannot open database " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
            Close();
            return false;
        }
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        // Reading the journal mode touches the file, so a file that is not a
        // database fails here rather than on a later statement.
        // Switching a rollback-journal file to WAL needs it to itself; while
        // another process holds it the switch is skipped, not the connection.
        // That process has then held it for the whole busy timeout: the read
        // that follows waits no longer than the quiet period.
        rc = sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &message);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            sqlite3_free(message);
            message = nullptr;
            sqlite3_busy_timeout(m_db, kQuietPeriodMs);
            rc = sqlite3_exec(m_db, "PRAGMA schema_version", nullptr, nullptr, &message);
            sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        }
        if (rc != SQLITE_OK && ::access(path.c_str(), W_OK) != 0 && errno == EROFS) {
            // On a read-only file system the WAL's shared-memory file cannot be
            // made, so no read would run: the file, which no one can change
            // there, is read as it is, and every write is refused.
            sqlite3_free(message);
            message = nullptr;
            rc = OpenUnchanging(path, &message);
        }
        return Finish(path, rc, mmapSize, message, error, busy);
    }
    // Opens the file as one that never changes, read only: no lock, no
    // shared memory, no journal.
    int OpenUnchanging(const std::string& path, char** message) {
        Close();
        int rc = sqlite3_open_v2(ImmutableUri(path).c_str(), &m_db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(m_db, "PRAGMA schema_version", nullptr, nullptr, message);
        return rc;
    }
    // The memory map of an open connection; the error of one that failed.
    bool Finish(const std::string& path, int rc, int64_t mmapSize, char* message, std::string* error, bool* busy) {
        if (rc == SQLITE_OK) {
            // Reads of the file's pages through a memory map; a setting of
            // this connection only, which changes nothing in the file.
            const std::string mmap = "PRAGMA mmap_size=" + std::to_string(mmapSize);
            rc = sqlite3_exec(m_db, mmap.c_str(), nullptr, nullptr, &message);
        }
        if (rc != SQLITE_OK) {
            *busy = (rc & 0xff) == SQLITE_BUSY;
            *error = "cannot use database " + path + ": " +
                     (message ? message : (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)));
            sqlite3_free(message);
            Close();
            return false;
        }
        return true;
    }
    // A "file:" URI of the path, opened as a file that never changes.
    static std::string ImmutableUri(const std::string& path) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string uri = "file:";
        for (unsigned char c : path) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
            if (plain) {
                uri += static_cast<char>(c);
            } else {
                uri += '%';
                uri += kHex[c >> 4];
                uri += kHex[c & 15];
            }
        }
        return uri + "?immutable=1";
    }
    // leaveShm: no checkpoint at the close, which would write to a -shm
    // that must be left alone.
    void Close(bool leaveShm = false) {
        if (m_db != nullptr && leaveShm) sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (m_db != nullptr) sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    void Abandon() { m_db = nullptr; }
    // Opened so because its -shm was refused.
    bool shmRefused() const { return m_shmRefused; }

private:
    sqlite3* m_db = nullptr;
    bool m_shmRefused = false;
};

// Prepares exactly one statement; trailing text other than blanks and ";" is
// refused so one call never runs two statements. Null with *error set on
// failure.
sqlite3_stmt* PrepareOne(sqlite3* db, const std::string& sql, bool persistent, std::string* error) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                                persistent ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
    if (rc != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return nullptr;
    }
    if (stmt == nullptr) {
        *error = "empty statement";
        return nullptr;
    }
    for (; tail != nullptr && *tail != '\0'; ++tail) {
        if (!IsAsciiSpace(*tail) && *tail != ';') {
            *error = "more than one statement in one call";
            sqlite3_finalize(stmt);
            return nullptr;
        }
    }
    return stmt;
}

// Binds the parameters of a statement's literals in their order; SQLITE_OK,
// or the code with which SQLite refused one (its message is then the
// connection's).
int BindParameters(sqlite3_stmt* stmt, const std::vector<SqlParameter>& parameters) {
    for (size_t i = 0; i < parameters.size(); ++i) {
        const SqlParameter& p = parameters[i];
        const int index = static_cast<int>(i) + 1;
        int rc;
        switch (p.kind) {
            case SqlParameter::kText:
                // the bytes as they stand (GBK included); they outlive the run
                rc = sqlite3_bind_text(stmt, index, p.text.data(), static_cast<int>(p.text.size()), SQLITE_STATIC);
                break;
            case SqlParameter::kInteger:
                rc = sqlite3_bind_int64(stmt, index, p.integer);
                break;
            default:
                rc = sqlite3_bind_null(stmt, index);
        }
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

// Result codes after which the connection is dropped and reopened next time.
bool IsConnectionFault(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_IOERR || primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ||
           primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY;
}

// Result codes of a write that the model refuses because it cannot be
// written: a read-only file or file system, or no right to the file.
bool IsRefusedWrite(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH;
}

}  // namespace

struct SqliteSession::Impl {
    using Clock = std::chrono::steady_clock;

    std::string path;
    int64_t mmapSize = 0;
    SqliteConnection connection;
    StatementCache<sqlite3_stmt*> cache{[](sqlite3_stmt*& stmt) { sqlite3_finalize(stmt); }};
    // Before this time statements fail at once: every statement when a read
    // waited in vain, the writing ones when a write did (in WAL mode reads go
    // on beside another process's write lock).
    Clock::time_point quietUntil{};
    bool quietForReads = false;
    // Literals run as bound parameters, so a text that differs only in its
    // values shares one prepared statement; the binding is reused from run
    // to run.
    bool bindLiterals = true;
    SqlBinding binding;
    CShmGuard shm;

    // The open connection, opening it first when needed; null with *error set
    // when that fails or the model is in its quiet period after a lock.
    sqlite3* Connect(std::string* error) {
        if (InQuietPeriod(true, error)) return nullptr;
        // a -shm that became immutable under the connection's mapping is
        // left before the next statement writes to it; one that can be
        // written again is used again
        const bool shmRefused = shm.Refused();
        if (connection.get() != nullptr && connection.shmRefused() != shmRefused) CloseConnection();
        if (connection.get() != nullptr) return connection.get();
        // a connection opened while another of the process still maps the
        // file for writing would share that mapping
        if (shmRefused && shm.OthersMapIt()) {
            *error = ShmRefusedText() + " (the process's other connection is letting it go)";
            QX_NoteRefusedWrite();
            return nullptr;
        }
        bool busy = false;
        if (!connection.Open(path, mmapSize, shmRefused, error, &busy)) {
            if (busy) StartQuietPeriod(true);
            return nullptr;
        }
        if (!shmRefused) shm.Hold();
        return connection.get();
    }

    // True, with *error set, when a statement of that kind fails at once now.
    bool InQuietPeriod(bool readOnly, std::string* error) const {
        if ((readOnly && !quietForReads) || Clock::now() >= quietUntil) return false;
        *error = "database is locked: another process holds " + path + " (a statement of this process waited " +
                 std::to_string(kBusyTimeoutMs) + " ms for it less than " + std::to_string(kQuietPeriodMs) +
                 " ms ago)";
        return true;
    }

    void StartQuietPeriod(bool afterRead) {
        const Clock::time_point now = Clock::now();
        quietForReads = afterRead || (now < quietUntil && quietForReads);
        quietUntil = now + std::chrono::milliseconds(kQuietPeriodMs);
    }

    std::string ShmRefusedText() const {
        return "the model's shared-memory file " + shm.ShmPath() +
               " cannot be written (it is immutable or append-only): the model is read only until it can be "
               "written again";
    }

    // Kept statements are finalized before their connection closes.
    void CloseConnection() {
        cache.Clear();
        connection.Close(connection.shmRefused() || shm.Refused());
        shm.Release();
        shm.Forget();
    }

    // Records the connection's error; drops the connection after a fault of
    // the file so that the next statement opens it again. Always false.
    bool Fail(sqlite3* db, std::string* error) {
        int rc = sqlite3_extended_errcode(db);
        if (error->empty()) *error = sqlite3_errmsg(db);
        if (IsConnectionFault(rc)) CloseConnection();
        if ((rc & 0xff) == SQLITE_BUSY) StartQuietPeriod(true);  // preparing reads the schema
        return false;
    }

    // Runs the text to its end on its kept statement, or on a new one that is
    // kept when it fits, calling onRow(stmt) for each row. A kept statement
    // is reset at once, so it holds no read transaction between runs, and is
    // dropped after it failed. False with *error set on failure.
    template <typename OnRow>
    bool Run(const std::string& statement, std::string* error, OnRow onRow) {
        sqlite3* db = Connect(error);
        if (db == nullptr) return false;
        SqlBindOptions options;
        options.maxParameters = static_cast<size_t>(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
        const bool bound = bindLiterals && QX_BindSqlLiterals(statement, options, &binding);
        const std::string& sql = bound ? binding.text : statement;
        sqlite3_stmt* const* found = cache.Find(sql);
        sqlite3_stmt* stmt = found != nullptr ? *found : nullptr;
        bool kept = stmt != nullptr;
        if (stmt == nullptr) {
            const bool mayKeep = cache.MayKeep(sql.size());
            stmt = PrepareOne(db, sql, mayKeep, error);
            if (stmt == nullptr) return Fail(db, error);
            cache.CountPrepared();
            const size_t bytes = sql.size() + sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_MEMUSED, 0);
            kept = mayKeep && cache.Keep(sql, stmt, bytes);
        }
        const bool readOnly = sqlite3_stmt_readonly(stmt) != 0;
        if (InQuietPeriod(readOnly, error)) {
            if (!kept) sqlite3_finalize(stmt);
            return false;
        }
        int rc = bound ? BindParameters(stmt, binding.parameters) : SQLITE_OK;
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) onRow(stmt);
        }
        const bool ok = rc == SQLITE_DONE;
        const int code = sqlite3_extended_errcode(db);
        if (!ok) *error = sqlite3_errmsg(db);
        if (kept) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            if (!ok) cache.Forget(sql);
        } else {
            sqlite3_finalize(stmt);
        }
        if (!ok && !readOnly && IsRefusedWrite(code)) {
            QX_NoteRefusedWrite();
            if (connection.shmRefused()) *error = ShmRefusedText();
        }
        if (!ok && IsConnectionFault(code)) CloseConnection();
        if (!ok && (code & 0xff) == SQLITE_BUSY) StartQuietPeriod(readOnly);
        return ok;
    }
};

SqliteSession::SqliteSession() : m_impl(new Impl) {}
SqliteSession::~SqliteSession() = default;

void CShmGuard::SetDatabase(const std::string& path) {
    Forget();
    m_shm = path.empty() ? std::string() : path + "-shm";
}

bool CShmGuard::Refused() {
    if (m_shm.empty()) return false;
    if (m_fd < 0) m_fd = ::open(m_shm.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (m_fd < 0) return false;  // none yet: SQLite makes it
    int flags = 0;
    // a file system without these flags (tmpfs) has no such file
    if (::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

void CShmGuard::Forget() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

namespace {
// The connections of this process that map each -shm for writing.
std::mutex g_holdersMutex;
std::map<std::string, int> g_holders;
}  // namespace

void CShmGuard::Hold() {
    if (m_holding || m_shm.empty()) return;
    std::lock_guard<std::mutex> hold(g_holdersMutex);
    ++g_holders[m_shm];
    m_holding = true;
}

void CShmGuard::Release() {
    if (!m_holding) return;
    std::lock_guard<std::mutex> hold(g_holdersMutex);
    if (--g_holders[m_shm] <= 0) g_holders.erase(m_shm);
    m_holding = false;
}

bool CShmGuard::OthersMapIt() const {
    std::lock_guard<std::mutex> hold(g_holdersMutex);
    auto it = g_holders.find(m_shm);
    return it != g_holders.end() && it->second > (m_holding ? 1 : 0);
}

void SqliteSession::Configure(const std::string& path, int64_t mmapSize) {
    if (path == m_impl->path && mmapSize == m_impl->mmapSize) return;
    m_impl->CloseConnection();
    m_impl->shm.SetDatabase(path);
    m_impl->path = path;
    m_impl->mmapSize = mmapSize;
    m_impl->quietUntil = {};
}

bool SqliteSession::Query(const std::string& sql, DbRows* rows, std::string* error) {
    DbPackedRows& packed = rows->packed;
    return m_impl->Run(sql, error, [&packed](sqlite3_stmt* stmt) {
        // read per row: a statement prepared again after a schema change may
        // have other columns than at its first run
        const int columns = sqlite3_column_count(stmt);
        packed.StartRow();
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_NULL:
                    packed.AddNull();
                    break;
                case SQLITE_INTEGER:
                    // the value itself; its text is the same decimal SQLite would give
                    packed.AddInteger(sqlite3_column_int64(stmt, c));
                    break;
                default: {
                    const unsigned char* text = sqlite3_column_text(stmt, c);
                    if (text == nullptr) {
                        packed.AddText("", 0);
                    } else {
                        packed.AddText(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, c));
                    }
                }
            }
        }
    });
}

int SqliteSession::Execute(const std::string& sql, std::string* error) {
    sqlite3* db = m_impl->Connect(error);
    if (db == nullptr) return -1;
    sqlite3_int64 before = sqlite3_total_changes64(db);
    if (!m_impl->Run(sql, error, [](sqlite3_stmt*) {})) return -1;
    // sqlite3_changes keeps the count of the last INSERT/UPDATE/DELETE, so a
    // statement that changed nothing at all is caught by the total.
    if (sqlite3_total_changes64(db) == before) return 0;
    return sqlite3_changes64(db) > 0 ? 1 : 0;
}

int SqliteSession::Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) {
    bool gotKey = false;
    bool ran = m_impl->Run(WithReturning(sql, keyColumn), error, [&gotKey, key](sqlite3_stmt* stmt) {
        if (!gotKey && key != nullptr) *key = sqlite3_column_int64(stmt, 0);
        gotKey = true;
    });
    if (!ran) return -1;
    return gotKey ? 1 : 0;
}

void SqliteSession::SetCacheLimits(size_t maxStatements, size_t maxBytes) {
    m_impl->cache.SetLimits(maxStatements, maxBytes);
}

DbStatementCacheStats SqliteSession::CacheStats() const { return m_impl->cache.Stats(); }

void SqliteSession::SetLiteralBinding(bool on) { m_impl->bindLiterals = on; }

void SqliteSession::Close() { m_impl->CloseConnection(); }

void SqliteSession::Abandon() {
    m_impl->cache.Drop();
    m_impl->connection.Abandon();
    m_impl->shm.Release();
    m_impl->shm.Forget();
}
