// The picture path as five desks meet it: the demo root with station 1's
// cameras on the camera simulator (scripts/demo-cameras.sh), five zevra-host
// processes on it, one per desk, each with eight screens of simulated
// cameras, and per desk a client that does what the page does: it follows
// the event stream and fetches each screen's picture whenever the
// "pictures" part names a new serial. Measured over the run: pictures
// delivered per second after the page's first draw, their age when the
// page has them (from the moment the panel received them), the fetch's round trip, the hosts' and
// the simulator's CPU and the hosts' memory.
//
// ZEVRA_PANEL_BIN_DIR names the folder of the programs to measure (another
// build's, to compare); by default this build's.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/DemoWall.h"
#include "bench/PanelClient.h"

namespace {

using panel_bench::BinDir;
using panel_bench::CClient;
using panel_bench::Connect;
using panel_bench::CpuSeconds;
using panel_bench::ResidentMiB;

using Clock = std::chrono::steady_clock;

const int kDesks = 5;
const int kScreens = 8;
const char* const kRoles[kDesks] = {"occ_dispatcher", "st03_dispatcher", "st04_dispatcher", "st05_dispatcher",
                                    "depot_dispatcher"};


double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p))];
}

// Five desks, eight screens each, one picture a second per screen, for
// ten seconds after a warm-up.
void BM_FiveDesksEightScreens(benchmark::State& state) {
    panel_bench::CDemoWall wall("picturebench", std::vector<const char*>(kRoles, kRoles + kDesks));
    if (!wall.ok() || !panel_bench::PlaceCameras(wall)) {
        state.SkipWithError("the demo with the simulator and five desks did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the first pictures, the page's first fetches
    const double seconds = 10;
    for (auto _ : state) {
        panel_bench::Delivery delivery;
        std::atomic<bool> stop{false};
        double simCpu = CpuSeconds(wall.sim());
        std::vector<double> hostCpu;
        for (const panel_bench::HostProcess& host : wall.hosts()) hostCpu.push_back(CpuSeconds(host.pid));
        std::vector<std::thread> pages;
        for (int d = 0; d < kDesks; ++d)
            pages.emplace_back(panel_bench::FollowPage, wall.hosts()[static_cast<size_t>(d)].port, wall.hosts()[static_cast<size_t>(d)].cookie,
                               std::cref(stop), &delivery);
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        stop = true;
        for (std::thread& t : pages) t.join();
        double hosts = 0, rss = 0;
        for (size_t i = 0; i < wall.hosts().size(); ++i) {
            hosts += CpuSeconds(wall.hosts()[i].pid) - hostCpu[i];
            rss = std::max(rss, ResidentMiB(wall.hosts()[i].pid));
        }
        state.counters["pictures_per_s"] = static_cast<double>(delivery.pictures) / seconds;
        state.counters["per_screen_per_s"] = static_cast<double>(delivery.pictures) / seconds / (kDesks * kScreens);
        state.counters["refused"] = static_cast<double>(delivery.refused);
        state.counters["KiB_per_picture"] =
            delivery.pictures ? static_cast<double>(delivery.bytes) / static_cast<double>(delivery.pictures) / 1024 : 0;
        state.counters["age_p50_ms"] = Percentile(delivery.ages, 0.5);
        state.counters["age_p99_ms"] = Percentile(delivery.ages, 0.99);
        state.counters["fetch_p50_ms"] = Percentile(delivery.fetches, 0.5);
        state.counters["fetch_p99_ms"] = Percentile(delivery.fetches, 0.99);
        state.counters["hosts_cpu_pct"] = 100 * hosts / seconds;
        state.counters["sim_cpu_pct"] = 100 * (CpuSeconds(wall.sim()) - simCpu) / seconds;
        state.counters["host_rss_MiB_max"] = rss;
    }
}
BENCHMARK(BM_FiveDesksEightScreens)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
