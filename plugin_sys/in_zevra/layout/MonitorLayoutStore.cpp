// Writers of the monitor layout rows (TB5012_CCTVMONITORINFO) and of the
// current-layout row of a PTZ level (TB5016_CCTVCURINFO). New row numbers are
// the keys the database gave the inserts, never a table maximum.
#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/layout/LayoutSql.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

bool IsOccupied(const ScreenSlot& slot) { return slot.camera.pointCode[0] != '\0'; }

// The values of a layout row. An occupied slot whose group is not in the
// group table has no code to write, so it is written as an empty slot.
LayoutRowValues RowValuesOf(CCctvPlugIn& plugin, const MonitorInfo& layout, const char* writer) {
    LayoutRowValues row;
    row.screenNum = layout.screenNum;
    for (int k = 0; k < kScreenColumnCount; ++k) {
        const ScreenSlot& slot = layout.screens[k];
        if (!IsOccupied(slot)) continue;
        const GroupInfo* group = plugin.groupAt(slot.groupIndex);
        if (group == nullptr) {
            LogLevel1(plugin.log(), "[%s] >>> screen %d: group index %d is not in the group table, written as empty",
                      writer, k, slot.groupIndex);
            continue;
        }
        row.group[k] = group->code;
        row.camera[k] = slot.camera.pointCode;
    }
    return row;
}

}  // namespace

int CCctvPlugIn::updateDispatherMonitorInfo(CurDisplayInfo& rec) {
    if (m_curDisplay.no > 0) return storeLayoutRow(rec);

    // The level has no current-layout row here yet. Another desk of the level
    // may be storing its first layout too: the look for the row and the
    // inserts run in one transaction that keeps the other desks' first stores
    // out, and a row that another desk inserted first is taken over (its
    // layout row updated), so a level never gets a second one.
    CQX_DBTransaction transaction(kCurInfoLockTable);
    if (!transaction.IsOpen()) {
        LogLevel1(log(), "[updateDispatherMonitorInfo] >>> failed to begin a transaction: %s",
                  transaction.GetErrorText());
        return 0;
    }
    int found = findCurDisplayRow(rec);
    if (found < 0) return 0;
    if (found > 0) {
        LogLevel2(log(), "[updateDispatherMonitorInfo] >>> level %d has current-layout row %d (layout %d), taken over",
                  m_ptzLevel, rec.no, rec.monitor.no);
        if (updateItem_MonitorInfo(rec.monitor) < 1) {
            LogLevel3(log(), "[updateDispatherMonitorInfo] >>> failed to updateItem_MonitorInfo");
            return 0;
        }
    } else {
        if (storeLayoutRow(rec) == 0) return 0;
        if (insertItem_CurDisplayInfo(m_ptzLevel, rec) < 1) {
            LogLevel3(log(), "[updateDispatherMonitorInfo] >>> failed to insertItem_CurDisplayInfo");
            return 0;
        }
    }
    if (!transaction.Commit()) {
        LogLevel1(log(), "[updateDispatherMonitorInfo] >>> failed to commit: %s", transaction.GetErrorText());
        return 0;
    }
    return 1;
}

int CCctvPlugIn::storeLayoutRow(CurDisplayInfo& rec) {
    if (m_curDisplay.monitor.no > 0) {
        if (updateItem_MonitorInfo(rec.monitor) < 1) {
            LogLevel3(log(), "[updateDispatherMonitorInfo] >>> failed to updateItem_MonitorInfo");
            return 0;
        }
    } else if (insertItem_MonitorInfo(rec.monitor) < 1) {
        LogLevel3(log(), "[updateDispatherMonitorInfo] >>> failed to insertItem_MonitorInfo");
        return 0;
    }
    return 1;
}

