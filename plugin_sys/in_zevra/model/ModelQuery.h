// One select of a model loader on a database object of its own: runs the
// built statement, reads rows by position and ends the query once, at End()
// or when the object goes out of scope.
#pragma once

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/model/SqlText.h"

class CDebugLog;

// After a failed statement: the first one of this process writes one level-1
// line naming the model database and the database's error text (passwords
// redacted) to the model failure log; later ones leave it to the callers'
// own lines.
void ReportModelFailure(const CQX_DBOption& db);
// The log of the report: the latest plug-in object's, set at its
// construction and cleared at its destruction (only while it is the one set).
void SetModelFailureLog(CDebugLog* log);
void ClearModelFailureLog(CDebugLog* log);
// Lets the next failed statement of this process report again. For tests.
void ResetModelFailureReport();
// Writes the database's notices held since the last call (QX_TakeDbNotices)
// to the model failure log, one level-2 line each; called after every
// loader query.
void LogDatabaseNotices();

class CModelQuery {
public:
    // Runs the statement; a statement refused by its builder runs nothing
    // and reads as "no rows". A failed statement is reported (see above).
    explicit CModelQuery(const CSqlText& sql);
    ~CModelQuery() { End(); }
    CModelQuery(const CModelQuery&) = delete;
    CModelQuery& operator=(const CModelQuery&) = delete;

    // True when the statement ran (with or without rows).
    bool Ran() const { return m_ran; }
    // Rows held; 0 after a failed or refused statement.
    int Rows() const { return m_rows; }
    // Cell text, "" for NULL; valid until End().
    const char* Text(int row, int col) {
        const char* text = m_open ? m_db.GetColVal(row, col, nullptr) : "";
        return text == nullptr ? "" : text;
    }
    // Cell integer, 0 for NULL.
    int Number(int row, int col) { return m_open ? m_db.GetIntVal(row, col) : 0; }
    // Releases the rows (once); the loaders end before further lookups.
    void End();

private:
    CQX_DBOption m_db;
    bool m_open = false;
    bool m_ran = false;
    int m_rows = 0;
};
