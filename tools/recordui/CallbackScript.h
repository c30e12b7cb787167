// The scripted callbacks of the recording UI library: a file named by
// ZEVRA_RECORDUI_SCRIPT, one step a line: "<phase> <Callback> key=value ...",
// phase "show" (during ShowDialog), "refresh" (every AutoRefresh), "refresh:N"
// (the Nth only) or "close" (during CloseDialog). A value may be "quoted".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/CctvRecords.h"

namespace recordui {

struct ScriptStep {
    std::string phase;
    std::string callback;
    std::map<std::string, std::string> args;
};

// What the library keeps from "ShowDialog" to call back with.
struct PanelState {
    void* plugin = nullptr;
    UiCallbackTable* callbacks = nullptr;
    const CurDisplayInfo* operatorLayout = nullptr;  // the plug-in's record, read in place
};

// The steps of the script file; none when the variable or the file is missing.
std::vector<ScriptStep> LoadScript();

// Runs, in order, the steps whose phase matches, recording one "Call" line each.
void RunPhase(const std::vector<ScriptStep>& steps, const std::string& phase, const PanelState& panel);

}  // namespace recordui
