// The picture feed's threads: a ticker that follows the desk's screens, ends
// old asks, marks old pictures and publishes the stamps, and the fetchers
// that take the most overdue camera, one fetch per camera at a time.
#include "tools/zevrauid/Pictures.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "platform/CctvGateway.h"
#include "tools/zevrauid/PanelState.h"

namespace zevrauid {

namespace {

// Keeps the latest picture of each wanted camera in memory and tells the model which pictures
// there are. The ticker turns the model's layout into the list of screen cameras and writes the
// stamps back through Change; the fetch threads pick due entries from m_entries and store what
// comes; Take records a page's ask and hands out what is held. These paths share m_entries,
// m_asked and m_screens under m_mutex. The lock is released around each fetch and each call into
// the model, so the feed's and the model's locks are not held together. Take refuses until Start
// has set the model, and again once Stop begins.
long long WallMs() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Seconds are widened before the multiplication; 12 s and 345678901 ns give 12345.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The halves of a layout code: 0 four screens, 1 one active screen, 2 nothing.
bool HalvesOf(int code, int* first, int* second) {
    switch (code) {
        case 1: *first = 1; *second = 2; return true;
        case 4: *first = 0; *second = 2; return true;
        case 5: *first = 1; *second = 0; return true;
        case 6: *first = 0; *second = 1; return true;
        case 7: *first = 1; *second = 1; return true;
        case 8: *first = 0; *second = 0; return true;
        default: return false;
    }
}

CPictureFeed::Fetched FromGateway(const std::string& camera, size_t maxBytes, int timeLimitMs,
                                  std::atomic<bool>& cancel) {
    CctvPicture p = CctvGateway_FetchPicture(camera, maxBytes, timeLimitMs, &cancel);
    CPictureFeed::Fetched f;
    // A "done" without bytes counts as a failure as well, and its problem text then begins with
    // "done".
    f.ok = p.result == "done" && !p.jpeg.empty();
    if (f.ok) f.jpeg = std::move(p.jpeg);
    else f.problem = p.reason.empty() ? p.result : p.result + ": " + p.reason;
    return f;
}

}  // namespace

bool IsPictureCode(const std::string& code) {
    if (code.empty() || code.size() > 32) return false;
    for (char c : code) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.';
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string> CamerasOnScreen(const CurDisplayInfo& layout) {
    int halves[2] = {0, 0};
    // a desk without a stored layout is drawn with all eight screens
    if (!HalvesOf(layout.monitor.screenNum, &halves[0], &halves[1])) halves[0] = halves[1] = 0;
    const int active[2] = {layout.activeScreen1, layout.activeScreen2};
    std::vector<std::string> out;
    for (int half = 0; half < 2; ++half) {
        int base = half * kScreensPerHalf;
        for (int i = 0; i < kScreensPerHalf; ++i) {
            int screen = base + i;
            if (halves[half] == 2) continue;
            if (halves[half] == 1) {
                // Active screens are numbered across both halves, so a number outside this half
                // falls back to the half's first screen: with four screens per half, active screen
                // 2 in the second half gives 4.
                int a = active[half] >= base && active[half] < base + kScreensPerHalf ? active[half] : base;
                if (screen != a) continue;
            }
            const ScreenSlot& slot = layout.monitor.screens[screen];
            // The code may fill its field without a terminator, so the length is bounded by the
            // field's size.
            size_t length = strnlen(slot.camera.pointCode, sizeof slot.camera.pointCode);
            if (slot.groupIndex < 0 || length == 0) continue;
            std::string code(slot.camera.pointCode, length);
            if (IsPictureCode(code) && std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
        }
    }
    return out;
}

CPictureFeed::CPictureFeed(PictureLimits limits, Fetcher fetcher, Supports supports)
    : m_limits(limits),
      m_fetch(fetcher ? std::move(fetcher) : Fetcher(&FromGateway)),
      m_supports(supports ? std::move(supports) : Supports(&CctvGateway_HasPictures)) {}

// The threads use this object, and destroying a joinable std::thread ends the process, so they are
// joined first.
CPictureFeed::~CPictureFeed() { Stop(); }

void CPictureFeed::Start(CPanelModel& model) {
    // A second Start ends the earlier threads first; assigning to a ticker that is still joinable
    // would terminate the process.
    Stop();
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_stopping = false;
        m_model = &model;
        m_screens.clear();
        m_asked.clear();
        // m_serial is left as it is, so serials keep rising across a restart and a new picture
        // does not repeat an earlier one's serial.
        m_entries.clear();
        m_dirty = true;
    }
    m_ticker = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "zevra-pictick");
        Tick();
    });
    for (int i = 0; i < std::max(1, m_limits.threads); ++i) {
        m_threads.emplace_back([this] {
            ::pthread_setname_np(::pthread_self(), "zevra-picture");
            Work();
        });
    }
}

