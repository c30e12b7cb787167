// The anchors the model benchmarks share: reading every cell of a statement
// as a loader would, and a group's camera records filled from one join.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/CctvRecords.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace bench_anchor {

// Reads the first eight cells of every row; the number of rows, -1 on failure.
inline int ReadAll(const std::string& sql) {
    CQX_DBOption db;
    if (db.BeginSelectRcdSet(sql.c_str(), 101) != 1) return -1;
    int rows = db.GetRcdCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < 8; ++c) benchmark::DoNotOptimize(db.GetColVal(r, c, nullptr));
    }
    db.EndSelectRcdSet();
    return rows;
}

// A group's cameras with their details and device numbers, in list order.
inline std::string GroupCamerasJoin(const std::string& groupCode) {
    return "select p.F4009_POINTCODE,p.F4009_AOJ,p.F1010_APPSYSID,p.F4004_MEASTYPEID,p.F4009_POINTNO1,"
           "p.F1002_BAYAREANO,p.F4009_POINTDESC,d.F2023_DEVNO from QXMODEL.TB4009_DIGPOINT p "
           "left join QXMODEL.TB2023_CCTVDEV d on d.F2023_TYPE = 2 and d.F4009_POINTCODE = p.F4009_POINTCODE "
           "where p.F1010_APPSYSID = 10 and p.F1001_GROUPCODE = '" + groupCode + "' order by p.F4009_POINTNO1";
}

// The camera records of GroupCamerasJoin's rows; their number.
inline int FillCamerasFromJoin(const std::string& sql) {
    CQX_DBOption db;
    db.BeginSelectRcdSet(sql.c_str(), 101);
    const int count = db.GetRcdCount();
    std::vector<CameraPointInfo> cameras(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i) {
        CameraPointInfo& c = cameras[i];
        Reset(c);
        CopyText(c.info.pointCode, db.GetColVal(i, 0, nullptr));
        c.aoj = db.GetIntVal(i, 1);
        c.appSysId = static_cast<uint8_t>(db.GetIntVal(i, 2) & 0xFF);
        c.measTypeId = db.GetIntVal(i, 3);
        c.pointNo1 = db.GetIntVal(i, 4);
        c.info.bayAreaNo = db.GetIntVal(i, 5);
        CopyText(c.info.pointDesc, db.GetColVal(i, 6, nullptr));
        CopyText(c.info.devNo, db.GetColVal(i, 7, nullptr));
    }
    db.EndSelectRcdSet();
    benchmark::DoNotOptimize(cameras.data());
    return count;
}

// The desks' codes as SQL literals and their PTZ levels, each list joined by ",".
inline void DeskCodesAndLevels(const CCctvPlugIn& plugin, std::string* codes, std::string* levels) {
    const DispatcherTable& desks = plugin.dispatcherTable();
    for (int i = 0; i < desks.count; ++i) {
        *codes += std::string(i ? "," : "") + "'" + desks.items[i].code + "'";
        *levels += std::string(i ? "," : "") + std::to_string(desks.items[i].ptzLevel);
    }
}

}  // namespace bench_anchor
