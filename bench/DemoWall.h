// The demo root with station 1's cameras on the camera simulator
// (scripts/demo-cameras.sh) and a zevra-host per desk on it, as the picture
// and the soak benchmarks run them; a process's CPU time; and the
// simulator's cameras put on the desks' screens.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/PanelClient.h"

namespace panel_bench {

// Sets up a throwaway demo root with its simulator and hosts, fills the desks' screens over HTTP
// and measures how fast the pictures reach a page. A CDemoWall comes first and must report ok()
// before PlaceCameras uses its hosts; FollowPage then runs against one host's port and cookie
// until its stop flag is set. Several FollowPage calls can add to one Delivery, which its lock
// guards. Picture ages compare a server's stamp with the system clock here, while fetch times use
// the steady clock.
inline long long WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// CPU seconds (user and system) of a process so far.
inline double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or ")", so fields are
    // counted from the last ")". An unreadable stat file gives empty text and so 0 seconds.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // The text after ") " begins at field 3, the state; 14 and 15 are user and system time in
    // clock ticks. With 100 ticks a second, 250 and 50 give 3.0 seconds.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The demo root with its simulator, and a zevra-host per role on it.
class CDemoWall {
public:
    // Each failed step returns early with m_ok still false. The object is constructed all the
    // same, so the destructor clears up whatever had been started.
    CDemoWall(const char* name, const std::vector<const char*>& roles) {
        std::string pattern = std::string("/tmp/zevra-") + name + "-XXXXXX";
        // mkdtemp writes the final name into its argument, hence a writable buffer with its own
        // terminating zero.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) return;
        m_root = buffer.data();
        std::string mkdemo = BinDir() + "/zevra-mkdemo --out " + m_root + " --template " + ZEVRA_SOURCE_DIR +
                             "/db/demo > /dev/null";
        if (std::system(mkdemo.c_str()) != 0) return;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a host starts. All hosts share it; StartHost reads each one's actual port from what it
        // prints.
        std::ofstream(m_root + "/cfg/zevraweb.ini") << "[web]\nport = 0\n";
        std::string cameras = "DEMO_WATCH_PID=" + std::to_string(::getpid()) + " bash " + ZEVRA_SOURCE_DIR +
                              "/scripts/demo-cameras.sh " + m_root + " " + BinDir() + " > /dev/null";
        if (std::system(cameras.c_str()) != 0) return;
        std::ifstream pid(m_root + "/run/camsim.pid");
        pid >> m_sim;
        for (const char* role : roles) {
            // Stored before it is checked, so that a host that started but gave no port or cookie
            // is still stopped by the destructor.
            m_hosts.push_back(StartHost(m_root, role));
            if (m_hosts.back().port <= 0 || m_hosts.back().cookie.empty()) return;
        }
        m_ok = true;
    }
    ~CDemoWall() {
        // StopHost waits for each host to end, so none is still using the root when it is removed.
        for (HostProcess& host : m_hosts) StopHost(host);
        // Only a positive pid may be signalled: kill takes 0 as the caller's process group and -1
        // as every process it may signal. m_sim stays -1 when the pid file cannot be opened.
        if (m_sim > 0) ::kill(m_sim, SIGTERM);
        if (!m_root.empty()) std::system(("rm -rf " + m_root).c_str());
    }
    CDemoWall(const CDemoWall&) = delete;
    CDemoWall& operator=(const CDemoWall&) = delete;

