// The cameras' pictures for the panel: fetched through the gateway for the
// cameras the desk's screens show and those an open page asks for, about
// one a second each on a few threads of their own, each within a size and a
// time limit, and kept in a bounded number. The snapshot's "pictures" part
// carries only each picture's serial and time; the bytes are served from
// the panel's own address.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tools/zevrauid/EventHub.h"

namespace zevrauid {

class CPanelModel;

struct PictureLimits {
    size_t maxBytes = 1024 * 1024;        // one picture
    int timeLimitMs = 2000;               // one fetch, every request of it
    int periodMs = 1000;                  // between two fetches of a camera
    int threads = 4;                      // fetches at once
    size_t maxAsked = 8;                  // cameras asked for by pages, beyond the screens
    int askedForMs = 5000;                // how long an ask keeps a camera fetched
    int oldAfterMs = 3000;                // a picture older than this is marked old
    size_t maxKept = 24;                  // pictures kept, wanted or not
    int publishMs = 250;                  // at most one change of the part this often
};

// What the page is told of a camera's picture.
struct PictureStamp {
    uint64_t serial = 0;    // 0: no picture yet
    long long atMs = 0;     // when it was taken (received), ms since 1970
    bool old = false;       // the last fetch failed, or the picture is older than oldAfterMs
    std::string problem;    // the last failure's result and reason ("" after a success)
    bool operator==(const PictureStamp& o) const {
        return serial == o.serial && atMs == o.atMs && old == o.old && problem == o.problem;
    }
    bool operator!=(const PictureStamp& o) const { return !(*this == o); }
};
using PictureStamps = std::map<std::string, PictureStamp>;

// True for a point code the pictures take: 1 to 32 letters, digits, "_",
// "-" or "." (the address /api/picture/CODE and the part's keys).
bool IsPictureCode(const std::string& code);

// The cameras a layout shows now, in screen order, without repeats; codes
// that IsPictureCode refuses are left out.
std::vector<std::string> CamerasOnScreen(const CurDisplayInfo& layout);

class CPictureFeed {
public:
    // What fetches a picture: the gateway, or a test's double.
    struct Fetched {
        bool ok = false;
        std::string jpeg;
        std::string problem;  // "result: reason" when !ok
    };
    // cancel is set when the feed stops: the fetch is to end at once.
    using Fetcher = std::function<Fetched(const std::string& camera, size_t maxBytes, int timeLimitMs,
                                          std::atomic<bool>& cancel)>;
    using Supports = std::function<bool(const std::string& camera)>;

    explicit CPictureFeed(PictureLimits limits = PictureLimits(), Fetcher fetcher = nullptr, Supports supports = nullptr);
    ~CPictureFeed();
    CPictureFeed(const CPictureFeed&) = delete;
    CPictureFeed& operator=(const CPictureFeed&) = delete;

    // Starts the threads; the model's own layout names the screens'
    // cameras, and the model's pictures part is kept current.
    void Start(CPanelModel& model);
    // Cancels the fetches in progress and joins every thread; the model is
    // not touched afterwards.
    void Stop();

    struct Served {
        SharedText jpeg;
        PictureStamp stamp;
    };
    // A page asks for the camera's picture: the camera is fetched for the
    // next askedForMs. False when the camera gives no pictures; true with a
    // null jpeg when none has come yet.
    bool Take(const std::string& camera, Served* out);

    // Bytes of the pictures held now (for the benchmark and the tests).
    size_t HeldBytes() const;
    size_t HeldCount() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        SharedText jpeg;
        PictureStamp stamp;
        bool inFlight = false;
        Clock::time_point nextDue{};
        Clock::time_point wantedAt{};  // last time it was on a screen or asked for
        Clock::time_point tookAt{};    // when its picture came
        int failures = 0;              // fetches failed in a row
    };
    void Tick();
    void Work();
    // Under m_mutex: the wanted cameras now.
    bool WantedLocked(const std::string& camera, Clock::time_point now) const;
    void TrimLocked(Clock::time_point now);

    PictureLimits m_limits;
    Fetcher m_fetch;
    Supports m_supports;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    CPanelModel* m_model = nullptr;
    std::vector<std::string> m_screens;                    // the layout's cameras that give pictures
    std::map<std::string, Clock::time_point> m_asked;      // camera -> last ask
    std::map<std::string, Entry> m_entries;
    uint64_t m_serial = 0;
    bool m_dirty = false;
    std::vector<std::thread> m_threads;
    std::vector<std::atomic<bool>*> m_cancels;  // of the fetches in progress
    std::thread m_ticker;
};

}  // namespace zevrauid