void CPictureFeed::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        // Flag and cancels are set under one lock. A fetch thread checks the flag and registers
        // its cancel without releasing that lock in between, so it either sees the stop or is
        // cancelled here.
        m_stopping = true;
        for (std::atomic<bool>* cancel : m_cancels) *cancel = true;
    }
    m_wake.notify_all();
    // The joins run without m_mutex, because the threads need it to finish their loops.
    if (m_ticker.joinable()) m_ticker.join();
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
    m_threads.clear();
    std::lock_guard<std::mutex> hold(m_mutex);
    m_model = nullptr;
    m_entries.clear();
    m_asked.clear();
}

bool CPictureFeed::Take(const std::string& camera, Served* out) {
    if (!IsPictureCode(camera) || !m_supports(camera)) return false;
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_model == nullptr || m_stopping) return false;
    Clock::time_point now = Clock::now();
    // Only a camera not yet asked for can push out another: with a limit of 8, the ninth drops the
    // oldest ask. Its entry and picture stay until trimmed.
    if (m_asked.find(camera) == m_asked.end() && m_asked.size() >= m_limits.maxAsked) {
        // a page that asks for many cameras keeps only the latest ones fetched
        auto oldest = std::min_element(m_asked.begin(), m_asked.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
        m_asked.erase(oldest);
    }
    m_asked[camera] = now;
    Entry& e = m_entries[camera];
    // An unset wantedAt means the entry was made just now. Its nextDue is unset too, so it is due
    // at once, and the wake below spares it a fetch thread's wait.
    bool fresh = e.wantedAt == Clock::time_point();
    e.wantedAt = now;
    if (fresh) {
        m_dirty = true;
        TrimLocked(now);
        m_wake.notify_all();
    }
    // Trimming may erase entries, so the camera is looked up again instead of using the reference
    // from before.
    auto it = m_entries.find(camera);
    // The caller shares ownership of the bytes, so they stay valid when a newer picture replaces
    // them or the entry goes.
    out->jpeg = it != m_entries.end() ? it->second.jpeg : nullptr;
    out->stamp = it != m_entries.end() ? it->second.stamp : PictureStamp();
    return true;
}

size_t CPictureFeed::HeldBytes() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    size_t bytes = 0;
    for (const auto& e : m_entries)
        if (e.second.jpeg) bytes += e.second.jpeg->size();
    return bytes;
}

size_t CPictureFeed::HeldCount() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    size_t n = 0;
    for (const auto& e : m_entries)
        if (e.second.jpeg) ++n;
    return n;
}

bool CPictureFeed::WantedLocked(const std::string& camera, Clock::time_point now) const {
    if (std::find(m_screens.begin(), m_screens.end(), camera) != m_screens.end()) return true;
    auto asked = m_asked.find(camera);
    // An ask exactly askedForMs old no longer counts, the same bound at which the ticker erases
    // it.
    return asked != m_asked.end() && now - asked->second < std::chrono::milliseconds(m_limits.askedForMs);
}

// Pictures no longer wanted go, the longest unwanted first, down to maxKept;
// one being fetched stays until its fetch ends.
void CPictureFeed::TrimLocked(Clock::time_point now) {
    // The limit counts entries, including those still without a picture. Wanted and in-flight ones
    // are not removed, so the map can stay above it. With 26 entries, a limit of 24 and three
    // spare, the two longest unwanted go.
    if (m_entries.size() <= m_limits.maxKept) return;
    std::vector<std::pair<Clock::time_point, std::string>> spare;
    for (const auto& e : m_entries)
        if (!e.second.inFlight && !WantedLocked(e.first, now)) spare.emplace_back(e.second.wantedAt, e.first);
    std::sort(spare.begin(), spare.end());
    for (const auto& s : spare) {
        if (m_entries.size() <= m_limits.maxKept) break;
        m_entries.erase(s.second);
    }
}

void CPictureFeed::Tick() {
    PictureStamps published;
    Clock::time_point lastPublish{};
    std::unique_lock<std::mutex> hold(m_mutex);
    while (!m_stopping) {
        // The pointer stays usable while unlocked, because Stop joins this thread before it clears
        // m_model; the model itself must live until then.
        CPanelModel* model = m_model;
        hold.unlock();
        std::vector<std::string> screens = model->Read([](const PanelState& s) { return CamerasOnScreen(s.own); });
        screens.erase(std::remove_if(screens.begin(), screens.end(), [this](const std::string& c) { return !m_supports(c); }),
                      screens.end());
        hold.lock();
        // Stop may have come while the lock was released.
        if (m_stopping) break;
        Clock::time_point now = Clock::now();
        if (screens != m_screens) m_dirty = true;
        m_screens = screens;
        // A camera new on the screens gets its entry here, due at once.
        for (const std::string& c : m_screens) m_entries[c].wantedAt = now;
        for (auto it = m_asked.begin(); it != m_asked.end();) {
            if (now - it->second >= std::chrono::milliseconds(m_limits.askedForMs)) {
                it = m_asked.erase(it);
                m_dirty = true;
            } else {
                ++it;
            }
        }
        long long wall = WallMs();
        for (auto& e : m_entries) {
            PictureStamp& st = e.second.stamp;
            // Serial 0 has no picture that could age, and one already marked old needs no second
            // change.
            if (st.serial != 0 && !st.old && wall - st.atMs > m_limits.oldAfterMs) {
                st.old = true;
                m_dirty = true;
            }
        }
        TrimLocked(now);
        m_wake.notify_all();
        // When it is too early m_dirty stays set and a later tick publishes. With ticks about 100
        // ms apart and a limit of 250 ms, the third tick after a publish is the first that may.
        if (m_dirty && now - lastPublish >= std::chrono::milliseconds(m_limits.publishMs)) {
            m_dirty = false;
            lastPublish = now;
            PictureStamps stamps;
            for (const auto& e : m_entries)
                if (WantedLocked(e.first, now)) stamps[e.first] = e.second.stamp;
            if (stamps != published) {
                // The copy must be taken before the stamps are moved into the model's state, or
                // the next comparison would be against an emptied map.
                published = stamps;
                hold.unlock();
                model->Change([&stamps](PanelState& s) { s.pictures = std::move(stamps); }, kPictures);
                hold.lock();
            }
        }
        // The predicate looks at the stop flag only, so wakes meant for the fetch threads do not
        // cut the ticker's pause short.
        m_wake.wait_for(hold, std::chrono::milliseconds(100), [this] { return m_stopping; });
    }
}

