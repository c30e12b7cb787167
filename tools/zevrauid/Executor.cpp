// The executor's thread: queued calls in order, and the refresh whenever the
// queue leaves time for it or it has waited long enough.
#include "tools/zevrauid/Executor.h"

#include <pthread.h>

#include <algorithm>

namespace zevrauid {

void CExecutor::Start(int refreshSeconds, std::function<void()> refresh) {
    // Comes before the lock because Stop takes m_mutex itself, and it joins an earlier thread,
    // since assigning to a joinable std::thread would end the process.
    Stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_period = std::chrono::seconds(refreshSeconds > 0 ? refreshSeconds : 0);
    m_refresh = std::move(refresh);
    m_running = true;
    m_refreshAsked = false;
    m_refreshes = 0;
    // Loop blocks on m_mutex until Start returns, so m_threadId is set before any task can compare
    // against it.
    m_thread = std::thread([this] { Loop(); });
    m_threadId = m_thread.get_id();
}

CExecutor::Outcome CExecutor::Run(const std::function<void()>& task) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_running) return Outcome::kStopped;
    if (std::this_thread::get_id() == m_threadId) {
        // The task may call Submit, Run or RequestRefresh, which lock m_mutex again.
        lock.unlock();
        task();
        return Outcome::kRan;
    }
    lock.unlock();
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false, ran = false;
    // Both lambdas refer to locals of this call, so Run may return only when Submit refused the
    // job or once done is set.
    Outcome queued = Submit([&task] { task(); },
                            [&](bool didRun) {
                                std::lock_guard<std::mutex> doneLock(doneMutex);
                                ran = didRun;
                                done = true;
                                // Notified under doneMutex, so the waiter cannot return and
                                // destroy doneWake during the call.
                                doneWake.notify_all();
                            });
    if (queued != Outcome::kRan) return queued;
    std::unique_lock<std::mutex> doneLock(doneMutex);
    doneWake.wait(doneLock, [&] { return done; });
    return ran ? Outcome::kRan : Outcome::kStopped;
}

CExecutor::Outcome CExecutor::Submit(std::function<void()> task, std::function<void(bool ran)> finished) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) return Outcome::kStopped;
    // The job in progress has already left m_queue and does not count: with one running, 16 more
    // can wait.
    if (m_queue.size() >= kMaxQueued) return Outcome::kBusy;
    m_queue.push_back(Job{std::move(task), std::move(finished)});
    m_wake.notify_one();
    return Outcome::kRan;
}

void CExecutor::RequestRefresh() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) return;
    // Later asks keep the first time: asks at 0 and 200 ms are overdue at 250 ms, not at 450.
    if (!m_refreshAsked) m_askedAt = std::chrono::steady_clock::now();
    m_refreshAsked = true;
    m_wake.notify_one();
}

uint64_t CExecutor::RefreshCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refreshes;
}

void CExecutor::Stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        dropped.swap(m_queue);
        m_wake.notify_all();
    }
    // Runs before the join and without m_mutex, so callers blocked in Run get kStopped even while
    // the current task is still going.
    for (Job& job : dropped)
        if (job.finished) job.finished(false);
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threadId = std::thread::id();
}

// An exception must not end the thread (and the process with it).
void CExecutor::RunGuarded(const std::function<void()>& task) {
    try {
        task();
    } catch (...) {
    }
}

std::chrono::steady_clock::time_point CExecutor::RefreshDueSince(std::chrono::steady_clock::time_point nextPeriodic) const {
    using Clock = std::chrono::steady_clock;
    // max stands for nothing due, and std::min then picks the earlier of the two reasons.
    Clock::time_point since = Clock::time_point::max();
    if (m_refreshAsked) since = m_askedAt;
    if (m_period.count() > 0 && nextPeriodic <= Clock::now()) since = std::min(since, nextPeriodic);
    return since;
}

void CExecutor::Loop() {
    ::pthread_setname_np(::pthread_self(), "zevra-exec");
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextRefresh = Clock::now() + m_period;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        bool periodic = m_period.count() > 0;
        auto work = [&] { return !m_running || !m_queue.empty() || m_refreshAsked; };
        if (!work()) {
            if (periodic)
                m_wake.wait_until(lock, nextRefresh, work);
            else
                m_wake.wait(lock, work);
        }
        if (!m_running) break;
        const Clock::time_point dueSince = RefreshDueSince(nextRefresh);
        const bool due = dueSince != Clock::time_point::max();
        // With jobs queued, a refresh due for 100 ms lets the next job go first; at 250 ms it
        // overtakes the queue.
        if (due && (m_queue.empty() || Clock::now() - dueSince >= kMostRefreshDelay)) {
            // an ask that comes while this refresh runs gets one more
            m_refreshAsked = false;
            ++m_refreshes;
            lock.unlock();
            if (m_refresh) RunGuarded(m_refresh);
            lock.lock();
            // The period counts from the end of any refresh, asked for or periodic: with 5 s, one
            // ending at 12 s puts the next at 17 s.
            nextRefresh = Clock::now() + m_period;
        } else if (!m_queue.empty()) {
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            // An exception is swallowed here, so finished(true) follows a task that threw as well.
            RunGuarded(job.task);
            if (job.finished) job.finished(true);
            lock.lock();
        }
    }
}

}  // namespace zevrauid
