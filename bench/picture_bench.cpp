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

#include "bench/PanelClient.h"

namespace {

using panel_bench::BinDir;
using panel_bench::CClient;
using panel_bench::Connect;
using panel_bench::ResidentMiB;

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

const int kDesks = 5;
const int kScreens = 8;
const char* const kRoles[kDesks] = {"occ_dispatcher", "st03_dispatcher", "st04_dispatcher", "st05_dispatcher",
                                    "depot_dispatcher"};

long long WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// CPU seconds (user and system) of a process so far.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The demo root with its simulator, and a zevra-host per desk on it.
class CWall {
public:
    CWall() {
        char pattern[] = "/tmp/zevra-picturebench-XXXXXX";
        m_root = ::mkdtemp(pattern);
        std::string mkdemo = BinDir() + "/zevra-mkdemo --out " + m_root + " --template " + ZEVRA_SOURCE_DIR +
                             "/db/demo > /dev/null";
        if (std::system(mkdemo.c_str()) != 0) return;
        std::ofstream(m_root + "/cfg/zevraweb.ini") << "[web]\nport = 0\n";
        std::string cameras = "DEMO_WATCH_PID=" + std::to_string(::getpid()) + " bash " + ZEVRA_SOURCE_DIR +
                              "/scripts/demo-cameras.sh " + m_root + " " + BinDir() + " > /dev/null";
        if (std::system(cameras.c_str()) != 0) return;
        std::ifstream pid(m_root + "/run/camsim.pid");
        pid >> m_sim;
        for (int d = 0; d < kDesks; ++d)
            if (!StartHost(kRoles[d])) return;
        m_ok = true;
    }
    ~CWall() {
        for (panel_bench::HostProcess& host : m_hosts) panel_bench::StopHost(host);
        if (m_sim > 0) ::kill(m_sim, SIGTERM);
        if (!m_root.empty()) std::system(("rm -rf " + m_root).c_str());
    }
    bool ok() const { return m_ok; }
    const std::string& root() const { return m_root; }
    pid_t sim() const { return m_sim; }
    const std::vector<panel_bench::HostProcess>& hosts() const { return m_hosts; }

private:
    bool StartHost(const char* role) {
        m_hosts.push_back(panel_bench::StartHost(m_root, role));
        return m_hosts.back().port > 0 && !m_hosts.back().cookie.empty();
    }
    std::string m_root;
    bool m_ok = false;
    pid_t m_sim = -1;
    std::vector<panel_bench::HostProcess> m_hosts;
};

// Puts eight cameras of the simulator on every screen of each desk, the
// desks' cameras all different, and both halves to four screens.
bool PlaceCameras(CWall& wall) {
    CClient first(wall.hosts()[0].port, wall.hosts()[0].cookie);
    std::string text;
    if (first.Request("GET", "/api/state", "", &text) != 200) return false;
    Json state = Json::parse(text, nullptr, false);
    std::vector<std::pair<int, std::string>> cameras;  // group, code
    for (const Json& g : state["groups"]) {
        std::string reply;
        first.Request("POST", "/api/cameras", Json{{"group", g["index"]}}.dump(), &reply);
        Json list = Json::parse(reply, nullptr, false);
        if (!list.contains("cameras")) continue;
        for (const Json& c : list["cameras"]) {
            std::string code = c["code"].get<std::string>();
            if (code.compare(0, 5, "CAM01") == 0) cameras.emplace_back(g["index"].get<int>(), code);
        }
    }
    std::sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (cameras.size() < static_cast<size_t>(kDesks * kScreens)) return false;
    for (int d = 0; d < kDesks; ++d) {
        CClient desk(wall.hosts()[d].port, wall.hosts()[d].cookie);
        std::string reply;
        if (desk.Request("POST", "/api/layout", R"({"code":8,"active":[0,4]})", &reply) != 200) return false;
        for (int s = 0; s < kScreens; ++s) {
            const auto& c = cameras[static_cast<size_t>(d * kScreens + s)];
            Json body{{"screen", s}, {"group", c.first}, {"camera", c.second}};
            if (desk.Request("POST", "/api/screen", body.dump(), &reply) != 200) return false;
        }
    }
    return true;
}

struct Delivery {
    std::mutex lock;
    std::vector<double> ages, fetches;
    long long pictures = 0, bytes = 0, refused = 0;
};

// One desk's page: follows the event stream for the pictures part and
// fetches each picture that is new, until stop.
void Page(int port, const std::string& cookie, const std::atomic<bool>& stop, Delivery* out) {
    int fd = Connect(port);
    if (fd < 0) return;
    timeval wait{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nCookie: zevra_session=" + cookie + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    CClient pictures(port, cookie);
    std::map<std::string, uint64_t> fetched;
    std::string in;
    while (!stop) {
        char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) break;
        if (n > 0) in.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = in.find("\n\n")) != std::string::npos) {
            std::string frame = in.substr(0, end);
            in.erase(0, end + 2);
            size_t data = frame.find("data: ");
            if (data == std::string::npos) continue;
            Json j = Json::parse(frame.substr(data + 6, frame.find('\n', data) - data - 6), nullptr, false);
            const Json* part = nullptr;
            bool whole = false;
            if (j.contains("set") && j["set"].contains("pictures")) part = &j["set"]["pictures"];
            else if (j.contains("pictures")) part = &j["pictures"], whole = true;
            if (part == nullptr) continue;
            for (auto it = part->begin(); it != part->end(); ++it) {
                uint64_t serial = (*it)["serial"].get<uint64_t>();
                if (serial == 0 || fetched[it.key()] == serial) continue;
                fetched[it.key()] = serial;
                // the pictures of the first snapshot are the page's first
                // draw, not the steady flow measured here
                if (whole) continue;
                Clock::time_point start = Clock::now();
                std::string body, head;
                int status = pictures.Request("GET", "/api/picture/" + it.key() + "?n=" + std::to_string(serial), "",
                                              &body, &head);
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                std::lock_guard<std::mutex> hold(out->lock);
                if (status != 200) {
                    ++out->refused;
                    continue;
                }
                size_t at = head.find("X-Picture-Taken: ");
                long long taken = at == std::string::npos ? 0 : std::atoll(head.c_str() + at + 17);
                out->fetches.push_back(ms);
                if (taken > 0) out->ages.push_back(static_cast<double>(WallMs() - taken));
                ++out->pictures;
                out->bytes += static_cast<long long>(body.size());
            }
        }
    }
    ::close(fd);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p))];
}

// Five desks, eight screens each, one picture a second per screen, for
// ten seconds after a warm-up.
void BM_FiveDesksEightScreens(benchmark::State& state) {
    CWall wall;
    if (!wall.ok() || !PlaceCameras(wall)) {
        state.SkipWithError("the demo with the simulator and five desks did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the first pictures, the page's first fetches
    const double seconds = 10;
    for (auto _ : state) {
        Delivery delivery;
        std::atomic<bool> stop{false};
        double simCpu = CpuSeconds(wall.sim());
        std::vector<double> hostCpu;
        for (const panel_bench::HostProcess& host : wall.hosts()) hostCpu.push_back(CpuSeconds(host.pid));
        std::vector<std::thread> pages;
        for (int d = 0; d < kDesks; ++d)
            pages.emplace_back(Page, wall.hosts()[static_cast<size_t>(d)].port, wall.hosts()[static_cast<size_t>(d)].cookie,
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
