// The module on the large model (zevra-mkdemo --large: 100 groups of 300
// cameras, five desks, 100 favorites and 100 display modes per level), each
// operation beside its anchor in the same run:
//   ShowPanel's model load (getGroupInfo)  vs  one join per table, same rows;
//   listing a 300-camera group             vs  one join;
//   Update_Screen, a point select          vs  bare sqlite3 / bare libpq of
//                                              the same statements.
// Every benchmark runs on SQLite; on PostgreSQL too when
//   ZEVRA_BENCH_PG_CONNINFO      names a server over its Unix socket,
//   ZEVRA_BENCH_PG_TCP_CONNINFO  names one over loopback TCP,
// as a role that may create databases (each gets a database of its own,
// dropped at the end). The counter round_trips is the number of statements
// per iteration (the platform's statement count): over a network each is one
// round trip.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/JoinAnchors.h"
#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/PgTestDatabase.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

const char kListedGroup[] = "L09_ENT";      // group 43 of the large model
const char kPointCamera[] = "LC043150";     // a camera of that group
const char* const kScreenCameras[2] = {"LC043001", "LC043002"};

// ---- where the model lives -----------------------------------------------

struct Backend {
    std::string name;      // sqlite, pg_socket, pg_tcp
    std::string qxdbIni;   // cfg/qxdb.ini that reaches the model
    std::string conninfo;  // PostgreSQL only: the model's database
};

std::string g_root;  // the QXROOT of every benchmark
std::vector<Backend> g_backends;
std::vector<std::function<void()>> g_cleanups;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

bool RunMkdemo(const std::string& out, const std::string& extra) {
    std::string command = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --large --out '" + out + "' --template '" +
                          ZEVRA_SOURCE_DIR + "/db/demo'" + extra + " >/dev/null";
    int status = ::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void UseBackend(const Backend& backend) {
    ::setenv("QXROOT", g_root.c_str(), 1);
    WriteFile(g_root + "/cfg/qxdb.ini", backend.qxdbIni);
    QX_ResetDbConnection();
}

#ifdef ZEVRA_HAVE_LIBPQ

bool AdminExec(const std::string& conninfo, const std::string& sql) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult* result = PQexec(conn, sql.c_str());
        ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!ok) std::fprintf(stderr, "large_model_bench: %s", PQerrorMessage(conn));
        PQclear(result);
    } else {
        std::fprintf(stderr, "large_model_bench: no PostgreSQL server: %s", PQerrorMessage(conn));
    }
    PQfinish(conn);
    return ok;
}

// A database of its own on the server of the environment variable, loaded
// with the large model.
void AddPostgres(const char* variable, const char* name) {
    const char* admin = std::getenv(variable);
    if (admin == nullptr || *admin == '\0') return;
    const std::string dbname = std::string("zevra_bench_") + name + "_" + std::to_string(::getpid());
    const std::string adminInfo = admin;
    if (!AdminExec(adminInfo, "create database " + dbname + " encoding 'UTF8' template template0")) return;
    g_cleanups.push_back([adminInfo, dbname] {
        QX_ResetDbConnection();
        AdminExec(adminInfo, "drop database if exists " + dbname + " with (force)");
    });
    const std::string conninfo = zevra_test::ConninfoWith(adminInfo, {{"dbname", dbname}});
    char scratch[] = "/tmp/zevra-bench-pg.XXXXXX";
    if (::mkdtemp(scratch) == nullptr) return;
    const bool loaded = RunMkdemo(scratch, " --conninfo \"" + conninfo + "\"");
    ::system((std::string("rm -rf '") + scratch + "'").c_str());
    if (!loaded) {
        std::fprintf(stderr, "large_model_bench: zevra-mkdemo --conninfo failed for %s\n", name);
        return;
    }
    g_backends.push_back({name, "[database]\nbackend = postgresql\nconninfo = " + conninfo + "\n", conninfo});
}

#endif

