// Generates the demo line: six stations, five camera groups per station
// (hall, two platforms, entrances, equipment area), cameras with Chinese
// descriptions, device numbers, and the per-level data of the desks.
#include "tools/mkdemo/DemoModel.h"

#include <cstdio>

namespace {

// Builds the whole demo data set in memory, the same on each run. Rows refer to one another by
// code, and GroupCode and CameraCode are the one source of those codes: groups, points, devices,
// layouts and favorites all call them with the same station, kind and camera numbers. These
// numbers start at 1, while the name and kind tables are indexed from 0, hence the many "- 1".
// Nothing checks a reference, so a layout or favorite must name a camera that AddCamerasOfGroup
// generates.
const int kCameraAppSys = 10;
const int kOtherAppSys = 20;  // points of another system, never listed as cameras

const char* const kStationNames[] = {"西山", "龙门桥", "人民广场", "体育中心", "科技园", "东湖"};
// Has to match the number of names above, since it bounds the loops that index them.
const int kStationCount = 6;

struct GroupKind {
    const char* suffix;     // group code suffix
    const char* name;       // group name after the station name
    int devType;            // 200 or 201
    int cameras;            // cameras in the group
    const char* const* spots;  // camera positions, cycled
    int spotCount;
};

const char* const kHallSpots[] = {"站厅东侧", "站厅西侧", "站厅中部", "售票机", "进站闸机", "出站闸机", "客服中心"};
const char* const kUpSpots[] = {"上行站台头端", "上行站台中部", "上行站台尾端", "上行屏蔽门"};
const char* const kDownSpots[] = {"下行站台头端", "下行站台中部", "下行站台尾端", "下行屏蔽门"};
const char* const kEntranceSpots[] = {"出入口地面", "出入口通道", "出入口扶梯"};
const char* const kEquipmentSpots[] = {"设备区走廊", "车控室", "变电所", "通信机房", "信号机房"};

// The position of a row is its kind number, counted from 1, and becomes part of camera codes,
// point numbers and device numbers. CameraDesc treats kind 4 as the entrances, so reordering rows
// changes codes and breaks that case.
const GroupKind kGroupKinds[] = {
    {"HALL", "站厅", 200, 18, kHallSpots, 7},
    {"UP", "上行站台", 201, 14, kUpSpots, 4},
    {"DN", "下行站台", 201, 14, kDownSpots, 4},
    {"ENT", "出入口", 200, 12, kEntranceSpots, 3},
    {"EQP", "设备区", 200, 9, kEquipmentSpots, 5},
};
const int kGroupKindCount = 5;

// Formats up to three numbers; arguments the format does not use are ignored. Text beyond 63
// characters would be cut, so this is for short codes.
std::string Format(const char* format, int a, int b = 0, int c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Station 3, kind 4 gives "ST03_ENT".
std::string GroupCode(int station, int kind) {
    return Format("ST%02d_", station) + kGroupKinds[kind - 1].suffix;
}

// Station 3, kind 1, camera 5 gives "CAM0301005".
std::string CameraCode(int station, int kind, int index) { return Format("CAM%02d%02d%03d", station, kind, index); }

std::string CameraDesc(int station, int kind, int index) {
    const GroupKind& k = kGroupKinds[kind - 1];
    std::string desc = kStationNames[station - 1];
    // Each entrance letter covers three cameras, one per entrance spot. Camera 5 gives (5 - 1) / 3
    // = 1, so entrance B, and spot 4 % 3 = 1, the passage. Twelve cameras reach entrance D.
    if (kind == 4) desc += std::string(1, static_cast<char>('A' + (index - 1) / 3)) + "口";
    desc += k.spots[(index - 1) % k.spotCount];
    return desc + Format("%02d", index);
}

void AddStations(DemoModel& m) {
    for (int s = 1; s <= kStationCount; ++s) {
        m.stations.push_back({s, Format("ST%02d", s), std::string(kStationNames[s - 1]) + "站", s * 10, 5});
    }
    // areas of other kinds, which the plug-in does not show
    m.stations.push_back({90, "DEPOT", "东湖车辆段", 5, 3});
    m.stations.push_back({91, "OCC", "控制中心", 1, 1});
}

void AddCamerasOfGroup(DemoModel& m, int station, int kind) {
    const GroupKind& k = kGroupKinds[kind - 1];
    std::string group = GroupCode(station, kind);
    for (int i = 1; i <= k.cameras; ++i) {
        std::string code = CameraCode(station, kind, i);
        // every third camera has pan/tilt/zoom (measure type 2)
        int measType = i % 3 == 0 ? 2 : 1;
        // The point number packs station, kind and camera: station 3, kind 2, camera 14 gives
        // 3214. It stays unique as long as a group has fewer than 100 cameras.
        m.points.push_back({code, CameraDesc(station, kind, i), station, kCameraAppSys, measType,
                            station * 1000 + kind * 100 + i, station, group});
        // The device number packs the same three parts as text, "103214" for that camera. Kind is
        // written without padding, so it must stay a single digit.
        m.devices.push_back({Format("1%02d%d%02d", station, kind, i), 2, code});
    }
}

void AddGroups(DemoModel& m) {
    for (int s = 1; s <= kStationCount; ++s) {
        for (int kind = 1; kind <= kGroupKindCount; ++kind) {
            const GroupKind& k = kGroupKinds[kind - 1];
            // The group number is the station number, so all groups of a station share it.
            m.groups.push_back({GroupCode(s, kind), std::string(kStationNames[s - 1]) + k.name, s, k.devType});
            AddCamerasOfGroup(m, s, kind);
        }
        // fire detectors of another system in the hall group, and a
        // non-camera group: both stay out of the panel
        std::string hall = GroupCode(s, 1);
        for (int i = 1; i <= 2; ++i) {
            // Camera point numbers end at 6509 (station 6, kind 5, camera 9), so 9001 and 9002 do
            // not meet them.
            m.points.push_back({Format("FD%02d%03d", s, i), std::string(kStationNames[s - 1]) + "站厅烟感" +
                                Format("%02d", i), s, kOtherAppSys, 7, 9000 + i, s, hall});
        }
        m.groups.push_back({Format("ST%02d_FAS", s), std::string(kStationNames[s - 1]) + "火灾报警", s, 300});
    }
}

// Desks are numbered by their place in DemoDesks(). The first gets monitors 90101 and 90102 and
// decoder channels 80101 to 80108, the latter for "DEC_OCC_1" to "DEC_OCC_8". With five digits
// they cannot equal the six-digit camera numbers.
void AddDeskDevices(DemoModel& m) {
    int desk = 1;
    for (const DemoDesk& d : DemoDesks()) {
        m.devices.push_back({Format("90%d01", desk), 1, d.code});
        m.devices.push_back({Format("90%d02", desk), 1, d.code2});
        for (int k = 1; k <= 8; ++k) m.devices.push_back({Format("80%d%02d", desk, k), 1, d.splitPrefix + Format("%d", k)});
        ++desk;
    }
}

// Splits each key into station and kind: {32, 3} is station 3, kind 2, so "ST03_UP" with
// "CAM0302003". Entries after the eighth are dropped, and screens without an entry keep empty
// codes.
DemoLayout Layout(int no, int screenCount, const std::vector<std::pair<int, int>>& groupsAndCameras) {
    DemoLayout layout{no, screenCount, {}, {}};
    for (size_t i = 0; i < groupsAndCameras.size() && i < 8; ++i) {
        int station = groupsAndCameras[i].first / 10;
        int kind = groupsAndCameras[i].first % 10;
        layout.group[i] = GroupCode(station, kind);
        layout.camera[i] = CameraCode(station, kind, groupsAndCameras[i].second);
    }
    return layout;
}

// Group keys below are station * 10 + kind.
void AddLayouts(DemoModel& m) {
    m.layouts.push_back(Layout(1, 8, {{11, 1}, {12, 2}, {21, 5}, {32, 3}, {31, 4}, {41, 1}, {53, 2}, {61, 6}}));
    m.layouts.push_back(Layout(2, 4, {{31, 1}, {31, 5}, {32, 1}, {33, 1}}));
    // The second argument is a layout code, not the number of cameras: code 6 here, like code 5
    // below, comes with eight of them.
    m.layouts.push_back(Layout(3, 6, {{12, 1}, {22, 1}, {32, 1}, {42, 1}, {52, 1}, {62, 1}, {13, 1}, {23, 1}}));
    m.layouts.push_back(Layout(4, 4, {{14, 1}, {24, 1}, {34, 1}, {44, 1}}));
    m.layouts.push_back(Layout(5, 8, {{15, 2}, {25, 2}, {35, 2}, {45, 2}, {55, 2}, {65, 2}, {11, 7}, {61, 7}}));
    m.layouts.push_back(Layout(6, 1, {{41, 3}}));
    m.layouts.push_back(Layout(7, 5, {{51, 1}, {51, 2}, {51, 3}, {51, 4}, {52, 1}, {52, 2}, {53, 1}, {53, 2}}));
    // every display mode has a layout row of its own, never a current layout's
    m.layouts.push_back(Layout(8, 4, {{31, 1}, {31, 5}, {32, 1}, {33, 1}}));
    m.layouts.push_back(Layout(9, 5, {{51, 1}, {51, 2}, {51, 3}, {51, 4}, {52, 1}, {52, 2}, {53, 1}, {53, 2}}));

    // Pairs of level and layout number. Levels 10 to 40 get a current layout and level 50 none.
    // The display modes use layouts 3, 4, 5, 8 and 9, apart from the current ones 1, 2, 6 and 7; 8
    // and 9 repeat the cameras of 2 and 7.
    m.currentLayouts = {{10, 1}, {20, 2}, {30, 6}, {40, 7}};
    m.displayModes = {{10, 3, "全线站台"}, {10, 4, "早高峰出入口"}, {10, 5, "夜间设备区巡视"},
                      {20, 8, "人民广场站厅"}, {20, 9, "科技园车站"}};
}

// The texts are written by hand and must be kept in step with the camera they name: CameraCode(3,
// 4, 4) is the first camera of entrance B, at street level.
void AddFavorites(DemoModel& m) {
    m.favorites = {
        {10, CameraCode(3, 1, 5), "人民广场进站闸机"}, {10, CameraCode(3, 2, 1), "人民广场上行头端"},
        {10, CameraCode(1, 4, 1), "西山A口地面"},       {10, CameraCode(6, 5, 2), "东湖车控室"},
        {10, CameraCode(4, 1, 1), "体育中心站厅东侧"},   {10, CameraCode(2, 3, 4), "龙门桥下行屏蔽门"},
        {20, CameraCode(3, 1, 1), "站厅东侧"},           {20, CameraCode(3, 4, 4), "B口地面"},
        {20, CameraCode(3, 5, 3), "变电所"},             {30, CameraCode(4, 2, 2), "上行站台中部"},
    };
}

}  // namespace

// Built on the first call and shared afterwards. The order matters, because AddDeskDevices derives
// device numbers from it.
const std::vector<DemoDesk>& DemoDesks() {
    static const std::vector<DemoDesk> desks = {
        {10, "MON_OCC_A", "MON_OCC_B", "DEC_OCC_"}, {20, "MON_ST03_A", "MON_ST03_B", "DEC_ST03_"},
        {30, "MON_ST04_A", "MON_ST04_B", "DEC_ST04_"}, {40, "MON_ST05_A", "MON_ST05_B", "DEC_ST05_"},
        {50, "MON_DEPOT_A", "MON_DEPOT_B", "DEC_DEPOT_"},
    };
    return desks;
}

// No step reads what another has added, so the order here only decides the order of the rows, such
// as camera devices before desk devices.
DemoModel MakeDemoModel() {
    DemoModel m;
    AddStations(m);
    AddGroups(m);
    AddDeskDevices(m);
    AddLayouts(m);
    AddFavorites(m);
    return m;
}
