// A QXROOT built by zevra-mkdemo (the demo line or the large model) on
// SQLite, or on a PostgreSQL database of the test's own when
// ZEVRA_PG_CONNINFO names a server.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"

namespace scale_test {

using zevra_test::PgTestDatabase;
using zevra_test::Rows;
using zevra_test::TempQxRoot;

enum class Backend { Sqlite, Postgres };

inline const char* BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// Runs zevra-mkdemo with the arguments (shell words) into the root; its
// standard output and error go to <root>/mkdemo.out. True on exit 0.
inline bool RunMkdemo(const TempQxRoot& root, const std::string& args) {
    std::string command = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --force --out " + root.root() + " --template " +
                          ZEVRA_SOURCE_DIR + "/db/demo " + args + " >" + root.Path("mkdemo.out") + " 2>&1";
    int status = ::system(command.c_str());
    QX_ResetDbConnection();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The conninfo that cfg/qxdb.ini names, "" when there is none.
inline std::string ConninfoOf(const TempQxRoot& root) {
    for (const std::string& line : zevra_test::SplitLines(root.ReadFile("cfg/qxdb.ini"))) {
        const std::string key = "conninfo = ";
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    return "";
}

// A single-quoted shell word.
inline std::string ShellWord(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The model of a test on one backend: SetUp builds it (or skips the test on
// PostgreSQL without a server); Query reads it on either backend.
class ScaleModel {
public:
    // args: extra zevra-mkdemo arguments ("--large" or "").
    void Build(Backend backend, const std::string& args) {
        if (backend == Backend::Postgres) {
            pg.reset(new PgTestDatabase());
            if (!pg->SkipReason().empty()) {
                skipReason = pg->SkipReason();
                return;
            }
            pg->UseFrom(root);
            conninfo = ConninfoOf(root);
            built = RunMkdemo(root, args + " --conninfo " + ShellWord(conninfo));
        } else {
            built = RunMkdemo(root, args);
        }
    }
    Rows Query(const std::string& sql) const { return pg ? pg->Query(sql) : root.Query(sql); }
    std::string Cell(const std::string& sql) const {
        Rows rows = Query(sql);
        return rows.empty() || rows[0].empty() ? "<none>" : rows[0][0];
    }

    TempQxRoot root;
    std::unique_ptr<PgTestDatabase> pg;
    std::string conninfo;
    std::string skipReason;
    bool built = false;
};

}  // namespace scale_test
