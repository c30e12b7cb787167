// Layout and camera-control costs on the demo model: Update_Screen (store,
// commit, switch) and Operate_Camera, each beside the bare database
// statements and CCTV journal calls that the operation cannot do without.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/QxDbOption.h"
#include "platform/ScdCsi.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"

namespace {

const char kGroup[] = "ST01_HALL";
// The screen-change benchmarks pick from these by i++ & 1, so i = 0, 1, 2 gives the first, the
// second and the first again. Two consecutive iterations thus ask for different cameras, and the
// bare update writes a new value each time.
const char* const kCameras[2] = {"CAM0101001", "CAM0101002"};

// A demo QXROOT (from zevra-mkdemo) with the log on at level 3 or off.
std::unique_ptr<zevra_test::TempQxRoot> DemoRoot(bool logOn, benchmark::State& state) {
    // A non-zero result of the command marks the run as skipped, but the root is still returned.
    // The caller's setup code therefore goes on, and only the timed loop is left out.
    auto root = std::make_unique<zevra_test::TempQxRoot>();
    std::string command = std::string(ZEVRA_BIN_DIR) + "/zevra-mkdemo --force --out " + root->root() + " --template " +
                          ZEVRA_SOURCE_DIR + "/db/demo >/dev/null";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("zevra-mkdemo failed");
        return root;
    }
    root->EnableLog(logOn ? 3 : 0);
    // This comes after zevra-mkdemo has filled the new root, so that the statements to come do not
    // continue on a connection opened for an earlier benchmark's root.
    QX_ResetDbConnection();
    return root;
}

// The plugin must have loaded its groups first, because the index is looked up by name; both
// callers run getGroupInfo before this. The record is zeroed as a whole, then the slot is reset,
// then filled: in another order the clearing would wipe the group and camera.
ScreenRequest Request(const CCctvPlugIn& plugin, int screenIndex, const char* camera) {
    ScreenRequest req;
    std::memset(&req, 0, sizeof req);
    req.screenNum = 8;
    req.screenIndex = screenIndex;
    Reset(req.slot);
    req.slot.groupIndex = plugin.findGroupIndex(kGroup);
    CopyText(req.slot.camera.pointCode, camera);
    return req;
}

void BM_UpdateScreen(benchmark::State& state) {
    auto root = DemoRoot(state.range(0) != 0, state);
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();  // groups, desks and the operator's current layout
    int i = 0;
    for (auto _ : state) {
        // Building the request, with its group lookup, is part of the timed work.
        ScreenRequest req = Request(plugin, 0, kCameras[i++ & 1]);
        if (plugin.Update_Screen(req) != 1) state.SkipWithError("Update_Screen failed");
    }
    state.counters["log"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_UpdateScreen)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One layout-row update, the camera and device-number lookups of a switch,
// and the four CCTV calls.
void BM_UpdateScreenBareWork(benchmark::State& state) {
    auto root = DemoRoot(false, state);
    CScdCsi csi;
    int i = 0;
    for (auto _ : state) {
        const char* camera = kCameras[i++ & 1];
        CQX_DBOption store;
        std::string update = std::string("UPDATE QXMODEL.dbo.TB5012_CCTVMONITORINFO SET F5012_SCR1CAMERACODE='") +
                             camera + "' WHERE F5012_NO=1";
        store.ExecuteCmd(update.c_str(), 100, nullptr);
        // The three query texts are put together anew in every iteration because the camera
        // changes. The list holds them until the loop ends, so c_str() stays valid while a record
        // set is open.
        for (const std::string& query :
             {std::string("select F4009_AOJ,F1010_APPSYSID,F4004_MEASTYPEID,F4009_POINTNO1,F1002_BAYAREANO,"
                          "F4009_POINTDESC from QXMODEL.dbo.TB4009_DIGPOINT where F4009_POINTCODE='") +
                  camera + "'",
              std::string("select F2023_DEVNO from QXMODEL.dbo.TB2023_CCTVDEV where F2023_TYPE=2 and "
                          "F4009_POINTCODE='") +
                  camera + "'",
              std::string("select F2023_DEVNO from QXMODEL.dbo.TB2023_CCTVDEV where F2023_TYPE=1 and "
                          "F4009_POINTCODE='DEC_OCC_1'")}) {
            CQX_DBOption db;
            db.BeginSelectRcdSet(query.c_str(), 101);
            benchmark::DoNotOptimize(db.GetColVal(0, 0, nullptr));
            db.EndSelectRcdSet();
        }
        csi.CCTV_Login(10);
        csi.CCTV_SelectCam(camera, 1, 1, 1, 1, 2, 3, 101);
        csi.CCTV_SelectMon("MON_OCC_A");
        csi.CCTV_Switch();
    }
}
BENCHMARK(BM_UpdateScreenBareWork)->Unit(benchmark::kMicrosecond);

void BM_OperateCamera(benchmark::State& state) {
    auto root = DemoRoot(state.range(0) != 0, state);
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    // Built once outside the loop, unlike in BM_UpdateScreen: the same camera gets the same
    // command in every iteration, so the figure holds Operate_Camera and the check of its result
    // alone.
    ScreenRequest req = Request(plugin, 5, kCameras[0]);
    CameraCommand cmd = {5, 3};  // zoom in, step 3
    for (auto _ : state) {
        if (plugin.Operate_Camera(&req, 1, 1, &cmd) != 1) state.SkipWithError("Operate_Camera failed");
    }
    state.counters["log"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_OperateCamera)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The camera and device-number lookups and the five CCTV calls of one PTZ step.
void BM_OperateCameraBareWork(benchmark::State& state) {
    auto root = DemoRoot(false, state);
    CScdCsi csi;
    for (auto _ : state) {
        // The texts are fixed literals, since the camera stays the same, so no query string is put
        // together inside the timed loop.
        for (const char* query :
             {"select F4009_AOJ,F1010_APPSYSID,F4004_MEASTYPEID,F4009_POINTNO1,F1002_BAYAREANO,F4009_POINTDESC "
              "from QXMODEL.dbo.TB4009_DIGPOINT where F4009_POINTCODE='CAM0101001'",
              "select F2023_DEVNO from QXMODEL.dbo.TB2023_CCTVDEV where F2023_TYPE=2 and "
              "F4009_POINTCODE='CAM0101001'",
              "select F2023_DEVNO from QXMODEL.dbo.TB2023_CCTVDEV where F2023_TYPE=1 and "
              "F4009_POINTCODE='DEC_OCC_6'"}) {
            CQX_DBOption db;
            db.BeginSelectRcdSet(query, 101);
            benchmark::DoNotOptimize(db.GetColVal(0, 0, nullptr));
            db.EndSelectRcdSet();
        }
        // Both logins count towards the five calls: two logins, the camera, the monitor and the
        // PTZ step.
        csi.CCTV_Login(10);
        csi.CCTV_Login(10);
        csi.CCTV_SelectCam("CAM0101001", 1, 1, 1, 2, 2, 1, 106);
        csi.CCTV_SelectMon("MON_OCC_B");
        csi.CCTV_PTZ(5, 3);
    }
}
BENCHMARK(BM_OperateCameraBareWork)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
