// A point select through CQX_DBOption, on its kept prepared statement and with
// a fresh prepare each time (statement cache off), against bare sqlite3 of the
// same (translated) text on the same model file, prepared each time and
// prepared once. With ZEVRA_BENCH_PG_CONNINFO naming a PostgreSQL server (a
// role that may create databases) the same point select runs through the
// postgresql backend against bare libpq (PQexecParams of the same text) on a
// database of its own, dropped at the end.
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

void BM_DbOptionPointSelectFreshPrepare(benchmark::State& state) {
    UseSqliteModel();
    QX_SetDbStatementCacheLimits(0, 1 << 20);
    RunDbOptionPointSelect(state);
    QX_SetDbStatementCacheLimits(64, 1 << 20);
}
BENCHMARK(BM_DbOptionPointSelectFreshPrepare);

// Bare sqlite3 on the model file; reused keeps one prepared statement.
void RunBareSqlite(benchmark::State& state, bool reused) {
    const std::string path = Model().Path("data/qxmodel.db");
    const std::string sql = QX_TranslateSql(kPointQuery);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* kept = nullptr;
    if (reused) sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &kept, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* stmt = kept;
        if (stmt == nullptr) sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        if (sqlite3_step(stmt) != SQLITE_ROW) {
            state.SkipWithError("no row");
            break;
        }
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, 0));
        benchmark::DoNotOptimize(sqlite3_column_int(stmt, 1));
        sqlite3_step(stmt);
        if (stmt == kept) {
            sqlite3_reset(stmt);
        } else {
            sqlite3_finalize(stmt);
        }
    }
    sqlite3_finalize(kept);
    sqlite3_close(db);
    state.counters["round_trips"] = 1;
}

void BM_BareSqlitePointSelect(benchmark::State& state) { RunBareSqlite(state, false); }
BENCHMARK(BM_BareSqlitePointSelect);

void BM_BareSqlitePointSelectReused(benchmark::State& state) { RunBareSqlite(state, true); }
BENCHMARK(BM_BareSqlitePointSelectReused);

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
    PGconn* conn = PQconnectdb(PgConninfo(*model).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        state.SkipWithError(PQerrorMessage(conn));
        PQfinish(conn);
        return;
    }
    const std::string sql = QX_TranslateSql(kPointQuery, "qxmodel.");
    for (auto _ : state) {
        PGresult* result = PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1) {
            state.SkipWithError(PQerrorMessage(conn));
            PQclear(result);
            break;
        }
        benchmark::DoNotOptimize(PQgetvalue(result, 0, 0));
        benchmark::DoNotOptimize(std::atoi(PQgetvalue(result, 0, 1)));
        PQclear(result);
    }
    PQfinish(conn);
    state.counters["round_trips"] = 1;
}
BENCHMARK(BM_BareLibpqPointSelect);

#endif

}  // namespace

BENCHMARK_MAIN();
