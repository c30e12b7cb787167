// Desks killed at any moment of their work: five processes add and remove
// display modes without pause while one of them, picked at random, is
// SIGKILLed every few tens of milliseconds and started again. Afterwards no
// layout row is left that neither a display mode nor a current layout names.
//
// ZEVRA_KILLS sets the number of kills (30 unless set; 100 for a full run).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/scale/ScaleSupport.h"

namespace scale_test {
namespace {

const int kDesks = 5;

[[noreturn]] void RunDesk(int desk) {
    std::minstd_rand random(static_cast<unsigned>(::getpid()));
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    const int group = plugin.findGroupIndex("ST01_HALL");
    for (long i = 0;; ++i) {
        DisplayModeInfo mode;
        Reset(mode);
        mode.monitor.screenNum = 4;
        std::snprintf(mode.desc, sizeof mode.desc, "desk %d mode %ld", desk, i);
        CopyText(mode.monitor.screens[0].camera.pointCode, "CAM0101001");
        mode.monitor.screens[0].groupIndex = group;
        plugin.Add_DisplayMode(&mode);
        const int count = static_cast<int>(plugin.displayModes().size());
        if (count > 3) plugin.Remove_DisplayMode(static_cast<int>(random() % static_cast<unsigned>(count)));
    }
}

pid_t StartDesk(int desk) {
    const pid_t pid = ::fork();
    if (pid == 0) RunDesk(desk);
    return pid;
}

class DisplayModeKillTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        model.Build(GetParam(), "");
        if (!model.skipReason.empty()) GTEST_SKIP() << model.skipReason;
        ASSERT_TRUE(model.built) << model.root.ReadFile("mkdemo.out");
    }
    void TearDown() override { QX_ResetDbConnection(); }
    ScaleModel model;
};

TEST_P(DisplayModeKillTest, KilledDesksLeaveNoLayoutRowThatNothingNames) {
    const char* kills = std::getenv("ZEVRA_KILLS");
    const int killCount = kills != nullptr && std::atoi(kills) > 0 ? std::atoi(kills) : 30;
    QX_ResetDbConnection();  // no connection of the parent goes to the desks
    pid_t desks[kDesks];
    for (int d = 0; d < kDesks; ++d) ASSERT_GT(desks[d] = StartDesk(d), 0);
    ::usleep(300 * 1000);
    std::minstd_rand random(1);
    for (int k = 0; k < killCount; ++k) {
        ::usleep(static_cast<useconds_t>((20 + random() % 50) * 1000));
        const int d = static_cast<int>(random() % kDesks);
        ::kill(desks[d], SIGKILL);
        ::waitpid(desks[d], nullptr, 0);
        ASSERT_GT(desks[d] = StartDesk(d), 0);
    }
    for (pid_t pid : desks) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_NE(model.Cell("select count(*) from TB5014_CCTVDISPLAYMODE"), "0") << "the desks stored modes";
    EXPECT_EQ(model.Cell("select count(*) from TB5012_CCTVMONITORINFO m where not exists (select 1 from "
                         "TB5014_CCTVDISPLAYMODE d where d.F5012_NO = m.F5012_NO) and not exists (select 1 from "
                         "TB5016_CCTVCURINFO c where c.F5012_NO = m.F5012_NO)"),
              "0");
}

INSTANTIATE_TEST_SUITE_P(Backends, DisplayModeKillTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

}  // namespace
}  // namespace scale_test
