// Checks of the installation root, its configuration files, the operator's
// role and the desks of zevraUi.ini as the plug-in object has read them.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Rbac.h"
#include "platform/ReadConf.h"
#include "plugin_sys/in_zevra/TextEncoding.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tools/zevra-host/InstallCheck.h"

namespace {

// Both paths are relative to the installation root and are joined to it by CheckContext::File. The
// table below and the later role and desk checks share them, so report lines about one file name
// the same path.
const char kSettingsFile[] = "cfg/zevraUi.ini";
const char kRbacFile[] = "cfg/rbac.ini";

// One row per file. whenMissing and missingMeans apply only when the path does not exist; a path
// that is there but is no file, or cannot be read, is a failure whatever the row says.
struct ConfigFile {
    const char* relative;
    const char* purpose;
    // what the module does without the file
    CheckStatus whenMissing;
    const char* missingMeans;
};

// The order here is the order of the report's lines. Only the panel settings make the check fail
// by being absent; the other files have a fallback, and the web settings' defaults do not even
// earn a warning.
const ConfigFile kConfigFiles[] = {
    {kSettingsFile, "panel settings", CheckStatus::Fail, "no desks and the built-in UI library"},
    {"cfg/debug.ini", "log settings", CheckStatus::Warn, "the log settings are read beside the host program"},
    {"cfg/qxdb.ini", "model database settings", CheckStatus::Warn, "the SQLite file data/qxmodel.db is used"},
    {"cfg/cctv.ini", "CCTV command settings", CheckStatus::Warn, "CCTV commands are not recorded"},
    {kRbacFile, "roles", CheckStatus::Warn, "the role comes from QX_ROLE alone and has no PTZ level"},
    {"cfg/zevraweb.ini", "web panel settings", CheckStatus::Ok, "the web panel uses port 8750 and Chinese"},
};

// The warning for a file an editor saved as UTF-8, or "" for GBK or ASCII.
std::string Utf8Warning(const std::string& path, const std::string& contents) {
    // The two wordings follow the sniffer's certainty: TextEncoding::Utf8 is stated as fact, any
    // other value that SavedAsUtf8 accepts only as an appearance.
    TextEncoding encoding = SniffTextEncoding(contents);
    if (!SavedAsUtf8(encoding)) return "";
    std::string how = encoding == TextEncoding::Utf8 ? "saved as UTF-8, not GBK" : "looks saved as UTF-8";
    // The suggested command writes to a second file because redirecting onto the input would empty
    // it before iconv reads it. The && keeps the original in place when the conversion fails.
    return how + ": its texts are read as GBK and shown garbled; convert it: iconv -f UTF-8 -t GBK " + path +
           " >" + path + ".gbk && mv " + path + ".gbk " + path;
}

std::string Number(long value) { return std::to_string(value); }

// n of a section named dispatch<n> (any case, digits only), else 0.
long DeskSectionNumber(const std::string& name) {
    const std::string prefix = "dispatch";
    // At least one and at most nine digits may follow the prefix, so n cannot exceed 999999999 and
    // the sum below cannot overflow even a 32-bit long.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 9) return 0;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return 0;
    }
    // "Dispatch12" gives 1, then 1 * 10 + 2 = 12. "dispatch0" gives 0, the same as a name that
    // does not match, and "dispatch01" gives 1 like "dispatch1".
    long n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// A value's full text, however long, to tell what the module's fields cut.
std::string RawValue(CReadConf& conf, const std::string& section, const char* key, const std::string& path) {
    // Far larger than the 39 and 23 byte limits the result is compared with, so an over-long value
    // still shows its excess. An absent key yields "" and so never counts as cut.
    char value[4096];
    conf.ReadString(section.c_str(), key, value, sizeof value, path.c_str(), "");
    return value;
}

// Two passes: the first judges each desk section found in the file, the second names the numbers
// up to dispatchCount that have no section. It only adds warnings; whether desks exist at all is
// decided by the caller.
void CheckDeskSections(CCheckReport& report, const CheckContext& context, int32_t dispatchCount) {
    const std::string path = context.File(kSettingsFile);
    CReadConf conf;
    std::set<long> present;
    int kept = 0;
    for (const std::string& name : conf.Sections(path.c_str())) {
        long n = DeskSectionNumber(name);
        if (n <= 0) continue;
        // Recorded before the range and level tests, so a section that is present but dropped is
        // not also reported as missing.
        present.insert(n);
        if (n > dispatchCount) {
            report.Warn("[" + name + "]", "not read: dispatchCount is " + Number(dispatchCount), path);
            continue;
        }
        // The default of "-1" sends a section without a ptzlevel into the dropped branch, as a
        // written negative level is.
        int32_t level = conf.ReadLong(name.c_str(), "ptzlevel", path.c_str(), "-1");
        // The level is tested before kept is raised, so a section without a valid level uses up
        // none of the kMaxDesks places.
        if (level < 0) {
            report.Warn("[" + name + "]", "desk dropped: no ptzlevel of 0 or more", path);
        } else if (++kept > kMaxDesks) {
            report.Warn("[" + name + "]", "desk dropped: only the first " + Number(kMaxDesks) + " desks are kept",
                        path);
        } else {
            const struct {
                const char* key;
                // The most bytes the text may have, not characters. Twenty Chinese characters in
                // GBK are 40 bytes, so such a desc is reported as "40 bytes, cut to 39".
                size_t field;
            } texts[] = {{"desc", 39}, {"code", 23}, {"code2", 23}};
            for (const auto& t : texts) {
                std::string value = RawValue(conf, name, t.key, path);
                if (value.size() > t.field)
                    report.Warn("[" + name + "] " + t.key,
                                Number(static_cast<long>(value.size())) + " bytes, cut to " +
                                    Number(static_cast<long>(t.field)),
                                path);
            }
        }
    }
    // The bound of 64 keeps a huge dispatchCount from flooding the report: with 1000 and no
    // sections, 64 lines appear.
    for (long n = 1; n <= dispatchCount && n <= 64; ++n) {
        if (present.count(n) == 0)
            report.Warn("[dispatch" + Number(n) + "]", "missing (dispatchCount is " + Number(dispatchCount) + ")",
                        path);
    }
}

}  // namespace