    bool ok() const { return m_ok; }
    const std::string& root() const { return m_root; }
    pid_t sim() const { return m_sim; }
    const std::vector<HostProcess>& hosts() const { return m_hosts; }

private:
    std::string m_root;
    bool m_ok = false;
    pid_t m_sim = -1;
    std::vector<HostProcess> m_hosts;
};

// The simulator's cameras (station 1's, CAM01...) as group and code, by code.
inline std::vector<std::pair<int, std::string>> SimulatedCameras(const HostProcess& host) {
    using Json = nlohmann::json;
    std::vector<std::pair<int, std::string>> cameras;
    CClient client(host.port, host.cookie);
    std::string text;
    if (client.Request("GET", "/api/state", "", &text) != 200) return cameras;
    // With exceptions off, bad JSON gives a discarded value, for which contains() is false. A
    // group whose request fails below is skipped the same way, its reply being empty.
    Json state = Json::parse(text, nullptr, false);
    if (!state.contains("groups")) return cameras;
    for (const Json& g : state["groups"]) {
        std::string reply;
        client.Request("POST", "/api/cameras", Json{{"group", g["index"]}}.dump(), &reply);
        Json list = Json::parse(reply, nullptr, false);
        if (!list.contains("cameras")) continue;
        for (const Json& c : list["cameras"]) {
            std::string code = c["code"].get<std::string>();
            if (code.compare(0, 5, "CAM01") == 0) cameras.emplace_back(g["index"].get<int>(), code);
        }
    }
    // Sorting makes the order independent of how the groups are listed.
    std::sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return cameras;
}

// Puts eight simulated cameras on every screen of each desk, the desks'
// cameras all different, and both halves to four screens.
inline bool PlaceCameras(const CDemoWall& wall) {
    // The wall needs at least one host, since the first is asked for the list. Three desks need 24
    // cameras.
    const int screens = 8;
    std::vector<std::pair<int, std::string>> cameras = SimulatedCameras(wall.hosts()[0]);
    if (cameras.size() < wall.hosts().size() * screens) return false;
    for (size_t d = 0; d < wall.hosts().size(); ++d) {
        CClient desk(wall.hosts()[d].port, wall.hosts()[d].cookie);
        std::string reply;
        if (desk.Request("POST", "/api/layout", R"({"code":8,"active":[0,4]})", &reply) != 200) return false;
        for (int s = 0; s < screens; ++s) {
            // Each desk takes its own run of eight: screen 3 of desk 1 gets cameras[11].
            const auto& c = cameras[d * screens + static_cast<size_t>(s)];
            nlohmann::json body{{"screen", s}, {"group", c.first}, {"camera", c.second}};
            if (desk.Request("POST", "/api/screen", body.dump(), &reply) != 200) return false;
        }
    }
    return true;
}

// What the pages took: pictures, their age and fetch time.
struct Delivery {
    std::mutex lock;
    // ages can be shorter than fetches, as a picture without a time stamp adds only its fetch
    // time.
    std::vector<double> ages, fetches;
    long long pictures = 0, bytes = 0, refused = 0;
};

// One desk's page: follows the event stream for the pictures part and
// fetches each picture that is new, until stop.
inline void FollowPage(int port, const std::string& cookie, const std::atomic<bool>& stop, Delivery* out) {
    using Json = nlohmann::json;
    using Clock = std::chrono::steady_clock;
    int fd = Connect(port);
    if (fd < 0) return;
    // recv gives up after 200 ms, so stop is noticed even while the stream is quiet.
    timeval wait{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nCookie: zevra_session=" + cookie + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // The pictures need a connection of their own, because the event stream's response stays open
    // on fd.
    CClient pictures(port, cookie);
    std::map<std::string, uint64_t> fetched;
    std::string in;
    while (!stop) {
        char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0) break;
        if (n > 0) in.append(buffer, static_cast<size_t>(n));
        size_t end;
        // One recv may bring part of a frame or several; an unfinished one waits in the buffer.
        // The response head ends in "\r\n\r\n", which holds no "\n\n", so it stays in front of the
        // first frame and the search for "data: " passes over it.
        while ((end = in.find("\n\n")) != std::string::npos) {
            std::string frame = in.substr(0, end);
            in.erase(0, end + 2);
            size_t data = frame.find("data: ");
            if (data == std::string::npos) continue;
            // When the data line is the frame's last, find gives npos and the oversized length is
            // cut at the frame's end.
            Json j = Json::parse(frame.substr(data + 6, frame.find('\n', data) - data - 6), nullptr, false);
            const Json* part = nullptr;
            bool whole = false;
            if (j.contains("set") && j["set"].contains("pictures")) part = &j["set"]["pictures"];
            else if (j.contains("pictures")) part = &j["pictures"], whole = true;
            if (part == nullptr) continue;
            for (auto it = part->begin(); it != part->end(); ++it) {
                uint64_t serial = (*it)["serial"].get<uint64_t>();
                if (serial == 0 || fetched[it.key()] == serial) continue;
                // Noted before the fetch, so a refused picture is not asked for again until its
                // serial changes, and a snapshot's pictures count as seen.
                fetched[it.key()] = serial;
                // the pictures of the first snapshot are the page's first
                // draw, not the steady flow measured here
                if (whole) continue;
                Clock::time_point start = Clock::now();
                std::string body, head;
                int status = pictures.Request("GET", "/api/picture/" + it.key() + "?n=" + std::to_string(serial), "",
                                              &body, &head);
                // Taken before the lock, so waiting for other pages does not count as fetch time.
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                std::lock_guard<std::mutex> hold(out->lock);
                if (status != 200) {
                    ++out->refused;
                    continue;
                }
                size_t at = head.find("X-Picture-Taken: ");
                long long taken = at == std::string::npos ? 0 : std::atoll(head.c_str() + at + 17);
                out->fetches.push_back(ms);
                // The age runs until after the body has arrived, so it includes the fetch: taken
                // at 1000 and read at 1180 gives 180 ms.
                if (taken > 0) out->ages.push_back(static_cast<double>(WallMs() - taken));
                ++out->pictures;
                out->bytes += static_cast<long long>(body.size());
            }
        }
    }
    ::close(fd);
}

}  // namespace panel_bench
