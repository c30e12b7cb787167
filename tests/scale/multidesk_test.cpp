// Five desks at once on one model: five processes, each a plug-in object of
// its own PTZ level (or two of them sharing a level), released together at a
// barrier, each adding favorites and display modes and changing screens
// through the exports. Afterwards every number a desk got back names a row
// that this desk inserted, every row is there once, each level has one
// current-layout row holding that level's last layout, and nothing is lost.
//
// The counts are small for CI; ZEVRA_MULTIDESK_FULL=1 runs the full load of
// 200 favorites, 50 display modes and 200 screen changes per desk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/Exports.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/scale/ScaleSupport.h"
#include "tests/support/ProcessesAtOnce.h"

namespace scale_test {
namespace {

const int kDesks = 5;
const int kHallCameras = 18;  // cameras of each station hall of the demo line

struct Load {
    int favorites;
    int modes;
    int screens;
};

Load DeskLoad() {
    const char* full = std::getenv("ZEVRA_MULTIDESK_FULL");
    if (full != nullptr && std::strcmp(full, "1") == 0) return {200, 50, 200};
    return {12, 4, 12};
}

// The demo's roles and their PTZ levels (cfg/rbac.ini of db/demo).
const std::map<int, const char*> kRoleOfLevel = {
    {10, "occ_dispatcher"}, {20, "st03_dispatcher"}, {30, "st04_dispatcher"},
    {40, "st05_dispatcher"}, {50, "depot_dispatcher"},
};

// Desk d works with the cameras of the hall of station d + 1, so every row
// names the desk that wrote it.
std::string HallGroup(int desk) { return "ST0" + std::to_string(desk + 1) + "_HALL"; }
std::string HallCamera(int desk, int i) {
    char code[32];
    std::snprintf(code, sizeof code, "CAM%02d01%03d", desk + 1, i % kHallCameras + 1);
    return code;
}
std::string FavoriteDesc(int desk, int i) { return "desk" + std::to_string(desk) + " fav " + std::to_string(i); }
std::string ModeDesc(int desk, int i) { return "desk" + std::to_string(desk) + " mode " + std::to_string(i); }

ScreenSlot HallSlot(const CCctvPlugIn& plugin, int desk, int i) {
    ScreenSlot slot;
    Reset(slot);
    slot.groupIndex = plugin.findGroupIndex(HallGroup(desk).c_str());
    CopyText(slot.camera.pointCode, HallCamera(desk, i).c_str());
    return slot;
}

// What one desk did, written line by line to its report file:
//   F i result no | M i result no monitorNo | S i result
//   LF no | LM no monitorNo      (the lists in memory at the end)
//   C no monitorNo code0 ... code7  (the current layout at the end, "-" empty)
void Work(CCctvPlugIn& plugin, int desk, const Load& load, std::ostream& out) {
    const int rounds = std::max(load.favorites, std::max(load.modes, load.screens));
    for (int i = 0; i < rounds; ++i) {
        if (i < load.favorites) {
            FavoriteInfo fav;
            Reset(fav);
            fav.slot = HallSlot(plugin, desk, i);
            CopyText(fav.desc, FavoriteDesc(desk, i).c_str());
            int result = AddFavorite(&fav, &plugin);
            out << "F " << i << " " << result << " " << fav.no << "\n";
        }
        if (i < load.modes) {
            DisplayModeInfo mode;
            Reset(mode);
            CopyText(mode.desc, ModeDesc(desk, i).c_str());
            mode.monitor.screenNum = 8;
            mode.monitor.screens[0] = HallSlot(plugin, desk, i);
            int result = AddDisplayMode(&mode, &plugin);
            out << "M " << i << " " << result << " " << mode.no << " " << mode.monitor.no << "\n";
        }
        if (i < load.screens) {
            ScreenRequest req;
            std::memset(&req, 0, sizeof req);
            req.screenNum = 8;
            req.screenIndex = i % 8;
            req.slot = HallSlot(plugin, desk, i);
            out << "S " << i << " " << UpdateScreenInfo(&req, &plugin) << "\n";
        }
    }
    for (const FavoriteInfo& fav : plugin.favorites()) out << "LF " << fav.no << "\n";
    for (const DisplayModeInfo& mode : plugin.displayModes()) out << "LM " << mode.no << " " << mode.monitor.no << "\n";
    const CurDisplayInfo& cur = plugin.currentLayout();
    out << "C " << cur.no << " " << cur.monitor.no;
    for (const ScreenSlot& slot : cur.monitor.screens) out << " " << (slot.camera.pointCode[0] ? slot.camera.pointCode : "-");
    out << "\n";
}

// One desk process: loads its panel data, waits at the barrier, works and
// writes its report.
int RunDesk(int desk, int level, const std::string& reportPath, const zevra_test::AtBarrier& atBarrier,
            const Load& load) {
    ::setenv("QX_ROLE", kRoleOfLevel.at(level), 1);
    int code = 1;
    {
        CCctvPlugIn plugin(0);
        plugin.getGroupInfo();
        if (plugin.currentPtzLevel() == level && atBarrier()) {
            std::ofstream out(reportPath);
            Work(plugin, desk, load, out);
            code = out.good() ? 0 : 1;
        }
    }
    return code;
}

struct DeskReport {
    int level = 0;
    std::vector<std::vector<std::string>> lines;  // words of each line
    std::vector<std::vector<std::string>> Of(const std::string& tag) const {
        std::vector<std::vector<std::string>> found;
        for (const auto& words : lines)
            if (!words.empty() && words[0] == tag) found.push_back(words);
        return found;
    }
};

DeskReport ReadReport(const std::string& path, int level) {
    DeskReport report;
    report.level = level;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        report.lines.push_back(w);
    }
    return report;
}

struct MultiDeskCase {
    const char* name;
    int levels[kDesks];
};

// Five separate levels; then two desks sharing level 50, which has no
// current layout yet in the demo model, so both insert its first one at once.
const MultiDeskCase kCases[] = {
    {"FiveLevels", {10, 20, 30, 40, 50}},
    {"TwoDesksShareANewLevel", {10, 20, 30, 50, 50}},
};

class MultiDeskTest : public ::testing::TestWithParam<std::tuple<Backend, MultiDeskCase>> {
protected:
    void SetUp() override {
        model.Build(std::get<0>(GetParam()), "");
        if (!model.skipReason.empty()) GTEST_SKIP() << model.skipReason;
        ASSERT_TRUE(model.built) << model.root.ReadFile("mkdemo.out");
        model.root.EnableLog(3);
    }
    void TearDown() override { QX_ResetDbConnection(); }

