// Temporary installation roots with settings files and a SQLite model.
#include "tests/support/Fixture.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/QxDbOption.h"

namespace zevra_test {

namespace {

// Builds a throwaway installation directory, points the process's environment at it and removes it
// at the end. The writers put settings files below that root, and the readers turn the log, the
// journal and the SQLite model back into strings for a test to compare. Environment variables
// belong to the whole process, so the former values are kept and put back, and the database
// connection is reset whenever the root or its database settings change. Helpers that fail report
// it through gtest instead of throwing.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void MakeParents(const std::string& path) {
    // The search starts at 1 to skip the leading slash, and the part after the last slash is never
    // made: "/tmp/a/b.ini" gives "/tmp" and "/tmp/a". Results of mkdir are ignored because most
    // parents exist already; a real failure shows up when the file is written.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        ::mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

struct Db {
    sqlite3* handle = nullptr;
    explicit Db(const std::string& path) {
        // SQLite normally hands out a handle even when opening fails, so the destructor closes it
        // in either case.
        if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) ADD_FAILURE() << "open " << path;
        // Waits up to 5000 milliseconds for a lock held by another connection before a statement
        // fails as busy.
        sqlite3_busy_timeout(handle, 5000);
    }
    ~Db() { sqlite3_close(handle); }
};

}  // namespace

TempQxRoot::TempQxRoot() {
    char pattern[] = "/tmp/zevra-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    m_root = made;
    ::mkdir(Path("cfg").c_str(), 0755);
    ::mkdir(Path("data").c_str(), 0755);
    const char* old = ::getenv("QXROOT");
    // The flag tells a variable that was unset from one that was set but empty. The value is
    // copied because setenv may invalidate the pointer getenv gave.
    m_hadQxRoot = old != nullptr;
    if (old != nullptr) m_oldQxRoot = old;
    ::setenv("QXROOT", m_root.c_str(), 1);
    // Must come after QXROOT is set, so that the next connection is opened for this root and not
    // for the former one.
    QX_ResetDbConnection();
    // a temporary directory of its own: named mutexes (the log's among them)
    // are then shared only by the processes of this test
    char tmpPattern[] = "/tmp/zevra-tmp-XXXXXX";
    // mkdtemp writes the chosen name into the array itself, which is why the pattern is used as
    // the path afterwards.
    if (::mkdtemp(tmpPattern) != nullptr) {
        m_tmp = tmpPattern;
        const char* oldTmp = ::getenv("TMPDIR");
        m_hadTmp = oldTmp != nullptr;
        if (oldTmp != nullptr) m_oldTmp = oldTmp;
        ::setenv("TMPDIR", m_tmp.c_str(), 1);
    }
}

