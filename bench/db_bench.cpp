// A point select through CQX_DBOption against bare sqlite3 prepare, step and
// finalize of the same (translated) text on the same model file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"

namespace {

const char* kPointQuery =
    "select F4009_POINTDESC,F4009_POINTNO1 from QXMODEL.dbo.TB4009_DIGPOINT where F4009_POINTCODE = 'P00500'";

// One model with a thousand camera points, shared by both benchmarks.
zevra_test::TempQxRoot& Model() {
    static std::unique_ptr<zevra_test::TempQxRoot> root = [] {
        auto made = std::make_unique<zevra_test::TempQxRoot>();
        made->CreateModel();
        std::string rows = "begin;";
        for (int i = 0; i < 1000; ++i) {
            char code[16];
            snprintf(code, sizeof code, "P%05d", i);
            rows += std::string("insert into TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F4009_POINTNO1) values ('") +
                    code + "','camera " + code + "'," + std::to_string(i) + ");";
        }
        made->Sql(rows + "commit;");
        return made;
    }();
    return *root;
}

void BM_DbOptionPointSelect(benchmark::State& state) {
    Model();
    for (auto _ : state) {
        CQX_DBOption db;
        if (db.BeginSelectRcdSet(kPointQuery, 101) != 1 || db.GetRcdCount() != 1) {
            state.SkipWithError(db.GetErrorText());
            break;
        }
        benchmark::DoNotOptimize(db.GetColVal(0, 0, nullptr));
        benchmark::DoNotOptimize(db.GetIntVal(0, 1));
        db.EndSelectRcdSet();
    }
}
BENCHMARK(BM_DbOptionPointSelect);

void BM_BareSqlitePointSelect(benchmark::State& state) {
    const std::string path = Model().Path("data/qxmodel.db");
    const std::string sql = QX_TranslateSql(kPointQuery);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        if (sqlite3_step(stmt) != SQLITE_ROW) {
            state.SkipWithError("no row");
            sqlite3_finalize(stmt);
            break;
        }
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
        benchmark::DoNotOptimize(sqlite3_column_int(stmt, 1));
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_BareSqlitePointSelect);

}  // namespace

BENCHMARK_MAIN();
