// zevra-mkdemo: makes a directory a demo QXROOT for the CCTV plug-in.
//   zevra-mkdemo --out DIR [--force] [--template DIR] [--schema FILE] [--large] [--conninfo CONNINFO]
// Copies <template>/cfg/* to DIR/cfg (converted to GBK) and builds
// DIR/data/qxmodel.db afresh from the schema and the generated demo rows.
// DIR must be missing or empty; --force rebuilds a root that is not, over
// its settings files and its model. A run that fails leaves no root behind
// (a root kept by --force is left without a model, so a check fails on it).
// --large builds the control centre's large model instead of the demo line;
// --conninfo loads the model into that PostgreSQL database (its schema
// qxmodel is replaced) and points DIR/cfg/qxdb.ini at it.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "tools/mkdemo/DemoDatabase.h"
#include "tools/mkdemo/DemoFiles.h"
#include "tools/mkdemo/DemoModel.h"
#include "tools/mkdemo/DemoSummary.h"
#include "tools/mkdemo/LargeModel.h"
#include "tools/mkdemo/PgModelCopy.h"

namespace {

#ifndef ZEVRA_INSTALLED_DATA
#define ZEVRA_INSTALLED_DATA "../../share/in_zevra"
#endif

// Where the template and the schemas are: beside an installed program
// (share/in_zevra of its prefix), else in the sources it was built from.
std::string DataDirectory() {
    std::string self = QX_ProgramPath();
    size_t slash = self.rfind('/');
    if (slash != std::string::npos) {
        std::string installed = self.substr(0, slash + 1) + ZEVRA_INSTALLED_DATA;
        struct stat st;
        if (::stat((installed + "/db/demo/cfg").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return installed;
    }
    return ZEVRA_SOURCE_DIR;
}

struct Options {
    std::string out;
    std::string templateDir = DataDirectory() + "/db/demo";
    std::string schema = DataDirectory() + "/db/schema_sqlite.sql";
    bool large = false;
    bool force = false;
    bool help = false;
    std::string conninfo;
};

const char kUsage[] =
    "usage: zevra-mkdemo --out DIR [--force] [--template DIR] [--schema FILE] [--large] [--conninfo CONNINFO]\n";

const char kHelp[] =
    "\n"
    "Makes DIR an installation root (QXROOT) with the demo model: DIR/cfg/*.ini\n"
    "from the template's cfg (converted to GBK) and DIR/data/qxmodel.db built\n"
    "afresh.\n"
    "\n"
    "  --out DIR           the root to make; it must be missing or empty\n"
    "  --force             rebuild a root that is not empty: its cfg/*.ini are\n"
    "                      replaced by the template's and its model is built anew\n"
    "  --template DIR      the template root (default: db/demo, of the installation\n"
    "                      or of the sources)\n"
    "  --schema FILE       the SQLite schema (default: db/schema_sqlite.sql, as above)\n"
    "  --large             the control centre's large model instead of the demo line\n"
    "  --conninfo CONNINFO load the model into that PostgreSQL database (its schema\n"
    "                      qxmodel is replaced) and point DIR/cfg/qxdb.ini at it\n"
    "\n"
    "exit codes: 0 done, 1 the root could not be made, 2 bad arguments\n";

int Usage(const char* message) {
    std::fprintf(stderr, "zevra-mkdemo: %s\n%s", message, kUsage);
    return 2;
}

bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--large" || arg == "--force" || arg == "--help" || arg == "-h") {
            bool& flag = arg == "--large" ? options->large : arg == "--force" ? options->force : options->help;
            flag = true;
            continue;
        }
        std::string* target = arg == "--out" ? &options->out
                              : arg == "--template" ? &options->templateDir
                              : arg == "--schema" ? &options->schema
                              : arg == "--conninfo" ? &options->conninfo
                                                  : nullptr;
        if (target == nullptr) {
            *error = "unknown argument " + arg;
            return false;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            *error = "missing value of " + arg;
            return false;
        }
        *target = argv[++i];
    }
    if (options->out.empty() && !options->help) {
        *error = "--out is required";
        return false;
    }
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zevra-mkdemo: %s\n", message.c_str());
    return 1;
}

