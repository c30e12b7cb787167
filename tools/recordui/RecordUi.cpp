// Entry points of the recording UI library: each records what it received as
// one line, then runs the script steps of its phase. Built in variants that
// leave out one entry point (RECORDUI_SHOW, RECORDUI_REFRESH, RECORDUI_CLOSE).
// ZEVRA_RECORDUI_SHOW_RESULT, when set, is what "ShowDialog" returns (else 1).
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tools/recordui/CallbackScript.h"
#include "tools/recordui/RecordFormat.h"

// extern "C" keeps the names unmangled so that a host can look them up as written, and the
// attribute exports them even when the build hides symbols by default.
#define RECORDUI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace recordui;

// ShowDialog fills the script and the panel, and AutoRefresh and CloseDialog use them later. No
// lock guards these variables, so the host has to make its calls from one thread at a time.
std::vector<ScriptStep> g_script;
PanelState g_panel;
int g_refreshRound = 0;
// Script steps run only from the outermost entry, so that a step that calls
// UpdateUiState during a refresh cannot recurse without end.
int g_depth = 0;

// The destructor lowers the depth on every way out of an entry point. If a step at depth 1 leads
// the host back into AutoRefresh, that call sees depth 2: it records its line but runs no steps.
struct Nesting {
    Nesting() { ++g_depth; }
    ~Nesting() { --g_depth; }
    bool outermost() const { return g_depth == 1; }
};

}  // namespace

#if RECORDUI_SHOW
RECORDUI_EXPORT int ShowDialog(UiDisplayParams* params, UiDeskContext* operatorDesk, BayAreaTable* stations,
                               UiDeskContext* desks, int deskCount, void* plugin) {
    Nesting nesting;
    std::string line = "ShowDialog plugin=" + Hex(plugin) + " deskCount=" + std::to_string(deskCount);
    if (params != nullptr) {
        const UiDisplayParams& p = *params;
        line += " hostWindow=" + std::to_string(p.hostWindow) + " autoRefreshSecond=" +
                std::to_string(p.autoRefreshSecond) + " left=" + std::to_string(p.left) +
                " bottom=" + std::to_string(p.bottom) + " width=" + std::to_string(p.width) +
                " height=" + std::to_string(p.height) + " red=" + std::to_string(p.red) +
                " green=" + std::to_string(p.green) + " blue=" + std::to_string(p.blue);
    }
    line += " stationTable=" + Hex(stations) + " stations=" + StationsText(stations);
    line += " desks=" + Hex(desks);
    if (operatorDesk != nullptr) {
        line += " table=" + CallbackTableText(operatorDesk->callbacks);
        line += " dispatcherList=" + DispatchersText(operatorDesk->dispatchers);
    }
    line += DeskContextText("op", operatorDesk);
    // deskCount is logged as received, while kOtherDesks limits how many desks are actually read.
    for (int j = 0; desks != nullptr && j < deskCount && j < kOtherDesks; ++j)
        line += DeskContextText("desk" + std::to_string(j), &desks[j]);
    // The line is written before any step runs, so it shows the records as they arrived and not as
    // the callbacks may change them.
    RecordLine(line);

    g_script = LoadScript();
    // Restarting the count makes "refresh:1" mean the first refresh after the latest ShowDialog.
    g_refreshRound = 0;
    g_panel.plugin = plugin;
    // Only pointers are kept, so the table and the layout must stay valid through later refreshes
    // and the close. Without an operator desk both are null and RunPhase does nothing.
    g_panel.callbacks = operatorDesk != nullptr ? operatorDesk->callbacks : nullptr;
    g_panel.operatorLayout = operatorDesk != nullptr ? operatorDesk->curDisplay : nullptr;
    if (nesting.outermost()) RunPhase(g_script, "show", g_panel);
    const char* result = std::getenv("ZEVRA_RECORDUI_SHOW_RESULT");
    // A value that is not a number makes atoi return 0.
    return result != nullptr && *result != '\0' ? std::atoi(result) : 1;
}
#endif

#if RECORDUI_REFRESH
RECORDUI_EXPORT int AutoRefresh(UiDeskContext* desks, int deskCount, HWND hostWindow) {
    Nesting nesting;
    ++g_refreshRound;
    std::string line = "AutoRefresh round=" + std::to_string(g_refreshRound) + " deskCount=" +
                       std::to_string(deskCount) + " hostWindow=" + Hex(hostWindow) + " desks=" + Hex(desks);
    for (int j = 0; desks != nullptr && j < deskCount && j < kOtherDesks; ++j)
        line += DeskContextText("desk" + std::to_string(j), &desks[j]);
    RecordLine(line);
    if (nesting.outermost()) {
        // Steps for every round run before those for this round, whatever their order in the
        // script file.
        RunPhase(g_script, "refresh", g_panel);
        RunPhase(g_script, "refresh:" + std::to_string(g_refreshRound), g_panel);
    }
    return 1;
}
#endif

#if RECORDUI_CLOSE
RECORDUI_EXPORT int CloseDialog(HWND hostWindow) {
    Nesting nesting;
    RecordLine("CloseDialog hostWindow=" + Hex(hostWindow));
    // These steps still use the pointers kept from ShowDialog, so the host may release those
    // records only after this call returns.
    if (nesting.outermost()) RunPhase(g_script, "close", g_panel);
    return 1;
}
#endif
