// The UI library the module will load: found by the loader, and holding
// "ShowDialog".
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "platform/DynLib.h"
#include "platform/ReadConf.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tools/zevra-host/InstallCheck.h"

namespace {

const char kSettingsFile[] = "cfg/zevraUi.ini";
// The module keeps at most this many characters of uiLibrary.
const size_t kLibraryNameMax = 31;

// The file of the loaded object that holds address, or ""; relative to the
// current directory when it lies below it.
std::string FileHolding(void* address) {
    Dl_info info;
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
    std::string file = info.dli_fname;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
        std::string here = std::string(cwd) + "/";
        if (file.compare(0, here.size(), here) == 0) file = file.substr(here.size());
    }
    return file;
}

}  // namespace

UiLibraryProbe ProbeUiLibrary(const char* name) {
    UiLibraryProbe probe;
    probe.name = name != nullptr ? name : "";
    probe.file = QX_LibraryFileName(name);
    CLibraryHandle library(LoadLibraryA(name));
    if (!library) {
        probe.error = DynLibLastError();
        return probe;
    }
    probe.loaded = true;
    void* showDialog = library.entry<void*>("ShowDialog");
    probe.hasShowDialog = showDialog != nullptr;
    probe.where = FileHolding(showDialog);
    return probe;
}

void CheckUiLibrary(CCheckReport& report, const CheckContext& context, const CCctvPlugIn& plugin) {
    const std::string path = context.File(kSettingsFile);
    CReadConf conf;
    char configured[4096];
    conf.ReadString("General", "uiLibrary", configured, sizeof configured, path.c_str(), "");
    int32_t useSdk = conf.ReadLong("General", "useSDK", path.c_str(), "0");
    const std::string configuredName = configured;

    std::string how;
    if (plugin.sdkMode()) {
        how = "SDK mode (useSDK = 1, uiLibrary set)";
        if (configuredName.size() > kLibraryNameMax)
            how += "; uiLibrary '" + configuredName + "' has " + std::to_string(configuredName.size()) +
                   " characters and is cut to " + std::to_string(kLibraryNameMax);
    } else if (useSdk == 1) {
        how = "useSDK is 1 but uiLibrary is empty: the built-in library";
    } else {
        how = "SDK mode off: the built-in library";
    }

    UiLibraryProbe probe = ProbeUiLibrary(plugin.uiLibraryToLoad());
    const std::string subject = "UI library " + probe.name;
    if (!probe.loaded) {
        report.Fail(subject, how + "; loaded as " + probe.file + ": cannot be loaded: " + probe.error, path);
    } else if (!probe.hasShowDialog) {
        report.Fail(subject, how + "; " + probe.file + " has no ShowDialog: no panel would be shown", path);
    } else {
        report.Ok(subject, how + "; " + probe.where + " holds ShowDialog", path);
    }
}
