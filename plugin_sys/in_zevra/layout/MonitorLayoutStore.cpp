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
    if (m_curDisplay.monitor.no > 0) {
        if (updateItem_MonitorInfo(rec.monitor) < 1) {
            LogLevel3(log(), "[updateDispatherMonitorInfo] >>> failed to updateItem_MonitorInfo");
            return 0;
        }
    } else if (insertItem_MonitorInfo(rec.monitor) < 1) {
        LogLevel3(log(), "[updateDispatherMonitorInfo] >>> failed to insertItem_MonitorInfo");
        return 0;
    }
    if (m_curDisplay.no <= 0 && insertItem_CurDisplayInfo(m_ptzLevel, rec) < 1) {
        LogLevel3(log(), "[updateDispatherMonitorInfo] >>> failed to insertItem_CurDisplayInfo");
        return 0;
    }
    return 1;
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
    return 1;  // a delete that found no row leaves nothing behind
}
