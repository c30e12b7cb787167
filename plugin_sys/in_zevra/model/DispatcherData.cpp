// Dispatcher data by PTZ level: the operator's favorites, display modes and
// current layout, the other desks' current layouts, and the monitor layout
// that each of them names; on a refresh, the favorites and display modes
// again when another desk of the level changed them. Each loader reads the rows of all its items ahead
// (model/LookAhead.h) and then fills the items one by one.
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/layout/LayoutSql.h"
#include "plugin_sys/in_zevra/layout/StoredLayout.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/model/LookAhead.h"
#include "plugin_sys/in_zevra/model/ModelQuery.h"
#include "plugin_sys/in_zevra/model/ScreenColumns.h"
#include "plugin_sys/in_zevra/model/SqlText.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

// A display-mode name keeps at most 254 bytes of the column.
const size_t kDisplayModeDescTaken = 254;

// Row 0 of the current-layout query of a level: a level with several rows is
// read from its lowest-numbered one, the row that the layout writers store into.
bool ReadCurrentLayout(const CModelLookAhead* ahead, int ptzLevel, CurrentLayoutRow* row) {
    bool found = false;
    if (ahead != nullptr && ahead->FindCurrentLayout(ptzLevel, row, &found)) return found;
    CModelQuery query(SqlSelectCurDisplayInfo(ptzLevel));
    if (query.Rows() <= 0) return false;
    row->no = query.Number(0, 0);
    row->monitorNo = query.Number(0, 1);
    return true;
}

// Row 0 of the monitor-layout query of a layout number.
bool ReadLayout(const CModelLookAhead* ahead, int no, LayoutRow* row) {
    bool found = false;
    if (ahead != nullptr && ahead->FindLayout(no, row, &found)) return found;
    CModelQuery query(SqlSelectMonitorInfo(no));
    if (query.Rows() <= 0) return false;
    row->screenCount = query.Number(0, 0);
    for (int s = 0; s < kScreenColumnCount; ++s) {
        row->group[s] = query.Text(0, 2 * s + 1);
        row->camera[s] = query.Text(0, 2 * s + 2);
    }
    return true;
}

// What the loaded current layout's rows hold, as the refresh compares them.
void RememberStored(const CModelLookAhead* ahead, const CurDisplayInfo& layout, StoredCurrentLayout* stored) {
    stored->no = layout.no;
    stored->monitorNo = layout.monitor.no;
    stored->hasLayout = ReadLayout(ahead, layout.monitor.no, &stored->row);
}

// Reads ahead the layouts and then the cameras (points and device numbers)
// on their screens.
void ReadLayoutsAhead(CModelLookAhead* ahead, const std::vector<int>& layoutNumbers) {
    ahead->ReadLayouts(layoutNumbers);
    ahead->ReadCameras(ahead->LayoutCameraCodes(), kDevTypeCamera);
}

// The favorite rows of a level in number order, before their cameras are
// looked up; false when the query failed.
bool ReadFavoriteRows(int ptzLevel, std::vector<FavoriteInfo>* rows) {
    CSqlText sql = SqlSelect({"F5015_NO", "F4009_POINTCODE", "F5015_DESC"}, "TB5015_CCTVFAV");
    sql.Append(" where F0101_PTZPLEVEL=").AppendInt(ptzLevel).Append(" order by F5015_NO");
    CModelQuery query(sql);
    rows->assign(static_cast<size_t>(query.Rows()), FavoriteInfo());
    for (int i = 0; i < query.Rows(); ++i) {
        FavoriteInfo& fav = (*rows)[static_cast<size_t>(i)];
        Reset(fav);
        fav.no = query.Number(i, 0);
        CopyText(fav.slot.camera.pointCode, query.Text(i, 1));
        CopyText(fav.desc, query.Text(i, 2));
    }
    return query.Ran();
}

