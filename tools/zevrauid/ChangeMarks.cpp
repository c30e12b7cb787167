// The marks of screens that another desk's write changed.
#include "tools/zevrauid/ChangeMarks.h"

#include <cstring>
#include <ctime>

#include "tools/zevrauid/GbkText.h"

namespace zevrauid {

// Works out which screens differ between two states of a layout and notes who changed them and
// when. MarkChanged and MarkAfterAction rest on SameScreen and write only to screens that differ,
// so older marks on the others stay. AddChangeMarks later copies the marks into the layout's JSON
// by screen index.
bool SameScreen(const ScreenSlot& a, const ScreenSlot& b) {
    bool aShows = a.camera.pointCode[0] != '\0';
    bool bShows = b.camera.pointCode[0] != '\0';
    if (aShows != bShows) return false;
    // Two empty slots are equal whatever their group index says.
    return !aShows || (a.groupIndex == b.groupIndex && std::strcmp(a.camera.pointCode, b.camera.pointCode) == 0);
}

std::string ClockTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

void MarkChanged(ScreenMarks& marks, const CurDisplayInfo& before, const CurDisplayInfo& now, int desk,
                 const std::string& time) {
    for (int s = 0; s < kScreenCount; ++s) {
        if (SameScreen(before.monitor.screens[s], now.monitor.screens[s])) continue;
        marks[s].desk = desk;
        marks[s].time = time;
    }
}

void MarkAfterAction(ScreenMarks& marks, const CurDisplayInfo& before, const CurDisplayInfo& asked,
                     const CurDisplayInfo& now, const std::string& time) {
    for (int s = 0; s < kScreenCount; ++s) {
        if (SameScreen(before.monitor.screens[s], now.monitor.screens[s])) continue;
        // Example: a screen showed A and the action asked for B. If it now shows B, the mark is
        // cleared; if it shows C, it is marked as desk 0's.
        if (SameScreen(asked.monitor.screens[s], now.monitor.screens[s])) {
            marks[s] = ScreenMark();
        } else {
            marks[s].desk = 0;
            marks[s].time = time;
        }
    }
}

void AddChangeMarks(Json& layout, const ScreenMarks& marks, const DispatcherTable& desks) {
    Json& screens = layout["screens"];
    for (int s = 0; s < kScreenCount && static_cast<size_t>(s) < screens.size(); ++s) {
        const ScreenMark& mark = marks[s];
        // Drops the unmarked value -1 and any position outside the table's filled part or its
        // capacity, before it is used as an index.
        if (mark.desk < 0 || mark.desk >= desks.count || mark.desk >= kMaxDesks) continue;
        screens[static_cast<size_t>(s)]["changedBy"] =
            Json{{"desk", mark.desk}, {"name", Utf8FromGbkField(desks.items[mark.desk].desc)}, {"time", mark.time}};
    }
}

}  // namespace zevrauid
