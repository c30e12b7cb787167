// The module beside the host, and the UI library the module will load:
// found by the loader, and holding "ShowDialog".
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "platform/DynLib.h"
#include "platform/FileSystem.h"
#include "platform/ReadConf.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tools/zevra-host/InstallCheck.h"

namespace {

const char kSettingsFile[] = "cfg/zevraUi.ini";
// The module keeps at most this many characters of uiLibrary.
const size_t kLibraryNameMax = 31;

// The file relative to the current directory when it lies below it.
std::string Shortened(std::string file) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) {
        // The added slash keeps a sibling from matching: with /opt/z as the current directory,
        // /opt/z/lib/a.so becomes lib/a.so but /opt/z2/a.so stays whole. If getcwd fails, the full
        // path is kept.
        std::string here = std::string(cwd) + "/";
        if (file.compare(0, here.size(), here) == 0) file = file.substr(here.size());
    }
    return file;
}

// The file of the loaded object that holds address, or "".
std::string FileHolding(void* address) {
    Dl_info info;
    // dladdr returns 0 when no loaded object contains the address. The null test comes first, so a
    // symbol that was not found simply gives "".
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
    return Shortened(info.dli_fname);
}

}  // namespace

void CheckModule(CCheckReport& report) {
    std::string program = QX_ProgramPath();
    // Keeps the program's path up to and including its last slash, so the module is looked for
    // beside the host and not in the current directory.
    std::string module = Shortened(program.substr(0, program.rfind('/') + 1) + "in_zevra.so");
    CLibraryHandle library(LoadLibraryA(module.c_str()));
    if (!library) {
        report.Fail("module", std::string("cannot be loaded: ") + DynLibLastError(), module);
    } else if (library.entry<void*>("CreatePlugIn") == nullptr) {
        report.Fail("module", "has no CreatePlugIn", module);
    } else {
        report.Ok("module", "loads and has CreatePlugIn", module);
    }
}

UiLibraryProbe ProbeUiLibrary(const char* name) {
    UiLibraryProbe probe;
    probe.name = name != nullptr ? name : "";
    probe.file = QX_LibraryFileName(name);
    CLibraryHandle library(LoadLibraryA(name));
    if (!library) {
        // Taken straight after the failed load, before another loader call could replace the text.
        probe.error = DynLibLastError();
        return probe;
    }
    probe.loaded = true;
    void* showDialog = library.entry<void*>("ShowDialog");
    probe.hasShowDialog = showDialog != nullptr;
    // Asked while the library handle is still in scope, as dladdr knows only loaded objects. The
    // file is found from the symbol's address, so it shows where ShowDialog really lies and not
    // just which name was asked for.
    probe.where = FileHolding(showDialog);
    return probe;
}

void CheckUiLibrary(CCheckReport& report, const CheckContext& context, const CCctvPlugIn& plugin) {
    const std::string path = context.File(kSettingsFile);
    CReadConf conf;
    char configured[4096];
    // Read again from the file because the plug-in keeps a shortened name; only the full text can
    // show that a name of, say, 35 characters was cut to 31.
    conf.ReadString("General", "uiLibrary", configured, sizeof configured, path.c_str(), "");
    int32_t useSdk = conf.ReadLong("General", "useSDK", path.c_str(), "0");
    const std::string configuredName = configured;

    std::string how;
    // The plug-in's own mode decides. useSdk serves only to tell an empty uiLibrary from a mode
    // that is switched off.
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

    // Probes the name the plug-in itself would load, so a cut name is tested in its cut form.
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