void CPictureFeed::Work() {
    std::atomic<bool> cancel{false};
    std::unique_lock<std::mutex> hold(m_mutex);
    while (!m_stopping) {
        Clock::time_point now = Clock::now();
        std::string due;
        Clock::time_point dueAt = Clock::time_point::max(), next = now + std::chrono::milliseconds(200);
        // cameras that do not answer never take the last thread: it stays
        // for the cameras that do
        int failingInFlight = 0;
        for (const auto& e : m_entries) failingInFlight += e.second.inFlight && e.second.failures > 0 ? 1 : 0;
        // With 4 threads at most 3 fetch failing cameras at once; with a single thread the bound
        // is 1, so that failing cameras still get their turn.
        bool failingMayGo = failingInFlight < std::max(1, m_limits.threads - 1);
        for (const auto& e : m_entries) {
            if (e.second.inFlight || !WantedLocked(e.first, now)) continue;
            if (e.second.failures > 0 && !failingMayGo) continue;
            // The earliest due time wins; on a tie the first in the map's order does.
            if (e.second.nextDue <= now && e.second.nextDue < dueAt) {
                due = e.first;
                dueAt = e.second.nextDue;
            }
            next = std::min(next, e.second.nextDue);
        }
        if (due.empty()) {
            // Nothing is due yet, so the thread sleeps until the nearest due time, at most 200 ms.
            // The floor of 5 ms keeps it from spinning when that time is almost reached.
            m_wake.wait_until(hold, std::max(next, now + std::chrono::milliseconds(5)));
            continue;
        }
        Entry& entry = m_entries[due];
        // Set before the lock is released: it keeps other threads from fetching the same camera
        // and TrimLocked from erasing the entry.
        entry.inFlight = true;
        // The period runs from the start of the fetch, so with 1000 ms a fetch that took 1200 ms
        // leaves the camera due again as it ends.
        entry.nextDue = now + std::chrono::milliseconds(m_limits.periodMs);
        cancel = false;
        m_cancels.push_back(&cancel);
        hold.unlock();
        Fetched f = m_fetch(due, m_limits.maxBytes, m_limits.timeLimitMs, cancel);
        SharedText jpeg = f.ok && f.jpeg.size() <= m_limits.maxBytes ? std::make_shared<const std::string>(std::move(f.jpeg))
                                                                      : nullptr;
        hold.lock();
        // The flag lives on this thread's stack, so its pointer leaves the list under the lock
        // before the loop can end.
        m_cancels.erase(std::find(m_cancels.begin(), m_cancels.end(), &cancel));
        auto it = m_entries.find(due);
        if (it == m_entries.end()) continue;
        Entry& e = it->second;
        e.inFlight = false;
        if (jpeg) {
            e.jpeg = std::move(jpeg);
            // One counter serves every camera, so a serial names one picture across the whole
            // feed.
            e.stamp.serial = ++m_serial;
            e.stamp.atMs = WallMs();
            e.stamp.old = false;
            e.stamp.problem.clear();
            e.tookAt = Clock::now();
            e.failures = 0;
        } else {
            // The last good picture is kept and still served, now marked old.
            e.stamp.old = true;
            e.stamp.problem = f.ok ? "the picture is larger than allowed" : f.problem;
            // a camera that does not answer is asked less often (up to 8
            // periods apart), so that dead cameras leave the threads to live ones
            e.failures = std::min(e.failures + 1, 4);
            // Counted from the end of the failed fetch. With a period of 1000 ms, failures in a
            // row wait 1000, 2000, 4000 and then 8000 ms; the cap of 4 holds it there, and a
            // success sets the count back to 0.
            e.nextDue = Clock::now() + std::chrono::milliseconds(m_limits.periodMs) * (1 << (e.failures - 1));
        }
        m_dirty = true;
    }
}

}  // namespace zevrauid