TempQxRoot::~TempQxRoot() {
    // The connection is dropped before the files go, so that no open handle is left on a deleted
    // model.
    QX_ResetDbConnection();
    if (m_hadQxRoot) {
        ::setenv("QXROOT", m_oldQxRoot.c_str(), 1);
    } else {
        ::unsetenv("QXROOT");
    }
    // FTW_DEPTH visits the contents before their directory, since remove needs a directory to be
    // empty. FTW_PHYS does not follow symbolic links, so a link in the root is deleted and its
    // target stays.
    if (!m_root.empty()) ::nftw(m_root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (!m_tmp.empty()) {
        if (m_hadTmp) {
            ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        ::nftw(m_tmp.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

std::string MakeLongRoot(const TempQxRoot& base, size_t length) {
    std::string root = base.root();
    // Each round adds a slash and up to 200 characters, which keeps a single name within the usual
    // limit of 255. From 30 to 300: the first round adds 201 and reaches 231, the second has part
    // = 68 and adds 69, which gives 300.
    while (root.size() < length) {
        size_t part = length - root.size() - 1;
        root += "/" + std::string(part < 200 ? part : 200, 'r');
        ::mkdir(root.c_str(), 0755);
    }
    ::mkdir((root + "/cfg").c_str(), 0755);
    ::setenv("QXROOT", root.c_str(), 1);
    return root;
}

void TempQxRoot::WriteFile(const std::string& relative, const std::string& contents) const {
    std::string path = Path(relative);
    MakeParents(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string TempQxRoot::ReadFile(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool TempQxRoot::Exists(const std::string& relative) const {
    struct stat st;
    return ::stat(Path(relative).c_str(), &st) == 0;
}

void TempQxRoot::CreateModel() const {
    std::ifstream in(std::string(ZEVRA_SOURCE_DIR) + "/db/schema_sqlite.sql");
    std::stringstream schema;
    schema << in.rdbuf();
    // An ASSERT returns from this function, so without a schema neither the model nor its settings
    // file is made.
    ASSERT_FALSE(schema.str().empty()) << "schema file missing";
    // The model is shared by several processes in some tests, as on a desk.
    Sql("PRAGMA journal_mode=WAL;\n" + schema.str());
    WriteFile("cfg/qxdb.ini", "[database]\nbackend = sqlite\npath = data/qxmodel.db\n");
    // Reset last, so that the next connection reads the settings file just written.
    QX_ResetDbConnection();
}

void TempQxRoot::Sql(const std::string& statements) const {
    Db db(Path("data/qxmodel.db"));
    char* error = nullptr;
    // sqlite3_exec runs the statements in order and stops at the first error; those before it keep
    // their effect unless a transaction encloses them.
    if (sqlite3_exec(db.handle, statements.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << "SQL failed: " << (error ? error : "?") << "\n" << statements;
    }
    sqlite3_free(error);
}

Rows TempQxRoot::Query(const std::string& sql) const {
    Db db(Path("data/qxmodel.db"));
    Rows rows;
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement of the text is compiled, so several statements belong in Sql
    // instead.
    if (sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "query failed: " << sqlite3_errmsg(db.handle) << "\n" << sql;
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const unsigned char* text = sqlite3_column_text(stmt, c);
            // The text is copied at once because SQLite's pointer ends with the next step. A null
            // column and the text "NULL" look the same to the caller.
            row.push_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
        }
        rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
}

void TempQxRoot::EnableLog(int debugLevel, const std::string& extra) const {
    WriteFile("cfg/debug.ini",
              "[ZEVRA]\nDebugFlag=1\nDebugLevel=" + std::to_string(debugLevel) + "\n" + extra);
}

std::string TempQxRoot::LogText() const { return ReadFile("log/ZEVRA/plugin_zevra.log"); }

std::vector<std::string> TempQxRoot::LogLines() const { return LogMessages(LogText()); }

void TempQxRoot::EnableJournal() const { WriteFile("cfg/cctv.ini", "[cctv]\njournal = log/cctv.jsonl\n"); }

std::vector<std::string> TempQxRoot::JournalLines() const { return SplitLines(ReadFile("log/cctv.jsonl")); }

std::vector<std::string> TempQxRoot::JournalCommands() const {
    std::vector<std::string> lines = JournalLines();
    for (std::string& line : lines) line = WithoutJournalStamp(line);
    return lines;
}

std::string WithoutJournalStamp(const std::string& line) {
    // Anchored at the end of the line, so a "ts" field elsewhere is left alone. The match includes
    // the closing brace, which is added back: {"a":1,"ts":"...","pid":42} becomes {"a":1}.
    static const std::regex kStamp(R"(,"ts":"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z","pid":\d+\}$)");
    std::smatch match;
    if (!std::regex_search(line, match, kStamp)) {
        ADD_FAILURE() << "journal line without its time and process id: " << line;
        return line;
    }
    return line.substr(0, static_cast<size_t>(match.position(0))) + "}";
}

void TempQxRoot::SetRoleLevel(int level) const {
    WriteFile("cfg/rbac.ini",
              "[session]\nrole = dispatcher\n\n[roles]\ndispatcher = " + std::to_string(level) + "\n");
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    // A final line end adds no empty line, while empty lines in between are kept: "a\r\n\nb\n"
    // gives "a", "" and "b".
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> LogMessages(const std::string& text) {
    std::vector<std::string> messages;
    for (const std::string& line : SplitLines(text)) {
        if (line.empty() || line.rfind("------- New log system start", 0) == 0 || line.rfind("Date: ", 0) == 0)
            continue;
        // "[hh:mm:ss:mmmm] : " is 18 characters
        if (line.size() >= 18 && line[0] == '[' && line.compare(15, 3, " : ") == 0) {
            messages.push_back(line.substr(18));
        } else {
            messages.push_back(line);
        }
    }
    return messages;
}

}  // namespace zevra_test
