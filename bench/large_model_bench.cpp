// The module on the large model (zevra-mkdemo --large: 100 groups of 300
// cameras, five desks, 100 favorites and 100 display modes per level), with
// the demo's log (level 3) and CCTV journal on, as a desk runs. Each
// operation runs twice, /before (literals in the statements' texts, SQLite
// without a memory map) and /after (literals bound, the memory map of
// qxdb.ini's default), beside its bare anchor in the same run:
//   ShowPanel's model load (getGroupInfo)  vs  one join per table;
//   listing a 300-camera group             vs  one join;
//   Update_Screen across the group's 300   vs  the same statements and the
//   cameras                                    same log and journal lines,
//                                              written with plain writes
//                                              (and once more with a stat
//                                              of the name before each line);
//                                          and the floor of a screen change:
//                                              its one UPDATE in one commit;
//   a point select                         vs  the same statement.
// The model load on SQLite runs a third time, /after_nommap (literals bound,
// no memory map), to tell the memory map's share.
// Every anchor is bare sqlite3 or libpq with its statements kept (named
// prepared statements on PostgreSQL) and its values bound (bench/BareDb.h).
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

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/BareDb.h"
#include "bench/BareLines.h"
#include "bench/JoinAnchors.h"
#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

const char kListedGroup[] = "L09_ENT";   // group 43 of the large model
const char kPointCamera[] = "LC043150";  // a camera of that group
const int kScreenCameras = 300;          // LC043001 .. LC043300, the group's cameras
const long long kMmapSize = 256ll << 20; // qxdb.ini's default

std::string ScreenCamera(int i) {
    char code[16];
    std::snprintf(code, sizeof code, "LC043%03d", i % kScreenCameras + 1);
    return code;
}

// ---- where the model lives -----------------------------------------------

struct Backend {
    std::string name;      // sqlite, pg_socket, pg_tcp
    std::string qxdbIni;   // cfg/qxdb.ini that reaches the model
    std::string conninfo;  // PostgreSQL only: the model's database
};

// The module as it was (literals in the texts, no memory map) and as it is;
// for the model load also as it is but without the memory map.
enum class Mode { kBefore, kAfter, kAfterWithoutMmap };

std::string g_root;  // the QXROOT of every benchmark
std::vector<Backend> g_backends;
std::vector<std::function<void()>> g_cleanups;

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

size_t FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<size_t>(in.tellg()) : 0;
}