bool SetUpModel() {
    char dir[] = "/tmp/zevra-bench-large.XXXXXX";
    if (::mkdtemp(dir) == nullptr) return false;
    g_root = dir;
    g_cleanups.push_back([] { ::system(("rm -rf '" + g_root + "'").c_str()); });
    if (!RunMkdemo(g_root, "")) return false;
    // only the database work is measured: no log, no CCTV journal
    WriteFile(g_root + "/cfg/debug.ini", "[ZEVRA]\nDebugFlag=0\n");
    WriteFile(g_root + "/cfg/cctv.ini", "[cctv]\n");
    g_backends.push_back({"sqlite", "[database]\nbackend = sqlite\npath = data/qxmodel.db\n", ""});
#ifdef ZEVRA_HAVE_LIBPQ
    AddPostgres("ZEVRA_BENCH_PG_CONNINFO", "pg_socket");
    AddPostgres("ZEVRA_BENCH_PG_TCP_CONNINFO", "pg_tcp");
#endif
    return true;
}

// ---- counting the statements ---------------------------------------------

// Statements per iteration of one benchmark, from the platform's count.
class CRoundTrips {
public:
    CRoundTrips() : m_start(QX_DbStatementCount()) {}
    void Report(benchmark::State& state) const {
        const double statements = static_cast<double>(QX_DbStatementCount() - m_start);
        state.counters["round_trips"] = state.iterations() > 0 ? statements / state.iterations() : 0;
    }

private:
    uint64_t m_start;
};

// In front of the process's backend for a moment: records the (translated)
// texts of the statements that pass.
class CRecordingBackend : public IDbBackend {
public:
    explicit CRecordingBackend(std::vector<std::string>* texts) : m_texts(texts) { QX_SetDbBackend(this); }
    ~CRecordingBackend() override { QX_SetDbBackend(nullptr); }
    CRecordingBackend(const CRecordingBackend&) = delete;
    CRecordingBackend& operator=(const CRecordingBackend&) = delete;

    bool Query(const std::string& sql, DbRows* rows, std::string* error) override {
        m_texts->push_back(sql);
        return QX_DefaultDbBackend().Query(sql, rows, error);
    }
    int Execute(const std::string& sql, std::string* error) override {
        m_texts->push_back(sql);
        return QX_DefaultDbBackend().Execute(sql, error);
    }
    int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) override {
        m_texts->push_back(sql);
        return QX_DefaultDbBackend().Insert(sql, keyColumn, key, error);
    }

private:
    std::vector<std::string>* m_texts;
};

using bench_anchor::ReadAll;

// ---- ShowPanel's model load ------------------------------------------------

void ShowPanelLoad(benchmark::State& state, const Backend& backend) {
    UseBackend(backend);
    uint64_t loadStatements = 0;  // the constructor's own queries are not part of the load
    size_t favorites = 0;
    size_t modes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CCctvPlugIn> plugin(new CCctvPlugIn(0));  // a fresh object, as each show would have
        const uint64_t before = QX_DbStatementCount();
        state.ResumeTiming();
        plugin->getGroupInfo();
        state.PauseTiming();
        loadStatements += QX_DbStatementCount() - before;
        favorites = plugin->favorites().size();
        modes = plugin->displayModes().size();
        plugin.reset();
        state.ResumeTiming();
    }
    state.counters["round_trips"] =
        state.iterations() > 0 ? static_cast<double>(loadStatements) / state.iterations() : 0;
    if (favorites != 100 || modes != 100) state.SkipWithError("the model load found too few favorites or modes");
    state.counters["favorites"] = static_cast<double>(favorites);
}

