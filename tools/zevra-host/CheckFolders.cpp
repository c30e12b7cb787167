// The folders the module writes to: the log folder of debug.ini and the
// CCTV command journal of cctv.ini. Writable means a file can be made there
// (and is removed again); existing files are opened for appending, never
// changed.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/FileSystem.h"
#include "platform/ScdCsi.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tools/zevra-host/InstallCheck.h"

namespace {

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "" when a file can be made in directory, else the cause.
std::string CannotWriteIn(const std::string& directory) {
    PathKind kind = QX_PathKind(directory.c_str());
    if (kind == PathKind::None) return "does not exist";
    if (kind != PathKind::Directory) return "is not a directory";
    std::string probe = directory + "/.zevra-check-" + std::to_string(QX_ProcessId());
    CAppendFile file;
    errno = 0;
    if (!file.Open(probe.c_str(), true)) return std::string("cannot be written: ") + std::strerror(errno);
    file.Close();
    QX_DeleteFile(probe.c_str());
    return "";
}

// "" when an existing file can be appended to (or there is none yet).
std::string CannotAppendTo(const std::string& path) {
    PathKind kind = QX_PathKind(path.c_str());
    if (kind == PathKind::None) return "";
    if (kind != PathKind::File) return path + " is not a file";
    CAppendFile file;
    errno = 0;
    if (!file.Open(path.c_str(), false)) return path + " cannot be appended to: " + std::strerror(errno);
    return "";
}

// Where the log settings come from, as the log reads them.
std::string LogSettingsFile(const CheckContext& context) {
    std::string underRoot = context.File("cfg/debug.ini");
    if (QX_PathKind(underRoot.c_str()) == PathKind::File) return underRoot;
    return ParentOf(QX_ProgramPath()) + "/debug.ini";
}

}  // namespace

void CheckLogFolder(CCheckReport& report, const CheckContext& context, CCctvPlugIn& plugin) {
    const CDebugLog& log = plugin.log();
    const std::string settings = LogSettingsFile(context);
    if (log.enabled == 0) {
        report.Warn("log", "off: DebugFlag is not 1 in [ZEVRA] (or the file is missing)", settings);
        return;
    }
    const std::string directory = log.directory;
    std::string what = "on, DebugLevel " + std::to_string(log.debugLevel) + ", MaxFileSize " +
                       std::to_string(log.maxFileSize) + ", MaxFiles " + std::to_string(log.maxFiles) + "; file " +
                       log.path;
    if (QX_PathKind(directory.c_str()) == PathKind::None) {
        // the log makes only the last level of its folder
        std::string parent = ParentOf(directory);
        if (QX_PathKind(parent.c_str()) != PathKind::Directory) {
            report.Fail("log folder", directory + " cannot be made: " + parent +
                                          " is missing or no directory (only the last level is made)",
                        settings);
            return;
        }
        std::string cause = CannotWriteIn(parent);
        if (!cause.empty()) {
            report.Fail("log folder", directory + " cannot be made: " + parent + " " + cause, settings);
            return;
        }
        report.Ok("log", what + " (the folder is made on the first line)", settings);
        return;
    }
    std::string cause = CannotWriteIn(directory);
    if (cause.empty()) cause = CannotAppendTo(log.path);
    else cause = directory + " " + cause;
    if (!cause.empty()) {
        report.Fail("log folder", cause, settings);
        return;
    }
    report.Ok("log", what, settings);
}

void CheckJournalFolder(CCheckReport& report, const CheckContext& context) {
    const std::string settings = context.File("cfg/cctv.ini");
    // the CCTV interface makes the journal's folder when it starts
    CScdCsi cctv;
    const std::string journal = cctv.JournalPath();
    if (journal.empty()) {
        report.Warn("CCTV journal", "none: [cctv] journal is not set; commands are not recorded", settings);
        return;
    }
    const std::string directory = ParentOf(journal);
    std::string cause = CannotWriteIn(directory);
    if (!cause.empty()) cause = directory + " " + cause;
    else cause = CannotAppendTo(journal);
    if (!cause.empty()) {
        report.Fail("CCTV journal", cause + ": commands would be lost", settings);
        return;
    }
    report.Ok("CCTV journal", journal + ", writable", settings);
}
