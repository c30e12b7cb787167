// Stations and camera groups: the station table read at construction, the
// group table read at every show, which then starts the per-desk loading
// (device numbers, favorites, display modes, current layouts).
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/model/LookAhead.h"
#include "plugin_sys/in_zevra/model/ModelQuery.h"
#include "plugin_sys/in_zevra/model/SqlText.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

// The station query keeps the first six stations of kind 5 by assignment.
const char kBayAreaQuery[] =
    "select F1002_BAYAREANO,F1002_BAYAREACODE,F1002_BAYAREADESC,F1002_ASSIGNMENT from QXMODEL.TB1002_BAYAREA"
    " \t\twhere F1002_BAYAREA = 5 and rownum < 7 order by F1002_ASSIGNMENT";
static_assert(sizeof kBayAreaQuery <= 256, "station query buffer");

const int kSelectOption = 101;

}  // namespace

void CCctvPlugIn::getBayAreaInfo() {
    Reset(m_stations);
    char sql[256];
    CopyText(sql, kBayAreaQuery);

    CQX_DBOption db;
    // the only query whose start result is tested: a failed start is not ended
    if (db.BeginSelectRcdSet(sql, kSelectOption) != 1) {
        ReportModelFailure(db);
        return;
    }
    int rows = db.GetRcdCount();
    int count = rows > kMaxStations ? kMaxStations : rows;
    for (int i = 0; i < count; ++i) {
        BayAreaInfo& area = m_stations.areas[i];
        area.no = db.GetIntVal(i, 0);
        CopyText(area.code, db.GetColVal(i, 1, nullptr));
        CopyText(area.desc, db.GetColVal(i, 2, nullptr));
        area.assignment = db.GetIntVal(i, 3);
    }
    if (count > 0) m_stations.count = count;
    db.EndSelectRcdSet();
}

void CCctvPlugIn::getGroupInfo() {
    Reset(m_groups);
    // A group index in a loaded favorite or display mode is a position of the
    // table just emptied, and the loaders below append: start both lists anew.
    m_favorites.clear();
    m_displayModes.clear();

    CSqlText sql = SqlSelect({"F1001_GROUPCODE", "F1001_GROUPDESC", "F1001_GROUPNO"}, "TB1001_GROUP");
    sql.Append(" where F1005_DEVTYPEID=200 or F1005_DEVTYPEID=201");
    CModelQuery query(sql);
    int rows = query.Rows();
    if (rows <= 0) return;  // no groups: no per-desk loading either

    int count = rows > kMaxGroups ? kMaxGroups : rows;
    if (rows > kMaxGroups) {
        LogLevel1(log(), "[getGroupInfo] : %d groups found in TB1001_GROUP, the first %d kept", rows, count);
    }
    for (int i = 0; i < count; ++i) {
        GroupInfo& group = m_groups.items[i];
        CopyText(group.code, query.Text(i, 0));
        CopyText(group.desc, query.Text(i, 1));
        group.no = query.Number(i, 2);
    }
    m_groups.count = count;
    query.End();

    getDispatcherDevNumbers();
    getDispatherFavorites();
    getDispatherDisplayMode();
    getDispatherMonitorInfo();
    getOtherDispatcherMonitorInfo();
}

void CCctvPlugIn::getDispatcherDevNumbers() {
    int count = m_dispatchers.count > kMaxDesks ? kMaxDesks : m_dispatchers.count;
    if (count <= 0) return;

    std::vector<std::string> codes;
    for (int i = 0; i < count; ++i) {
        CameraInfo monitor;
        Reset(monitor);
        CopyText(monitor.pointCode, m_dispatchers.items[i].code);
        codes.push_back(monitor.pointCode);
    }
    CModelLookAhead ahead;
    ahead.ReadDevices(codes, kDevTypeSetting);
    CLookAheadScope scope(*this, ahead);
    for (int i = 0; i < count; ++i) {
        DispatcherInfo& desk = m_dispatchers.items[i];
        CameraInfo monitor;
        Reset(monitor);
        CopyText(monitor.pointCode, desk.code);
        getDevNumberByCode(&monitor, kDevTypeSetting);
        CopyText(desk.devNo, monitor.devNo);
    }
    for (int i = 0; i < count; ++i) {
        const DispatcherInfo& desk = m_dispatchers.items[i];
        LogLevel2(log(), "Dispatch %d: ptz %d, %s, %s, %s", i, desk.ptzLevel, desk.code, desk.desc, desk.devNo);
    }
}
