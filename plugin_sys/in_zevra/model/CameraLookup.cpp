// Camera lookups: the cameras of a group, camera details and CCTV device
// numbers by point code, point codes by device number, and the group index
// of a group code. Each lookup reads the database afresh, or the rows that
// the running loader has just read ahead for all its items.
#include <cstring>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/model/LookAhead.h"
#include "plugin_sys/in_zevra/model/ModelQuery.h"
#include "plugin_sys/in_zevra/model/SqlText.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }
const char* OrEmpty(const char* text) { return text == nullptr ? "" : text; }

// Each Read gives the row read ahead, or *row filled from the database;
// null when there is none.

// Row 0 of the detail query of a point code (aoj to description).
const PointRow* ReadPointDetails(const CModelLookAhead* ahead, const char* code, PointRow* row) {
    const PointRow* held = nullptr;
    if (ahead != nullptr && ahead->FindPoint(code, &held)) return held;
    CSqlText sql = SqlSelect({"F4009_AOJ", "F1010_APPSYSID", "F4004_MEASTYPEID", "F4009_POINTNO1",
                              "F1002_BAYAREANO", "F4009_POINTDESC"},
                             "TB4009_DIGPOINT");
    sql.Append(" where F4009_POINTCODE=").AppendLiteral(code);
    CModelQuery query(sql);
    if (query.Rows() <= 0) return nullptr;
    row->aoj = query.Number(0, 0);
    row->appSysId = query.Number(0, 1);
    row->measTypeId = query.Number(0, 2);
    row->pointNo1 = query.Number(0, 3);
    row->bayAreaNo = query.Number(0, 4);
    row->desc = query.Text(0, 5);
    return row;
}

// Row 0 of the info query of a point code (station, description, group).
const PointRow* ReadPointInfo(const CModelLookAhead* ahead, const char* code, PointRow* row) {
    const PointRow* held = nullptr;
    if (ahead != nullptr && ahead->FindPoint(code, &held)) return held;
    CSqlText sql = SqlSelect({"F1002_BAYAREANO", "F4009_POINTDESC", "F1001_GROUPCODE"}, "TB4009_DIGPOINT");
    sql.Append(" where F4009_POINTCODE=").AppendLiteral(code);
    CModelQuery query(sql);
    if (query.Rows() <= 0) return nullptr;
    row->bayAreaNo = query.Number(0, 0);
    row->desc = query.Text(0, 1);
    row->groupCode = query.Text(0, 2);
    return row;
}

// The group code of the first camera-system row of a point code.
bool ReadCameraGroupCode(const CModelLookAhead* ahead, const char* code, std::string* groupCode) {
    const PointRow* held = nullptr;
    if (ahead != nullptr && ahead->FindCameraPoint(code, &held)) {
        if (held != nullptr) *groupCode = held->groupCode;
        return held != nullptr;
    }
    CSqlText sql = SqlSelect({"F1001_GROUPCODE"}, "TB4009_DIGPOINT");
    sql.Append(" where (F1010_APPSYSID=").AppendInt(kCameraAppSysId);
    sql.Append(") and (F4009_POINTCODE=").AppendLiteral(code).Append(")");
    CModelQuery query(sql);
    if (query.Rows() <= 0) return false;
    *groupCode = query.Text(0, 0);
    return true;
}

// The device number of the first row of the type and point code.
const std::string* ReadDevNumber(const CModelLookAhead* ahead, int devType, const char* code, std::string* devNo) {
    const std::string* held = nullptr;
    if (ahead != nullptr && ahead->FindDevice(devType, code, &held)) return held;
    CSqlText sql = SqlSelect({"F2023_DEVNO"}, "TB2023_CCTVDEV");
    sql.Append(" where F2023_TYPE=").AppendInt(devType);
    sql.Append(" and F4009_POINTCODE=").AppendLiteral(code);
    CModelQuery query(sql);
    if (query.Rows() <= 0) return nullptr;
    *devNo = query.Text(0, 0);
    return devNo;
}

}  // namespace

// ---- group index ----------------------------------------------------------

int CCctvPlugIn::findGroupIndex(const char* groupCode) const {
    // an empty code names no group, even beside a group stored without code
    if (IsEmpty(groupCode)) return -1;
    int count = m_groups.count < 0 ? 0 : (m_groups.count > kMaxGroups ? kMaxGroups : m_groups.count);
    for (int i = 0; i < count; ++i) {
        const char* code = m_groups.items[i].code;
        if (std::strncmp(code, groupCode, sizeof m_groups.items[i].code) == 0) return i;
    }
    return -1;
}

const GroupInfo* CCctvPlugIn::groupAt(int groupIndex) const {
    if (groupIndex < 0 || groupIndex >= m_groups.count || groupIndex >= kMaxGroups) return nullptr;
    return &m_groups.items[groupIndex];
}

// ---- cameras of a group -----------------------------------------------------

int CCctvPlugIn::loadGroupCameras(const char* groupCode) {
    releaseCameraList();
    return getGroupCameras(&m_cameras, &m_cameraCount, groupCode);
}