    // Starts the desks, releases them together and reads their reports.
    std::vector<DeskReport> RunDesksAtOnce(const int (&levels)[kDesks], const Load& load) {
        zevra_test::RunProcessesAtOnce(kDesks, [&](int desk, const zevra_test::AtBarrier& atBarrier) {
            return RunDesk(desk, levels[desk], ReportPath(desk), atBarrier, load);
        });
        std::vector<DeskReport> reports;
        for (int desk = 0; desk < kDesks; ++desk) reports.push_back(ReadReport(ReportPath(desk), levels[desk]));
        return reports;
    }
    std::string ReportPath(int desk) const { return model.root.Path("desk" + std::to_string(desk) + ".txt"); }

    ScaleModel model;
};

TEST_P(MultiDeskTest, EveryRowOnceEveryNumberItsOwnOneCurrentLayoutPerLevel) {
    const MultiDeskCase& c = std::get<1>(GetParam());
    const Load load = DeskLoad();
    std::map<int, std::string> favoritesBefore;
    std::map<int, std::string> modesBefore;
    for (int level : c.levels) {
        favoritesBefore[level] =
            model.Cell("select count(*) from TB5015_CCTVFAV where F0101_PTZPLEVEL = " + std::to_string(level));
        modesBefore[level] =
            model.Cell("select count(*) from TB5014_CCTVDISPLAYMODE where F0101_PTZPLEVEL = " + std::to_string(level));
    }
    std::set<int> levelsWithoutLayout;
    for (int level : c.levels) {
        if (model.Cell("select count(*) from TB5016_CCTVCURINFO where F0101_PTZPLEVEL = " + std::to_string(level)) ==
            "0") {
            levelsWithoutLayout.insert(level);
        }
    }
    const int layoutRowsBefore = std::stoi(model.Cell("select count(*) from TB5012_CCTVMONITORINFO"));
    const std::vector<DeskReport> reports = RunDesksAtOnce(c.levels, load);
    // a layout row for each new mode and for each level's first current layout, no more
    EXPECT_EQ(model.Cell("select count(*) from TB5012_CCTVMONITORINFO"),
              std::to_string(layoutRowsBefore + kDesks * load.modes + static_cast<int>(levelsWithoutLayout.size())));

    std::set<std::string> modeLayouts;
    std::map<int, std::vector<std::vector<std::string>>> finalLayoutsOfLevel;
    for (int desk = 0; desk < kDesks; ++desk) {
        SCOPED_TRACE("desk " + std::to_string(desk));
        const DeskReport& r = reports[desk];
        const std::string level = std::to_string(r.level);

        // every favorite stored, once, under the number this desk got back
        ASSERT_EQ(r.Of("F").size(), static_cast<size_t>(load.favorites));
        for (const auto& f : r.Of("F")) {
            const int i = std::stoi(f[1]);
            EXPECT_EQ(f[2], "1") << "favorite " << i;
            EXPECT_EQ(model.Query("select F5015_NO, F0101_PTZPLEVEL, F4009_POINTCODE from TB5015_CCTVFAV "
                                  "where F5015_DESC = '" + FavoriteDesc(desk, i) + "'"),
                      (Rows{{f[3], level, HallCamera(desk, i)}}));
        }
        // every display mode stored, once, with a layout row of its own
        ASSERT_EQ(r.Of("M").size(), static_cast<size_t>(load.modes));
        for (const auto& m : r.Of("M")) {
            const int i = std::stoi(m[1]);
            EXPECT_EQ(m[2], "1") << "mode " << i;
            EXPECT_EQ(model.Query("select F5014_NO, F0101_PTZPLEVEL, F5012_NO from TB5014_CCTVDISPLAYMODE "
                                  "where F5014_DESC = '" + ModeDesc(desk, i) + "'"),
                      (Rows{{m[3], level, m[4]}}));
            EXPECT_EQ(model.Cell("select F5012_SCR1CAMERACODE from TB5012_CCTVMONITORINFO where F5012_NO = " + m[4]),
                      HallCamera(desk, i));
            EXPECT_TRUE(modeLayouts.insert(m[4]).second) << "layout row " << m[4] << " given to two modes";
        }
        for (const auto& s : r.Of("S")) EXPECT_EQ(s[2], "1") << "screen change " << s[1];

        // what the lists hold in memory was written: each number is a row of the level
        for (const auto& lf : r.Of("LF")) {
            EXPECT_EQ(model.Cell("select F0101_PTZPLEVEL from TB5015_CCTVFAV where F5015_NO = " + lf[1]), level);
        }
        for (const auto& lm : r.Of("LM")) {
            EXPECT_EQ(model.Cell("select F5012_NO from TB5014_CCTVDISPLAYMODE where F0101_PTZPLEVEL = " + level +
                                 " and F5014_NO = " + lm[1]),
                      lm[2]);
        }
        ASSERT_EQ(r.Of("C").size(), 1u);
        finalLayoutsOfLevel[r.level].push_back(r.Of("C")[0]);
    }

    for (const auto& entry : finalLayoutsOfLevel) {
        const std::string level = std::to_string(entry.first);
        SCOPED_TRACE("level " + level);
        const size_t desksOfLevel = entry.second.size();
        EXPECT_EQ(model.Cell("select count(*) from TB5015_CCTVFAV where F0101_PTZPLEVEL = " + level),
                  std::to_string(std::stoi(favoritesBefore[entry.first]) + desksOfLevel * load.favorites));
        EXPECT_EQ(model.Cell("select count(*) from TB5014_CCTVDISPLAYMODE where F0101_PTZPLEVEL = " + level),
                  std::to_string(std::stoi(modesBefore[entry.first]) + desksOfLevel * load.modes));

        // one current-layout row, the one every desk of the level holds, and
        // its layout row is the last layout one of them stored
        Rows cur = model.Query("select F5016_NO, F5012_NO from TB5016_CCTVCURINFO where F0101_PTZPLEVEL = " + level);
        ASSERT_EQ(cur.size(), 1u);
        EXPECT_EQ(modeLayouts.count(cur[0][1]), 0u) << "the current layout row is a display mode's";
        Rows screens = model.Query(
            "select F5012_SCR1CAMERACODE, F5012_SCR2CAMERACODE, F5012_SCR3CAMERACODE, F5012_SCR4CAMERACODE, "
            "F5012_SCR5CAMERACODE, F5012_SCR6CAMERACODE, F5012_SCR7CAMERACODE, F5012_SCR8CAMERACODE "
            "from TB5012_CCTVMONITORINFO where F5012_NO = " + cur[0][1]);
        ASSERT_EQ(screens.size(), 1u);
        std::vector<std::string> stored;
        for (const std::string& code : screens[0]) stored.push_back(code == "NULL" ? "-" : code);
        bool lastOfADesk = false;
        for (const auto& c : entry.second) {
            EXPECT_EQ(c[1], cur[0][0]);
            EXPECT_EQ(c[2], cur[0][1]);
            lastOfADesk = lastOfADesk || std::vector<std::string>(c.begin() + 3, c.end()) == stored;
        }
        EXPECT_TRUE(lastOfADesk) << "the stored layout is no desk's last layout";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Desks, MultiDeskTest, ::testing::Combine(::testing::Values(Backend::Sqlite, Backend::Postgres), ::testing::ValuesIn(kCases)),
    [](const ::testing::TestParamInfo<std::tuple<Backend, MultiDeskCase>>& info) {
        return std::string(std::get<0>(info.param) == Backend::Sqlite ? "Sqlite" : "Postgres") + "_" +
               std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace scale_test
