// The PTZ hold's settings, from [gateway] of the device registry: how long
// a desk keeps a camera after its last command, and the order of the PTZ
// levels.
#pragma once

#include <string>
#include <vector>

// ptz_hold_s and ptz_priority of [gateway] in the device registry: how long a hold lasts after a desk's
// last command, and which PTZ level counts as higher.
struct CctvPtzSettings {
    int holdMs = 30000;  // 0: no hold, every desk moves every camera
    // "lower" (the default: level 10 is above level 20), "higher", or a list
    // of levels from the highest down, the levels it leaves out below them
    // in the order of "lower".
    bool higherFirst = false;
    std::vector<int> order;
};

// ptz_priority's text into *settings; false (nothing changed) when it is
// none of "lower", "higher" or a list of levels 0 to 255.
bool CctvParsePtzPriority(const std::string& text, CctvPtzSettings* settings);
// A level's rank: the higher rank takes a hold over.
int CctvPtzRank(const CctvPtzSettings& settings, int level);
