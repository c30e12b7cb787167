// The CCTV gateway's cost over the wire it drives: an ONVIF preset recall
// through CScdCsi until the simulated camera's reply is in, against a bare
// HTTP POST of the same SOAP body in the same run; a Pelco-D frame through
// CScdCsi against a bare socket write; the caller's cost of that Pelco-D
// sequence (until the calls return) against a bare socket write plus the
// same journal lines written bare; and a camera command sequence of the
// module while five devices time out. Percentiles are per run counters.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BareLines.h"
#include "platform/CctvGateway.h"
#include "platform/ScdCsi.h"
#include "platform/posix/gateway/CctvHttp.h"
#include "platform/posix/gateway/CctvSocket.h"
#include "platform/posix/gateway/OnvifSoap.h"
#include "platform/posix/gateway/PelcoD.h"
#include "tests/gateway/CamSim.h"
#include "tests/support/Fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using zevra_test::CCamSim;
using zevra_test::TempQxRoot;

// Waits for the outcome of one camera after a mark.
class COutcomeWait {
public:
    COutcomeWait() {
        m_id = CctvGateway_AddListener([this](const CctvOutcome& o) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_last[o.camera] = o.serial;
            m_changed.notify_all();
        });
    }
    ~COutcomeWait() { CctvGateway_RemoveListener(m_id); }
    unsigned long long Mark() { return CctvGateway_OutcomeSerial(); }
    bool Wait(const std::string& camera, unsigned long long after) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(5), [&] { return m_last[camera] > after; });
    }

private:
    int m_id = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, unsigned long long> m_last;
};

