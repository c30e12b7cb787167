// A point select through CQX_DBOption on its kept prepared statement, with
// its literal bound (as it runs now) and in its text (as it ran before), and
// with a fresh prepare each time (statement cache off), against bare sqlite3
// of the same (translated) statement on the same model file, kept and its
// value bound. With ZEVRA_BENCH_PG_CONNINFO naming a PostgreSQL server (a role
// that may create databases) the same point select runs through the
// postgresql backend against bare libpq (a named prepared statement, its value
// bound) on a database of its own, dropped at the end.
//
// Counters: round_trips is the statements per iteration (the platform's
// statement count; over a network each is one round trip); prepares the
// statements prepared per iteration (on PostgreSQL each is one more).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/BareDb.h"
#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

const char* kPointQuery =
    "select F4009_POINTDESC,F4009_POINTNO1 from QXMODEL.dbo.TB4009_DIGPOINT where F4009_POINTCODE = 'P00500'";

// A thousand camera points, as statements for either database.
std::string PointRows() {
    std::string rows;
    for (int i = 0; i < 1000; ++i) {
        char code[16];
        snprintf(code, sizeof code, "P%05d", i);
        rows += std::string("insert into TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F4009_POINTNO1) values ('") +
                code + "','camera " + code + "'," + std::to_string(i) + ");";
    }
    return rows;
}

// The SQLite model; QXROOT points at it.
zevra_test::TempQxRoot& Model() {
    static std::unique_ptr<zevra_test::TempQxRoot> root = [] {
        auto made = std::make_unique<zevra_test::TempQxRoot>();
        made->CreateModel();
        made->Sql("begin;" + PointRows() + "commit;");
        return made;
    }();
    return *root;
}

// Statements and prepares per iteration since the object was made.
class CCounters {
public:
    CCounters() : m_statements(QX_DbStatementCount()), m_prepared(QX_DbStatementCacheStats().prepared) {}
    void Report(benchmark::State& state) const {
        const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
        state.counters["round_trips"] = static_cast<double>(QX_DbStatementCount() - m_statements) / n;
        state.counters["prepares"] = static_cast<double>(QX_DbStatementCacheStats().prepared - m_prepared) / n;
    }

private:
    uint64_t m_statements;
    uint64_t m_prepared;
};

void RunDbOptionPointSelect(benchmark::State& state) {
    CCounters counters;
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
    counters.Report(state);
}

void UseSqliteModel() {
    Model();
    ::setenv("QXROOT", Model().root().c_str(), 1);
    QX_ResetDbConnection();
}

void BM_DbOptionPointSelect(benchmark::State& state) {
    UseSqliteModel();
    RunDbOptionPointSelect(state);
}
BENCHMARK(BM_DbOptionPointSelect);

void BM_DbOptionPointSelectLiteral(benchmark::State& state) {
    UseSqliteModel();
    QX_SetDbLiteralBinding(false);
    RunDbOptionPointSelect(state);
    QX_SetDbLiteralBinding(true);
}
BENCHMARK(BM_DbOptionPointSelectLiteral);

void BM_DbOptionPointSelectFreshPrepare(benchmark::State& state) {
    UseSqliteModel();
    QX_SetDbStatementCacheLimits(0, 1 << 20);
    RunDbOptionPointSelect(state);
    QX_SetDbStatementCacheLimits(64, 1 << 20);
}
BENCHMARK(BM_DbOptionPointSelectFreshPrepare);

// Bare sqlite3 on the model file: the statement kept, its value bound.
void RunBare(benchmark::State& state, bench_anchor::BareDb& bare, const std::string& sql) {
    const bench_anchor::BareStatement statement = bare.Bound(sql);
    for (auto _ : state) {
        if (bare.Run(statement) != 1) {
            state.SkipWithError(("no row: " + bare.Error()).c_str());
            break;
        }
    }
    state.counters["round_trips"] = 1;
}

void BM_BareSqlitePointSelect(benchmark::State& state) {
    bench_anchor::BareSqlite bare(Model().Path("data/qxmodel.db"), 256ll << 20);
    RunBare(state, bare, QX_TranslateSql(kPointQuery));
}
BENCHMARK(BM_BareSqlitePointSelect);

#ifdef ZEVRA_HAVE_LIBPQ

// The PostgreSQL model, on the server of ZEVRA_BENCH_PG_CONNINFO; null
// (the benchmarks skip) without one.
struct PgModel {
    zevra_test::TempQxRoot root;
    std::unique_ptr<zevra_test::PgTestDatabase> database;
};

PgModel* Postgres() {
    static std::unique_ptr<PgModel> model = []() -> std::unique_ptr<PgModel> {
        const char* server = std::getenv("ZEVRA_BENCH_PG_CONNINFO");
        if (server == nullptr || *server == '\0') return nullptr;
        ::setenv("ZEVRA_PG_CONNINFO", server, 1);  // the server the test database is made on
        auto made = std::make_unique<PgModel>();
        made->database = std::make_unique<zevra_test::PgTestDatabase>();
        if (!made->database->SkipReason().empty()) {
            std::fprintf(stderr, "db_bench: %s\n", made->database->SkipReason().c_str());
            return nullptr;
        }
        made->database->Query(PointRows());
        made->database->UseFrom(made->root);
        return made;
    }();
    return model.get();
}

// The conninfo of the PostgreSQL model, as its qxdb.ini names it.
std::string PgConninfo(const PgModel& model) {
    std::string ini = model.root.ReadFile("cfg/qxdb.ini");
    const std::string key = "conninfo = ";
    size_t start = ini.find(key);
    if (start == std::string::npos) return "";
    start += key.size();
    return ini.substr(start, ini.find('\n', start) - start);
}

void BM_DbOptionPointSelectPostgres(benchmark::State& state) {
    PgModel* model = Postgres();
    if (model == nullptr) return state.SkipWithError("ZEVRA_BENCH_PG_CONNINFO names no usable server");
    ::setenv("QXROOT", model->root.root().c_str(), 1);
    QX_ResetDbConnection();
    RunDbOptionPointSelect(state);
}
BENCHMARK(BM_DbOptionPointSelectPostgres);

void BM_BareLibpqPointSelect(benchmark::State& state) {
    PgModel* model = Postgres();
    if (model == nullptr) return state.SkipWithError("ZEVRA_BENCH_PG_CONNINFO names no usable server");
    bench_anchor::BarePg bare(PgConninfo(*model));
    if (PQstatus(bare.conn()) != CONNECTION_OK) return state.SkipWithError(bare.Error().c_str());
    RunBare(state, bare, QX_TranslateSql(kPointQuery, "qxmodel."));
}
BENCHMARK(BM_BareLibpqPointSelect);

#endif

}  // namespace

BENCHMARK_MAIN();