// The display-mode rows of a level in number order, before their layouts
// are read; false when the query failed.
bool ReadDisplayModeRows(int ptzLevel, std::vector<DisplayModeInfo>* rows) {
    CSqlText sql = SqlSelect({"F5014_NO", "F5014_DESC", "F5012_NO"}, "TB5014_CCTVDISPLAYMODE");
    sql.Append(" where F0101_PTZPLEVEL=").AppendInt(ptzLevel).Append(" order by F5014_NO");
    CModelQuery query(sql);
    rows->assign(static_cast<size_t>(query.Rows()), DisplayModeInfo());
    for (int i = 0; i < query.Rows(); ++i) {
        DisplayModeInfo& mode = (*rows)[static_cast<size_t>(i)];
        Reset(mode);
        mode.no = query.Number(i, 0);
        CopyTextN(mode.desc, kDisplayModeDescTaken + 1, query.Text(i, 1));
        mode.monitor.no = query.Number(i, 2);
    }
    return query.Ran();
}

// The list holds the rows in their order: the same numbers, cameras and
// names (favorites), numbers, names and layout rows (display modes).
bool SameRows(const std::list<FavoriteInfo>& list, const std::vector<FavoriteInfo>& rows) {
    if (list.size() != rows.size()) return false;
    auto row = rows.begin();
    for (const FavoriteInfo& fav : list) {
        if (fav.no != row->no || std::strcmp(fav.slot.camera.pointCode, row->slot.camera.pointCode) != 0 ||
            std::strcmp(fav.desc, row->desc) != 0)
            return false;
        ++row;
    }
    return true;
}
bool SameRows(const std::list<DisplayModeInfo>& list, const std::vector<DisplayModeInfo>& rows) {
    if (list.size() != rows.size()) return false;
    auto row = rows.begin();
    for (const DisplayModeInfo& mode : list) {
        if (mode.no != row->no || mode.monitor.no != row->monitor.no || std::strcmp(mode.desc, row->desc) != 0)
            return false;
        ++row;
    }
    return true;
}

}  // namespace

void CCctvPlugIn::getDispatherFavorites() {
    m_listsLoaded = true;
    std::vector<FavoriteInfo> loaded;
    ReadFavoriteRows(m_ptzLevel, &loaded);
    if (loaded.empty()) {
        LogLevel3(log(), "[getDispatherFavorites] : failed to find records (ptzlevel = %d) in table TB5015_CCTVFAV",
                  m_ptzLevel);
        return;
    }
    appendFavorites(loaded);
}

void CCctvPlugIn::appendFavorites(std::vector<FavoriteInfo>& loaded) {
    std::vector<std::string> codes;
    for (const FavoriteInfo& fav : loaded) codes.push_back(fav.slot.camera.pointCode);
    CModelLookAhead ahead;
    ahead.ReadCameras(codes, kDevTypeCamera);
    CLookAheadScope scope(*this, ahead);
    for (FavoriteInfo& fav : loaded) {
        getScreenInfo(&fav.slot);
        m_favorites.emplace_back();
        Copy(m_favorites.back(), fav);
    }
}

void CCctvPlugIn::getDispatherDisplayMode() {
    m_listsLoaded = true;
    std::vector<DisplayModeInfo> loaded;
    ReadDisplayModeRows(m_ptzLevel, &loaded);
    if (loaded.empty()) {
        LogLevel3(log(),
                  "[getDispatherDisplayMode] : failed to find records (ptzlevel = %d) in table TB5014_CCTVDISPLAYMODE",
                  m_ptzLevel);
        return;
    }
    appendDisplayModes(loaded);
}

void CCctvPlugIn::appendDisplayModes(std::vector<DisplayModeInfo>& loaded) {
    std::vector<int> layouts;
    for (const DisplayModeInfo& mode : loaded) layouts.push_back(mode.monitor.no);
    CModelLookAhead ahead;
    ReadLayoutsAhead(&ahead, layouts);
    CLookAheadScope scope(*this, ahead);
    for (DisplayModeInfo& mode : loaded) {
        getMonitorInfoItem(&mode.monitor);
        m_displayModes.emplace_back();
        Copy(m_displayModes.back(), mode);
    }
}

bool CCctvPlugIn::reloadFavoritesIfChanged() {
    if (!m_listsLoaded) return false;
    std::vector<FavoriteInfo> rows;
    if (!ReadFavoriteRows(m_ptzLevel, &rows) || SameRows(m_favorites, rows)) return false;
    m_favorites.clear();
    appendFavorites(rows);
    return true;
}

