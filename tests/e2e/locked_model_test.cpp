// The model held by another process's exclusive transaction while the
// plug-in starts and shows its panel: the panel comes up in seconds, the
// cause is in the log, and the plug-in works once the model is free again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eSupport.h"
#include "tests/support/ModelHolder.h"

namespace zevra_e2e {
namespace {

using Clock = std::chrono::steady_clock;

TEST(LockedModel, PanelComesUpAndThePlugInRecoversOnRelease) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    root.Sql("PRAGMA journal_mode=DELETE");  // a model the plug-in has not opened yet
    zevra_test::ModelHolder holder(root.Path("data/qxmodel.db"), "BEGIN EXCLUSIVE");
    ASSERT_TRUE(holder.held());

    {
        ModuleHost host;
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(host.Show(), 1);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        std::vector<Record> shows = RecordsOf(ReadRecords(root), "ShowDialog");
        ASSERT_EQ(shows.size(), 1u);
        EXPECT_EQ(shows[0].num("op.groupCount"), 0);
    }
    size_t causes = 0;
    for (const std::string& line : root.LogLines()) {
        causes += line.rfind("[CQX_DBOption] : first failed statement of this process", 0) == 0 &&
                  line.find("database is locked") != std::string::npos;
    }
    EXPECT_EQ(causes, 1u);

    holder.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // past the quiet period
    ::unlink(root.Path("ui.log").c_str());
    ModuleHost host;
    EXPECT_EQ(host.Show(), 1);
    std::vector<Record> shows = RecordsOf(ReadRecords(root), "ShowDialog");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].num("op.groupCount"), 2);
    EXPECT_EQ(shows[0].num("op.favoriteCount"), 2);
}

}  // namespace
}  // namespace zevra_e2e