// Why the root cannot be made ("" when it can): it is something other than
// a directory, or (without --force) a directory that holds anything.
std::string RootRefusal(const std::string& root, bool force) {
    struct stat st;
    if (::stat(root.c_str(), &st) != 0) return errno == ENOENT ? "" : root + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return root + " exists and is not a directory";
    if (force) return "";
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr) return root + ": " + std::strerror(errno);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    if (names.empty()) return "";
    std::string shown;
    for (size_t i = 0; i < names.size() && i < 3; ++i) shown += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > 3) shown += ", ...";
    return root + " is not empty (" + shown + "): its settings and model are kept; rebuild it with --force "
           "(its cfg/*.ini are replaced by the template's and its model is built anew)";
}

// Undoes a failed run unless dismissed: a root that was missing is removed,
// one that was empty is emptied again, and one rebuilt over (--force) loses
// the model file just written, so that no half-made root passes a check.
class FailedRootCleanup {
public:
    FailedRootCleanup(const std::string& root) : root_(root) {
        std::error_code error;
        existed_ = std::filesystem::exists(root, error);
        wasEmpty_ = existed_ && std::filesystem::is_empty(root, error);
    }
    FailedRootCleanup(const FailedRootCleanup&) = delete;
    FailedRootCleanup& operator=(const FailedRootCleanup&) = delete;
    ~FailedRootCleanup() {
        if (dismissed_) return;
        std::error_code error;
        if (!existed_) {
            std::filesystem::remove_all(root_, error);
            std::fprintf(stderr, "zevra-mkdemo: %s removed: it was not made\n", root_.c_str());
        } else if (wasEmpty_) {
            for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
                std::filesystem::remove_all(entry.path(), error);
            }
            std::fprintf(stderr, "zevra-mkdemo: %s emptied again: it was not made\n", root_.c_str());
        } else {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
                std::filesystem::remove(root_ + "/data/qxmodel.db" + suffix, error);
            }
            std::fprintf(stderr, "zevra-mkdemo: %s has no model now: it was not rebuilt\n", root_.c_str());
        }
    }
    void Dismiss() { dismissed_ = true; }

private:
    std::string root_;
    bool existed_ = false;
    bool wasEmpty_ = false;
    bool dismissed_ = false;
};

// The command that runs zevra-host, as this program was run: beside it by
// its path, or by name when this program was found on PATH.
std::string HostCommand(const char* argv0) {
    std::string self = argv0 != nullptr ? argv0 : "";
    size_t slash = self.rfind('/');
    return slash == std::string::npos ? "zevra-host" : self.substr(0, slash + 1) + "zevra-host";
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseArguments(argc, argv, &options, &error)) return Usage(error.c_str());
    if (options.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    std::string refusal = RootRefusal(options.out, options.force);
    if (!refusal.empty()) return Fail(refusal);

    std::string schema;
    FailedRootCleanup cleanup(options.out);
    if (!ReadWholeFile(options.schema, &schema) || schema.empty()) return Fail("cannot read schema " + options.schema);
    if (!MakeDirectories(options.out + "/cfg") || !MakeDirectories(options.out + "/data")) {
        return Fail("cannot create " + options.out);
    }
    if (!CopyConfigFiles(options.templateDir + "/cfg", options.out + "/cfg", &error)) return Fail(error);

    DemoModel model = options.large ? MakeLargeModel() : MakeDemoModel();
    const std::string dbPath = options.out + "/data/qxmodel.db";
    if (!WriteDemoDatabase(dbPath, schema, model, &error)) return Fail(error);
    if (!options.conninfo.empty() && !MoveModelToPostgres(dbPath, options.conninfo, options.out, &error)) {
        return Fail(error);
    }

    const std::string where = options.conninfo.empty() ? "data/qxmodel.db" : "the PostgreSQL database of cfg/qxdb.ini";
    cleanup.Dismiss();
    std::fputs(DemoSummary(options.out, model, where, HostCommand(argv[0])).c_str(), stdout);
    return 0;
}
