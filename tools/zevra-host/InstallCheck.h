// zevra-host --check: checks an installation root without showing a panel.
// The checks run the module's own code (the plug-in object's construction,
// settings reader and loaders) and the platform's components, so they see
// what the module will see. One file per group of checks.
#pragma once

#include <string>

#include "tools/zevra-host/CheckReport.h"

class CCctvPlugIn;

struct CheckContext {
    std::string root;        // the installation root (QXROOT)
    std::string rootSource;  // where it came from, for the report
    std::string File(const std::string& relative) const { return root + "/" + relative; }
};

// Runs every check of the root given by --qxroot ("" : QXROOT of the
// environment); prints the report on standard output; 0 or 1.
int RunInstallCheck(const std::string& qxrootArgument);

// ---- CheckSettings.cpp ----
// False when there is no usable root: nothing else can be checked then.
bool CheckInstallationRoot(CCheckReport& report, const CheckContext& context);
void CheckConfigFiles(CCheckReport& report, const CheckContext& context);
void CheckRole(CCheckReport& report, const CheckContext& context, const CCctvPlugIn& plugin);
void CheckDesks(CCheckReport& report, const CheckContext& context, const CCctvPlugIn& plugin);

// ---- CheckUiLibrary.cpp ----
// in_zevra.so beside zevra-host, the module the host loads by default.
void CheckModule(CCheckReport& report);
struct UiLibraryProbe {
    std::string name;   // as the module names it
    std::string file;   // as the loader is given it
    std::string where;  // the file found, when it loaded
    bool loaded = false;
    bool hasShowDialog = false;
    std::string error;  // the loader's error when it did not load
};
// Loads the library the way the module does, looks for "ShowDialog" and
// unloads it again.
UiLibraryProbe ProbeUiLibrary(const char* name);
void CheckUiLibrary(CCheckReport& report, const CheckContext& context, const CCctvPlugIn& plugin);

// ---- CheckWeb.cpp ----
// cfg/zevraweb.ini as the built-in panel reads it.
struct WebFindings {
    std::string file;
    bool portValueBad = false;
    std::string portText;     // the value, when it is no port
    int port = 0;
    std::string portProblem;  // why the port cannot be listened on now, or ""
    std::string lang;
    // Why the built-in panel cannot be shown on these settings, or "".
    std::string PanelProblem() const;
};
WebFindings ReadWebFindings(const std::string& root);
// Nothing in SDK mode: the web panel is the built-in library's.
void CheckWebSettings(CCheckReport& report, const CCctvPlugIn& plugin);

// ---- CheckModel.cpp ----
// The database and every table and column of the model schema; false when
// the database cannot be reached.
bool CheckModelDatabase(CCheckReport& report);
// What the module loads: stations, groups, cameras, desk device numbers.
void CheckModelContents(CCheckReport& report, CCctvPlugIn& plugin);

// ---- CheckFolders.cpp ----
void CheckLogFolder(CCheckReport& report, const CheckContext& context, CCctvPlugIn& plugin);
void CheckJournalFolder(CCheckReport& report, const CheckContext& context);
