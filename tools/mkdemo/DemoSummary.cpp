// The demo root's summary. The plug-in keeps the stations of kind 5 (the
// first six by assignment), the groups of device types 200 and 201 (the first
// 100) and the camera points (application system 10) of those groups.
#include "tools/mkdemo/DemoSummary.h"

#include <algorithm>
#include <set>

namespace {

// The summary's sentences spell these limits out again as text ("not 5", "first six", "beyond
// 100", "not 10"), so a changed value needs its wording changed too. The two maxima are size_t
// because std::min and the set's size compare them with size_t counts.
const int kStationKind = 5;
const size_t kMaxStations = 6;
const size_t kMaxGroups = 100;
const int kCameraAppSysId = 10;

std::string N(size_t n) { return std::to_string(n); }

}  // namespace

// Counts the model in memory and reads nothing back from the database. Each kind of row gets a
// total, a matching count and a shown count, and the differences between them become the left-out
// numbers.
std::string DemoSummary(const std::string& root, const DemoModel& model, const std::string& where,
                        const std::string& host) {
    size_t stationsOfKind = 0;
    for (const DemoStation& s : model.stations) stationsOfKind += s.kind == kStationKind;
    // Only the number is reported, so the rows need no sorting by assignment: 8 stations of kind 5
    // give 6 shown and 2 beyond.
    const size_t stationsShown = std::min(stationsOfKind, kMaxStations);

    std::set<std::string> shownGroups;
    size_t groupsOfType = 0;
    for (const DemoGroup& g : model.groups) {
        if (g.devType != 200 && g.devType != 201) continue;
        ++groupsOfType;
        // Groups past the limit still raise groupsOfType, so 120 matching groups with different
        // codes give 100 shown and 20 beyond. The groups kept are the first in model order.
        if (shownGroups.size() < kMaxGroups) shownGroups.insert(g.code);
    }
    size_t cameraPoints = 0;
    size_t camerasShown = 0;
    for (const DemoPoint& p : model.points) {
        if (p.appSysId != kCameraAppSysId) continue;
        ++cameraPoints;
        // Adds 1 or 0, as a set holds a code once; camerasShown therefore never exceeds
        // cameraPoints, and the unsigned subtraction below cannot wrap.
        camerasShown += shownGroups.count(p.groupCode);
    }

    std::string text = "zevra-mkdemo: " + root + " ready: " + N(model.stations.size()) + " stations, " +
                       N(model.groups.size()) + " groups, " + N(model.points.size()) + " points, " +
                       N(model.devices.size()) + " devices in " + where + "\n";
    text += "  the panel shows " + N(stationsShown) + " stations, " + N(shownGroups.size()) + " camera groups and " +
            N(camerasShown) + " cameras; the plug-in leaves out\n";
    text += "    " + N(model.stations.size() - stationsOfKind) + " areas that are not stations (F1002_BAYAREA not 5)" +
            (stationsOfKind > stationsShown ? " and " + N(stationsOfKind - stationsShown) +
                                                  " beyond the first six by F1002_ASSIGNMENT"
                                            : std::string()) +
            ",\n";
    text += "    " + N(model.groups.size() - groupsOfType) +
            " groups of other device types (F1005_DEVTYPEID not 200 or 201)" +
            (groupsOfType > shownGroups.size() ? " and " + N(groupsOfType - shownGroups.size()) + " beyond 100"
                                               : std::string()) +
            ",\n";
    // With 410 points, 400 of them cameras and 390 in shown groups, this reports 10 points and 10
    // cameras.
    text += "    " + N(model.points.size() - cameraPoints) + " points that are not cameras (F1010_APPSYSID not 10)" +
            (cameraPoints > camerasShown ? " and " + N(cameraPoints - camerasShown) + " cameras of groups not shown"
                                         : std::string()) +
            "\n";
    text += "  cfg/*.ini, the log and the model's texts are GBK: iconv -f GBK -t UTF-8 " + root +
            "/cfg/zevraUi.ini\n";
    text += "  check the root: " + host + " --check --qxroot " + root + "\n";
    return text;
}
