// Fault-injecting database backend for tests.
#include "tests/support/FaultyDbBackend.h"

#include "platform/posix/DbSession.h"

namespace zevra_test {

// Stands between the code under test and the default backend: an instance registers itself when
// built and registers null when destroyed. Queries, executes and inserts first pass through one
// shared decision, which records the text and either reports an injected error or lets the call go
// on to the default backend. The chosen mode, the recorded statements and the failure count share
// one mutex, so statements may arrive from several threads.
FaultyDbBackend::FaultyDbBackend() { QX_SetDbBackend(this); }

FaultyDbBackend::~FaultyDbBackend() { QX_SetDbBackend(nullptr); }

// Mode, number and text change under one lock together with the cleared counters, so no statement
// is judged by a half-made choice. The read-only flag is left as it was and carries over to the
// next choice.
void FaultyDbBackend::Choose(Mode mode, int n, const std::string& text) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_mode = mode;
    m_n = n;
    m_text = text;
    m_seen.clear();
    m_failures = 0;
}

void FaultyDbBackend::FailNth(int n) { Choose(Mode::Nth, n, ""); }
void FaultyDbBackend::FailFromNth(int n) { Choose(Mode::FromNth, n, ""); }
void FaultyDbBackend::FailMatching(const std::string& text) { Choose(Mode::Matching, 0, text); }
void FaultyDbBackend::FailNothing() { Choose(Mode::Nothing, 0, ""); }

int FaultyDbBackend::StatementCount() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return static_cast<int>(m_seen.size());
}

int FaultyDbBackend::FailureCount() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_failures;
}

std::vector<std::string> FaultyDbBackend::Statements() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_seen;
}

bool FaultyDbBackend::ShouldFail(const std::string& sql, std::string* error) {
    std::lock_guard<std::mutex> hold(m_mutex);
    // Recording comes before the decision, so numbers start at 1 and failed statements count too.
    // After FailNth(2) the first statement gets number 1 and passes, the second gets 2 and fails,
    // and the third passes again.
    m_seen.push_back(sql);
    const int number = static_cast<int>(m_seen.size());
    bool fail = false;
    switch (m_mode) {
        case Mode::Nothing: break;
        case Mode::Nth: fail = number == m_n; break;
        case Mode::FromNth: fail = number >= m_n; break;
        // An empty text is found in every string, so FailMatching("") fails each statement.
        case Mode::Matching: fail = sql.find(m_text) != std::string::npos; break;
    }
    if (fail) {
        ++m_failures;
        *error = kErrorText;
        if (m_readOnly) QX_NoteRefusedWrite();
    }
    return fail;
}

void FaultyDbBackend::FailAsReadOnly(bool readOnly) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_readOnly = readOnly;
}

bool FaultyDbBackend::Query(const std::string& sql, DbRows* rows, std::string* error) {
    // The lock is already released when the call is forwarded, so a slow statement does not hold
    // up the counters or other threads.
    if (ShouldFail(sql, error)) return false;
    return QX_DefaultDbBackend().Query(sql, rows, error);
}

int FaultyDbBackend::Execute(const std::string& sql, std::string* error) {
    if (ShouldFail(sql, error)) return -1;
    return QX_DefaultDbBackend().Execute(sql, error);
}

int FaultyDbBackend::Insert(const std::string& sql, const std::string& keyColumn, int64_t* key,
                            std::string* error) {
    if (ShouldFail(sql, error)) return -1;
    return QX_DefaultDbBackend().Insert(sql, keyColumn, key, error);
}

int FaultyDbBackend::BeginTransaction(const std::string& lockTable, std::string* error) {
    return QX_DefaultDbBackend().BeginTransaction(lockTable, error);
}

int FaultyDbBackend::EndTransaction(bool commit, std::string* error) {
    return QX_DefaultDbBackend().EndTransaction(commit, error);
}

}  // namespace zevra_test
