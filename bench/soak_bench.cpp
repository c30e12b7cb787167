// A long steady run of the whole demo: station 1's cameras on the camera
// simulator, three desks (two workstations of the control centre's level and
// a station desk), each with a page that follows the event stream and
// fetches the pictures, and a dispatcher per desk who changes screens,
// moves cameras, calls presets and adds and removes favorites and display
// modes at a steady pace. Every 30 s the hosts' and the simulator's resident
// memory is printed (all of it, and the part that is no file's: the heap
// and the stacks); the counters give it at minute 2 and at the end, so that
// growth that does not level off shows as a difference.
//
// ZEVRA_SOAK_SECONDS sets the length (default 1200, 20 minutes);
// ZEVRA_PANEL_BIN_DIR names the folder of the programs to measure.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/DemoWall.h"
#include "bench/PanelClient.h"

namespace {

using panel_bench::CClient;
using panel_bench::ResidentMiB;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// two workstations of the control centre's level and a station desk
const std::vector<const char*> kRoles = {"occ_dispatcher", "occ_dispatcher", "st03_dispatcher"};
const int kActionsPerSecond = 6;  // per desk
const int kSampleSeconds = 30;

int SoakSeconds() {
    const char* text = std::getenv("ZEVRA_SOAK_SECONDS");
    int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 1200;
}

struct Counts {
    std::atomic<long long> actions{0};
    std::atomic<long long> failed{0};
    std::mutex mutex;
    std::map<std::string, long long> refusals;  // by action and key
};

// The position of the entry numbered `no` in the list as the panel holds it
// now (the other workstation of the level may have moved it); -1 when gone.
int IndexOf(CClient& client, const char* list, const Json& no) {
    std::string text;
    if (client.Request("GET", "/api/state", "", &text) != 200) return -1;
    Json state = Json::parse(text, nullptr, false);
    if (!state.is_object() || !state.contains(list)) return -1;
    for (const Json& entry : state[list])
        if (entry.value("no", -1) == no.get<int>()) return entry.value("index", -1);
    return -1;
}

// One dispatcher: a round of twelve actions over its own cameras, at a
// steady pace, until stop.
void Dispatcher(const panel_bench::HostProcess& host, int desk, std::vector<std::pair<int, std::string>> cameras,
                const std::atomic<bool>& stop, Counts* counts) {
    CClient client(host.port, host.cookie);
    const auto pause = std::chrono::milliseconds(1000 / kActionsPerSecond);
    Clock::time_point next = Clock::now();
    Json favorite, mode;
    for (long long i = 0; !stop; ++i) {
        const int screen = static_cast<int>(i % 8);
        const auto& camera = cameras[static_cast<size_t>(i) % cameras.size()];
        std::string action, body;
        // the second workstation of a level shows the same screens: it
        // leaves moving their cameras (steps 1, 2, 4, 7, 8) to the first,
        // which holds them, and refreshes instead
        const long long step = i % 12;
        const bool moves = step == 1 || step == 2 || step == 4 || step == 7 || step == 8;
        switch (desk == 1 && moves ? 10 : step) {
            case 0:
            case 6:
                action = "screen";
                body = Json{{"screen", screen}, {"group", camera.first}, {"camera", camera.second}}.dump();
                break;
            case 1:
            case 7:
                action = "ptz";
                body = Json{{"screen", screen}, {"type", 1 + i % 8}, {"step", 3}, {"mouseState", 1}}.dump();
                break;
            case 2:
            case 8:
                action = "ptz";
                body = Json{{"screen", screen}, {"type", 1 + (i - 1) % 8}, {"step", 3}, {"mouseState", 0}}.dump();
                break;
            case 3:
                action = "favorite-add";
                body = Json{{"name", "soak " + std::to_string(desk) + " " + std::to_string(i)},
                            {"group", camera.first},
                            {"camera", camera.second}}
                           .dump();
                break;
            case 4:
                action = "preset";
                body = Json{{"screen", screen}, {"preset", 1 + i % 4}}.dump();
                break;
            case 5:
            case 11:
                if (!favorite.is_object()) continue;
                action = "favorite-remove";
                body = Json{{"index", IndexOf(client, "favorites", favorite["no"])}, {"no", favorite["no"]}}.dump();
                favorite = Json();
                break;
            case 9:
                action = mode.is_object() ? "mode-remove" : "mode-add";
                body = mode.is_object()
                           ? Json{{"index", IndexOf(client, "modes", mode["no"])}, {"no", mode["no"]}}.dump()
                           : Json{{"name", "soak mode " + std::to_string(desk) + " " + std::to_string(i)}}.dump();
                if (mode.is_object()) mode = Json();
                break;
            default:
                action = "refresh";
                body = "{}";
                break;
        }
        std::string reply;
        int status = client.Request("POST", "/api/" + action, body, &reply);
        Json answer = Json::parse(reply, nullptr, false);
        bool ok = status == 200 && answer.is_object() && answer.value("ok", false);
        ++counts->actions;
        if (!ok) {
            ++counts->failed;
            std::lock_guard<std::mutex> hold(counts->mutex);
            ++counts->refusals[action + " " + (answer.is_object() ? answer.value("key", "?") : "status " + std::to_string(status))];
        }
        if (ok && answer.contains("favorite")) favorite = answer["favorite"];
        if (ok && answer.contains("mode")) mode = answer["mode"];
        next += pause;
        std::this_thread::sleep_until(next);
    }
}

void BM_SteadyDesksMemory(benchmark::State& state) {
    panel_bench::CDemoWall wall("soakbench", kRoles);
    if (!wall.ok() || !panel_bench::PlaceCameras(wall)) {
        state.SkipWithError("the demo with the simulator and three desks did not start");
        return;
    }
    std::vector<std::pair<int, std::string>> cameras = panel_bench::SimulatedCameras(wall.hosts()[0]);
    const int seconds = SoakSeconds();
    for (auto _ : state) {
        Counts counts;
        panel_bench::Delivery delivery;
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (size_t d = 0; d < wall.hosts().size(); ++d) {
            const panel_bench::HostProcess& host = wall.hosts()[d];
            threads.emplace_back(panel_bench::FollowPage, host.port, host.cookie, std::cref(stop), &delivery);
            // each desk moves cameras of its own: a camera that another desk
            // moves is refused while that desk holds it
            std::vector<std::pair<int, std::string>> own;
            for (size_t k = d; k < cameras.size(); k += wall.hosts().size()) own.push_back(cameras[k]);
            threads.emplace_back(Dispatcher, std::cref(host), static_cast<int>(d), own, std::cref(stop), &counts);
        }
        const Clock::time_point start = Clock::now();
        double hostAt2 = 0, simAt2 = 0, hostEnd = 0, simEnd = 0;
        for (int t = kSampleSeconds; t <= seconds; t += kSampleSeconds) {
            std::this_thread::sleep_until(start + std::chrono::seconds(t));
            std::string line = "soak t=" + std::to_string(t) + " s hosts";
            double most = 0;
            for (const panel_bench::HostProcess& host : wall.hosts()) {
                double rss = ResidentMiB(host.pid);
                most = std::max(most, rss);
                char text[48];
                std::snprintf(text, sizeof text, " %.1f (heap %.1f)", rss, ResidentMiB(host.pid, "RssAnon:"));
                line += text;
            }
            double sim = ResidentMiB(wall.sim());
            char tail[128];
            std::snprintf(tail, sizeof tail, " MiB, simulator %.1f (heap %.1f) MiB, actions %lld (%lld failed)", sim,
                          ResidentMiB(wall.sim(), "RssAnon:"), counts.actions.load(), counts.failed.load());
            std::fprintf(stderr, "%s%s\n", line.c_str(), tail);
            if (t <= 120 || hostAt2 == 0) hostAt2 = most, simAt2 = sim;
            hostEnd = most;
            simEnd = sim;
        }
        stop = true;
        for (std::thread& thread : threads) thread.join();
        for (const auto& refusal : counts.refusals)
            std::fprintf(stderr, "soak: refused %lld times: %s\n", refusal.second, refusal.first.c_str());
        state.counters["actions"] = static_cast<double>(counts.actions.load());
        state.counters["failed"] = static_cast<double>(counts.failed.load());
        state.counters["pictures"] = static_cast<double>(delivery.pictures);
        state.counters["host_rss_min2_MiB"] = hostAt2;
        state.counters["host_rss_end_MiB"] = hostEnd;
        state.counters["sim_rss_min2_MiB"] = simAt2;
        state.counters["sim_rss_end_MiB"] = simEnd;
    }
}
BENCHMARK(BM_SteadyDesksMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