// The same rows as the model load, one statement per table it reads: groups,
// the desks' device numbers, the favorites with their cameras, the display
// modes and current layouts with their layout rows; the cameras on those
// layouts' screens follow with one more (see ScreenCamerasJoin).
std::vector<std::string> ShowPanelJoins(const CCctvPlugIn& plugin) {
    std::string codes;
    std::string levels;
    bench_anchor::DeskCodesAndLevels(plugin, &codes, &levels);
    const std::string level = std::to_string(plugin.currentPtzLevel());
    return {
        "select F1001_GROUPCODE,F1001_GROUPDESC,F1001_GROUPNO from QXMODEL.TB1001_GROUP "
        "where F1005_DEVTYPEID=200 or F1005_DEVTYPEID=201",
        "select F4009_POINTCODE,F2023_DEVNO from QXMODEL.TB2023_CCTVDEV where F2023_TYPE=1 and F4009_POINTCODE in (" +
            codes + ")",
        "select f.F5015_NO,f.F4009_POINTCODE,f.F5015_DESC,p.F1001_GROUPCODE,p.F1002_BAYAREANO,p.F4009_POINTDESC,"
        "d.F2023_DEVNO from QXMODEL.TB5015_CCTVFAV f left join QXMODEL.TB4009_DIGPOINT p on p.F4009_POINTCODE = "
        "f.F4009_POINTCODE and p.F1010_APPSYSID = 10 left join QXMODEL.TB2023_CCTVDEV d on d.F2023_TYPE = 2 and "
        "d.F4009_POINTCODE = f.F4009_POINTCODE where f.F0101_PTZPLEVEL = " + level + " order by f.F5015_NO",
        // layout columns from index 2: F5012_NO, F5012_SCREENCOUNT, then the screen pairs
        "select x.F5014_NO,x.F5014_DESC,m.* from QXMODEL.TB5014_CCTVDISPLAYMODE x left join "
        "QXMODEL.TB5012_CCTVMONITORINFO m on m.F5012_NO = x.F5012_NO where x.F0101_PTZPLEVEL = " + level +
            " order by x.F5014_NO",
        "select c.F0101_PTZPLEVEL,c.F5016_NO,m.* from QXMODEL.TB5016_CCTVCURINFO c left join "
        "QXMODEL.TB5012_CCTVMONITORINFO m on m.F5012_NO = c.F5012_NO where c.F0101_PTZPLEVEL in (" + levels + ")",
    };
}

const int kFirstScreenCameraColumn = 5;  // of the two layout statements above

// Reads every cell of a layout statement and collects the camera codes of
// its screens; the number of rows, -1 on failure.
int ReadLayoutRows(const std::string& sql, std::set<std::string>* cameras) {
    CQX_DBOption db;
    if (db.BeginSelectRcdSet(sql.c_str(), 101) != 1) return -1;
    const int rows = db.GetRcdCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kFirstScreenCameraColumn + 16; ++c) benchmark::DoNotOptimize(db.GetColVal(r, c, nullptr));
        for (int k = 0; k < 8; ++k) {
            const char* code = db.GetColVal(r, kFirstScreenCameraColumn + 2 * k, nullptr);
            if (*code != '\0') cameras->insert(code);
        }
    }
    db.EndSelectRcdSet();
    return rows;
}

// The details and device numbers of the cameras on the layouts' screens.
std::string ScreenCamerasJoin(const std::set<std::string>& cameras) {
    std::string list;
    for (const std::string& code : cameras) list += (list.empty() ? "'" : ",'") + code + "'";
    return "select p.F4009_POINTCODE,p.F1002_BAYAREANO,p.F4009_POINTDESC,d.F2023_DEVNO from "
           "QXMODEL.TB4009_DIGPOINT p left join QXMODEL.TB2023_CCTVDEV d on d.F2023_TYPE = 2 and "
           "d.F4009_POINTCODE = p.F4009_POINTCODE where p.F4009_POINTCODE in (" + list + ")";
}

void ShowPanelJoin(benchmark::State& state, const Backend& backend) {
    UseBackend(backend);
    CCctvPlugIn plugin(0);
    const std::vector<std::string> statements = ShowPanelJoins(plugin);
    CRoundTrips trips;
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        std::set<std::string> cameras;
        for (size_t i = 0; i < statements.size(); ++i) {
            int n = i < 3 ? ReadAll(statements[i]) : ReadLayoutRows(statements[i], &cameras);
            if (n < 0) return state.SkipWithError(("join failed: " + statements[i]).c_str());
            rows += n;
        }
        int n = ReadAll(ScreenCamerasJoin(cameras));
        if (n < 0) return state.SkipWithError("the screen cameras' join failed");
        rows += n;
    }
    trips.Report(state);
    state.counters["rows"] = rows;
}

// ---- listing a group ---------------------------------------------------------

void ListGroup(benchmark::State& state, const Backend& backend) {
    UseBackend(backend);
    CCctvPlugIn plugin(0);
    CRoundTrips trips;
    for (auto _ : state) plugin.loadGroupCameras(kListedGroup);
    trips.Report(state);
    if (plugin.currentCameraCount() != 300) state.SkipWithError("the group did not list 300 cameras");
    state.counters["cameras"] = plugin.currentCameraCount();
}

