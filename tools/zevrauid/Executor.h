// The one thread of the panel that calls into the module. The module's
// callbacks are not thread-safe: every callback and every refresh runs here,
// one at a time, in the order asked for; the periodic refresh takes the same
// path. A refresh that is due waits for the queued calls, but never longer
// than kMostRefreshDelay: a desk kept busy by its own pages still shows what
// the other desks change.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zevrauid {

class CExecutor {
public:
    CExecutor() = default;
    ~CExecutor() { Stop(); }
    CExecutor(const CExecutor&) = delete;
    CExecutor& operator=(const CExecutor&) = delete;

    // Calls waiting at most; one more is refused, so that a module that hangs
    // cannot take every thread of the server with it.
    enum { kMaxQueued = 16 };
    // The longest a due refresh waits for queued calls before it goes first.
    static constexpr std::chrono::milliseconds kMostRefreshDelay{250};
    enum class Outcome { kRan, kStopped, kBusy };

    // Starts the thread; refresh runs every refreshSeconds (never when 0).
    void Start(int refreshSeconds, std::function<void()> refresh);
    // Runs task on the executor thread and waits for it. kStopped when the
    // executor is not running or stops first, kBusy when kMaxQueued calls
    // wait already: the task did not run then. On the executor thread itself
    // (a callback that ends up here again) the task runs at once, since
    // waiting for the thread would wait for itself.
    Outcome Run(const std::function<void()>& task);
    // Asks for one more refresh, from any thread, without waiting: asks
    // made before it starts come to one refresh, run once the queued calls
    // are done, or before the next of them once the first ask is
    // kMostRefreshDelay old. Nothing happens while the executor is not
    // running.
    void RequestRefresh();
    // Refreshes run since Start, periodic and asked for.
    uint64_t RefreshCount() const;
    // Queues task without waiting for it: kRan when it is queued, and then
    // finished(true) runs on the executor thread once the task is done, or
    // finished(false) when the executor stops before it ran. kBusy and
    // kStopped as for Run, and finished is not called.
    Outcome Submit(std::function<void()> task, std::function<void(bool ran)> finished);
    // Refuses new tasks, drops the queued ones, waits for the one in
    // progress and joins the thread.
    void Stop();

private:
    struct Job {
        std::function<void()> task;
        std::function<void(bool ran)> finished;
    };

    void Loop();
    // Since when a refresh is due (asked for, or the period over); max when none is.
    std::chrono::steady_clock::time_point RefreshDueSince(std::chrono::steady_clock::time_point nextPeriodic) const;
    static void RunGuarded(const std::function<void()>& task);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;      // the thread: a job or the stop
    std::deque<Job> m_queue;
    bool m_running = false;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::chrono::seconds m_period{0};
    bool m_refreshAsked = false;
    std::chrono::steady_clock::time_point m_askedAt;  // the first ask not yet served
    uint64_t m_refreshes = 0;
    std::function<void()> m_refresh;
};

}  // namespace zevrauid
