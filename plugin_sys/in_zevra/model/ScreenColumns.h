// The screen column table: the eight column-name pairs of a monitor layout
// row, shared by its reader and its writers. In a layout query column 0 is
// F5012_SCREENCOUNT, column 2n - 1 the group and 2n the camera of screen n.
#pragma once

#include <string>

struct ScreenColumnPair {
    char group[32];
    char camera[32];
};

enum { kScreenColumnCount = 8 };
extern const ScreenColumnPair kScreenColumns[kScreenColumnCount];

extern const char kScreenCountColumn[];  // "F5012_SCREENCOUNT"

// "F5012_SCREENCOUNT,F5012_SCR1GROUPCODE,F5012_SCR1CAMERACODE,...", the
// select list of a monitor layout in the column order above.
std::string MonitorLayoutColumnList();
