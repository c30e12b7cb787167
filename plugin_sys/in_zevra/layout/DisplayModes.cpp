// Display modes: layouts saved under a name (TB5014_CCTVDISPLAYMODE rows, each
// with a layout row of its own) and the display-mode list, which changes only
// after the database did. A mode and its layout row are stored and deleted in
// one transaction: either both rows change or neither does.
#include <iterator>

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/layout/LayoutSql.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

// The table whose lock the mode writers' transactions take.
const char kDisplayModeLockTable[] = "QXMODEL.TB5014_CCTVDISPLAYMODE";

// A transaction that has begun, or a level-1 line naming the writer.
bool Began(CDebugLog& log, const CQX_DBTransaction& transaction, const char* writer) {
    if (transaction.IsOpen()) return true;
    LogLevel1(log, "[%s] >>> failed to begin a transaction: %s", writer, transaction.GetErrorText());
    return false;
}

bool Committed(CDebugLog& log, CQX_DBTransaction& transaction, const char* writer) {
    if (transaction.Commit()) return true;
    LogLevel1(log, "[%s] >>> failed to commit: %s", writer, transaction.GetErrorText());
    return false;
}

}  // namespace

int CCctvPlugIn::Add_DisplayMode(DisplayModeInfo* mode) {
    if (mode == nullptr) return 0;

    // the caller's record gets its numbers only once both rows are stored;
    // a mode row that is refused takes its new layout row with it
    DisplayModeInfo copy;
    Copy(copy, *mode);
    CQX_DBTransaction transaction(kDisplayModeLockTable);
    if (!Began(log(), transaction, "Add_DisplayMode")) return 0;
    if (insertItem_MonitorInfo(copy.monitor) <= 0) return 0;
    if (insertItem_DisplayMode(m_ptzLevel, copy) <= 0) return 0;
    if (!Committed(log(), transaction, "Add_DisplayMode")) return 0;

    m_displayModes.push_back(copy);
    mode->no = copy.no;
    mode->monitor.no = copy.monitor.no;
    return 1;
}

int CCctvPlugIn::Modify_DisplayMode(const DisplayModeInfo* mode) {
    if (mode == nullptr) return 0;
    DisplayModeInfo copy;
    Copy(copy, *mode);
    CQX_DBOption db;
    return RunCommand(db, SqlRenameDisplayMode(copy.monitor.no, copy.desc)) == 1 ? 1 : 0;
}

int CCctvPlugIn::Remove_DisplayMode(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_displayModes.size()) return 0;
    auto element = std::next(m_displayModes.begin(), index);
    DisplayModeInfo copy;
    Copy(copy, *element);

    // A mode whose rows could not both be deleted keeps both, and stays in
    // the list as well, so that list and tables stay alike.
    CQX_DBTransaction transaction(kDisplayModeLockTable);
    if (!Began(log(), transaction, "Remove_DisplayMode")) return 0;
    if (deleteItem_DisplayMode(copy) <= 0) return 0;
    if (deleteItem_MonitorInfo(copy.monitor) <= 0) {
        LogLevel1(log(),
                  "[Remove_DisplayMode] >>> layout row %d of display mode %d could not be deleted: the mode is kept",
                  copy.monitor.no, copy.no);
        return 0;
    }
    if (!Committed(log(), transaction, "Remove_DisplayMode")) return 0;
    m_displayModes.erase(element);
    return 1;
}

int CCctvPlugIn::insertItem_DisplayMode(int ptzLevel, DisplayModeInfo& mode) {
    CSqlText sql = SqlInsertDisplayMode(ptzLevel, mode.monitor.no, mode.desc);
    LogLevel3(log(), "insertItem_DisplayMode SQL: %s", sql.c_str());

    CQX_DBOption db;
    int key = 0;
    if (RunInsert(db, sql, "F5014_NO", &key) != 1 || key <= 0) return 0;
    mode.no = key;
    return 1;
}

int CCctvPlugIn::deleteItem_DisplayMode(const DisplayModeInfo& mode) {
    CQX_DBOption db;
    int result = RunCommand(db, SqlDeleteDisplayMode(mode.no));
    if (result < 0) {
        LogLevel1(log(), "[deleteItem_DisplayMode] >>> failed to dboption.ExecuteCmd, err = %d", result);
        return 0;
    }
    return 1;  // a delete that found no row leaves nothing behind
}