void Percentiles(benchmark::State& st, std::vector<double> us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    st.counters["p50_us"] = us[us.size() / 2];
    st.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// One simulator for the run: camera 1 on ONVIF, camera 2 on Pelco-D,
// cameras 3 to 7 answering after 5 s; the journal on.
struct Rig {
    TempQxRoot root;
    std::unique_ptr<CCamSim> sim;
    std::unique_ptr<CScdCsi> cctv;
    Rig() {
        sim = std::make_unique<CCamSim>(root,
                                        std::vector<std::string>{"CAM01", "CAM02", "CAM03", "CAM04", "CAM05", "CAM06", "CAM07"},
                                        true,
                                        std::vector<std::string>{"3:delay=5000", "4:delay=5000", "5:delay=5000",
                                                                 "6:delay=5000", "7:delay=5000"});
        std::string reg = "[passwords]\nfile = cfg/pw\n[cam1]\ndriver = onvif\nuser = admin\naddress = " + sim->Onvif(1) +
                          "\ncameras = CAM01\n[domes]\ndriver = pelco-d\nserver = " + sim->Pelco() +
                          "\naddress = 2\ncameras = CAM02\n";
        std::string pw = "cam1 = " + sim->Password() + "\n";
        for (int i = 3; i <= 7; ++i) {
            reg += "[slow" + std::to_string(i) + "]\ndriver = onvif\nuser = admin\naddress = " + sim->Onvif(i) +
                   "\ncameras = CAM0" + std::to_string(i) + "\n";
            pw += "slow" + std::to_string(i) + " = " + sim->Password() + "\n";
        }
        root.WriteFile("cfg/cctvdevices.ini", reg);
        root.WriteFile("cfg/pw", pw);
        ::chmod(root.Path("cfg/pw").c_str(), 0600);
        root.EnableJournal();  // as on a desk: every call has its line
        cctv = std::make_unique<CScdCsi>();
    }
    void Select(const char* camera) {
        cctv->CCTV_Login(20);
        cctv->CCTV_SelectCam(camera, 1, 1, 1, 1, 2, 1, 0);
        cctv->CCTV_SelectMon("MON01");
    }
};

// Ends with the program, so that the simulator ends with it.
Rig& TheRig() {
    static Rig rig;
    return rig;
}

void BM_OnvifPresetThroughCScdCsi(benchmark::State& st) {
    Rig& rig = TheRig();
    COutcomeWait wait;
    rig.Select("CAM01");
    rig.cctv->CCTV_View(1);  // the first action reads the device's services
    wait.Wait("CAM01", 0);
    std::vector<double> us;
    int preset = 1;
    for (auto _ : st) {
        unsigned long long mark = wait.Mark();
        auto t0 = Clock::now();
        rig.Select("CAM01");
        rig.cctv->CCTV_View(static_cast<unsigned char>(preset));
        if (!wait.Wait("CAM01", mark)) st.SkipWithError("no outcome");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        preset = preset % 8 + 1;
    }
    Percentiles(st, us);
}

void BM_OnvifPresetBarePost(benchmark::State& st) {
    Rig& rig = TheRig();
    CctvUrl url;
    CctvParseUrl(rig.sim->Onvif(1), &url);
    // the PTZ service of the simulator answers on the device's port too; the
    // body is the gateway's own GotoPreset
    httplib::Client client(url.host, url.port);
    std::vector<double> us;
    int preset = 1;
    for (auto _ : st) {
        OnvifToken token{"admin", rig.sim->Password(), CctvRandomBytes(16), OnvifUtcText(::time(nullptr))};
        std::string body = OnvifEnvelope(OnvifGotoPreset("Profile_1", std::to_string(preset)), &token);
        auto t0 = Clock::now();
        auto r = client.Post("/onvif/ptz_service", body, "application/soap+xml; charset=utf-8");
        if (!r) st.SkipWithError("no reply");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        preset = preset % 8 + 1;
    }
    Percentiles(st, us);
}

void BM_PelcoFrameThroughCScdCsi(benchmark::State& st) {
    Rig& rig = TheRig();
    COutcomeWait wait;
    std::vector<double> us;
    int preset = 1;
    for (auto _ : st) {
        unsigned long long mark = wait.Mark();
        auto t0 = Clock::now();
        rig.Select("CAM02");
        rig.cctv->CCTV_View(static_cast<unsigned char>(preset));
        if (!wait.Wait("CAM02", mark)) st.SkipWithError("no outcome");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        preset = preset % 8 + 1;
    }
    Percentiles(st, us);
}

// The bare side's own connection to the simulator's Pelco-D server, and
// its preset frame written on it with a plain socket write.
void ConnectToPelcoServer(Rig& rig, CCctvSocket* socket, CctvCancel& cancel) {
    const std::string server = rig.sim->Pelco();
    const size_t colon = server.rfind(':');
    socket->Connect(server.substr(0, colon), std::atoi(server.c_str() + colon + 1), 1000, cancel);
}

CctvNetStatus SendPresetFrame(CCctvSocket& socket, int preset, CctvCancel& cancel) {
    PelcoFrame f = PelcoEncode(2, 0, 0x07, 0, static_cast<uint8_t>(preset));
    return socket.SendAll(f.data(), f.size(), Clock::now() + std::chrono::seconds(1), cancel);
}

void BM_PelcoFrameBareWrite(benchmark::State& st) {
    Rig& rig = TheRig();
    CCctvSocket socket;
    CctvCancel cancel{false};
    ConnectToPelcoServer(rig, &socket, cancel);
    std::vector<double> us;
    int preset = 1;
    for (auto _ : st) {
        auto t0 = Clock::now();
        CctvNetStatus s = SendPresetFrame(socket, preset, cancel);
        if (!s.ok) st.SkipWithError("write failed");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        preset = preset % 8 + 1;
    }
    Percentiles(st, us);
}

// What the caller of a Pelco-D preset pays: the four calls, each with its
// journal line, until the last returns; the frame goes out on the
// gateway's thread, whose outcome is waited for outside the timing.
void BM_PelcoCallerCost(benchmark::State& st) {
    Rig& rig = TheRig();
    COutcomeWait wait;
    std::vector<double> us;
    int preset = 1;
    for (auto _ : st) {
        unsigned long long mark = wait.Mark();
        auto t0 = Clock::now();
        rig.Select("CAM02");
        rig.cctv->CCTV_View(static_cast<unsigned char>(preset));
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!wait.Wait("CAM02", mark)) st.SkipWithError("no outcome");
        st.SetIterationTime(took);
        us.push_back(took * 1e6);
        preset = preset % 8 + 1;
    }
    Percentiles(st, us);
}