int CCctvPlugIn::findCurDisplayRow(CurDisplayInfo& rec) {
    CQX_DBOption db;
    CSqlText sql = SqlSelectCurDisplayInfo(m_ptzLevel);
    if (!sql.ok() || db.BeginSelectRcdSet(sql.c_str(), 0) != 1) {
        LogLevel1(log(), "[updateDispatherMonitorInfo] >>> failed to read TB5016_CCTVCURINFO: %s", db.GetErrorText());
        return -1;
    }
    int found = db.GetRcdCount() > 0 ? 1 : 0;
    if (found) {
        rec.no = db.GetIntVal(0, 0);
        rec.monitor.no = db.GetIntVal(0, 1);
    }
    db.EndSelectRcdSet();
    return found;
}

int CCctvPlugIn::insertItem_MonitorInfo(MonitorInfo& layout) {
    CSqlText sql = SqlInsertMonitorInfo(RowValuesOf(*this, layout, "insertItem_MonitorInfo"));
    LogLevel3(log(), "[insertItem_MonitorInfo] >>> SQL: %s", sql.c_str());

    CQX_DBOption db;
    int key = 0;
    int result = RunInsert(db, sql, "F5012_NO", &key);
    if (result != 1) {
        LogLevel1(log(), "[insertItem_MonitorInfo] >>> failed to dboption.ExecuteCmd, err = %d", result);
        return 0;
    }
    if (key <= 0) {
        LogLevel1(log(), "[insertItem_MonitorInfo] >>> no recorder is found");
        return 0;
    }
    layout.no = key;
    return 1;
}

int CCctvPlugIn::updateItem_MonitorInfo(const MonitorInfo& layout) {
    CSqlText sql = SqlUpdateMonitorInfo(layout.no, RowValuesOf(*this, layout, "updateItem_MonitorInfo"));
    LogLevel3(log(), "SQL: %s", sql.c_str());

    CQX_DBOption db;
    int result = RunCommand(db, sql);
    if (result < 0) {
        // the caller must not commit a layout that was not stored
        LogLevel1(log(), "[updateItem_MonitorInfo] >>> failed to dboption.ExecuteCmd, err = %d", result);
        return 0;
    }
    if (result == 0) LogLevel1(log(), "[updateItem_MonitorInfo] >>> no recorder is found");
    return 1;
}

int CCctvPlugIn::insertItem_CurDisplayInfo(int ptzLevel, CurDisplayInfo& rec) {
    CSqlText sql = SqlInsertCurDisplayInfo(ptzLevel, rec.monitor.no);
    LogLevel3(log(), "SQL: %s", sql.c_str());

    CQX_DBOption db;
    int key = 0;
    if (RunInsert(db, sql, "F5016_NO", &key) != 1) return 0;
    if (key <= 0) {
        LogLevel1(log(), "[updateItem_MonitorInfo] >>> no recorder is found");
        return 0;
    }
    rec.no = key;
    return 1;
}

int CCctvPlugIn::deleteItem_MonitorInfo(const MonitorInfo& layout) {
    CQX_DBOption db;
    int result = RunCommand(db, SqlDeleteMonitorInfo(layout.no));
    if (result < 0) {
        LogLevel1(log(), "[deleteItem_MonitorInfo] >>> failed to dboption.ExecuteCmd, err = %d", result);
        return 0;
    }
    if (result == 0 && layoutRowExists(layout.no)) {
        LogLevel1(log(),
                  "[deleteItem_MonitorInfo] >>> layout row %d is kept: a current layout or a display mode names it",
                  layout.no);
    }
    return 1;  // a delete that found no row leaves nothing behind
}

bool CCctvPlugIn::layoutRowExists(int monitorNo) {
    CQX_DBOption db;
    CSqlText sql = SqlSelectMonitorInfoNo(monitorNo);
    bool exists = sql.ok() && db.BeginSelectRcdSet(sql.c_str(), 0) == 1 && db.GetRcdCount() > 0;
    db.EndSelectRcdSet();
    return exists;
}
