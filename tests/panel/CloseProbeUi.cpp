// A UI library for the tests: "ShowDialog" and "AutoRefresh" do nothing;
// "CloseDialog" runs the probe that the test set with SetCloseProbe.
#include "plugin_sys/in_zevra/CctvRecords.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
void (*g_probe)(void*) = nullptr;
void* g_probeArg = nullptr;
}  // namespace

PROBE_EXPORT void SetCloseProbe(void (*probe)(void*), void* arg) {
    g_probe = probe;
    g_probeArg = arg;
}

PROBE_EXPORT int ShowDialog(UiDisplayParams*, UiDeskContext*, BayAreaTable*, UiDeskContext*, int, void*) { return 1; }

PROBE_EXPORT int AutoRefresh(UiDeskContext*, int, HWND) { return 1; }

PROBE_EXPORT int CloseDialog(HWND) {
    if (g_probe != nullptr) g_probe(g_probeArg);
    return 1;
}