bool CCctvPlugIn::reloadDisplayModesIfChanged() {
    if (!m_listsLoaded) return false;
    std::vector<DisplayModeInfo> rows;
    if (!ReadDisplayModeRows(m_ptzLevel, &rows) || SameRows(m_displayModes, rows)) return false;
    m_displayModes.clear();
    appendDisplayModes(rows);
    return true;
}

void CCctvPlugIn::getDispatherMonitorInfo() {
    Reset(m_curDisplay);
    m_curDisplay.splitScreenNum = m_dispatchers.count > 0 ? m_splitScreenNum0 : 0;
    // a level without a row is remembered as such: a row another desk
    // inserts later is a change of it
    m_ownStored.reset(new StoredCurrentLayout());

    CModelQuery query(SqlSelectCurDisplayInfo(m_ptzLevel));
    if (query.Rows() <= 0) {
        query.End();
        LogLevel3(log(), "[getDispatherMonitorInfo] : failed to find record (ptzlevel = %d) in table TB5016_CCTVCURINFO",
                  m_ptzLevel);
        return;
    }
    m_curDisplay.no = query.Number(0, 0);
    m_curDisplay.monitor.no = query.Number(0, 1);
    query.End();

    CModelLookAhead ahead;
    ReadLayoutsAhead(&ahead, {m_curDisplay.monitor.no});
    CLookAheadScope scope(*this, ahead);
    getMonitorInfoItem(&m_curDisplay.monitor);
    RememberStored(m_lookAhead, m_curDisplay, m_ownStored.get());
}

void CCctvPlugIn::getOtherDispatcherMonitorInfo() {
    std::vector<int> levels;
    for (int desk = 1; desk <= kOtherDesks && desk < m_dispatchers.count && desk < kMaxDesks; ++desk) {
        levels.push_back(m_dispatchers.items[desk].ptzLevel);
    }
    CModelLookAhead ahead;
    ahead.ReadCurrentLayouts(levels);
    ReadLayoutsAhead(&ahead, ahead.CurrentLayoutNumbers());
    CLookAheadScope scope(*this, ahead);

    for (int p = 0; p < kOtherDesks; ++p) {
        CurDisplayInfo& layout = m_otherDisplays[p];
        Reset(layout);
        int desk = p + 1;
        if (desk >= m_dispatchers.count || desk >= kMaxDesks) continue;
        layout.splitScreenNum = m_deskSplitScreenNum[desk];

        CurrentLayoutRow row;
        if (!ReadCurrentLayout(m_lookAhead, m_dispatchers.items[desk].ptzLevel, &row)) continue;
        layout.no = row.no;
        layout.monitor.no = row.monitorNo;
        getMonitorInfoItem(&layout.monitor);
    }
}

void CCctvPlugIn::getMonitorInfoItem(MonitorInfo* rec) {
    if (rec == nullptr) return;
    int no = rec->no;
    Reset(*rec);
    rec->no = no;

    LayoutRow row;
    if (!ReadLayout(m_lookAhead, no, &row)) {
        LogLevel3(log(), "[getMonitorInfoItem] : failed to find record (No=%d) in table TB5012_CCTVMONITORINFO", no);
        return;
    }

    int screenNum = row.screenCount;
    rec->screenNum = screenNum > kScreenCount ? kScreenCount : screenNum;
    // the operator's split-screen count decides for every layout read
    bool allEight = rec->screenNum > kScreensPerHalf || m_curDisplay.splitScreenNum == kScreenCount;
    int screens = allEight ? kScreenCount : kScreensPerHalf;

    for (int s = 0; s < screens; ++s) {
        char groupCode[24];
        CopyText(groupCode, row.group[s].c_str());
        int index = findGroupIndex(groupCode);
        if (index < 0) continue;
        rec->screens[s].groupIndex = index;
        CopyText(rec->screens[s].camera.pointCode, row.camera[s].c_str());
    }

    for (int s = 0; s < screens; ++s) {
        CameraInfo& camera = rec->screens[s].camera;
        if (camera.pointCode[0] == '\0') continue;
        getCameraInfoByCode(&camera);
        getDevNumberByCode(&camera, kDevTypeCamera);
    }
}
