// The panel over HTTP, as a dispatcher's browser meets it: zevra-host runs
// on a demo root (and on the large model), and clients on 127.0.0.1 time a
// screen change, five clients at once, the delivery of a change to 1, 10
// and 16 open event streams, and a dispatcher's action while other
// connections hold the server (200 slow or idle ones, a header flood, an
// oversized chunked body), with the host's memory before and after.
//
// ZEVRA_PANEL_BIN_DIR names the folder of zevra-host, zevra-mkdemo and the
// libraries to measure (another build's, to compare); by default this
// build's. Latencies are reported as counters p50_ms and p99_ms.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/PanelClient.h"

namespace {

using panel_bench::BinDir;
using panel_bench::CClient;
using panel_bench::Connect;

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the samples by value because it sorts them. No samples means no counters. With 400 samples
// p50 is element 200 and p99 element 396; with 10 they are elements 5 and 9, so p99 then equals
// the maximum.
void Percentiles(benchmark::State& state, std::vector<double> samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ms"] = samples[samples.size() / 2];
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["max_ms"] = samples.back();
}

// zevra-host on a root of its own, from the binaries measured.
class CHost {
public:
    // Each step needs the one before: the folder, the demo model in it, the settings, then the
    // host. If zevra-mkdemo fails, no host is started, and callers learn of it through ok().
    explicit CHost(bool large) {
        char pattern[] = "/tmp/zevra-httpbench-XXXXXX";
        m_root = ::mkdtemp(pattern);
        std::string mkdemo = BinDir() + "/zevra-mkdemo --out " + m_root + " --template " + ZEVRA_SOURCE_DIR +
                             "/db/demo" + (large ? " --large" : "") + " > /dev/null";
        if (std::system(mkdemo.c_str()) != 0) return;
        // The temporary stream is closed at the end of this statement, so the settings are written
        // out before StartHost runs. The port in use is read from m_host afterwards, not from this
        // file.
        std::ofstream(m_root + "/cfg/zevraweb.ini") << "[web]\nport = 0\n";
        m_host = panel_bench::StartHost(m_root);
    }
    ~CHost() {
        // The host is stopped first, so that its folder is not removed while it still works in it.
        panel_bench::StopHost(m_host);
        if (!m_root.empty()) std::system(("rm -rf " + m_root).c_str());
    }