// What a file holds from offset on; the whole file when it is shorter than
// offset (rotated meanwhile). The log and the journal grow through a run, so
// only the part an operation appended is read.
std::string ReadFrom(const std::string& path, size_t offset) {
    if (FileSize(path) < offset) offset = 0;
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool RunMkdemo(const std::string& out, const std::string& extra) {
    std::string command = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --large --out '" + out + "' --template '" +
                          ZEVRA_SOURCE_DIR + "/db/demo'" + extra + " >/dev/null";
    int status = ::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void UseBackend(const Backend& backend, Mode mode) {
    ::setenv("QXROOT", g_root.c_str(), 1);
    const bool sqlite = backend.conninfo.empty();
    const bool noMap = sqlite && mode != Mode::kAfter;
    WriteFile(g_root + "/cfg/qxdb.ini", backend.qxdbIni + (noMap ? "mmap_size = 0\n" : ""));
    QX_ResetDbConnection();
    QX_SetDbLiteralBinding(mode != Mode::kBefore);
}

std::unique_ptr<bench_anchor::BareDb> Bare(const Backend& backend) {
#ifdef ZEVRA_HAVE_LIBPQ
    if (!backend.conninfo.empty()) return std::make_unique<bench_anchor::BarePg>(backend.conninfo);
#endif
    return std::make_unique<bench_anchor::BareSqlite>(g_root + "/data/qxmodel.db", kMmapSize);
}

// The statement in the dialect of the backend.
std::string Dialect(const Backend& backend, const std::string& sql) {
    return QX_TranslateSql(sql, backend.conninfo.empty() ? "" : "qxmodel.");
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
    // the demo's log (on, level 3) and CCTV journal stay on, as on a desk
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
    // The transaction too, as the marks kBeginMark and "COMMIT" or "ROLLBACK".
    int BeginTransaction(const std::string& lockTable, std::string* error) override {
        m_texts->push_back(kBeginMark);
        return QX_DefaultDbBackend().BeginTransaction(lockTable, error);
    }
    int EndTransaction(bool commit, std::string* error) override {
        m_texts->push_back(commit ? "COMMIT" : "ROLLBACK");
        return QX_DefaultDbBackend().EndTransaction(commit, error);
    }
    static constexpr const char* kBeginMark = "-- begin a locked transaction";

private:
    std::vector<std::string>* m_texts;
};

// ---- the log lines and CCTV calls of an operation ---------------------------

// What an operation wrote beside its statements: its log messages and its
// CCTV calls, read from the files as it left them.
struct SideWork {
    std::vector<std::string> logMessages;
    std::vector<std::string> journalFields;  // a journal line's fields, without braces, time and process
};

std::string LogPath() { return g_root + "/log/ZEVRA/plugin_zevra.log"; }
std::string JournalPath() { return g_root + "/log/cctv.jsonl"; }

class CSideWorkRecorder {
public:
    CSideWorkRecorder() : m_log(FileSize(LogPath())), m_journal(FileSize(JournalPath())) {}
    SideWork Take() const {
        SideWork work;
        // every line the operation appended, its time stamp taken off
        for (const std::string& line : zevra_test::SplitLines(ReadFrom(LogPath(), m_log))) {
            if (line.empty()) continue;
            const bool stamped = line.size() >= 18 && line[0] == '[' && line.compare(15, 3, " : ") == 0;
            work.logMessages.push_back(stamped ? line.substr(18) : line);
        }
        for (const std::string& line : zevra_test::SplitLines(ReadFrom(JournalPath(), m_journal))) {
            if (line.empty()) continue;
            const std::string call = zevra_test::WithoutJournalStamp(line);
            work.journalFields.push_back(call.substr(1, call.size() - 2));
        }
        return work;
    }

private:
    size_t m_log;
    size_t m_journal;
};

// Writes the same log and journal lines as the module, each with a fresh time
// stamp, with plain writes on O_APPEND descriptors (bench/BareLines.h), to
// files of their own beside the module's.
class CBareSideWork {
public:
    explicit CBareSideWork(bool statPerLine = false)
        : m_lines(g_root + "/log/bare.log", g_root + "/log/bare.jsonl", statPerLine) {}
    bool Do(const SideWork& work) {
        bool ok = m_lines.ok();
        for (const std::string& message : work.logMessages) ok = m_lines.Log(message) && ok;
        for (const std::string& fields : work.journalFields) ok = m_lines.Journal(fields) && ok;
        return ok;
    }

private:
    bench_anchor::BareLines m_lines;
};

// ---- ShowPanel's model load ------------------------------------------------

void ShowPanelLoad(benchmark::State& state, const Backend& backend, Mode mode) {
    UseBackend(backend, mode);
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

// The details and device numbers of the cameras on the layouts' screens.
std::string ScreenCamerasJoin(const std::set<std::string>& cameras) {
    std::string list;
    for (const std::string& code : cameras) list += (list.empty() ? "'" : ",'") + code + "'";
    return "select p.F4009_POINTCODE,p.F1002_BAYAREANO,p.F4009_POINTDESC,d.F2023_DEVNO from "
           "QXMODEL.TB4009_DIGPOINT p left join QXMODEL.TB2023_CCTVDEV d on d.F2023_TYPE = 2 and "
           "d.F4009_POINTCODE = p.F4009_POINTCODE where p.F4009_POINTCODE in (" + list + ")";
}

// The joins on bare sqlite3 or libpq, their statements kept and values bound;
// the cameras on the layouts' screens are collected from the layout rows
// each time, as the load does. The load's log lines are written too.
void ShowPanelBare(benchmark::State& state, const Backend& backend) {
    UseBackend(backend, Mode::kAfter);
    std::unique_ptr<bench_anchor::BareDb> bare = Bare(backend);
    SideWork side;
    std::vector<bench_anchor::BareStatement> statements;
    {
        CCctvPlugIn plugin(0);
        CSideWorkRecorder recorder;
        plugin.getGroupInfo();
        side = recorder.Take();
        for (const std::string& sql : ShowPanelJoins(plugin)) statements.push_back(bare->Bound(Dialect(backend, sql)));
    }
    QX_ResetDbConnection();  // the bare connection has the model to itself
    CBareSideWork sideWork;
    std::map<std::string, bench_anchor::BareStatement> screenJoins;  // by the cameras' list
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        std::set<std::string> cameras;
        auto collect = [&cameras](const std::vector<const char*>& cells) {
            for (int k = 0; k < 8 && kFirstScreenCameraColumn + 2 * k < static_cast<int>(cells.size()); ++k) {
                const char* code = cells[kFirstScreenCameraColumn + 2 * k];
                if (code != nullptr && *code != '\0') cameras.insert(code);
            }
        };
        for (size_t i = 0; i < statements.size(); ++i) {
            const int n = bare->Run(statements[i], i < 3 ? bench_anchor::BareRow() : bench_anchor::BareRow(collect));
            if (n < 0) return state.SkipWithError(("join failed: " + bare->Error()).c_str());
            rows += n;
        }
        const std::string join = ScreenCamerasJoin(cameras);
        auto it = screenJoins.find(join);
        if (it == screenJoins.end()) it = screenJoins.emplace(join, bare->Bound(Dialect(backend, join))).first;
        const int n = bare->Run(it->second);
        if (n < 0) return state.SkipWithError(("the screen cameras' join failed: " + bare->Error()).c_str());
        rows += n;
        sideWork.Do(side);
    }
    state.counters["round_trips"] = static_cast<double>(statements.size() + 1);
    state.counters["rows"] = rows;
    state.counters["log_lines"] = static_cast<double>(side.logMessages.size());
}

// ---- listing a group ---------------------------------------------------------

void ListGroup(benchmark::State& state, const Backend& backend, Mode mode) {
    UseBackend(backend, mode);
    CCctvPlugIn plugin(0);
    CRoundTrips trips;
    for (auto _ : state) plugin.loadGroupCameras(kListedGroup);
    trips.Report(state);
    if (plugin.currentCameraCount() != 300) state.SkipWithError("the group did not list 300 cameras");
    state.counters["cameras"] = plugin.currentCameraCount();
}

// The same camera records from one join on bare sqlite3 or libpq, and the
// listing's log lines.
void ListGroupBare(benchmark::State& state, const Backend& backend) {
    UseBackend(backend, Mode::kAfter);
    SideWork side;
    {
        CCctvPlugIn plugin(0);
        CSideWorkRecorder recorder;
        plugin.loadGroupCameras(kListedGroup);
        side = recorder.Take();
    }
    QX_ResetDbConnection();
    std::unique_ptr<bench_anchor::BareDb> bare = Bare(backend);
    const bench_anchor::BareStatement join =
        bare->Bound(Dialect(backend, bench_anchor::GroupCamerasJoin(kListedGroup)));
    CBareSideWork sideWork;
    std::vector<CameraPointInfo> cameras;
    for (auto _ : state) {
        const int n = bench_anchor::FillCamerasFromJoin(*bare, join, &cameras);
        if (n != 300) return state.SkipWithError(("the join did not read 300 cameras: " + bare->Error()).c_str());
        sideWork.Do(side);
    }
    state.counters["round_trips"] = 1;
    state.counters["cameras"] = static_cast<double>(cameras.size());
}

// ---- Update_Screen and a point select -----------------------------------------

ScreenRequest Request(const CCctvPlugIn& plugin, const std::string& camera) {
    ScreenRequest req;
    std::memset(&req, 0, sizeof req);
    req.screenNum = 8;
    req.screenIndex = 0;
    Reset(req.slot);
    req.slot.groupIndex = plugin.findGroupIndex(kListedGroup);
    CopyText(req.slot.camera.pointCode, camera.c_str());
    return req;
}

// Screen 0 of the desk, with each of the group's 300 cameras in turn.
void UpdateScreen(benchmark::State& state, const Backend& backend, Mode mode) {
    UseBackend(backend, mode);
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();  // groups, desks and the operator's current layout
    std::vector<ScreenRequest> requests;
    for (int i = 0; i < kScreenCameras; ++i) requests.push_back(Request(plugin, ScreenCamera(i)));
    CRoundTrips trips;
    int i = 0;
    for (auto _ : state) {
        if (plugin.Update_Screen(requests[i++ % kScreenCameras]) != 1) {
            return state.SkipWithError("Update_Screen failed");
        }
    }
    trips.Report(state);
}

// What Update_Screen did for each of the 300 cameras: its statements (as
// this connection binds them, its transaction included), its log lines and
// its CCTV calls.
struct ScreenChange {
    std::vector<bench_anchor::BareStatement> statements;
    SideWork side;
};

std::vector<ScreenChange> ScreenChanges(const Backend& backend, const bench_anchor::BareDb& bare) {
    UseBackend(backend, Mode::kAfter);
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    std::vector<ScreenChange> changes(kScreenCameras);
    for (int i = 0; i < kScreenCameras; ++i) {
        std::vector<std::string> texts;
        CSideWorkRecorder recorder;
        {
            CRecordingBackend recording(&texts);
            plugin.Update_Screen(Request(plugin, ScreenCamera(i)));
        }
        changes[i].side = recorder.Take();
        for (const std::string& text : texts) {
            if (text != CRecordingBackend::kBeginMark) {
                changes[i].statements.push_back(bare.Bound(text));
            } else if (bare.Postgres()) {
                // a transaction-scoped lock of the desks' writers, as the backend takes it
                changes[i].statements.push_back(bare.Bound("BEGIN"));
                changes[i].statements.push_back(bare.Bound("SELECT pg_advisory_xact_lock(4242)"));
            } else {
                changes[i].statements.push_back(bare.Bound("BEGIN IMMEDIATE"));
            }
        }
    }
    QX_ResetDbConnection();
    return changes;
}

// The same statements, log lines and journal lines on bare sqlite3 or libpq
// and plain writes, in the same transaction as the module runs them;
// /stat_per_line adds a stat of each file's name before each of its lines.
void UpdateScreenBareLines(benchmark::State& state, const Backend& backend, bool statPerLine) {
    std::unique_ptr<bench_anchor::BareDb> bare = Bare(backend);
    const std::vector<ScreenChange> changes = ScreenChanges(backend, *bare);
    CBareSideWork sideWork(statPerLine);
    int i = 0;
    for (auto _ : state) {
        const ScreenChange& change = changes[i++ % kScreenCameras];
        for (const bench_anchor::BareStatement& statement : change.statements) {
            if (bare->Run(statement) < 0) return state.SkipWithError(bare->Error().c_str());
        }
        if (!sideWork.Do(change.side)) return state.SkipWithError("a bare line could not be written");
    }
    state.counters["round_trips"] = static_cast<double>(changes[0].statements.size());
    state.counters["log_lines"] = static_cast<double>(changes[0].side.logMessages.size());
    state.counters["journal_lines"] = static_cast<double>(changes[0].side.journalFields.size());
}

void UpdateScreenBare(benchmark::State& state, const Backend& backend) {
    UpdateScreenBareLines(state, backend, false);
}

void UpdateScreenBareStatPerLine(benchmark::State& state, const Backend& backend) {
    UpdateScreenBareLines(state, backend, true);
}

// The floor of a screen change: its layout row's UPDATE, bound, in one commit,
// with nothing else.
void ScreenChangeFloor(benchmark::State& state, const Backend& backend) {
    std::unique_ptr<bench_anchor::BareDb> bare = Bare(backend);
    std::vector<bench_anchor::BareStatement> updates;
    for (const ScreenChange& change : ScreenChanges(backend, *bare)) {
        for (const bench_anchor::BareStatement& statement : change.statements) {
            if (statement.text.compare(0, 6, "UPDATE") == 0) updates.push_back(statement);
        }
    }
    if (updates.size() != static_cast<size_t>(kScreenCameras)) {
        return state.SkipWithError("a screen change without exactly one UPDATE");
    }
    int i = 0;
    for (auto _ : state) {
        if (bare->Run(updates[i++ % kScreenCameras]) < 0) return state.SkipWithError(bare->Error().c_str());
    }
    state.counters["round_trips"] = 1;
}

// The point select of a camera's details, as the camera lookup sends it.
std::string PointSelect() {
    return std::string("select F4009_AOJ,F1010_APPSYSID,F4004_MEASTYPEID,F4009_POINTNO1,F1002_BAYAREANO,"
                       "F4009_POINTDESC from QXMODEL.dbo.TB4009_DIGPOINT where F4009_POINTCODE='") +
           kPointCamera + "'";
}

void PointSelectModule(benchmark::State& state, const Backend& backend, Mode mode) {
    UseBackend(backend, mode);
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

// The same statement kept, its code bound at each run.
void PointSelectBare(benchmark::State& state, const Backend& backend) {
    std::unique_ptr<bench_anchor::BareDb> bare = Bare(backend);
    const bench_anchor::BareStatement statement = bare->Bound(Dialect(backend, PointSelect()));
    for (auto _ : state) {
        if (bare->Run(statement) != 1) return state.SkipWithError(bare->Error().c_str());
    }
    state.counters["round_trips"] = 1;
}

using ModuleBody = void (*)(benchmark::State&, const Backend&, Mode);
using BareBody = void (*)(benchmark::State&, const Backend&);

// ZEVRA_BENCH_ITERATIONS=N runs each benchmark exactly N iterations in one
// run, so that two runs of N and 2N under strace -c or perf give the system
// calls and file-system events of N iterations by difference.
benchmark::internal::Benchmark* Fixed(benchmark::internal::Benchmark* b) {
    const char* fixed = std::getenv("ZEVRA_BENCH_ITERATIONS");
    const long n = fixed != nullptr ? std::atol(fixed) : 0;
    return n > 0 ? b->Iterations(n) : b;
}

void Register(const char* name, ModuleBody body, const Backend& backend, bool withoutMmap = false) {
    for (Mode mode : {Mode::kBefore, Mode::kAfter, Mode::kAfterWithoutMmap}) {
        if (mode == Mode::kAfterWithoutMmap && !withoutMmap) continue;
        const char* suffix = mode == Mode::kBefore ? "/before" : (mode == Mode::kAfter ? "/after" : "/after_nommap");
        const std::string full = std::string(name) + "/" + backend.name + suffix;
        Fixed(benchmark::RegisterBenchmark(full.c_str(), [body, backend, mode](benchmark::State& state) {
                  body(state, backend, mode);
              }))->Unit(benchmark::kMicrosecond);
    }
}

void Register(const char* name, BareBody body, const Backend& backend) {
    Fixed(benchmark::RegisterBenchmark((std::string(name) + "/" + backend.name).c_str(),
                                       [body, backend](benchmark::State& state) { body(state, backend); }))
        ->Unit(benchmark::kMicrosecond);
}

void RegisterAll() {
    for (const Backend& backend : g_backends) {
        Register("BM_ShowPanelLoad", ShowPanelLoad, backend, backend.conninfo.empty());
        Register("BM_ShowPanelBare", ShowPanelBare, backend);
        Register("BM_ListGroup300", ListGroup, backend);
        Register("BM_ListGroup300Bare", ListGroupBare, backend);
        Register("BM_UpdateScreen300", UpdateScreen, backend);
        Register("BM_UpdateScreen300Bare", UpdateScreenBare, backend);
        Register("BM_UpdateScreen300BareStatPerLine", UpdateScreenBareStatPerLine, backend);
        Register("BM_ScreenChangeFloor", ScreenChangeFloor, backend);
        Register("BM_PointSelect", PointSelectModule, backend);
        Register("BM_PointSelectBare", PointSelectBare, backend);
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
    QX_SetDbLiteralBinding(true);
    QX_ResetDbConnection();
    for (auto it = g_cleanups.rbegin(); it != g_cleanups.rend(); ++it) (*it)();
    return ready ? 0 : 1;
}
