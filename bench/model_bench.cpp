// Model loading on the demo line: getGroupInfo with all per-desk loading and
// listing the largest group, each against one hand-written SQL join that
// reads the same rows on bare sqlite3, its statement kept and values bound.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/JoinAnchors.h"
#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"

namespace {

// The demo QXROOT, built once by zevra-mkdemo; logging off so that only the
// database work is measured.
zevra_test::TempQxRoot* DemoRoot() {
    static std::unique_ptr<zevra_test::TempQxRoot> root = [] {
        auto made = std::make_unique<zevra_test::TempQxRoot>();
        std::string command = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --force --out " + made->root() + " --template " +
                              ZEVRA_SOURCE_DIR + "/db/demo >/dev/null";
        int status = ::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unique_ptr<zevra_test::TempQxRoot>();
        made->WriteFile("cfg/debug.ini", "[ZEVRA]\nDebugFlag=0\n");
        QX_ResetDbConnection();
        return made;
    }();
    return root.get();
}

// Statements per iteration since before (one round trip each over a network).
double RoundTripsPerIteration(const benchmark::State& state, uint64_t before) {
    return state.iterations() > 0 ? static_cast<double>(QX_DbStatementCount() - before) / state.iterations() : 0;
}

// A bare connection to the demo model, as the module opens it.
std::unique_ptr<bench_anchor::BareSqlite> BareModel() {
    return std::make_unique<bench_anchor::BareSqlite>(DemoRoot()->Path("data/qxmodel.db"), 256ll << 20);
}

std::string LargestGroup() {
    CQX_DBOption db;
    db.BeginSelectRcdSet(
        "select F1001_GROUPCODE, count(*) as n from TB4009_DIGPOINT where F1010_APPSYSID = 10 "
        "group by F1001_GROUPCODE order by n desc, F1001_GROUPCODE",
        101);
    std::string code = db.GetRcdCount() > 0 ? db.GetColVal(0, 0, nullptr) : "";
    db.EndSelectRcdSet();
    return code;
}

// "case n.s when 1 then m.<screen 1 column> ... end": one screen's column
// of a layout row, for the screen number n.s.
std::string ScreenColumn(const char* suffix) {
    std::string text = "case n.s";
    for (int i = 1; i <= 8; ++i) {
        text += " when " + std::to_string(i) + " then m.F5012_SCR" + std::to_string(i) + suffix;
    }
    return text + " end";
}

// Groups, desk monitors, favorites with their cameras, and the screens of
// the display modes and current layouts with their cameras, in one statement.
std::string ShowJoin(const CCctvPlugIn& plugin) {
    std::string codes;
    std::string levels;
    bench_anchor::DeskCodesAndLevels(plugin, &codes, &levels);
    std::string level = std::to_string(plugin.currentPtzLevel());
    std::string camera = ScreenColumn("CAMERACODE");
    return "select 'G', F1001_GROUPCODE, F1001_GROUPDESC, F1001_GROUPNO, null, null, null, null from TB1001_GROUP "
           "where F1005_DEVTYPEID=200 or F1005_DEVTYPEID=201 "
           "union all select 'D', F4009_POINTCODE, F2023_DEVNO, null, null, null, null, null from TB2023_CCTVDEV "
           "where F2023_TYPE = 1 and F4009_POINTCODE in (" + codes + ") "
           "union all select 'F', f.F5015_NO, f.F5015_DESC, f.F4009_POINTCODE, p.F1001_GROUPCODE, p.F1002_BAYAREANO,"
           " p.F4009_POINTDESC, d.F2023_DEVNO from TB5015_CCTVFAV f"
           " left join TB4009_DIGPOINT p on p.F4009_POINTCODE = f.F4009_POINTCODE and p.F1010_APPSYSID = 10"
           " left join TB2023_CCTVDEV d on d.F2023_TYPE = 2 and d.F4009_POINTCODE = f.F4009_POINTCODE"
           " where f.F0101_PTZPLEVEL = " + level +
           " union all select l.kind, m.F5012_NO, m.F5012_SCREENCOUNT, " + ScreenColumn("GROUPCODE") + ", " + camera +
           ", p.F1002_BAYAREANO, p.F4009_POINTDESC, d.F2023_DEVNO from"
           " (select F5012_NO as layoutNo, 'C' as kind from TB5016_CCTVCURINFO where F0101_PTZPLEVEL in (" + levels +
           ") union all select F5012_NO, 'M' from TB5014_CCTVDISPLAYMODE where F0101_PTZPLEVEL = " + level + ") l"
           " join TB5012_CCTVMONITORINFO m on m.F5012_NO = l.layoutNo"
           " cross join (select 1 as s union all select 2 union all select 3 union all select 4 union all select 5"
           " union all select 6 union all select 7 union all select 8) n"
           " left join TB4009_DIGPOINT p on p.F4009_POINTCODE = " + camera +
           " left join TB2023_CCTVDEV d on d.F2023_TYPE = 2 and d.F4009_POINTCODE = " + camera;
}

void BM_GetGroupInfo(benchmark::State& state) {
    if (DemoRoot() == nullptr) return state.SkipWithError("zevra-mkdemo failed");
    CCctvPlugIn plugin(0);
    const uint64_t before = QX_DbStatementCount();
    for (auto _ : state) {
        plugin.getGroupInfo();
        benchmark::DoNotOptimize(plugin.favorites().size());
    }
    state.counters["round_trips"] = RoundTripsPerIteration(state, before);
    state.counters["groups"] = plugin.groupTable().count;
    state.counters["favorites"] = static_cast<double>(plugin.favorites().size());
}
BENCHMARK(BM_GetGroupInfo)->Unit(benchmark::kMicrosecond);

void BM_GetGroupInfoSingleJoin(benchmark::State& state) {
    if (DemoRoot() == nullptr) return state.SkipWithError("zevra-mkdemo failed");
    CCctvPlugIn plugin(0);
    auto bare = BareModel();
    const bench_anchor::BareStatement join = bare->Bound(ShowJoin(plugin));
    int rows = 0;
    for (auto _ : state) rows = bare->Run(join);
    if (rows <= 0) state.SkipWithError("join failed");
    state.counters["rows"] = rows;
}
BENCHMARK(BM_GetGroupInfoSingleJoin)->Unit(benchmark::kMicrosecond);

void BM_ListLargestGroup(benchmark::State& state) {
    if (DemoRoot() == nullptr) return state.SkipWithError("zevra-mkdemo failed");
    CCctvPlugIn plugin(0);
    std::string group = LargestGroup();
    const uint64_t before = QX_DbStatementCount();
    for (auto _ : state) plugin.loadGroupCameras(group.c_str());
    state.counters["round_trips"] = RoundTripsPerIteration(state, before);
    state.counters["cameras"] = plugin.currentCameraCount();
}
BENCHMARK(BM_ListLargestGroup)->Unit(benchmark::kMicrosecond);

// The same camera records, filled from one join.
void BM_ListLargestGroupSingleJoin(benchmark::State& state) {
    if (DemoRoot() == nullptr) return state.SkipWithError("zevra-mkdemo failed");
    auto bare = BareModel();
    const bench_anchor::BareStatement join =
        bare->Bound(QX_TranslateSql(bench_anchor::GroupCamerasJoin(LargestGroup())));
    std::vector<CameraPointInfo> cameras;
    int count = 0;
    for (auto _ : state) count = bench_anchor::FillCamerasFromJoin(*bare, join, &cameras);
    state.counters["cameras"] = count;
}
BENCHMARK(BM_ListLargestGroupSingleJoin)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