int CCctvPlugIn::getGroupCameras(CameraPointInfo** cameras, int* count, const char* groupCode) {
    if (cameras == nullptr || count == nullptr) return 0;

    CSqlText sql = SqlSelect({"F4009_POINTCODE"}, "TB4009_DIGPOINT");
    sql.Append(" where F1010_APPSYSID=").AppendInt(kCameraAppSysId);
    sql.Append(" and F1001_GROUPCODE=").AppendLiteral(groupCode);
    sql.Append(" order by F4009_POINTNO1");
    CModelQuery query(sql);
    int rows = query.Rows();
    if (rows <= 0) {
        query.End();
        LogLevel3(log(), "[getGroupCameras] : failed to find records (group-code=%s) in table TB4009_DIGPOINT",
                  OrEmpty(groupCode));
        return 0;
    }

    CameraPointInfo* list = new CameraPointInfo[rows];
    for (int i = 0; i < rows; ++i) {
        Reset(list[i]);
        CopyText(list[i].info.pointCode, query.Text(i, 0));
    }
    query.End();
    *cameras = list;
    *count = rows;

    // the details and device numbers of the whole list in a few statements
    std::vector<std::string> codes;
    codes.reserve(rows);
    for (int i = 0; i < rows; ++i) codes.push_back(list[i].info.pointCode);
    CModelLookAhead ahead;
    ahead.ReadCameras(codes, kDevTypeCamera);
    CLookAheadScope scope(*this, ahead);
    // a camera whose details are missing keeps only its code
    for (int i = 0; i < rows; ++i) getCameraInfoByCode(&list[i]);
    return 1;
}

// ---- camera details -----------------------------------------------------------

int CCctvPlugIn::getCameraInfoByCode(CameraPointInfo* rec) {
    if (rec == nullptr || IsEmpty(rec->info.pointCode)) return 0;

    PointRow read;
    const PointRow* row = ReadPointDetails(m_lookAhead, rec->info.pointCode, &read);
    if (row == nullptr) {
        LogLevel3(log(), "[getCameraInfoByCode] : failed to find record in TB4009_DIGPOINT by code %s",
                  rec->info.pointCode);
        return 0;
    }
    rec->aoj = row->aoj;
    rec->appSysId = static_cast<uint8_t>(row->appSysId & 0xFF);
    rec->measTypeId = row->measTypeId;
    rec->pointNo1 = row->pointNo1;
    rec->info.bayAreaNo = row->bayAreaNo;
    CopyText(rec->info.pointDesc, row->desc.c_str());

    getDevNumberByCode(&rec->info, kDevTypeCamera);
    return 1;
}

int CCctvPlugIn::getCameraInfoByCode(CameraInfo* rec, int* groupIndex) {
    if (rec == nullptr || IsEmpty(rec->pointCode)) return 0;

    PointRow read;
    const PointRow* row = ReadPointInfo(m_lookAhead, rec->pointCode, &read);
    if (row == nullptr) {
        LogLevel3(log(), "[getCameraInfoByCode] : failed to find record in TB4009_DIGPOINT by code %s",
                  rec->pointCode);
        return 0;
    }
    rec->bayAreaNo = row->bayAreaNo;
    CopyText(rec->pointDesc, row->desc.c_str());
    if (groupIndex != nullptr) {
        char groupCode[24];
        CopyText(groupCode, row->groupCode.c_str());
        int index = findGroupIndex(groupCode);
        if (index >= 0) *groupIndex = index;
    }
    return 1;
}

void CCctvPlugIn::getScreenInfo(ScreenSlot* slot) {
    if (slot == nullptr || IsEmpty(slot->camera.pointCode)) return;

    std::string found;
    if (!ReadCameraGroupCode(m_lookAhead, slot->camera.pointCode, &found)) {
        LogLevel3(log(), "[getScreenInfo] : failed to find record (code=%s) in table TB4009_DIGPOINT",
                  slot->camera.pointCode);
        return;
    }
    char groupCode[128];
    CopyText(groupCode, found.c_str());

    int index = findGroupIndex(groupCode);
    if (index >= 0) slot->groupIndex = index;
    if (slot->groupIndex >= 0) {
        getCameraInfoByCode(&slot->camera);
        getDevNumberByCode(&slot->camera, kDevTypeCamera);
    }
}

// ---- device numbers -------------------------------------------------------------

void CCctvPlugIn::getDevNumberByCode(CameraInfo* rec, int devType) {
    if (rec == nullptr || IsEmpty(rec->pointCode)) return;

    std::string read;
    // no row: devNo keeps what it held
    const std::string* devNo = ReadDevNumber(m_lookAhead, devType, rec->pointCode, &read);
    if (devNo != nullptr) CopyText(rec->devNo, devNo->c_str());
}

int CCctvPlugIn::getCodeByDevNumber(CameraInfo* rec, int* groupIndex) {
    if (rec == nullptr || IsEmpty(rec->devNo)) return 0;

    CSqlText sql = SqlSelect({"F4009_POINTCODE"}, "TB2023_CCTVDEV");
    sql.Append(" where F2023_DEVNO=").AppendLiteral(rec->devNo);
    CModelQuery query(sql);
    if (query.Rows() <= 0) return 0;
    CopyText(rec->pointCode, query.Text(0, 0));
    query.End();

    // the device number is known even when the point has no details
    getCameraInfoByCode(rec, groupIndex);
    return 1;
}

int CCctvPlugIn::getScreenInfoByDevNumber(ScreenSlot* slot) {
    if (slot == nullptr) return 0;
    return getCodeByDevNumber(&slot->camera, &slot->groupIndex);
}