bool CheckInstallationRoot(CCheckReport& report, const CheckContext& context) {
    // An empty root has to stop here, since CheckContext::File would turn it into paths such as
    // "/cfg/zevraUi.ini" at the top of the file system.
    if (context.root.empty()) {
        report.Fail("QXROOT", "not set: give --qxroot DIR or set QXROOT to the installation root");
        return false;
    }
    if (QX_PathKind(context.root.c_str()) != PathKind::Directory) {
        report.Fail("QXROOT", context.root + " (from " + context.rootSource + ") is not a directory");
        return false;
    }
    report.Ok("QXROOT", context.root + " (from " + context.rootSource + ")");
    return true;
}

// Each file gets exactly one line, from the first branch that matches.
void CheckConfigFiles(CCheckReport& report, const CheckContext& context) {
    for (const ConfigFile& file : kConfigFiles) {
        std::string path = context.File(file.relative);
        PathKind kind = QX_PathKind(path.c_str());
        // Filled by QX_ReadFile inside the condition chain, so the UTF-8 test must stay after the
        // read.
        std::string contents;
        if (kind == PathKind::None) {
            report.Add(file.whenMissing, file.relative, std::string("missing: ") + file.missingMeans, path);
        } else if (kind != PathKind::File) {
            report.Fail(file.relative, "not a file", path);
        } else if (!QX_ReadFile(path.c_str(), &contents)) {
            report.Fail(file.relative, "cannot be read", path);
        } else if (!Utf8Warning(path, contents).empty()) {
            report.Warn(file.relative, std::string(file.purpose) + ", readable, " + Utf8Warning(path, contents), path);
        } else {
            report.Ok(file.relative, std::string(file.purpose) + ", readable", path);
        }
    }
}

