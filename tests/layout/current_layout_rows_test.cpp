// One current-layout row per PTZ level: desks in several processes that
// store their level's first layout at the same moment end up with one
// TB5016 row and one layout row, on SQLite and on PostgreSQL; and where a
// model already holds several rows, the loader and the writer take the
// lowest-numbered one.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/QxDbOption.h"
#include "tests/layout/LayoutFixture.h"
#include "tests/support/PgTestDatabase.h"
#include "tests/support/ProcessesAtOnce.h"

namespace layout_test {
namespace {

using zevra_test::AtBarrier;
using zevra_test::PgTestDatabase;

const int kDesks = 5;

void SetGroups(CCctvPlugIn& plugin) {
    GroupTable& groups = CCctvPlugInTestAccess::groups(plugin);
    groups.count = 1;
    CopyText(groups.items[0].code, "G1");
}

// One desk: built, then held at the barrier, then two stores; reports
// "desk result no monitor".
int RunDesk(int desk, const AtBarrier& atBarrier, int resultFd) {
    int ok = 0;
    int no = 0;
    int monitorNo = 0;
    {
        CCctvPlugIn plugin(0);
        SetGroups(plugin);
        if (atBarrier()) {
            std::string camera = "CAM" + std::to_string(desk + 1);
            ok = plugin.Update_Screen(Request(4, desk % 4, camera.c_str())) == 1 &&
                 plugin.Update_Screen(Request(4, (desk + 1) % 4, camera.c_str())) == 1;
            no = plugin.currentLayout().no;
            monitorNo = plugin.currentLayout().monitor.no;
        }
    }
    char line[64];
    int n = std::snprintf(line, sizeof line, "%d %d %d %d\n", desk, ok, no, monitorNo);
    bool written = ::write(resultFd, line, static_cast<size_t>(n)) == n;
    return written ? 0 : 1;
}

struct DeskResult {
    int ok = 0;
    int no = 0;
    int monitorNo = 0;
};

// Starts kDesks processes, releases them together, and gives what each reported.
std::vector<DeskResult> RunDesksAtOnce() {
    int result[2];
    EXPECT_EQ(::pipe(result), 0);
    // a few short lines: they wait in the pipe until the desks are done
    zevra_test::RunProcessesAtOnce(kDesks, [&](int desk, const AtBarrier& atBarrier) {
        ::close(result[0]);
        return RunDesk(desk, atBarrier, result[1]);
    });
    ::close(result[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(result[0]);

    std::vector<DeskResult> results(kDesks);
    std::istringstream lines(text);
    int desk;
    DeskResult r;
    int reported = 0;
    while (lines >> desk >> r.ok >> r.no >> r.monitorNo) {
        if (desk >= 0 && desk < kDesks) results[desk] = r;
        ++reported;
    }
    EXPECT_EQ(reported, kDesks);
    return results;
}

enum class Backend { Sqlite, Postgres };

class CurrentLayoutRowsTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        root.EnableLog(3);
        root.SetRoleLevel(kLevel);
        root.WriteSettings(Settings());
        if (GetParam() == Backend::Sqlite) {
            root.CreateModel();
            return;
        }
        pg.reset(new PgTestDatabase());
        if (!pg->SkipReason().empty()) GTEST_SKIP() << pg->SkipReason();
        pg->UseFrom(root);
    }
    void TearDown() override { QX_ResetDbConnection(); }

    Rows Query(const std::string& sql) const { return pg ? pg->Query(sql) : root.Query(sql); }
    void Sql(const std::string& sql) const {
        if (pg) {
            pg->Query(sql);
        } else {
            root.Sql(sql);
        }
    }

    TempQxRoot root;
    std::unique_ptr<PgTestDatabase> pg;
};

TEST_P(CurrentLayoutRowsTest, DesksStoringAtOnceShareOneRowOfTheirLevel) {
    std::vector<DeskResult> results = RunDesksAtOnce();

    Rows cur = Query("select F5016_NO, F5012_NO from TB5016_CCTVCURINFO where F0101_PTZPLEVEL=20");
    ASSERT_EQ(cur.size(), 1u);
    Rows layouts = Query("select F5012_NO from TB5012_CCTVMONITORINFO");
    EXPECT_EQ(layouts, (Rows{{cur[0][1]}}));
    for (int desk = 0; desk < kDesks; ++desk) {
        SCOPED_TRACE(desk);
        EXPECT_EQ(results[desk].ok, 1);
        EXPECT_EQ(std::to_string(results[desk].no), cur[0][0]);
        EXPECT_EQ(std::to_string(results[desk].monitorNo), cur[0][1]);
    }
}

// Rows 7 and 3 of one level, in that order on disk (and, on SQLite, an index
// that returns the higher number first): both readers take row 3.
TEST_P(CurrentLayoutRowsTest, SeveralRowsOfALevelAreReadFromTheLowestNumber) {
    Sql("insert into TB5012_CCTVMONITORINFO (F5012_NO, F5012_SCREENCOUNT, F5012_SCR1GROUPCODE, "
        "F5012_SCR1CAMERACODE) values (11, 4, 'G1', 'CAM1');"
        "insert into TB5012_CCTVMONITORINFO (F5012_NO, F5012_SCREENCOUNT, F5012_SCR1GROUPCODE, "
        "F5012_SCR1CAMERACODE) values (12, 4, 'G1', 'CAM2');"
        "insert into TB5016_CCTVCURINFO (F5016_NO, F0101_PTZPLEVEL, F5012_NO) values (7, 20, 11);"
        "insert into TB5016_CCTVCURINFO (F5016_NO, F0101_PTZPLEVEL, F5012_NO) values (3, 20, 12);");
    if (!pg) Sql("create index level_newest_first on TB5016_CCTVCURINFO (F0101_PTZPLEVEL, F5016_NO desc);");

    CCctvPlugIn loader(0);
    SetGroups(loader);
    loader.getDispatherMonitorInfo();
    EXPECT_EQ(loader.currentLayout().no, 3);
    EXPECT_EQ(loader.currentLayout().monitor.no, 12);

    // a desk that did not load the row yet stores into the same one, on top
    // of what it holds
    CCctvPlugIn writer(0);
    SetGroups(writer);
    ASSERT_EQ(writer.Update_Screen(Request(4, 2, "CAM3")), 1);
    EXPECT_EQ(writer.currentLayout().no, 3);
    EXPECT_EQ(writer.currentLayout().monitor.no, 12);
    EXPECT_STREQ(writer.currentLayout().monitor.screens[0].camera.pointCode, "CAM2");
    EXPECT_EQ(Query("select F5012_SCR1CAMERACODE, F5012_SCR3CAMERACODE from TB5012_CCTVMONITORINFO "
                    "order by F5012_NO"),
              (Rows{{"CAM1", "NULL"}, {"CAM2", "CAM3"}}));
    EXPECT_EQ(Query("select count(*) from TB5016_CCTVCURINFO"), (Rows{{"2"}}));
}

// A site may give the desks' role no more than reading and inserting current
// layouts, which is all the plug-in does to them: the first store of a level
// still works.
TEST_P(CurrentLayoutRowsTest, FirstStoreNeedsOnlyReadAndInsertOnCurrentLayouts) {
    if (!pg) GTEST_SKIP() << "roles are a PostgreSQL matter";
    pg->UseRoleFrom(root,
                    "GRANT USAGE ON SCHEMA qxmodel TO ROLE; GRANT USAGE ON ALL SEQUENCES IN SCHEMA qxmodel TO ROLE;"
                    "GRANT SELECT, INSERT ON TB5016_CCTVCURINFO TO ROLE;"
                    "GRANT SELECT, INSERT, UPDATE ON TB5012_CCTVMONITORINFO TO ROLE;");
    CCctvPlugIn desk(0);
    SetGroups(desk);

    ASSERT_EQ(desk.Update_Screen(Request(4, 0, "CAM1")), 1) << root.LogText();

    EXPECT_EQ(Query("select F0101_PTZPLEVEL, F5012_NO from TB5016_CCTVCURINFO"),
              (Rows{{"20", std::to_string(desk.currentLayout().monitor.no)}}));
}

// Two desks of one level take turns, each changing the screens of its own
// half, so every store meets a row that the other desk changed since this
// desk last read it.
int TurnCount() {
    const char* full = std::getenv("ZEVRA_MULTIDESK_FULL");
    return full != nullptr && std::strcmp(full, "1") == 0 ? 200 : 20;
}

// The screen and the camera of desk d's turn i: each of its four screens in
// turn, and on a screen another camera than at its last turn.
int TurnScreen(int desk, int turn) { return desk * 4 + turn % 4; }
std::string TurnCamera(int desk, int turn) {
    return "CAM" + std::to_string((turn / 4 + TurnScreen(desk, turn)) % 8 + 1);
}

// Waits for the other desk's token; false when it does not come in time.
bool TakeTurn(int fd) {
    pollfd ready{fd, POLLIN, 0};
    char token;
    return ::poll(&ready, 1, 20000) == 1 && ::read(fd, &token, 1) == 1;
}
bool PassTurn(int fd) { return ::write(fd, "t", 1) == 1; }

// Desk 0 goes first; after the last turn each desk waits for the other's
// last change, refreshes and reports "desk allOk code0 ... code7".
int RunTurns(int desk, const AtBarrier& atBarrier, int mine[2], int theirs[2], int resultFd, int turns) {
    bool ok = false;
    std::string report;
    {
        CCctvPlugIn plugin(0);
        SetGroups(plugin);
        plugin.getDispatherMonitorInfo();
        if (atBarrier()) {
            ok = true;
            for (int i = 0; i < turns && ok; ++i) {
                if ((desk == 1 || i > 0) && !TakeTurn(theirs[0])) ok = false;
                if (!ok) break;
                ok = plugin.Update_Screen(Request(8, TurnScreen(desk, i), TurnCamera(desk, i).c_str())) == 1;
                ok = PassTurn(mine[1]) && ok;
            }
            if (ok && desk == 0) ok = TakeTurn(theirs[0]);
            plugin.UpdateUiState();
        }
        for (const ScreenSlot& slot : plugin.currentLayout().monitor.screens)
            report += std::string(" ") + (slot.camera.pointCode[0] ? slot.camera.pointCode : "NULL");
    }
    std::string line = std::to_string(desk) + " " + (ok ? "1" : "0") + report + "\n";
    return ::write(resultFd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

TEST_P(CurrentLayoutRowsTest, TwoDesksOfOneLevelChangingScreensInTurnLoseNoChange) {
    root.EnableJournal();
    Sql(Model());  // the cameras, so that every change is switched
    const int turns = TurnCount();
    int aToB[2], bToA[2], result[2];
    ASSERT_EQ(::pipe(aToB), 0);
    ASSERT_EQ(::pipe(bToA), 0);
    ASSERT_EQ(::pipe(result), 0);
    zevra_test::RunProcessesAtOnce(2, [&](int desk, const AtBarrier& atBarrier) {
        ::close(result[0]);
        return desk == 0 ? RunTurns(0, atBarrier, aToB, bToA, result[1], turns)
                         : RunTurns(1, atBarrier, bToA, aToB, result[1], turns);
    });
    for (int fd : {aToB[0], aToB[1], bToA[0], bToA[1], result[1]}) ::close(fd);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(result[0]);

    // the row ends with each screen's last change, whichever desk made it
    std::vector<std::string> expected(8, "NULL");
    for (int desk = 0; desk < 2; ++desk)
        for (int i = 0; i < turns; ++i) expected[TurnScreen(desk, i)] = TurnCamera(desk, i);
    Rows cur = Query("select F5012_NO from TB5016_CCTVCURINFO where F0101_PTZPLEVEL=20");
    ASSERT_EQ(cur.size(), 1u);
    Rows row = Query("select F5012_SCR1CAMERACODE, F5012_SCR2CAMERACODE, F5012_SCR3CAMERACODE, "
                     "F5012_SCR4CAMERACODE, F5012_SCR5CAMERACODE, F5012_SCR6CAMERACODE, F5012_SCR7CAMERACODE, "
                     "F5012_SCR8CAMERACODE from TB5012_CCTVMONITORINFO where F5012_NO=" + cur[0][0]);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], expected);

    // every change was accepted, and after its refresh each desk holds the row
    std::istringstream lines(text);
    int reported = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string desk, ok;
        words >> desk >> ok;
        std::vector<std::string> held;
        for (std::string code; words >> code;) held.push_back(code);
        SCOPED_TRACE("desk " + desk);
        EXPECT_EQ(ok, "1");
        EXPECT_EQ(held, expected);
        ++reported;
    }
    EXPECT_EQ(reported, 2);

    // one set of switching commands for every accepted change
    std::map<std::string, int> commands;
    for (const std::string& command : root.JournalCommands()) {
        size_t op = command.find("\"op\":\"");
        if (op != std::string::npos) ++commands[command.substr(op + 6, command.find('"', op + 6) - op - 6)];
    }
    EXPECT_EQ(commands, (std::map<std::string, int>{
                            {"Login", 2 * turns}, {"SelectCam", 2 * turns}, {"SelectMon", 2 * turns}, {"Switch", 2 * turns}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, CurrentLayoutRowsTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace layout_test
