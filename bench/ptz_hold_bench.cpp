// What the PTZ hold between desks costs a PTZ command: the gateway's Submit
// of a held button's command with the hold off, repeated (the hold read and
// found fresh), refreshed (read and written again) and taken (read, a new row,
// and the release after it), on SQLite and, with ZEVRA_BENCH_PG_CONNINFO
// naming a server, on PostgreSQL. The anchors run the same statements on
// sqlite3 and libpq directly, prepared once and kept, values bound.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BareDb.h"
#include "platform/FileSystem.h"
#include "platform/QxDbOption.h"
#include "platform/posix/gateway/CctvGatewayCore.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"

namespace {

// The benchmarks take Backend as their first argument and Mode as their second. Backend values
// also index the two-element arrays in ModelOf, so they must stay 0 and 1.
enum Mode { kOff = 0, kRepeat = 1, kRefresh = 2, kTake = 3 };
enum Backend { kSqlite = 0, kPostgres = 1 };

const char kDesks[] = "[General]\ndispatchCount = 1\n[dispatch1]\nptzlevel = 10\ndesc = centre\n";

// A device that answers at once, so that only the caller's side is measured.
class CNullDriver : public CCctvDriver {
public:
    CctvActionResult Perform(const CctvAction&, const CctvCancel&) override { return CctvActionResult{}; }
    CctvActionResult Probe(const CctvDevice&, const CctvCancel&) override { return CctvActionResult{}; }
};

// Members are destroyed in reverse order, so the database goes before the root whose configuration
// it was set up from.
struct Model {
    zevra_test::TempQxRoot root;
    std::unique_ptr<zevra_test::PgTestDatabase> database;
    std::string conninfo;  // PostgreSQL, as qxdb.ini names it
};

// The model of the backend, made once; null when there is none.
Model* ModelOf(int backend) {
    // Both arrays live until the program ends, so all modes of a backend share one model. The made
    // flag is set before the work starts: a backend that could not be set up stays null and is not
    // tried again by later runs.
    static std::unique_ptr<Model> models[2];
    static bool made[2] = {false, false};
    if (made[backend]) return models[backend].get();
    made[backend] = true;
    auto model = std::make_unique<Model>();
    model->root.CreateModel();
    model->root.WriteSettings(kDesks);
    if (backend == kPostgres) {
        const char* server = std::getenv("ZEVRA_BENCH_PG_CONNINFO");
        if (server == nullptr || *server == '\0') return nullptr;
        ::setenv("ZEVRA_PG_CONNINFO", server, 1);
        model->database = std::make_unique<zevra_test::PgTestDatabase>();
        if (!model->database->SkipReason().empty()) return nullptr;
        model->database->UseFrom(model->root);
        std::string ini = model->root.ReadFile("cfg/qxdb.ini");
        // The key with its spaces and equals sign is 11 characters long, so start lands on the
        // first character of the value, and the value runs to the end of that line.
        size_t start = ini.find("conninfo = ") + 11;
        model->conninfo = ini.substr(start, ini.find('\n', start) - start);
    }
    models[backend] = std::move(model);
    return models[backend].get();
}

// CA1 matches the CA* pattern in the registry text below, and it is the same camera that the take
// mode releases.
CctvAction Move(int type) {
    CctvAction a;
    a.kind = CctvAction::Move;
    a.camera = "CA1";
    a.type = type;
    a.step = 5;
    return a;
}

void BM_PtzCommandThroughGateway(benchmark::State& state) {
    const int backend = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    Model* model = ModelOf(backend);
    if (model == nullptr) return state.SkipWithError("ZEVRA_BENCH_PG_CONNINFO names no usable server");
    ::setenv("QXROOT", model->root.root().c_str(), 1);
    // Both backends run in one process, so the connection is reset after QXROOT changes and before
    // the gateway is built; otherwise a run could still be using the previous run's model.
    QX_ResetDbConnection();
    auto registry = std::make_unique<CCctvRegistry>();
    registry->Parse(std::string("[gateway]\nptz_hold_s = ") + (mode == kOff ? "0" : "30") +
                        "\n[a]\ndriver = pelco-d\nserver = 127.0.0.1:1\nqueue = 256\ncameras = CA*\n",
                    "cctvdevices.ini", model->root.root());
    // The factory gives each device a CNullDriver whatever driver and server the registry text
    // names, so no device traffic enters the timing.
    CCctvGateway gateway(std::move(registry), CCctvGateway::JournalWriter(),
                         [](const CctvDevice&) { return std::make_unique<CNullDriver>(); });
    // Level 10 is the ptzlevel of the one desk in kDesks.
    gateway.LogIn(10);
    int i = 0;
    for (auto _ : state) {
        // a held button repeats one movement; a refresh writes when it changes
        gateway.Submit(Move(mode == kRefresh ? 1 + i % 2 : 1), 1, CCctvGateway::NextSeq());
        // Releasing inside the timed loop makes the next Submit find the camera free again, so
        // each iteration pays for a take and its release.
        if (mode == kTake) gateway.PtzHolds().Release("CA1");
        ++i;
    }
    // The model outlives this run, so a hold left here would be met by the next one.
    gateway.PtzHolds().ReleaseAll();
}
BENCHMARK(BM_PtzCommandThroughGateway)
    ->ArgsProduct({{kSqlite, kPostgres}, {kOff, kRepeat, kRefresh, kTake}})
    ->ArgNames({"pg", "mode"})
    ->Unit(benchmark::kMicrosecond);

// The same statements on the bare connection.
void BM_PtzHoldBare(benchmark::State& state) {
    const int backend = static_cast<int>(state.range(0));
    const int mode = static_cast<int>(state.range(1));
    Model* model = ModelOf(backend);
    if (model == nullptr) return state.SkipWithError("ZEVRA_BENCH_PG_CONNINFO names no usable server");
    std::unique_ptr<bench_anchor::BareDb> bare;
#ifdef ZEVRA_HAVE_LIBPQ
    if (backend == kPostgres) bare = std::make_unique<bench_anchor::BarePg>(model->conninfo);
#endif
    // Without libpq the PostgreSQL case leaves bare null, and the check below skips the run.
    if (backend == kSqlite) bare = std::make_unique<bench_anchor::BareSqlite>(model->root.Path("data/qxmodel.db"), 0);
    if (bare == nullptr) return state.SkipWithError("built without libpq");
    const std::string table = backend == kPostgres ? "qxmodel.TB5017_CCTVPTZHOLD" : "TB5017_CCTVPTZHOLD";
    // Both forms give milliseconds since 1970. 2440587.5 is the Julian day of that epoch, so one
    // day later, 2440588.5, gives 1 * 86400000.
    const std::string now = backend == kPostgres ? "CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS BIGINT)"
                                                 : "CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER)";
    const std::string columns =
        "F5017_CAMERA, F5017_HOLDER, F5017_DESK, F5017_LEVEL, F5017_RANK, F5017_MOVETYPE, F5017_EXPIRES, "
        "F5017_PREVHOLDER";
    // The one-row left side makes the clock come back even when the camera has no row; the hold's
    // columns are then null. Cell 0 is the clock, 2 the holder and 7 the expiry.
    const bench_anchor::BareStatement read = bare->Bound(
        "SELECT " + now + ", h.F5017_CAMERA, h.F5017_HOLDER, h.F5017_DESK, h.F5017_LEVEL, h.F5017_RANK, "
        "h.F5017_MOVETYPE, h.F5017_EXPIRES, h.F5017_PREVHOLDER FROM (SELECT 1 AS one) o LEFT JOIN (SELECT * FROM " +
        table + " WHERE F5017_CAMERA = 'CA1') h ON 1 = 1");
    bare->Run(bare->Bound("DELETE FROM " + table));
    bare->Run(bare->Bound("INSERT INTO " + table + " (" + columns +
                          ") VALUES ('CA1', 'bare', 'centre', 10, 245, 1, 9000000000000, '')"));
    long long until = 0;
    std::string holder;
    int i = 0;
    for (auto _ : state) {
        bare->Run(read, [&](const std::vector<const char*>& cells) {
            holder = cells[2] != nullptr ? cells[2] : "";
            until = cells[7] != nullptr ? std::atoll(cells[7]) : 0;
        });
        if (mode == kRefresh) {
            // The update applies only if holder and expiry are still what was just read. Each pass
            // moves the expiry on by one, 9000000000000 to 9000000000001, and the next read picks
            // up the new value for its condition.
            bare->Run(bare->Bound("UPDATE " + table + " SET F5017_HOLDER = 'bare', F5017_DESK = 'centre', "
                                  "F5017_LEVEL = 10, F5017_RANK = 245, F5017_MOVETYPE = " + std::to_string(1 + i % 2) +
                                  ", F5017_EXPIRES = " + std::to_string(until + 1) + ", F5017_PREVHOLDER = '' "
                                  "WHERE F5017_CAMERA = 'CA1' AND F5017_HOLDER = '" + holder +
                                  "' AND F5017_EXPIRES = " + std::to_string(until)));
        } else if (mode == kTake) {
            // Only the first pass has to remove the row inserted during setup; after that, the
            // delete at the end of each pass leaves the table empty for the next insert.
            if (i == 0) bare->Run(bare->Bound("DELETE FROM " + table));
            bare->Run(bare->Bound("INSERT INTO " + table + " (" + columns +
                                  ") VALUES ('CA1', 'bare', 'centre', 10, 245, 1, 9000000000000, '') "
                                  "ON CONFLICT (F5017_CAMERA) DO NOTHING"));
            bare->Run(bare->Bound("DELETE FROM " + table + " WHERE F5017_HOLDER = 'bare' AND F5017_CAMERA = 'CA1'"));
        }
        ++i;
    }
    bare->Run(bare->Bound("DELETE FROM " + table));
}
// kOff is left out because with the hold off there is no hold statement to compare.
BENCHMARK(BM_PtzHoldBare)
    ->ArgsProduct({{kSqlite, kPostgres}, {kRepeat, kRefresh, kTake}})
    ->ArgNames({"pg", "mode"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
