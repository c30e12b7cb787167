// Generates the large model. Stations, groups and cameras follow a fixed
// pattern so that the benchmarks can name a group or camera without a query.
#include "tools/mkdemo/LargeModel.h"

#include <cstdio>

namespace {

// Builds the rows by arithmetic on a group index from 0 and a camera number from 1, with no random
// input, so each run gives the same model. The exported code functions use the same formulas as
// the rows, which keeps layouts, favorites and outside callers pointing at cameras that exist.
// Desk devices and desk levels come from the demo model, so both models fit the same settings.
const int kStations = 20;
// 100 / 20 = 5, which must equal the number of suffixes and names below.
const int kGroupsPerStation = kLargeGroupCount / kStations;
const int kCameraAppSys = 10;

const char* const kGroupSuffixes[kGroupsPerStation] = {"HALL", "UP", "DN", "ENT", "EQP"};
const char* const kGroupNames[kGroupsPerStation] = {"站厅", "上行站台", "下行站台", "出入口", "设备区"};
const char* const kSpots[] = {"东侧", "西侧", "中部", "头端", "尾端", "通道", "扶梯"};
const int kSpotCount = 7;

// A format with a single placeholder ignores b; text beyond 47 bytes is cut off.
std::string Number(const char* format, int a, int b = 0) {
    char text[48];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Groups count from 0 and stations from 1: group 7 is station 7 / 5 + 1 = 2 and kind 7 % 5 = 2,
// hence code L02_DN.
int StationOf(int group) { return group / kGroupsPerStation + 1; }
int KindOf(int group) { return group % kGroupsPerStation; }

void AddStations(DemoModel& m) {
    for (int s = 1; s <= kStations; ++s) {
        m.stations.push_back({s, Number("LS%02d", s), Number("%02d号车站", s), s * 10, 5});
    }
}

void AddGroupsAndCameras(DemoModel& m) {
    for (int g = 0; g < kLargeGroupCount; ++g) {
        const int station = StationOf(g);
        const int kind = KindOf(g);
        const std::string code = LargeGroupCode(g);
        m.groups.push_back({code, Number("%02d号车站", station) + kGroupNames[kind], station, kind < 3 ? 200 : 201});
        for (int c = 1; c <= kLargeCamerasPerGroup; ++c) {
            const std::string camera = LargeCameraCode(g, c);
            // The point number g * 1000 + c stays unique while a group has fewer than 1000
            // cameras: group 7, camera 12 gives 7012.
            m.points.push_back({camera, Number("%02d号车站", station) + kGroupNames[kind] + kSpots[c % kSpotCount] +
                                            Number("%03d", c),
                                station, kCameraAppSys, c % 3 == 0 ? 2 : 1, g * 1000 + c, station, code});
            // Fixed widths keep the numbers distinct: group 7, camera 12 gives 3007012.
            m.devices.push_back({Number("3%03d%03d", g, c), 2, camera});
        }
    }
}

// The desks' monitors and decoder channels are those of the demo settings.
void AddDeskDevices(DemoModel& m) {
    for (const DemoDevice& d : MakeDemoModel().devices) {
        if (d.type == 1) m.devices.push_back(d);
    }
}

// Eight screens of cameras picked by a seed, spread over the groups.
DemoLayout LayoutRow(int no, int seed) {
    DemoLayout layout{no, seed % 2 == 0 ? 8 : 4, {}, {}};
    for (int s = 0; s < 8; ++s) {
        // 13 shares no factor with 100, so the eight groups differ: seed 1 gives 7, 20, 33 and so
        // on up to 98.
        const int group = (seed * 7 + s * 13) % kLargeGroupCount;
        layout.group[s] = LargeGroupCode(group);
        layout.camera[s] = LargeCameraCode(group, (seed * 11 + s) % kLargeCamerasPerGroup + 1);
    }
    return layout;
}

// Per desk level: the current layout's row, then one row per display mode.
void AddDeskRows(DemoModel& m) {
    int no = 1;
    int deskIndex = 0;
    for (const DemoDesk& d : DemoDesks()) {
        m.layouts.push_back(LayoutRow(no, deskIndex * 1000));
        // The layout row above took the same number; only then does no move on. It runs on across
        // desks, 101 rows each, so the second desk starts at 102.
        m.currentLayouts.push_back({d.ptzLevel, no++});
        for (int i = 1; i <= kLargeItemsPerLevel; ++i) {
            m.layouts.push_back(LayoutRow(no, deskIndex * 1000 + i));
            m.displayModes.push_back({d.ptzLevel, no++, Number("显示模式%d-%03d", d.ptzLevel, i)});
            // Desk index 1 with i = 5 gives group 22, camera 6.
            const int group = (deskIndex * 17 + i) % kLargeGroupCount;
            m.favorites.push_back({d.ptzLevel, LargeCameraCode(group, i % kLargeCamerasPerGroup + 1),
                                   Number("收藏%d-%03d", d.ptzLevel, i)});
        }
        ++deskIndex;
    }
}

}  // namespace

std::string LargeGroupCode(int group) {
    return Number("L%02d_", StationOf(group)) + kGroupSuffixes[KindOf(group)];
}

std::string LargeCameraCode(int group, int camera) { return Number("LC%03d%03d", group, camera); }

DemoModel MakeLargeModel() {
    DemoModel m;
    AddStations(m);
    AddGroupsAndCameras(m);
    AddDeskDevices(m);
    AddDeskRows(m);
    return m;
}
