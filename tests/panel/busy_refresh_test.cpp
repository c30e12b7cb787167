// A desk whose own pages keep its panel busy: four clients that each ask
// again as soon as their last answer came, on a module whose callbacks take
// a few milliseconds, so that a call always waits. Another desk's committed
// change still brings a refresh within 1.5 s, each time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/panel/FakeModule.h"
#include "tests/panel/FakeModulePanel.h"
#include "tests/panel/PanelSupport.h"

namespace zevra_panel {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class BusyPanel : public FakeModulePanel {
protected:
    void SetUp() override {
        FakeModulePanel::SetUp();
        if (HasFatalFailure()) return;
        module.autoRefresh = library.entry<PFN_AutoRefresh>("AutoRefresh");
        ASSERT_NE(module.autoRefresh, nullptr);
        root.CreateModel();  // the model the panel watches
        Show();
    }
    int Refreshes() {
        int count = 0;
        for (const FakeCall& call : module.Calls()) count += call.name == "UpdateUiState" ? 1 : 0;
        return count;
    }
};

TEST_F(BusyPanel, AnotherDesksChangeBringsARefreshWithinASecondAndAHalf) {
    module.callMicros = 4000;
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&] {
            CBrowser browser = SignedIn();
            while (!stop) {
                browser.Post("cameras", Json{{"group", 0}});
                ++answered;
            }
        });
    }
    std::this_thread::sleep_for(milliseconds(300));
    long long longest = 0;
    for (int i = 0; i < 3; ++i) {
        const int before = Refreshes();
        const Clock::time_point committed = Clock::now();
        root.Sql("insert into TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) values ('CAM1', 'f', 20)");
        while (Refreshes() == before && Clock::now() - committed < std::chrono::seconds(5))
            std::this_thread::sleep_for(milliseconds(10));
        longest = std::max<long long>(
            longest, std::chrono::duration_cast<milliseconds>(Clock::now() - committed).count());
    }
    const int calls = answered.load();
    stop = true;
    for (std::thread& client : clients) client.join();
    EXPECT_GT(calls, 100) << "the clients did not keep the panel busy";
    EXPECT_LT(longest, 1500) << "the longest wait for a refresh, in ms";
}

}  // namespace
}  // namespace zevra_panel
