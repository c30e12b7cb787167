// The screen column table: the eight column-name pairs of a monitor layout
// row, shared by its reader and its writers. In a layout query column 0 is
// F5012_SCREENCOUNT, column 2n - 1 the group and 2n the camera of screen n.
#pragma once

struct ScreenColumnPair {
    char group[32];
    char camera[32];
};

enum { kScreenColumnCount = 8 };
extern const ScreenColumnPair kScreenColumns[kScreenColumnCount];
