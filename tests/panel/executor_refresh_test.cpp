// Refreshes asked for on the panel's executor: none runs unless one is asked
// for (or the period is due), asks made while the executor is busy come to
// one refresh after the queued calls, and an ask during a refresh gets one
// more, so that no change is left unshown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tools/zevrauid/Executor.h"

namespace {

using std::chrono::milliseconds;
using zevrauid::CExecutor;

// A gate a task waits at until the test opens it.
class CGate {
public:
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [&] { return m_open; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

// Waits until the count reaches at least `count`, for at most two seconds.
bool Reaches(const std::atomic<int>& value, int count) {
    for (int i = 0; i < 200 && value.load() < count; ++i) std::this_thread::sleep_for(milliseconds(10));
    return value.load() >= count;
}

TEST(ExecutorRefresh, NoRefreshRunsUnlessOneIsAsked) {
    std::atomic<int> refreshes{0};
    CExecutor executor;
    executor.Start(0, [&] { ++refreshes; });
    EXPECT_EQ(executor.Run([] {}), CExecutor::Outcome::kRan);
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(refreshes.load(), 0);
    EXPECT_EQ(executor.RefreshCount(), 0u);

    executor.RequestRefresh();
    ASSERT_TRUE(Reaches(refreshes, 1));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(executor.RefreshCount(), 1u);
}

TEST(ExecutorRefresh, AsksWhileBusyComeToOneRefreshAfterTheQueuedCalls) {
    std::atomic<int> refreshes{0};
    std::atomic<int> calls{0};
    std::atomic<int> callsAtRefresh{-1};
    CExecutor executor;
    executor.Start(0, [&] {
        callsAtRefresh = calls.load();
        ++refreshes;
    });
    CGate gate;
    std::thread busy([&] { executor.Run([&] { gate.Wait(); ++calls; }); });
    std::thread queued([&] {
        std::this_thread::sleep_for(milliseconds(50));
        executor.Run([&] { ++calls; });
    });
    std::this_thread::sleep_for(milliseconds(100));
    for (int i = 0; i < 20; ++i) executor.RequestRefresh();
    gate.Open();
    busy.join();
    queued.join();
    ASSERT_TRUE(Reaches(refreshes, 1));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(refreshes.load(), 1);
    EXPECT_EQ(callsAtRefresh.load(), 2) << "the queued calls go first";
}

TEST(ExecutorRefresh, AnAskDuringARefreshGetsOneMore) {
    std::atomic<int> refreshes{0};
    CGate gate;
    CExecutor executor;
    executor.Start(0, [&] {
        if (++refreshes == 1) gate.Wait();
    });
    executor.RequestRefresh();
    ASSERT_TRUE(Reaches(refreshes, 1));
    executor.RequestRefresh();
    executor.RequestRefresh();
    gate.Open();
    ASSERT_TRUE(Reaches(refreshes, 2));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(refreshes.load(), 2);
}

}  // namespace
