// The rows of the demo model: a line of six stations with their camera
// groups, about 400 cameras, the device numbers of every camera and of the
// monitors and decoder channels of five desks, and per-level favorites,
// display modes and current layouts. Texts are UTF-8 here.
#pragma once

#include <string>
#include <vector>

struct DemoStation {
    int no;
    std::string code;
    std::string desc;
    int assignment;
    int kind;  // F1002_BAYAREA: 5 for the stations the plug-in shows
};

struct DemoGroup {
    std::string code;
    std::string desc;
    int no;
    int devType;  // F1005_DEVTYPEID
};

struct DemoPoint {
    std::string code;
    std::string desc;
    int aoj;
    int appSysId;
    int measTypeId;
    int pointNo1;
    int bayAreaNo;
    std::string groupCode;
};

struct DemoDevice {
    std::string devNo;
    int type;  // 1 settings codes (monitors, decoder channels), 2 cameras
    std::string pointCode;
};

struct DemoLayout {
    int no;
    int screenCount;
    std::string group[8];
    std::string camera[8];
};

struct DemoCurrentLayout {
    int ptzLevel;
    int layoutNo;
};

struct DemoDisplayMode {
    int ptzLevel;
    int layoutNo;
    std::string desc;
};

struct DemoFavorite {
    int ptzLevel;
    std::string pointCode;
    std::string desc;
};

// One desk of cfg/zevraUi.ini of the demo: the codes must match that file.
struct DemoDesk {
    int ptzLevel;
    std::string code;
    std::string code2;
    std::string splitPrefix;  // SplitScreen<k> is splitPrefix + k
};

struct DemoModel {
    std::vector<DemoStation> stations;
    std::vector<DemoGroup> groups;
    std::vector<DemoPoint> points;
    std::vector<DemoDevice> devices;
    std::vector<DemoLayout> layouts;
    std::vector<DemoCurrentLayout> currentLayouts;
    std::vector<DemoDisplayMode> displayModes;
    std::vector<DemoFavorite> favorites;
};

const std::vector<DemoDesk>& DemoDesks();
DemoModel MakeDemoModel();
