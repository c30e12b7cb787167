// Refreshes asked for on the panel's executor: none runs unless one is asked
// for (or the period is due), asks made while the executor is busy come to
// one refresh after the queued calls, an ask during a refresh gets one
// more, so that no change is left unshown, and a refresh never waits long
// for an executor that its own pages keep busy.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

// Four clients that each queue a call again as soon as the last one came
// back keep the queue from ever running empty: an asked-for refresh, and a
// periodic one, still run while they go on, soon after they were due.
TEST(ExecutorRefresh, ADueRefreshRunsSoonHoweverBusyTheExecutor) {
    for (int period : {0, 1}) {
        SCOPED_TRACE(period == 0 ? "asked for" : "periodic");
        using Clock = std::chrono::steady_clock;
        std::atomic<int> refreshes{0};
        std::atomic<bool> stop{false};
        Clock::time_point refreshedAt;
        CExecutor executor;
        executor.Start(period, [&] {
            if (refreshes++ == 0) refreshedAt = Clock::now();
        });
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c)
            clients.emplace_back([&] {
                while (!stop) executor.Run([] { std::this_thread::sleep_for(milliseconds(5)); });
            });
        std::this_thread::sleep_for(milliseconds(100));
        const Clock::time_point due = period == 0 ? Clock::now() : Clock::now() + std::chrono::seconds(1) - milliseconds(100);
        if (period == 0) executor.RequestRefresh();
        for (int i = 0; i < 300 && refreshes.load() == 0; ++i) std::this_thread::sleep_for(milliseconds(10));
        const bool ranWhileBusy = refreshes.load() > 0;
        stop = true;
        for (std::thread& client : clients) client.join();
        ASSERT_TRUE(ranWhileBusy) << "no refresh while the clients kept the queue full";
        EXPECT_LT(refreshedAt - due, CExecutor::kMostRefreshDelay + milliseconds(500));
    }
}

}  // namespace
