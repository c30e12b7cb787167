// The one thread of the panel that calls into the module. The module's
// callbacks are not thread-safe: every callback and every refresh runs here,
// one at a time, in the order asked for; the periodic refresh takes the same
// path.
#pragma once

#include <chrono>
#include <condition_variable>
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
    enum class Outcome { kRan, kStopped, kBusy };

    // Starts the thread; refresh runs every refreshSeconds (never when 0).
    void Start(int refreshSeconds, std::function<void()> refresh);
    // Runs task on the executor thread and waits for it. kStopped when the
    // executor is not running or stops first, kBusy when kMaxQueued calls
    // wait already: the task did not run then. On the executor thread itself
    // (a callback that ends up here again) the task runs at once, since
    // waiting for the thread would wait for itself.
    Outcome Run(const std::function<void()>& task);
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
    static void RunGuarded(const std::function<void()>& task);

    std::mutex m_mutex;
    std::condition_variable m_wake;      // the thread: a job or the stop
    std::deque<Job> m_queue;
    bool m_running = false;
    std::thread m_thread;
    std::thread::id m_threadId;
    std::chrono::seconds m_period{0};
    std::function<void()> m_refresh;
};

}  // namespace zevrauid