void CheckRole(CCheckReport& report, const CheckContext& context, const CCctvPlugIn& plugin) {
    const char* fromEnvironment = QX_GetEnv("QX_ROLE");
    // Serves only to name the role's source in the report; an empty QX_ROLE counts as not set. The
    // role itself comes from the RBAC call.
    bool environment = fromEnvironment != nullptr && *fromEnvironment != '\0';
    char role[256] = {0};
    RBAC_GetUserRoleDescription(nullptr, nullptr, 0, role);
    // The first element must become 1 for the role to count as found, so it starts at 0. The
    // second is not reported: the level printed is the plug-in object's.
    int32_t level[2] = {0, -1};
    RBAC_GetRolePLevel(role, level);
    const std::string source = environment ? "QX_ROLE" : "[session] role";
    // Tested before the level, so that having no role is not reported as an unknown role with an
    // empty name.
    if (role[0] == '\0') {
        report.Fail("role", "none: QX_ROLE is not set and there is no [session] role", context.File(kRbacFile));
    } else if (level[0] != 1) {
        report.Fail("role", "'" + TerminalText(role) + "' (from " + source +
                                ") is not in [roles]: the operator has PTZ level -1 and no desk",
                    context.File(kRbacFile));
    } else {
        report.Ok("role", "'" + TerminalText(role) + "' (from " + source + "): PTZ level " +
                              Number(plugin.currentPtzLevel()),
                  context.File(kRbacFile));
    }
}

void CheckDesks(CCheckReport& report, const CheckContext& context, const CCctvPlugIn& plugin) {
    const std::string path = context.File(kSettingsFile);
    if (QX_PathKind(path.c_str()) != PathKind::File) return;  // said by the file check
    CReadConf conf;
    int32_t dispatchCount = conf.ReadLong("General", "dispatchCount", path.c_str(), "0");
    if (dispatchCount <= 0) {
        // the module reads a value that is no number as 0: show what is written
        char written[64] = {0};
        conf.ReadString("General", "dispatchCount", written, sizeof written, path.c_str(), "");
        const std::string text = TerminalText(written);
        // "abc" is shown as "0 (written 'abc')", while "-2" or an absent key is shown as the plain
        // number.
        const std::string value = text.empty() || text == Number(dispatchCount)
                                      ? Number(dispatchCount)
                                      : Number(dispatchCount) + " (written '" + text + "')";
        report.Fail("desks", "none: [General] dispatchCount is " + value + " (1 to 5 desks expected)", path);
        return;
    }
    CheckDeskSections(report, context, dispatchCount);
    // The result is judged by the table the plug-in object holds, not by a recount of the
    // sections.
    const DispatcherTable& desks = plugin.dispatcherTable();
    if (desks.count <= 0) {
        report.Fail("desks", "none kept: no [dispatch1] to [dispatch" + Number(dispatchCount) +
                                 "] section has a ptzlevel of 0 or more",
                    path);
        return;
    }
    std::string levels;
    for (int s = 0; s < desks.count && s < kMaxDesks; ++s) levels += (s == 0 ? "" : ", ") + Number(desks.items[s].ptzLevel);
    report.Ok("desks", Number(desks.count) + " kept, PTZ levels " + levels + "; second PTZ level " +
                           Number(plugin.secondPtzLevel()) + "; refresh period " +
                           (plugin.refreshPeriod() == 0 ? std::string("none") : Number(plugin.refreshPeriod()) + " s"),
              path);
    for (int s = 0; s < desks.count && s < kMaxDesks; ++s) {
        const DispatcherInfo& desk = desks.items[s];
        report.Ok("desk " + Number(s), "'" + TerminalText(desk.desc) + "', PTZ level " + Number(desk.ptzLevel) +
                                           ", monitors " + (desk.code[0] ? desk.code : "(none)") + " and " +
                                           (desk.code2[0] ? desk.code2 : "(none)"),
                  path);
    }
    // items[0] exists because a count of 0 or less has returned above. Only this desk is compared,
    // so the warning's "no desk has" relies on the plug-in object putting a matching desk first.
    const DispatcherInfo& first = desks.items[0];
    if (first.ptzLevel == plugin.currentPtzLevel()) {
        report.Ok("operator's desk", "'" + TerminalText(first.desc) + "' (PTZ level " + Number(first.ptzLevel) + ")",
                  path);
    } else {
        report.Warn("operator's desk", "no desk has the operator's PTZ level " + Number(plugin.currentPtzLevel()) +
                                           ": '" + TerminalText(first.desc) + "' (PTZ level " +
                                           Number(first.ptzLevel) + ") is shown as the operator's",
                    path);
    }
}
