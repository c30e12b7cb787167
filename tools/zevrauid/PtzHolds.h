// Which desk moves the cameras of the operator's screens, for the panel: the
// snapshot's "holds", read from the CCTV gateway after every camera command,
// every refresh and every release, and the refusal of a command that another
// desk's hold turned away.
#pragma once

#include <string>
#include <vector>

#include "platform/CctvGateway.h"
#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tools/zevrauid/RecordJson.h"

namespace zevrauid {

// {"<point code>": {"state" ("mine", "other" or "taken": another desk took it
// over from this one), "desk", "level", "until" (HH:MM:SS), "untilMs" (ms
// since 1970, when the page stops showing it)}} for the cameras of the
// layout that a desk holds.
Json PtzHoldsJson(const std::vector<CctvPtzHoldView>& holds, const CurDisplayInfo& layout);

// {"heldBy", "heldLevel", "heldUntil" (HH:MM:SS), "reason"} of an outcome
// refused for another desk's hold, its texts in UTF-8.
Json PtzHeldJson(const CctvOutcome& outcome);

// The refusal's arguments when the camera's newest outcome since serial is
// a refusal by another desk's hold: camera, desk (UTF-8), level, until;
// null otherwise.
Json PtzHeldRefusal(const std::string& camera, unsigned long long serialBefore);

}  // namespace zevrauid
