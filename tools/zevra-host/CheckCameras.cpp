// The registry's problems with their file and line; with --probe, each
// device (each serial device server once) contacted through its own driver,
// up to 32 at a time, each within its own connect and reply limits and all
// within 15 seconds ([gateway] probe_ms); a device is said to be what it was
// (refused, timed out, or not tried before the time ended). No password is
// printed.
#include "tools/zevra-host/CheckCameras.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/posix/gateway/CctvDriver.h"
#include "platform/posix/gateway/CctvRegistry.h"

namespace {

// Reports what the registry says of each device and, when asked, whether the devices answer.
// CheckCameraDevices loads the registry, lists its problems and devices, and hands it to Probe if
// SetCameraProbe has set the flag beforehand. Probe's workers share an index into the device list
// and leave each outcome in that device's own slot. The report is written by the calling thread
// alone, after the workers are joined, so it needs no lock and keeps the registry's order.
bool g_probe = false;
const char kSubject[] = "camera devices";
const size_t kProbeThreads = 32;

// There is no default case, so a compiler that checks enum switches can point out a kind added
// later; the return after the switch still gives such a value a name.
const char* DriverName(CctvDriverKind kind) {
    switch (kind) {
        case CctvDriverKind::Onvif: return "onvif";
        case CctvDriverKind::PelcoD: return "pelco-d";
        case CctvDriverKind::Journal: break;
    }
    return "journal";
}

std::string Where(const CctvDevice& d) {
    if (d.driver == CctvDriverKind::Onvif) return d.address;
    if (d.driver == CctvDriverKind::PelcoD) return d.host + ":" + std::to_string(d.port) + " address " + std::to_string(d.pelcoAddress);
    return "";
}

void Probe(CCheckReport& report, const CCctvRegistry& registry) {
    // Points into the registry's own devices, so the registry must not be loaded again while the
    // probe runs.
    std::vector<const CctvDevice*> devices;
    std::set<std::string> servers;
    for (const CctvDevice& d : registry.Devices()) {
        if (d.driver == CctvDriverKind::Journal) continue;
        // insert reports false for a key already seen: two domes with the same channel key give
        // one contact, reported under the name of the first.
        if (d.driver == CctvDriverKind::PelcoD && !servers.insert(d.ChannelKey()).second) continue;
        devices.push_back(&d);
    }
    // Sized once, before the threads start: each worker writes only the slots of the indexes it
    // took, and a vector that grew would move them.
    std::vector<CctvActionResult> results(devices.size());
    // 0 not tried, 1 being tried, 2 answered
    std::vector<std::atomic<int>> state(devices.size());
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};
    CctvCancel cancel{false};
    std::vector<std::thread> workers;
    // 3 devices get 3 threads, 100 get 32; with none, no thread starts and the wait below ends at
    // once.
    size_t threads = std::min<size_t>(kProbeThreads, devices.size());
    for (size_t w = 0; w < threads; ++w) {
        workers.emplace_back([&] {
            // next++ is atomic, so no two workers get the same index. A worker that takes an index
            // and then sees cancel leaves its state at 0, and the device is reported as not tried.
            for (size_t i = next++; i < devices.size() && !cancel; i = next++) {
                state[i] = 1;
                std::unique_ptr<CCctvDriver> driver = CctvMakeDriver(*devices[i]);
                results[i] = driver->Probe(*devices[i], cancel);
                state[i] = 2;
                ++finished;
            }
        });
    }
    // the whole probe ends by its limit, whatever the devices do
    const int limitMs = registry.Limits().probeMs;
    char limitText[32];
    // 15000 ms prints as "15 s", 2500 ms as "2.5 s".
    std::snprintf(limitText, sizeof limitText, limitMs % 1000 == 0 ? "%.0f s" : "%.1f s", limitMs / 1000.0);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (finished < devices.size() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    cancel = true;
    // join waits for contacts still under way, so a driver's Probe has to heed cancel for the
    // limit to hold. After it, results and state can be read without a race.
    for (std::thread& t : workers) t.join();
    for (size_t i = 0; i < devices.size(); ++i) {
        const CctvDevice& d = *devices[i];
        // No driver ran for this device, so its slot holds no outcome; it is entered as cancelled,
        // and the state tells it from a contact that was cut short.
        if (state[i] == 0) results[i] = CctvActionResult{CctvResult::Cancelled, "", 0};
        const CctvActionResult& r = results[i];
        std::string subject = std::string("camera device [") + d.name + "]";
        std::string file = registry.Path() + ":" + std::to_string(d.line);
        std::string reason = r.reason.empty() ? "" : " (" + r.reason + ")";
        switch (r.result) {
            case CctvResult::Done:
                report.Ok(subject, "reachable in " + std::to_string(r.replyMs) + " ms" + reason, file);
                break;
            case CctvResult::AuthFailed:
                report.Fail(subject, "authentication failed" + reason, file);
                break;
            // A warning, not a failure: the device answered but lacks a service. A reason that
            // mentions PTZ is replaced by a fixed text.
            case CctvResult::NotSupported:
                report.Warn(subject, r.reason.find("PTZ") != std::string::npos ? "no PTZ service" : r.reason, file);
                break;
            case CctvResult::Cancelled:
                report.Fail(subject, std::string(state[i] == 0 ? "not tried within the probe's "
                                                               : "timed out: no answer within the probe's ") +
                                         limitText,
                            file);
                break;
            default:
                report.Fail(subject, std::string(CctvResultText(r.result)) + reason, file);
        }
    }
}

}  // namespace

void SetCameraProbe(bool probe) { g_probe = probe; }

void CheckCameraDevices(CCheckReport& report, const CheckContext& context) {
    CCctvRegistry registry;
    registry.Load(context.root);
    // Without a registry nothing is listed or contacted, even when the probe was asked for.
    if (!registry.Exists()) {
        report.Ok(kSubject, "no registry: every camera is recorded in the journal only",
                  context.File("cfg/cctvdevices.ini"));
        return;
    }
    for (const CctvRegistryProblem& p : registry.Problems()) {
        std::string file = p.line > 0 ? p.file + ":" + std::to_string(p.line) : p.file;
        report.Add(p.fail ? CheckStatus::Fail : CheckStatus::Warn, kSubject, p.text, file);
    }
    for (const CctvDevice& d : registry.Devices()) {
        std::string credentials;
        if (d.driver == CctvDriverKind::Onvif) {
            credentials = d.user.empty() ? ", no user name" : d.password.empty() ? ", user " + d.user + ", no password"
                                                                               : ", user " + d.user + ", password set";
        }
        // Ok here means the entry was read, not that the device answers; Probe adds a second line
        // under the same subject.
        report.Ok(std::string("camera device [") + d.name + "]",
                  std::string(DriverName(d.driver)) + (d.driver == CctvDriverKind::Journal ? "" : " " + Where(d)) +
                      credentials,
                  registry.Path() + ":" + std::to_string(d.line));
    }
    if (g_probe) Probe(report, registry);
}