    bool ok() const { return m_host.port > 0 && !m_host.cookie.empty(); }
    int port() const { return m_host.port; }
    const std::string& cookie() const { return m_host.cookie; }
    // The host's resident memory in MiB.
    double ResidentMiB() const { return panel_bench::ResidentMiB(m_host.pid); }
    // Two cameras of the first group, as "group" and "camera" of a screen body.
    std::vector<std::string> Cameras() {
        CClient client(m_host.port, m_host.cookie);
        std::string reply;
        client.Request("POST", "/api/cameras", R"({"group":0})", &reply);
        std::vector<std::string> codes;
        size_t at = 0;
        // A plain text search in place of a JSON parser: the pattern is 8 characters long, so at
        // moves to the first character of the value, and the code runs to the next quote. The
        // result is shorter than two if the reply holds fewer codes, and callers check for that.
        while ((at = reply.find("\"code\":\"", at)) != std::string::npos && codes.size() < 2) {
            at += 8;
            codes.push_back(reply.substr(at, reply.find('"', at) - at));
        }
        return codes;
    }

private:
    std::string m_root;
    panel_bench::HostProcess m_host;
};

std::map<bool, std::unique_ptr<CHost>>& Hosts() {
    static std::map<bool, std::unique_ptr<CHost>> hosts;
    return hosts;
}

// The host of that model; fresh: a new one, so that its memory before
// counts nothing of an earlier benchmark.
CHost* HostFor(benchmark::State& state, bool large, bool fresh = false) {
    std::unique_ptr<CHost>& host = Hosts()[large];
    // The old host is stopped and its folder removed before the new one starts. A host that failed
    // to come up stays in the map, so a later call without fresh skips at once and does not try
    // again.
    if (fresh) host.reset();
    if (!host) host.reset(new CHost(large));
    if (!host->ok()) {
        state.SkipWithError("zevra-host did not come up");
        return nullptr;
    }
    return host.get();
}

std::string ScreenBody(int screen, const std::string& camera) {
    return "{\"screen\":" + std::to_string(screen) + ",\"group\":0,\"camera\":\"" + camera + "\"}";
}

// One screen change after the other on one kept-alive connection.
std::vector<double> TimeScreenChanges(CHost& host, int count, int* failed,
                                      std::vector<std::string> cameras = std::vector<std::string>()) {
    // Benchmarks under load pass cameras they listed beforehand, so the listing does not have to
    // get through the busy server. With fewer than two codes the result is empty.
    if (cameras.empty()) cameras = host.Cameras();
    std::vector<double> samples;
    if (cameras.size() < 2) return samples;
    CClient client(host.port(), host.cookie());
    for (int i = 0; i < count; ++i) {
        auto start = Clock::now();
        std::string reply;
        int status = client.Request("POST", "/api/screen", ScreenBody(0, cameras[i % 2]), &reply);
        // A reply other than 200 still leaves its time in the samples; it is counted separately if
        // the caller gave a counter.
        samples.push_back(Millis(Clock::now() - start));
        if (status != 200 && failed != nullptr) ++*failed;
    }
    return samples;
}

void BM_ScreenChangeOverHttp(benchmark::State& state) {
    CHost* host = HostFor(state, state.range(0) != 0);
    if (host == nullptr) return;
    std::vector<double> samples;
    for (auto _ : state) {
        // Eight iterations of 50 changes give 400 samples. Listing the cameras happens in this
        // call too, but outside the measured spans, so it shows in the benchmark's own time and
        // not in the percentiles.
        std::vector<double> some = TimeScreenChanges(*host, 50, nullptr);
        samples.insert(samples.end(), some.begin(), some.end());
    }
    Percentiles(state, samples);
}
BENCHMARK(BM_ScreenChangeOverHttp)->ArgName("large")->Arg(0)->Arg(1)->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_FiveClientsScreenChanges(benchmark::State& state) {
    CHost* host = HostFor(state, false);
    if (host == nullptr) return;
    std::vector<std::string> cameras = host->Cameras();
    if (cameras.size() < 2) return state.SkipWithError("no cameras");
    double perSecond = 0;
    for (auto _ : state) {
        std::atomic<int> done{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> clients;
        auto start = Clock::now();
        // t is captured by value because the loop changes it. The rest goes by reference, which
        // holds because the threads are joined before those variables leave scope. Client t works
        // on screen t, so the five do not overwrite one another's screen.
        for (int t = 0; t < 5; ++t)
            clients.emplace_back([&, t] {
                CClient client(host->port(), host->cookie());
                for (int i = 0; !stop; ++i)
                    if (client.Request("POST", "/api/screen", ScreenBody(t, cameras[i % 2]), nullptr) == 200) ++done;
            });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stop = true;
        // The clock is read after the joins, so requests under way when stop was set count in both
        // the number done and the time: 500 changes in 1.25 s give 400 per second. The counter
        // shows the last iteration.
        for (std::thread& c : clients) c.join();
        perSecond = done / std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["changes_per_s"] = perSecond;
}
BENCHMARK(BM_FiveClientsScreenChanges)->Iterations(2)->Unit(benchmark::kMillisecond);

// N open event streams read by one thread: the rev each one last received.
class CStreams {
public:
    CStreams(const CHost& host, int count) {
        std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host.port()) +
                              "\r\nCookie: zevra_session=" + host.cookie() + "\r\nAccept: text/event-stream\r\n\r\n";
        // a stream refused while the slots are taken is asked for again
        auto until = Clock::now() + std::chrono::seconds(15);
        for (int i = 0; i < count && Clock::now() < until;) {
            int fd = Connect(host.port());
            timeval wait{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            // Just the first 12 bytes of the reply are read here: in "HTTP/1.1 200" the code
            // starts at offset 9. The thirteenth byte stays zero and ends the string. The rest of
            // the head is left in the socket for Read.
            char status[13] = {0};
            if (::recv(fd, status, 12, MSG_WAITALL) == 12 && std::strncmp(status + 9, "200", 3) == 0) {
                m_streams.emplace_back(new Stream);
                m_streams.back()->fd = fd;
                ++i;
                continue;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        m_complete = static_cast<int>(m_streams.size()) == count;
        // Started last, when the list of streams is final. The reader and the benchmark thread
        // then go through the list without a lock and share the atomic rev and at of each stream.
        m_thread = std::thread([this] { Read(); });
    }
    ~CStreams() {
        m_stop = true;
        // The descriptors are closed after the join, because Read may still be polling them. Its
        // poll waits at most 20 ms, so an idle reader soon sees m_stop.
        m_thread.join();
        for (auto& s : m_streams) ::close(s->fd);
    }
    // The lowest rev any stream holds, and when the last one reached it.
    uint64_t Lowest(Clock::time_point* reached = nullptr) {
        // A stream that has received nothing counts as 0. With revs 7, 8 and 8 the result is 7,
        // and it becomes 8 once the slowest stream has caught up.
        uint64_t low = UINT64_MAX;
        Clock::time_point last{};
        for (const auto& s : m_streams) {
            low = std::min<uint64_t>(low, s->rev.load());
            last = std::max(last, s->at.load());
        }
        if (reached != nullptr) *reached = last;
        return low;
    }
    bool complete() const { return m_complete; }
    uint64_t Highest() {
        uint64_t high = 0;
        for (const auto& s : m_streams) high = std::max<uint64_t>(high, s->rev.load());
        return high;
    }

private:
    // Held through unique_ptr, since the atomics make the type neither copyable nor movable and
    // the vector has to grow.
    struct Stream {
        int fd = -1;
        std::string in;
        std::atomic<uint64_t> rev{0};
        std::atomic<Clock::time_point> at{Clock::time_point{}};
    };
    void Read() {
        std::vector<pollfd> fds;
        // fds[i] belongs to m_streams[i] throughout. That is why a closed stream is not removed
        // below: its entry gets fd -1, which poll ignores, and the Stream keeps the real
        // descriptor for the destructor.
        for (const auto& s : m_streams) fds.push_back(pollfd{s->fd, POLLIN, 0});
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                char buffer[262144];
                ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    fds[i].fd = -1;
                    continue;
                }
                Stream& s = *m_streams[i];
                // One recv may bring part of an event or several. Text is collected until a blank
                // line ends an event, and a remainder waits for the next read. The reply head has
                // carriage returns between its newlines, so it does not match and is erased
                // together with the first event.
                s.in.append(buffer, static_cast<size_t>(n));
                size_t end;
                while ((end = s.in.find("\n\n")) != std::string::npos) {
                    // the top-level "rev" of the data line, wherever its key stands
                    size_t data = s.in.find("\ndata: ");
                    // An event without a data line leaves the stream's rev unchanged. The key with
                    // its quotes and colon is 6 characters long, so strtoull starts right after
                    // the colon.
                    size_t rev = data < end ? s.in.find("\"rev\":", data) : std::string::npos;
                    if (rev != std::string::npos && rev < end) {
                        s.rev = std::strtoull(s.in.c_str() + rev + 6, nullptr, 10);
                        s.at = Clock::now();
                    }
                    s.in.erase(0, end + 2);
                }
            }
        }
    }

    std::vector<std::unique_ptr<Stream>> m_streams;
    bool m_complete = false;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

void BM_EventDeliveryToOpenPages(benchmark::State& state) {
    CHost* host = HostFor(state, true);
    if (host == nullptr) return;
    std::vector<std::string> cameras = host->Cameras();
    if (cameras.size() < 2) return state.SkipWithError("no cameras");
    CStreams streams(*host, static_cast<int>(state.range(0)));
    if (!streams.complete()) return state.SkipWithError("the streams were refused");
    CClient client(host->port(), host->cookie());
    std::vector<double> samples;
    int i = 0;
    for (auto _ : state) {
        // every page holds the same rev before the change
        auto settle = Clock::now() + std::chrono::seconds(2);
        // A lowest rev of 0 means that some page still lacks its first event. After that the
        // lowest and highest must agree, or two seconds must pass.
        while ((streams.Lowest() == 0 || streams.Lowest() != streams.Highest()) && Clock::now() < settle)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        uint64_t before = streams.Highest();
        auto start = Clock::now();
        client.Request("POST", "/api/screen", ScreenBody(0, cameras[i++ % 2]), nullptr);
        Clock::time_point reached;
        // The reader thread stamps each arrival itself, so the sample does not grow with the time
        // the POST takes to return or with the polling here. It runs from before the POST to the
        // arrival at the last page.
        auto give = Clock::now() + std::chrono::seconds(2);
        while (streams.Lowest(&reached) <= before && Clock::now() < give) std::this_thread::yield();
        samples.push_back(Millis(reached - start));
    }
    Percentiles(state, samples);
}
BENCHMARK(BM_EventDeliveryToOpenPages)->ArgName("pages")->Arg(1)->Arg(10)->Arg(16)->Iterations(100)
    ->Unit(benchmark::kMillisecond);

// ---- under hostile load -------------------------------------------------------------

// Connections that another thread keeps open until the end: half send a
// header line every second and never end their head, half send nothing.
class CHoggers {
public:
    CHoggers(int port, int count) {
        m_thread = std::thread([this, port, count] {
            std::vector<int> fds;
            Clock::time_point nextLine = Clock::now();
            while (!m_stop) {
                // the server may drop some: they are opened again
                for (size_t i = 0; i < fds.size();) {
                    // A one-byte read without waiting tells the state: 0 means the server closed
                    // the connection, EAGAIN that it is open and quiet, another error that it
                    // broke.
                    char c;
                    ssize_t n = ::recv(fds[i], &c, 1, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN)) {
                        ::close(fds[i]);
                        fds.erase(fds.begin() + static_cast<long>(i));
                    } else {
                        ++i;
                    }
                }
                // Dropped connections are replaced in each pass, about every 50 ms. If connecting
                // fails, the next pass tries again.
                while (static_cast<int>(fds.size()) < count && !m_stop) {
                    int fd = Connect(port);
                    if (fd < 0) break;
                    if (fds.size() % 2 == 0) ::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
                    fds.push_back(fd);
                }
                if (Clock::now() >= nextLine) {
                    for (size_t i = 0; i < fds.size(); i += 2) ::send(fds[i], "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
                    nextLine = Clock::now() + std::chrono::seconds(1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            for (int fd : fds) ::close(fd);
        });
    }
    ~CHoggers() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// One connection after another sending what send gives it until the server
// closes it.
class CFlooder {
public:
    CFlooder(int port, std::string head, std::string repeat) {
        m_thread = std::thread([this, port, head, repeat] {
            while (!m_stop) {
                int fd = Connect(port);
                if (fd < 0) break;
                // Once the server stops reading, the send buffer fills and send would block. The
                // 200 ms limit makes it return, so the thread can drop the connection, open
                // another and notice m_stop.
                timeval wait{0, 200 * 1000};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
                ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
                size_t sent = 0;
                ssize_t n = 0;
                while (!m_stop && sent < 64u * 1024 * 1024 &&
                       (n = ::send(fd, repeat.data(), repeat.size(), MSG_NOSIGNAL)) > 0) {
                    sent += static_cast<size_t>(n);
                    m_bytes += static_cast<size_t>(n);
                }
                ::close(fd);
            }
        });
    }
    ~CFlooder() {
        m_stop = true;
        m_thread.join();
    }
    // Counts bytes the kernel took from send, which is what was offered and not what the server
    // read. The counter is atomic because this is called while the thread is sending.
    double MiB() const { return m_bytes / 1048576.0; }

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_bytes{0};
};

// By the time this runs, the load object of the iteration has been destroyed, so the second memory
// reading shows what the host holds after the load and not its peak.
void ReportUnderLoad(benchmark::State& state, CHost& host, double before, const std::vector<double>& samples,
                     int failed) {
    Percentiles(state, samples);
    state.counters["failed"] = failed;
    state.counters["rss_before_mb"] = before;
    state.counters["rss_after_mb"] = host.ResidentMiB();
}

void BM_ActionUnder200SlowOrIdleConnections(benchmark::State& state) {
    CHost* host = HostFor(state, false, true);
    if (host == nullptr) return;
    double before = host->ResidentMiB();
    std::vector<double> samples;
    int failed = 0;
    std::vector<std::string> cameras = host->Cameras();
    for (auto _ : state) {
        CHoggers hoggers(host->port(), 200);
        // Gives the connections time to build up, and the slow ones time for a few header lines,
        // before the timing starts.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::vector<double> some = TimeScreenChanges(*host, 10, &failed, cameras);
        samples.insert(samples.end(), some.begin(), some.end());
    }
    ReportUnderLoad(state, *host, before, samples, failed);
}
BENCHMARK(BM_ActionUnder200SlowOrIdleConnections)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ActionDuringHeaderFlood(benchmark::State& state) {
    CHost* host = HostFor(state, false, true);
    if (host == nullptr) return;
    double before = host->ResidentMiB();
    std::vector<double> samples;
    int failed = 0;
    std::string lines;
    // 8192 lines of 12 bytes make 96 KiB per send. No blank line follows them, so the request head
    // stays unfinished however often they are repeated.
    for (int i = 0; i < 8192; ++i) lines += "X-Flood: 1\r\n";
    std::vector<std::string> cameras = host->Cameras();
    for (auto _ : state) {
        CFlooder flood(host->port(), "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n", lines);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<double> some = TimeScreenChanges(*host, 50, &failed, cameras);
        samples.insert(samples.end(), some.begin(), some.end());
        state.counters["offered_mb"] = flood.MiB();
    }
    ReportUnderLoad(state, *host, before, samples, failed);
}
BENCHMARK(BM_ActionDuringHeaderFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ActionDuringOversizedChunkedBodies(benchmark::State& state) {
    CHost* host = HostFor(state, false, true);
    if (host == nullptr) return;
    double before = host->ResidentMiB();
    std::vector<double> samples;
    int failed = 0;
    // Built after HostFor, because a fresh host can have another port. Host and Origin carry the
    // same address and the cookie is the session's, so the head resembles one from the panel's own
    // page.
    std::string host_ = "127.0.0.1:" + std::to_string(host->port());
    std::string head = "POST /api/screen HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: http://" + host_ +
                       "\r\nCookie: zevra_session=" + host->cookie() +
                       "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The size line is hexadecimal: 10000 means 65536 bytes, and with its framing a chunk has
    // 65545. The closing chunk of size 0 is not sent, so the body stays open. Spaces are valid
    // JSON whitespace, so they alone do not make the text malformed.
    std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    std::vector<std::string> cameras = host->Cameras();
    for (auto _ : state) {
        CFlooder flood(host->port(), head, chunk);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<double> some = TimeScreenChanges(*host, 50, &failed, cameras);
        samples.insert(samples.end(), some.begin(), some.end());
        state.counters["offered_mb"] = flood.MiB();
    }
    ReportUnderLoad(state, *host, before, samples, failed);
}
BENCHMARK(BM_ActionDuringOversizedChunkedBodies)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out in place of BENCHMARK_MAIN for two additions: with SIGPIPE ignored, a write to a
// closed connection returns an error and does not end the process, and the hosts are shut down at
// the end.
int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Stops the hosts and removes their folders while main is still running, not during the
    // destruction of static objects after it.
    Hosts().clear();
    return 0;
}
