// The executor's thread: queued calls in order, and the periodic refresh
// whenever the queue leaves time for it.
#include "tools/zevrauid/Executor.h"

#include <pthread.h>

namespace zevrauid {

void CExecutor::Start(int refreshSeconds, std::function<void()> refresh) {
    // Assigning over a std::thread that is still joinable ends the process, so an earlier thread
    // is joined first. Stop locks m_mutex itself, which is why it runs before the lock below.
    Stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_period = std::chrono::seconds(refreshSeconds > 0 ? refreshSeconds : 0);
    m_refresh = std::move(refresh);
    m_running = true;
    // The new thread blocks on m_mutex in Loop until this method returns, so m_threadId is set
    // before a task can compare against it in Run.
    m_thread = std::thread([this] { Loop(); });
    m_threadId = m_thread.get_id();
}

CExecutor::Outcome CExecutor::Run(const std::function<void()>& task) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_running) return Outcome::kStopped;
    if (std::this_thread::get_id() == m_threadId) {
        // The mutex is not recursive: a nested task that calls Run or Submit again would deadlock
        // if it were still held.
        lock.unlock();
        task();
        return Outcome::kRan;
    }
    lock.unlock();
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false, ran = false;
    // Both lambdas refer to locals of this call. That holds because Run does not return before
    // finished has been called.
    Outcome queued = Submit([&task] { task(); },
                            [&](bool didRun) {
                                std::lock_guard<std::mutex> doneLock(doneMutex);
                                ran = didRun;
                                done = true;
                                // Notified under doneMutex, so the waiter cannot return and
                                // destroy doneWake while notify_all is still using it.
                                doneWake.notify_all();
                            });
    if (queued != Outcome::kRan) return queued;
    std::unique_lock<std::mutex> doneLock(doneMutex);
    doneWake.wait(doneLock, [&] { return done; });
    // A task that threw also counts as kRan, since RunGuarded swallows the exception and Loop then
    // reports true.
    return ran ? Outcome::kRan : Outcome::kStopped;
}

CExecutor::Outcome CExecutor::Submit(std::function<void()> task, std::function<void(bool ran)> finished) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_running) return Outcome::kStopped;
    // Loop takes a job out before running it, so 16 can wait besides the one in progress.
    if (m_queue.size() >= kMaxQueued) return Outcome::kBusy;
    m_queue.push_back(Job{std::move(task), std::move(finished)});
    m_wake.notify_one();
    return Outcome::kRan;
}

void CExecutor::Stop() {
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        // The jobs are taken out under the lock but told afterwards without it, so a finished
        // callback may call Submit and get kStopped. These callbacks run on the thread that called
        // Stop.
        dropped.swap(m_queue);
        m_wake.notify_all();
    }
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

void CExecutor::Loop() {
    ::pthread_setname_np(::pthread_self(), "zevra-exec");
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextRefresh = Clock::now() + m_period;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        bool periodic = m_period.count() > 0;
        if (m_queue.empty()) {
            if (periodic)
                m_wake.wait_until(lock, nextRefresh, [&] { return !m_running || !m_queue.empty(); });
            else
                m_wake.wait(lock, [&] { return !m_running || !m_queue.empty(); });
        }
        if (!m_running) break;
        // Queued jobs go first: an overdue refresh waits until the queue is empty.
        if (!m_queue.empty()) {
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            RunGuarded(job.task);
            if (job.finished) job.finished(true);
            lock.lock();
        } else if (periodic && Clock::now() >= nextRefresh) {
            lock.unlock();
            if (m_refresh) RunGuarded(m_refresh);
            lock.lock();
            // Counted from the end of the refresh: with a period of 5 seconds and a refresh that
            // takes 2, refreshes start 7 seconds apart.
            nextRefresh = Clock::now() + m_period;
        }
    }
}

}  // namespace zevrauid
