// The video relay's cost: 40 camera streams (five desks of eight screens)
// to 40, then 80, viewers, its threads' CPU time against a bare relay of
// this file's own that does the same work with plain calls (read each
// camera's interleaved RTP, write it to each of its viewers), and the
// growth of the process's memory; then a viewer that stops reading for
// 10 s: the memory and the other viewers' delay, before and during.
// The cameras are the tests' RTSP server replaying x264 pictures at 15 a
// second, each stamped with its send time, so a viewer reads its delay.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/gateway/VideoRelay.h"
#include "tests/gateway/RtspTestServer.h"

namespace {

using zevra_test::CRtspTestServer;
using zevra_test::TestPictures;
using Clock = std::chrono::steady_clock;

// The kernel gives the value in kB: atof skips the blanks and stops at the unit, so "VmRSS: 51200
// kB" becomes 50 MiB. -1 means the line was not found.
double ResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// CPU seconds of this process's threads of the given names.
double ThreadSeconds(const std::set<std::string>& names) {
    double ticks = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string name;
        std::getline(comm, name);
        // A thread that has ended is no longer listed and its time drops out of the sum, so the
        // difference of two calls holds only for threads that live through both.
        if (names.count(name) == 0) continue;
        std::ifstream stat(base + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // Field 2 is the thread's name in parentheses and may itself hold blanks, so the reading
        // starts after the last ')' and its blank, at field 3. Counted from there, user time is
        // field 14 and system time field 15, both in clock ticks.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string f;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::atof(f.c_str());
            if (i == 15) stime = std::atof(f.c_str());
        }
        ticks += utime + stime;
    }
    ::closedir(dir);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The page's end of a viewer's socket: reads what comes and, unless told
// to stop reading, the delay of each picture from its send-time stamp.
class CBenchViewer {
public:
    // The sender's end is non-blocking, so a full socket makes its write fail instead of holding
    // it up. The thread starts last because Read needs m_mine.
    CBenchViewer() {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        m_mine = fds[0];
        theirs = fds[1];
        ::fcntl(theirs, F_SETFL, O_NONBLOCK);
        m_thread = std::thread([this] { Read(); });
    }
    // Read polls for 20 ms at most and sleeps 10 ms when paused, so it soon sees m_stop. m_mine is
    // closed only once the thread is done with it; theirs is not closed here.
    ~CBenchViewer() {
        m_stop = true;
        m_thread.join();
        ::close(m_mine);
    }
    // Takes effect at Read's next pass. Unread bytes then fill the socket pair until the sender
    // can write no more, as with a page that hangs.
    void Pause(bool on) { m_paused = on; }
    // Hands over the delays since the last call and leaves an empty list, so a call whose result
    // is dropped clears away the warm-up.
    std::vector<double> TakeDelays() {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<double> out;
        out.swap(m_delays);
        return out;
    }
    int theirs = -1;

private:
    void Read() {
        ::pthread_setname_np(::pthread_self(), "bench-viewer");
        std::string in;
        char b[65536];
        while (!m_stop) {
            if (m_paused) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            struct pollfd p = {m_mine, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(m_mine, b, sizeof b, 0);
            if (n <= 0) return;
            double now = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
            in.append(b, static_cast<size_t>(n));
            size_t at;
            // A stamp is "ZVTS" and eight bytes of nanoseconds, highest byte first: 12 in all. One
            // cut off by the end of a read stays in the buffer until the rest arrives. The delay
            // is right only if the sender stamps from this same steady clock: a stamp of
            // 5000000000 ns read at 5012.5 ms gives 12.5 ms.
            while ((at = in.find("ZVTS")) != std::string::npos && in.size() >= at + 12) {
                uint64_t ns = 0;
                for (int i = 0; i < 8; ++i) ns = (ns << 8) | static_cast<uint8_t>(in[at + 4 + i]);
                std::lock_guard<std::mutex> hold(m_lock);
                m_delays.push_back(now - ns / 1e6);
                in.erase(0, at + 12);
            }
            // Keeps the buffer bounded when no stamp comes for 1 MiB. The 16 bytes left are enough
            // for the beginning of a 12-byte stamp still incomplete.
            if (in.size() > 1 << 20) in.erase(0, in.size() - 16);
        }
    }
    int m_mine = -1;
    std::atomic<bool> m_stop{false}, m_paused{false};
    std::mutex m_lock;
    std::vector<double> m_delays;
    std::thread m_thread;
};

// The bare relay: one thread, plain sockets: PLAY on each camera, then
// every interleaved byte written to each of the camera's viewers, dropped
// when a viewer's socket is full.
class CBareRelay {
public:
    // viewers[i] holds the sockets that camera i feeds, so both lists must have the same order.
    // The handshakes run one after the other here, before the thread starts.
    CBareRelay(const std::vector<std::unique_ptr<CRtspTestServer>>& cameras, const std::vector<std::vector<int>>& viewers)
        : m_viewers(viewers) {
        for (const auto& c : cameras) m_cameras.push_back(Play(c->Port(), c->Url()));
        m_thread = std::thread([this] { Run(); });
    }
    ~CBareRelay() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_cameras) ::close(fd);
    }

private:
    // Goes through the three requests on a blocking socket, reading each reply to its end before
    // the next, and makes the socket non-blocking only afterwards. The session number is fixed,
    // not taken from the SETUP reply, so this suits only a server that accepts it.
    static int Play(int port, const std::string& url) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
        const char* steps[] = {"DESCRIBE", "SETUP", "PLAY"};
        for (int i = 0; i < 3; ++i) {
            std::string r = std::string(steps[i]) + " " + url + (i == 1 ? "/track1" : "") + " RTSP/1.0\r\nCSeq: " +
                            std::to_string(i + 1) + "\r\n" + (i == 1 ? "Transport: RTP/AVP/TCP;interleaved=0-1\r\n" : "") +
                            (i == 2 ? "Session: 12345678\r\n" : "") + "\r\n";
            ::send(fd, r.data(), r.size(), MSG_NOSIGNAL);
            std::string in;
            char b[4096];
            while (in.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(fd, b, sizeof b, 0);
                if (n <= 0) break;
                in.append(b, static_cast<size_t>(n));
            }
            // 16 is the length of "Content-Length: ". A reply without that header has no body;
            // otherwise the loop below reads on until the header, its blank line and the body are
            // all in.
            size_t cl = in.find("Content-Length: ");
            size_t body = cl == std::string::npos ? 0 : std::atoi(in.c_str() + cl + 16);
            while (in.size() < in.find("\r\n\r\n") + 4 + body) {
                ssize_t n = ::recv(fd, b, sizeof b, 0);
                if (n <= 0) break;
                in.append(b, static_cast<size_t>(n));
            }
        }
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        // Stream bytes that came along with the PLAY reply are dropped with the local buffer. The
        // viewers search for stamps and not for packet borders, so they pick up at the next
        // picture.
        return fd;
    }
    void Run() {
        ::pthread_setname_np(::pthread_self(), "bare-relay");
        std::vector<struct pollfd> fds;
        for (int fd : m_cameras) fds.push_back({fd, POLLIN, 0});
        char b[65536];
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                ssize_t n = ::recv(fds[i].fd, b, sizeof b, 0);
                if (n <= 0) continue;
                // The result is ignored on purpose of the measurement: bytes that do not fit are
                // lost, nothing is queued, and a slow viewer never delays the others.
                for (int v : m_viewers[i]) ::send(v, b, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }
    std::vector<int> m_cameras;
    std::vector<std::vector<int>> m_viewers;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Owns both ends of the test. A relay made from it uses the viewers' sockets and the cameras'
// ports, so it must be declared after the Rig, to be destroyed first.
struct Rig {
    std::vector<std::unique_ptr<CRtspTestServer>> cameras;
    std::vector<std::unique_ptr<CBenchViewer>> viewers;
    explicit Rig(int streams, int viewerCount) {
        for (int i = 0; i < streams; ++i) {
            cameras.push_back(std::make_unique<CRtspTestServer>(TestPictures(), 15));
            cameras.back()->StampPictures(true);
        }
        for (int i = 0; i < viewerCount; ++i) viewers.push_back(std::make_unique<CBenchViewer>());
    }
    std::unique_ptr<CVideoRelay> Relay(int streams, size_t viewerBytes = VideoLimits().viewerBytes) {
        VideoLimits limits;
        limits.viewerBytes = viewerBytes;
        limits.maxStreams = static_cast<size_t>(streams);
        limits.maxViewers = 16;
        std::vector<std::string> urls;
        for (auto& c : cameras) urls.push_back(c->Url());
        // The relay calls this after Relay has returned, so the addresses are captured by copy.
        // The digits after "CAM" are the index: "CAM3" gives urls[3].
        auto relay = std::make_unique<CVideoRelay>(
            limits, [urls](const std::string& cam, std::atomic<bool>*, CctvStreamSource* s, std::string*) {
                *s = CctvStreamSource{urls[static_cast<size_t>(std::atoi(cam.c_str() + 3))], "", ""};
                return true;
            });
        // Viewers go round the cameras: with 40 cameras and 80 viewers, viewer 45 gets CAM5 and
        // each camera has two.
        for (size_t i = 0; i < viewers.size(); ++i) {
            std::string why;
            relay->AddViewer({CVideoRelay::Wanted{"CAM" + std::to_string(i % cameras.size()), true}}, viewers[i]->theirs,
                             "HTTP/1.1 200 OK\r\n\r\n", &why);
        }
        return relay;
    }
};

// Takes the value at index n * q, rounded down and held to the last one: of 100 delays, 0.99 gives
// the largest. Without delays it is -1, which no real delay would be mistaken for.
double Quantile(std::vector<double> xs, double q) {
    if (xs.empty()) return -1;
    std::sort(xs.begin(), xs.end());
    return xs[std::min(xs.size() - 1, static_cast<size_t>(xs.size() * q))];
}

// ThreadSeconds finds threads by these names alone. If a thread is renamed, its time is silently
// left out of the share.
const std::set<std::string> kRelayThreads = {"zevra-rtsp", "zevra-video"};
const std::set<std::string> kBareThreads = {"bare-relay"};

// Relay and bare relay, one after the other, over the same cameras.
void BM_RelayStreams(benchmark::State& state) {
    const int streams = static_cast<int>(state.range(0)), viewerCount = static_cast<int>(state.range(1));
    if (TestPictures().empty()) {
        state.SkipWithError("ffmpeg with x264 is not installed");
        return;
    }
    const auto measured = std::chrono::seconds(5);
    for (auto _ : state) {
        double relayShare = 0, bareShare = 0, growth = 0, p50 = 0, p99 = 0;
        {
            // This block ends before the bare relay starts, so the two never run at once and each
            // gets fresh cameras and viewers.
            Rig rig(streams, viewerCount);
            auto relay = rig.Relay(streams);
            std::this_thread::sleep_for(std::chrono::seconds(2));  // every session set up
            double rss = ResidentMiB(), cpu = ThreadSeconds(kRelayThreads);
            for (auto& v : rig.viewers) v->TakeDelays();
            std::this_thread::sleep_for(measured);
            // CPU seconds per second of the clock: 0.5 s over the 5 s measured is 0.1 of a core.
            // The test's own camera and viewer threads are left out by name.
            relayShare = (ThreadSeconds(kRelayThreads) - cpu) / std::chrono::duration<double>(measured).count();
            // Unlike the CPU share, this is the whole process: the cameras' buffers and the
            // viewers' lists of delays count in it too.
            growth = ResidentMiB() - rss;
            std::vector<double> delays;
            for (auto& v : rig.viewers) {
                auto d = v->TakeDelays();
                delays.insert(delays.end(), d.begin(), d.end());
            }
            p50 = Quantile(delays, 0.5);
            p99 = Quantile(delays, 0.99);
            state.counters["pictures"] = static_cast<double>(delays.size());
            relay->Stop();
        }
        {
            Rig rig(streams, viewerCount);
            std::vector<std::vector<int>> byCamera(static_cast<size_t>(streams));
            // The same round as in Rig::Relay, so both relays carry the same load.
            for (size_t i = 0; i < rig.viewers.size(); ++i) byCamera[i % byCamera.size()].push_back(rig.viewers[i]->theirs);
            CBareRelay bare(rig.cameras, byCamera);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            double cpu = ThreadSeconds(kBareThreads);
            std::this_thread::sleep_for(measured);
            bareShare = (ThreadSeconds(kBareThreads) - cpu) / std::chrono::duration<double>(measured).count();
            for (auto& v : rig.viewers) ::close(v->theirs);
        }
        state.counters["relay_core_share"] = relayShare;
        state.counters["bare_core_share"] = bareShare;
        state.counters["relay_to_bare"] = bareShare > 0 ? relayShare / bareShare : 0;
        state.counters["rss_growth_mib"] = growth;
        state.counters["delay_p50_ms"] = p50;
        state.counters["delay_p99_ms"] = p99;
    }
}
BENCHMARK(BM_RelayStreams)->Args({40, 40})->Args({40, 80})->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// One of eight cameras' two viewers stops reading for 10 s. A viewer's
// queue is held to 128 KiB here, and its socket's buffer made small, so
// that 10 s of the test stream (about 30 KB/s) overflow it.
void BM_StalledViewer(benchmark::State& state) {
    if (TestPictures().empty()) {
        state.SkipWithError("ffmpeg with x264 is not installed");
        return;
    }
    for (auto _ : state) {
        Rig rig(8, 16);
        // Set before the relay gets the socket and starts to write. Linux doubles the value for
        // its own bookkeeping, so about 16 KiB are in force.
        int small = 8192;
        ::setsockopt(rig.viewers[0]->theirs, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        auto relay = rig.Relay(8, 128 * 1024);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (auto& v : rig.viewers) v->TakeDelays();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::vector<double> before;
        // Starts at 1 to leave out the viewer that will stall. Viewer 8, which shares CAM0 with
        // it, stays in, so harm done to the same camera's other viewer would show.
        for (size_t i = 1; i < rig.viewers.size(); ++i) {
            auto d = rig.viewers[i]->TakeDelays();
            before.insert(before.end(), d.begin(), d.end());
        }
        double rss = ResidentMiB();
        rig.viewers[0]->Pause(true);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::vector<double> during;
        for (size_t i = 1; i < rig.viewers.size(); ++i) {
            auto d = rig.viewers[i]->TakeDelays();
            during.insert(during.end(), d.begin(), d.end());
        }
        // Read while viewer 0 is still paused; after Pause(false) its queue could drain and the
        // held bytes would no longer show the stall.
        state.counters["rss_growth_mib"] = ResidentMiB() - rss;
        state.counters["held_kib"] = relay->Statistics().heldBytes / 1024.0;
        state.counters["skipped"] = static_cast<double>(relay->Statistics().skipped);
        state.counters["others_p50_before_ms"] = Quantile(before, 0.5);
        state.counters["others_p99_before_ms"] = Quantile(before, 0.99);
        state.counters["others_p50_during_ms"] = Quantile(during, 0.5);
        state.counters["others_p99_during_ms"] = Quantile(during, 0.99);
        rig.viewers[0]->Pause(false);
        relay->Stop();
    }
}
BENCHMARK(BM_StalledViewer)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
