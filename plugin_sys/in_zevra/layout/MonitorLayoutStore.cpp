// Writers of the monitor layout rows (TB5012_CCTVMONITORINFO) and of the
// current-layout row of a PTZ level (TB5016_CCTVCURINFO). New row numbers are
// the keys the database gave the inserts, never a table maximum.
#include <cstring>
#include <string>

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/layout/LayoutSql.h"
#include "plugin_sys/in_zevra/layout/StoredLayout.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

bool IsOccupied(const ScreenSlot& slot) { return slot.camera.pointCode[0] != '\0'; }

// Whether two slots name the same screen content: both empty, or the same
// camera of the same group.
bool SameSlot(const ScreenSlot& a, const ScreenSlot& b) {
    if (IsOccupied(a) != IsOccupied(b)) return false;
    if (!IsOccupied(a)) return true;
    return a.groupIndex == b.groupIndex && std::strcmp(a.camera.pointCode, b.camera.pointCode) == 0;
}

std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The values of a layout row. An occupied slot whose group is not in the
// group table has no code to write, so it is written as an empty slot (and
// logged under the writer's name, unless writer is null: values only
// compared are not written).
LayoutRowValues RowValuesOf(CCctvPlugIn& plugin, const MonitorInfo& layout, const char* writer) {
    LayoutRowValues row;
    row.screenNum = layout.screenNum;
    for (int k = 0; k < kScreenColumnCount; ++k) {
        const ScreenSlot& slot = layout.screens[k];
        if (!IsOccupied(slot)) continue;
        const GroupInfo* group = plugin.groupAt(slot.groupIndex);
        if (group == nullptr) {
            if (writer == nullptr) continue;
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
    // Desks of one level share its current-layout row, and another desk may
    // have changed it since this desk read it. The row is read and written
    // in one transaction that keeps the other desks' stores out, and only
    // what this call changes (the fields of rec that differ from the desk's
    // layout in memory) is written on top of the row as it is stored now;
    // rec then takes the stored row's other screens. A level without a row
    // gets one, inserted in the same transaction, so it never gets a second.
    CQX_DBTransaction transaction(kCurInfoLockTable);
    if (!transaction.IsOpen()) {
        LogLevel1(log(), "[updateDispatherMonitorInfo] >>> failed to begin a transaction: %s",
                  transaction.GetErrorText());
        return 0;
    }
    StoredCurrentLayout stored;
    if (readStoredCurrentLayout(m_curDisplay.monitor.no, &stored, "updateDispatherMonitorInfo") < 0) return 0;
    if (stored.no > 0) {
        if (m_curDisplay.no <= 0) {
            LogLevel2(log(), "[updateDispatherMonitorInfo] >>> level %d has current-layout row %d (layout %d), taken over",
                      m_ptzLevel, stored.no, stored.monitorNo);
        }
        rec.no = stored.no;
        rec.monitor.no = stored.monitorNo;
    }

    // without a stored layout row the writers below build and log their own
    LayoutRowValues row = RowValuesOf(*this, rec.monitor, stored.hasLayout ? "updateItem_MonitorInfo" : nullptr);
    bool codeFromRow = false;
    bool screenFromRow[kScreenColumnCount] = {};
    if (stored.hasLayout) {
        codeFromRow = rec.monitor.screenNum == m_curDisplay.monitor.screenNum;
        if (codeFromRow) row.screenNum = stored.row.screenCount;
        for (int k = 0; k < kScreenColumnCount; ++k) {
            if (!SameSlot(rec.monitor.screens[k], m_curDisplay.monitor.screens[k])) continue;
            screenFromRow[k] = true;
            row.group[k] = stored.row.group[k].c_str();
            row.camera[k] = stored.row.camera[k].c_str();
        }
    }

    if (stored.hasLayout) {
        if (updateLayoutRow(rec.monitor.no, row) < 1) {
            LogLevel3(log(), "[updateDispatherMonitorInfo] >>> failed to updateItem_MonitorInfo");
            return 0;
        }
    } else if (storeLayoutRow(rec) == 0) {
        return 0;
    }
    if (stored.no <= 0 && m_curDisplay.no <= 0 && insertItem_CurDisplayInfo(m_ptzLevel, rec) < 1) {
        LogLevel3(log(), "[updateDispatherMonitorInfo] >>> failed to insertItem_CurDisplayInfo");
        return 0;
    }
    if (!transaction.Commit()) {
        LogLevel1(log(), "[updateDispatherMonitorInfo] >>> failed to commit: %s", transaction.GetErrorText());
        return 0;
    }

    // What was written is the level's row now, as this desk last saw it.
    StoredCurrentLayout written;
    written.no = rec.no > 0 ? rec.no : m_curDisplay.no;
    written.monitorNo = rec.monitor.no;
    written.hasLayout = true;
    written.row.screenCount = row.screenNum;
    for (int k = 0; k < kScreenColumnCount; ++k) {
        written.row.group[k] = TextOrEmpty(row.group[k]);
        written.row.camera[k] = TextOrEmpty(row.camera[k]);
    }

    // The screens this call left alone show what the row holds; a screen
    // that another desk changed is looked up as the loader would.
    LayoutRowValues had = RowValuesOf(*this, m_curDisplay.monitor, nullptr);
    if (codeFromRow) rec.monitor.screenNum = stored.row.screenCount > kScreenCount ? kScreenCount : stored.row.screenCount;
    for (int k = 0; k < kScreenColumnCount; ++k) {
        if (!screenFromRow[k]) continue;
        if (written.row.group[k] == TextOrEmpty(had.group[k]) && written.row.camera[k] == TextOrEmpty(had.camera[k]))
            continue;
        takeStoredScreen(rec.monitor.screens[k], written.row.group[k], written.row.camera[k]);
    }
    if (!m_ownStored) m_ownStored.reset(new StoredCurrentLayout());
    *m_ownStored = written;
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

int CCctvPlugIn::readStoredCurrentLayout(int monitorNo, StoredCurrentLayout* stored, const char* operation) {
    *stored = StoredCurrentLayout();
    {
        CQX_DBOption db;
        CSqlText sql = SqlSelectCurDisplayInfo(m_ptzLevel);
        if (!sql.ok() || db.BeginSelectRcdSet(sql.c_str(), 0) != 1) {
            LogLevel1(log(), "[%s] >>> failed to read TB5016_CCTVCURINFO: %s", operation, db.GetErrorText());
            return -1;
        }
        if (db.GetRcdCount() > 0) {
            stored->no = db.GetIntVal(0, 0);
            stored->monitorNo = db.GetIntVal(0, 1);
        }
        db.EndSelectRcdSet();
    }
    if (stored->no > 0) monitorNo = stored->monitorNo;
    if (monitorNo <= 0) return 1;
    CQX_DBOption db;
    CSqlText sql = SqlSelectMonitorInfo(monitorNo);
    if (!sql.ok() || db.BeginSelectRcdSet(sql.c_str(), 0) != 1) {
        LogLevel1(log(), "[%s] >>> failed to read TB5012_CCTVMONITORINFO: %s", operation, db.GetErrorText());
        return -1;
    }
    if (db.GetRcdCount() > 0) {
        stored->hasLayout = true;
        stored->row.screenCount = db.GetIntVal(0, 0);
        for (int k = 0; k < kScreenColumnCount; ++k) {
            stored->row.group[k] = db.GetColVal(0, 2 * k + 1, nullptr);
            stored->row.camera[k] = db.GetColVal(0, 2 * k + 2, nullptr);
        }
    }
    db.EndSelectRcdSet();
    return 1;
}

void CCctvPlugIn::takeStoredScreen(ScreenSlot& slot, const std::string& groupCode, const std::string& cameraCode) {
    Reset(slot);
    char group[24];
    CopyText(group, groupCode.c_str());
    int index = findGroupIndex(group);
    if (index < 0) return;
    slot.groupIndex = index;
    CopyText(slot.camera.pointCode, cameraCode.c_str());
    if (slot.camera.pointCode[0] == '\0') return;
    getCameraInfoByCode(&slot.camera);
    getDevNumberByCode(&slot.camera, kDevTypeCamera);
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
    return updateLayoutRow(layout.no, RowValuesOf(*this, layout, "updateItem_MonitorInfo"));
}

int CCctvPlugIn::updateLayoutRow(int monitorNo, const LayoutRowValues& row) {
    CSqlText sql = SqlUpdateMonitorInfo(monitorNo, row);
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
