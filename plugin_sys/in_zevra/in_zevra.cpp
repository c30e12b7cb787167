// Module entry and the plug-in factory. Loading the module registers it with
// the window framework's extension-module list; unloading removes it.
#include <new>

#include "platform/ExtensionModule.h"
#include "plugin_sys/in_zevra/Exports.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

const char kModuleName[] = "in_zevra";
int g_moduleAnchor;  // its address stands for the module handle

enum { kProcessDetach = 0, kProcessAttach = 1 };

int ModuleMain(void* module, unsigned reason) {
    if (reason == kProcessAttach) {
        TRACE("%s", "in_zevra.DLL Initializing!\n");
        if (!AfxInitExtensionModule(kModuleName, module)) return 0;
        return 1;
    }
    if (reason == kProcessDetach) {
        TRACE("%s", "in_zevra.DLL Terminating!\n");
        AfxTermExtensionModule(kModuleName);
    }
    return 1;
}

__attribute__((constructor)) void OnModuleLoad() { ModuleMain(&g_moduleAnchor, kProcessAttach); }
__attribute__((destructor)) void OnModuleUnload() { ModuleMain(&g_moduleAnchor, kProcessDetach); }

}  // namespace

extern "C" CPlugInBase* CreatePlugIn(int32_t arg) {
    try {
        return new (std::nothrow) CCctvPlugIn(arg);
    } catch (...) {
        return nullptr;
    }
}
