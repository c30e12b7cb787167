// What the panel can tell the dispatcher about its own state: whether the
// model gave it anything to show, and each problem it sees, by message key
// and arguments, so the page can name what is missing in its language.
#pragma once

#include <string>

#include "tools/zevrauid/RecordJson.h"

namespace zevrauid {

struct PanelState;

// {"modelLoaded": bool, "problems": [{"key", "args"}]} for a panel shown
// with `state` under the installation root `root` ("" when none is set):
// "noRoot" (no root, or not a folder), "noModel" (no station and no camera
// group came from the model), "noDesk" (the settings name no desk).
Json PanelHealthJson(const PanelState& state, const std::string& root);

// Adds a problem unless one with the same key is there already.
void AddHealthProblem(Json& health, const std::string& key, Json args = Json::object());

}  // namespace zevrauid
