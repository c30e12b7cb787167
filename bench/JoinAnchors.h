// The anchors the model benchmarks share: a group's camera records filled
// from one join on a bare connection, and the desks' codes and levels.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/BareDb.h"
#include "platform/posix/TextScan.h"
#include "plugin_sys/in_zevra/CctvRecords.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace bench_anchor {

// A group's cameras with their details and device numbers, in list order.
inline std::string GroupCamerasJoin(const std::string& groupCode) {
    return "select p.F4009_POINTCODE,p.F4009_AOJ,p.F1010_APPSYSID,p.F4004_MEASTYPEID,p.F4009_POINTNO1,"
           "p.F1002_BAYAREANO,p.F4009_POINTDESC,d.F2023_DEVNO from QXMODEL.TB4009_DIGPOINT p "
           "left join QXMODEL.TB2023_CCTVDEV d on d.F2023_TYPE = 2 and d.F4009_POINTCODE = p.F4009_POINTCODE "
           "where p.F1010_APPSYSID = 10 and p.F1001_GROUPCODE = '" + groupCode + "' order by p.F4009_POINTNO1";
}

// The camera records of GroupCamerasJoin's rows, read on a bare connection;
// their number, -1 on failure.
inline int FillCamerasFromJoin(BareDb& bare, const BareStatement& join, std::vector<CameraPointInfo>* cameras) {
    cameras->clear();
    const int rows = bare.Run(join, [cameras](const std::vector<const char*>& cells) {
        cameras->emplace_back();
        CameraPointInfo& c = cameras->back();
        Reset(c);
        auto text = [&cells](size_t i) { return i < cells.size() && cells[i] != nullptr ? cells[i] : ""; };
        CopyText(c.info.pointCode, text(0));
        c.aoj = LeadingInteger(text(1));
        c.appSysId = static_cast<uint8_t>(LeadingInteger(text(2)) & 0xFF);
        c.measTypeId = LeadingInteger(text(3));
        c.pointNo1 = LeadingInteger(text(4));
        c.info.bayAreaNo = LeadingInteger(text(5));
        CopyText(c.info.pointDesc, text(6));
        CopyText(c.info.devNo, text(7));
    });
    benchmark::DoNotOptimize(cameras->data());
    return rows;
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
