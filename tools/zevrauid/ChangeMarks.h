// Which desk made the last change of a screen that the panel shows, when the
// change came from another desk's write, and the time the panel saw it. The
// model keeps no writer or time of a layout row: the desk is the one whose
// level's row changed (for the own layout, another workstation of this
// desk's level), the time that of the refresh that brought the change.
#pragma once

#include <array>
#include <string>

#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tools/zevrauid/RecordJson.h"

namespace zevrauid {

struct ScreenMark {
    int desk = -1;     // position in the dispatcher table; -1: no mark
    std::string time;  // "12:03:41", the panel's local time
};
using ScreenMarks = std::array<ScreenMark, kScreenCount>;

struct ChangeMarks {
    ScreenMarks own;
    std::array<ScreenMarks, kOtherDesks> others;
};

// Whether two slots show the same: both empty, or one camera of one group.
bool SameScreen(const ScreenSlot& a, const ScreenSlot& b);
// The local time of day, "HH:MM:SS".
std::string ClockTime();
// Marks the screens that differ between before and now as changed by desk.
void MarkChanged(ScreenMarks& marks, const CurDisplayInfo& before, const CurDisplayInfo& now, int desk,
                 const std::string& time);
// After an action of this panel: a screen that changed to what the action
// asked for is the desk's own change (its mark goes), one that changed to
// something else came from another workstation's write merged into the
// layout (marked as desk 0's).
void MarkAfterAction(ScreenMarks& marks, const CurDisplayInfo& before, const CurDisplayInfo& asked,
                     const CurDisplayInfo& now, const std::string& time);
// Adds "changedBy": {"desk", "name", "time"} to each marked screen of a
// layout's JSON (LayoutJson).
void AddChangeMarks(Json& layout, const ScreenMarks& marks, const DispatcherTable& desks);

}  // namespace zevrauid
