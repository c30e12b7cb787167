// The three entry points the module looks up by name.
#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tools/zevrauid/Panel.h"

// Hands the module's three C calls to one shared panel, so what ShowDialog sets up is still there
// when AutoRefresh and CloseDialog come later. The window handles are ignored.
#define ZEVRAUID_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
zevrauid::CPanel& ThePanel() {
    // Built on the first entry call, whichever that is, and shared by the later ones.
    static zevrauid::CPanel panel;
    return panel;
}
}  // namespace

ZEVRAUID_EXPORT int ShowDialog(UiDisplayParams* params, UiDeskContext* operatorDesk, BayAreaTable* stations,
                               UiDeskContext* desks, int deskCount, void* plugin) {
    return ThePanel().Show(params, operatorDesk, stations, desks, deskCount, plugin);
}

ZEVRAUID_EXPORT int AutoRefresh(UiDeskContext* desks, int deskCount, HWND /*hostWindow*/) {
    return ThePanel().Refresh(desks, deskCount);
}

ZEVRAUID_EXPORT int CloseDialog(HWND /*hostWindow*/) { return ThePanel().Close(); }