// The same camera records from one join.
void ListGroupJoin(benchmark::State& state, const Backend& backend) {
    UseBackend(backend);
    const std::string sql = bench_anchor::GroupCamerasJoin(kListedGroup);
    CRoundTrips trips;
    int count = 0;
    for (auto _ : state) count = bench_anchor::FillCamerasFromJoin(sql);
    trips.Report(state);
    if (count != 300) state.SkipWithError("the join did not read 300 cameras");
    state.counters["cameras"] = count;
}

// ---- Update_Screen and a point select -----------------------------------------

ScreenRequest Request(const CCctvPlugIn& plugin, const char* camera) {
    ScreenRequest req;
    std::memset(&req, 0, sizeof req);
    req.screenNum = 8;
    req.screenIndex = 0;
    Reset(req.slot);
    req.slot.groupIndex = plugin.findGroupIndex(kListedGroup);
    CopyText(req.slot.camera.pointCode, camera);
    return req;
}

void UpdateScreen(benchmark::State& state, const Backend& backend) {
    UseBackend(backend);
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();  // groups, desks and the operator's current layout
    const ScreenRequest requests[2] = {Request(plugin, kScreenCameras[0]), Request(plugin, kScreenCameras[1])};
    CRoundTrips trips;
    int i = 0;
    for (auto _ : state) {
        if (plugin.Update_Screen(requests[i++ & 1]) != 1) return state.SkipWithError("Update_Screen failed");
    }
    trips.Report(state);
}

// The statements of two Update_Screen calls (one per camera), as run.
std::vector<std::vector<std::string>> UpdateScreenStatements(const Backend& backend) {
    UseBackend(backend);
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    std::vector<std::vector<std::string>> statements(2);
    for (int i = 0; i < 2; ++i) {
        CRecordingBackend recording(&statements[i]);
        plugin.Update_Screen(Request(plugin, kScreenCameras[i]));
    }
    return statements;
}

// The point select of a camera's details, as the camera lookup sends it.
std::string PointSelect() {
    return std::string("select F4009_AOJ,F1010_APPSYSID,F4004_MEASTYPEID,F4009_POINTNO1,F1002_BAYAREANO,"
                       "F4009_POINTDESC from QXMODEL.dbo.TB4009_DIGPOINT where F4009_POINTCODE='") +
           kPointCamera + "'";
}

void PointSelectModule(benchmark::State& state, const Backend& backend) {
    UseBackend(backend);
    const std::string sql = PointSelect();
    CRoundTrips trips;
    for (auto _ : state) {
        CQX_DBOption db;
        if (db.BeginSelectRcdSet(sql.c_str(), 101) != 1 || db.GetRcdCount() != 1) {
            return state.SkipWithError(db.GetErrorText());
        }
        benchmark::DoNotOptimize(db.GetColVal(0, 5, nullptr));
        db.EndSelectRcdSet();
    }
    trips.Report(state);
}

// ---- bare sqlite3 ----------------------------------------------------------------

