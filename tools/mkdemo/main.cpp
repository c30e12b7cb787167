// zevra-mkdemo: makes a directory a demo QXROOT for the CCTV plug-in.
//   zevra-mkdemo --out DIR [--force] [--template DIR] [--schema FILE] [--large] [--conninfo CONNINFO]
// Copies <template>/cfg/* to DIR/cfg (converted to GBK) and builds
// DIR/data/qxmodel.db afresh from the schema and the generated demo rows.
// DIR must be missing or empty; --force rebuilds a root that is not, over
// its settings files and its model.
// --large builds the control centre's large model instead of the demo line;
// --conninfo loads the model into that PostgreSQL database (its schema
// qxmodel is replaced) and points DIR/cfg/qxdb.ini at it.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkdemo/DemoDatabase.h"
#include "tools/mkdemo/DemoFiles.h"
#include "tools/mkdemo/DemoModel.h"
#include "tools/mkdemo/DemoSummary.h"
#include "tools/mkdemo/LargeModel.h"
#include "tools/mkdemo/PgModelCopy.h"

namespace {

struct Options {
    std::string out;
    std::string templateDir = std::string(ZEVRA_SOURCE_DIR) + "/db/demo";
    std::string schema = std::string(ZEVRA_SOURCE_DIR) + "/db/schema_sqlite.sql";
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
    "  --template DIR      the template root (default: db/demo of the sources)\n"
    "  --schema FILE       the SQLite schema (default: db/schema_sqlite.sql)\n"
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
    std::fputs(DemoSummary(options.out, model, where).c_str(), stdout);
    return 0;
}
