// zevra-mkdemo: makes a directory a demo QXROOT for the CCTV plug-in.
//   zevra-mkdemo --out DIR [--template DIR] [--schema FILE] [--large] [--conninfo CONNINFO]
// Copies <template>/cfg/* to DIR/cfg (converted to GBK) and builds
// DIR/data/qxmodel.db afresh from the schema and the generated demo rows.
// --large builds the control centre's large model instead of the demo line;
// --conninfo loads the model into that PostgreSQL database (its schema
// qxmodel is replaced) and points DIR/cfg/qxdb.ini at it.
#include <cstdio>
#include <cstring>
#include <string>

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
    std::string conninfo;
};

int Usage(const char* message) {
    std::fprintf(stderr, "zevra-mkdemo: %s\nusage: zevra-mkdemo --out DIR [--template DIR] [--schema FILE] [--large] "
                 "[--conninfo CONNINFO]\n",
                 message);
    return 2;
}

bool ParseArguments(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--large") {
            options->large = true;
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
    if (options->out.empty()) {
        *error = "--out is required";
        return false;
    }
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "zevra-mkdemo: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseArguments(argc, argv, &options, &error)) return Usage(error.c_str());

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
