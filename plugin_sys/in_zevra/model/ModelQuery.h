// One select of a model loader on a database object of its own: runs the
// built statement, reads rows by position and ends the query once, at End()
// or when the object goes out of scope.
#pragma once

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/model/SqlText.h"

class CModelQuery {
public:
    // Runs the statement; a statement refused by its builder runs nothing
    // and reads as "no rows".
    explicit CModelQuery(const CSqlText& sql);
    ~CModelQuery() { End(); }
    CModelQuery(const CModelQuery&) = delete;
    CModelQuery& operator=(const CModelQuery&) = delete;

    // True when the statement ran (with or without rows).
    bool Ran() const { return m_ran; }
    // Rows held; 0 after a failed or refused statement.
    int Rows() const { return m_rows; }
    // Cell text, "" for NULL; valid until End().
    const char* Text(int row, int col);
    // Cell integer, 0 for NULL.
    int Number(int row, int col);
    // Releases the rows (once); the loaders end before further lookups.
    void End();

private:
    CQX_DBOption m_db;
    bool m_open = false;
    bool m_ran = false;
    int m_rows = 0;
};