// Its anchor: the same four journal lines with plain writes, and the frame
// with a plain socket write.
void BM_PelcoCallerBare(benchmark::State& st) {
    Rig& rig = TheRig();
    CCctvSocket socket;
    CctvCancel cancel{false};
    ConnectToPelcoServer(rig, &socket, cancel);
    bench_anchor::BareLines lines(rig.root.Path("log/bare.log"), rig.root.Path("log/bare.jsonl"), false);
    std::vector<double> us;
    int preset = 1;
    unsigned long long seq = 1;
    for (auto _ : st) {
        auto t0 = Clock::now();
        bool ok = lines.Journal("\"op\":\"Login\",\"level\":20");
        ok = lines.Journal("\"op\":\"SelectCam\",\"camera\":\"CAM02\",\"line\":1,\"station\":1,\"split\":1,"
                           "\"pos\":1,\"arg6\":2,\"mode\":1,\"decoder\":0") && ok;
        ok = lines.Journal("\"op\":\"SelectMon\",\"monitor\":\"MON01\"") && ok;
        ok = lines.Journal("\"op\":\"View\",\"preset\":" + std::to_string(preset) + ",\"seq\":" +
                           std::to_string(seq++)) && ok;
        CctvNetStatus s = SendPresetFrame(socket, preset, cancel);
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!s.ok || !ok) st.SkipWithError("write failed");
        st.SetIterationTime(took);
        us.push_back(took * 1e6);
        preset = preset % 8 + 1;
    }
    Percentiles(st, us);
}

void BM_PelcoEncode(benchmark::State& st) {
    CctvDevice dev;
    CctvAction a;
    a.kind = CctvAction::Move;
    a.device = &dev;
    a.type = 13;
    a.step = 7;
    for (auto _ : st) {
        PelcoFrame f;
        std::string why;
        benchmark::DoNotOptimize(PelcoFrameFor(a, &f, &why));
        benchmark::DoNotOptimize(f);
    }
}

// The module's camera command sequence (log-in, camera, monitor, PTZ) for a
// camera whose device does not answer for 5 s, five such devices in turn,
// against the same sequence for a camera on the journal alone.
void BM_CommandSequenceWhileFiveDevicesTimeOut(benchmark::State& st) {
    Rig& rig = TheRig();
    const char* cameras[] = {"CAM03", "CAM04", "CAM05", "CAM06", "CAM07"};
    std::vector<double> us;
    size_t i = 0;
    for (auto _ : st) {
        auto t0 = Clock::now();
        rig.Select(cameras[i++ % 5]);
        rig.cctv->CCTV_PTZ(3, 5);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    Percentiles(st, us);
}

void BM_CommandSequenceJournalOnly(benchmark::State& st) {
    Rig& rig = TheRig();
    std::vector<double> us;
    for (auto _ : st) {
        auto t0 = Clock::now();
        rig.Select("CAM99");
        rig.cctv->CCTV_PTZ(3, 5);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    Percentiles(st, us);
}

BENCHMARK(BM_OnvifPresetThroughCScdCsi)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_OnvifPresetBarePost)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_PelcoFrameThroughCScdCsi)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_PelcoFrameBareWrite)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_PelcoCallerCost)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseManualTime();
BENCHMARK(BM_PelcoCallerBare)->Unit(benchmark::kMicrosecond)->Iterations(2000)->UseManualTime();
BENCHMARK(BM_PelcoEncode);
BENCHMARK(BM_CommandSequenceWhileFiveDevicesTimeOut)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_CommandSequenceJournalOnly)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