struct BareSqlite {
    sqlite3* db = nullptr;
    BareSqlite() {
        sqlite3_open_v2((g_root + "/data/qxmodel.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 5000);
    }
    ~BareSqlite() { sqlite3_close(db); }
    // Prepares, steps through every row reading each column, finalizes.
    bool Run(const std::string& sql) const {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
        bool ok = Step(stmt);
        sqlite3_finalize(stmt);
        return ok;
    }
    static bool Step(sqlite3_stmt* stmt) {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
        }
        return rc == SQLITE_DONE;
    }
};

void UpdateScreenBareSqlite(benchmark::State& state, const Backend& backend) {
    const auto statements = UpdateScreenStatements(backend);
    BareSqlite bare;
    int i = 0;
    for (auto _ : state) {
        for (const std::string& sql : statements[i++ & 1]) {
            if (!bare.Run(sql)) return state.SkipWithError(sqlite3_errmsg(bare.db));
        }
    }
    state.counters["round_trips"] = static_cast<double>(statements[0].size());
}

void PointSelectBareSqlite(benchmark::State& state, const Backend&) {
    BareSqlite bare;
    const std::string sql = QX_TranslateSql(PointSelect());
    for (auto _ : state) {
        if (!bare.Run(sql)) return state.SkipWithError(sqlite3_errmsg(bare.db));
    }
    state.counters["round_trips"] = 1;
}

// The statement prepared once and reset for every run.
void PointSelectBareSqliteReused(benchmark::State& state, const Backend&) {
    BareSqlite bare;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(bare.db, QX_TranslateSql(PointSelect()).c_str(), -1, &stmt, nullptr);
    for (auto _ : state) {
        if (!BareSqlite::Step(stmt)) break;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    state.counters["round_trips"] = 1;
}

// ---- bare libpq ------------------------------------------------------------------

#ifdef ZEVRA_HAVE_LIBPQ

// One connection speaking GBK, as the module's; each statement through the
// extended protocol without parameters, as the module sends it.
struct BarePg {
    PGconn* conn;
    explicit BarePg(const std::string& conninfo) : conn(PQconnectdb(conninfo.c_str())) {
        PQsetClientEncoding(conn, "GBK");
    }
    ~BarePg() { PQfinish(conn); }
    bool Run(const std::string& sql) const {
        PGresult* result = PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        ExecStatusType status = PQresultStatus(result);
        for (int r = 0; r < PQntuples(result); ++r) {
            for (int c = 0; c < PQnfields(result); ++c) benchmark::DoNotOptimize(PQgetvalue(result, r, c));
        }
        PQclear(result);
        return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
    }
};

void UpdateScreenBarePg(benchmark::State& state, const Backend& backend) {
    const auto statements = UpdateScreenStatements(backend);
    BarePg bare(backend.conninfo);
    int i = 0;
    for (auto _ : state) {
        for (const std::string& sql : statements[i++ & 1]) {
            if (!bare.Run(sql)) return state.SkipWithError(PQerrorMessage(bare.conn));
        }
    }
    state.counters["round_trips"] = static_cast<double>(statements[0].size());
}

void PointSelectBarePg(benchmark::State& state, const Backend& backend) {
    BarePg bare(backend.conninfo);
    const std::string sql = QX_TranslateSql(PointSelect(), "qxmodel.");
    for (auto _ : state) {
        if (!bare.Run(sql)) return state.SkipWithError(PQerrorMessage(bare.conn));
    }
    state.counters["round_trips"] = 1;
}

#endif

using Body = void (*)(benchmark::State&, const Backend&);

void Register(const char* name, Body body, const Backend& backend) {
    benchmark::RegisterBenchmark((std::string(name) + "/" + backend.name).c_str(),
                                 [body, backend](benchmark::State& state) { body(state, backend); })
        ->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
    for (const Backend& backend : g_backends) {
        Register("BM_ShowPanelLoad", ShowPanelLoad, backend);
        Register("BM_ShowPanelJoinPerTable", ShowPanelJoin, backend);
        Register("BM_ListGroup300", ListGroup, backend);
        Register("BM_ListGroup300Join", ListGroupJoin, backend);
        Register("BM_UpdateScreen", UpdateScreen, backend);
        Register("BM_PointSelect", PointSelectModule, backend);
        if (backend.conninfo.empty()) {
            Register("BM_UpdateScreenBareSqlite", UpdateScreenBareSqlite, backend);
            Register("BM_PointSelectBareSqlite", PointSelectBareSqlite, backend);
            Register("BM_PointSelectBareSqliteReused", PointSelectBareSqliteReused, backend);
        }
#ifdef ZEVRA_HAVE_LIBPQ
        if (!backend.conninfo.empty()) {
            Register("BM_UpdateScreenBareLibpq", UpdateScreenBarePg, backend);
            Register("BM_PointSelectBareLibpq", PointSelectBarePg, backend);
        }
#endif
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const bool ready = SetUpModel();
    if (!ready) std::fprintf(stderr, "large_model_bench: zevra-mkdemo --large failed\n");
    if (ready) {
        RegisterAll();
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    QX_ResetDbConnection();
    for (auto it = g_cleanups.rbegin(); it != g_cleanups.rend(); ++it) (*it)();
    return ready ? 0 : 1;
}
