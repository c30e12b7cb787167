// One loader query on its own CQX_DBOption, ended exactly once.
#include "plugin_sys/in_zevra/model/ModelQuery.h"

#include <atomic>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Redact.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"

namespace {
// The fixed option of every select.
const int kSelectOption = 101;

// The process that has written its first-failure line; a forked child is a
// process of its own and writes its own.
std::atomic<long> g_reportedProcess{0};
// The same for the line that says the model cannot be written.
std::atomic<long> g_reportedReadOnly{0};
std::atomic<CDebugLog*> g_failureLog{nullptr};
}  // namespace

void SetModelFailureLog(CDebugLog* log) { g_failureLog.store(log); }

void ClearModelFailureLog(CDebugLog* log) { g_failureLog.compare_exchange_strong(log, nullptr); }

void ReportModelFailure(const CQX_DBOption& db) {
    CDebugLog* log = g_failureLog.load();
    if (log == nullptr) return;
    const long self = QX_ProcessId();
    // a model that cannot be written is said at the first write it refuses,
    // whatever failed before
    const bool readOnly = QX_DbModelReadOnly() && g_reportedReadOnly.exchange(self) != self;
    if (g_reportedProcess.exchange(self) == self && !readOnly) return;
    std::string cause = QX_RedactPasswords(db.GetErrorText());
    std::string database = QX_DatabaseName();
    if (readOnly) {
        LogLevel1(*log, "[CQX_DBOption] : the model cannot be written: %s refused a write: %s", database.c_str(),
                  cause.c_str());
        return;
    }
    LogLevel1(*log, "[CQX_DBOption] : first failed statement of this process on %s: %s", database.c_str(),
              cause.c_str());
}

void ResetModelFailureReport() {
    g_reportedProcess.store(0);
    g_reportedReadOnly.store(0);
}

void LogDatabaseNotices() {
    size_t dropped = 0;
    std::vector<std::string> notices = QX_TakeDbNotices(&dropped);
    CDebugLog* log = g_failureLog.load();
    if (log == nullptr) return;
    for (const std::string& notice : notices)
        LogLevel2(*log, "[CQX_DBOption] : notice of the database: %s", QX_RedactPasswords(notice).c_str());
    if (dropped > 0) LogLevel2(*log, "[CQX_DBOption] : %zu more notices of the database were not kept", dropped);
}

CModelQuery::CModelQuery(const CSqlText& sql) {
    if (!sql.ok()) return;
    m_ran = m_db.BeginSelectRcdSet(sql.c_str(), kSelectOption) == 1;
    if (!m_ran) ReportModelFailure(m_db);
    LogDatabaseNotices();
    m_open = true;
    int rows = m_db.GetRcdCount();
    m_rows = rows > 0 ? rows : 0;
}

void CModelQuery::End() {
    if (!m_open) return;
    m_db.EndSelectRcdSet();
    m_open = false;
    m_rows = 0;
}
