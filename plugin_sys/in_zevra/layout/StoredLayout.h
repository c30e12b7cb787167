// A level's current layout as the model holds it: the current-layout row's
// numbers and the texts of the layout row it names, as stored (NULL read as
// ""). Stores merge their change into it; the refresh compares it with what
// the desk last read or wrote to see whether another desk changed it.
#pragma once

#include "plugin_sys/in_zevra/model/LookAhead.h"

struct StoredCurrentLayout {
    int no = 0;              // F5016_NO; 0 when the level has no current-layout row
    int monitorNo = 0;       // F5012_NO that it names
    bool hasLayout = false;  // the layout row was found
    LayoutRow row;           // the layout row's texts when hasLayout
};

inline bool SameStoredLayout(const StoredCurrentLayout& a, const StoredCurrentLayout& b) {
    if (a.no != b.no || a.monitorNo != b.monitorNo || a.hasLayout != b.hasLayout) return false;
    if (!a.hasLayout) return true;
    if (a.row.screenCount != b.row.screenCount) return false;
    for (int k = 0; k < kScreenColumnCount; ++k) {
        if (a.row.group[k] != b.row.group[k] || a.row.camera[k] != b.row.camera[k]) return false;
    }
    return true;
}
