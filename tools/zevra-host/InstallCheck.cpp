// The order of the installation check: the root and its files first, then
// what the plug-in object reads at construction, the UI library, the model
// and the folders it writes to.
#include "tools/zevra-host/InstallCheck.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/FileSystem.h"
#include "platform/posix/gateway/CctvGatewayCore.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tools/zevra-host/CheckCameras.h"

int RunInstallCheck(const std::string& qxrootArgument) {
    std::setlocale(LC_CTYPE, "");
    CCheckReport report(stdout);
    CheckContext context;
    if (!qxrootArgument.empty()) {
        context.root = qxrootArgument;
        context.rootSource = "--qxroot";
        ::setenv("QXROOT", qxrootArgument.c_str(), 1);
    } else {
        const char* root = QX_GetEnv("QXROOT");
        context.root = root != nullptr ? root : "";
        context.rootSource = "the environment";
    }
    std::printf("zevra-host --check: installation root %s\n",
                context.root.empty() ? "(none)" : context.root.c_str());
    if (!CheckInstallationRoot(report, context)) return report.Finish();

    // the camera registry's problems are lines of the report, not of stderr too
    CctvLeaveRegistryProblemsUnsaid();
    CheckModule(report);
    CheckConfigFiles(report, context);
    // the plug-in object reads the role, the station table and the settings
    CCctvPlugIn plugin(0);
    CheckRole(report, context, plugin);
    CheckDesks(report, context, plugin);
    CheckUiLibrary(report, context, plugin);
    CheckWebSettings(report, plugin);
    if (CheckModelDatabase(report)) CheckModelContents(report, plugin);
    CheckLogFolder(report, context, plugin);
    CheckJournalFolder(report, context);
    CheckCameraDevices(report, context);
    return report.Finish();
}
