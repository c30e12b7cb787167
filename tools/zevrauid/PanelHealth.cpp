// The panel's health: what "ShowDialog" handed over, checked for the
// things a dispatcher cannot work without.
#include "tools/zevrauid/PanelHealth.h"

#include "platform/FileSystem.h"
#include "tools/zevrauid/PanelState.h"

namespace zevrauid {

// Judges a panel state and its root folder, and lists what is missing as message keys with
// arguments. Findings go through one adder that keeps a key once, so the first arguments given for
// it stay.
void AddHealthProblem(Json& health, const std::string& key, Json args) {
    Json& problems = health["problems"];
    // Indexing a missing "problems" yields null, so the list is started here.
    if (!problems.is_array()) problems = Json::array();
    for (const Json& problem : problems)
        if (problem.value("key", "") == key) return;
    problems.push_back(Json{{"key", key}, {"args", std::move(args)}});
}

Json PanelHealthJson(const PanelState& state, const std::string& root) {
    // Stations or group names alone are enough to count as loaded.
    bool loaded = state.stations.count > 0 || !state.groupNames.empty();
    Json health{{"modelLoaded", loaded}, {"problems", Json::array()}};
    if (root.empty() || QX_PathKind(root.c_str()) != PathKind::Directory) AddHealthProblem(health, "noRoot", Json{{"root", root}});
    if (!loaded) AddHealthProblem(health, "noModel", Json{{"root", root}});
    if (state.dispatchers.count <= 0) AddHealthProblem(health, "noDesk", Json{{"root", root}});
    return health;
}

}  // namespace zevrauid
