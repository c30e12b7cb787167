// The PostgreSQL server goes away while a desk works, in two ways: the
// desk's session is ended and its database lets no new one in (on the shared
// test server, touching only the test's own database), and a server of the
// test's own is stopped and started again. Every operation in the outage
// fails with 0 or -1 and its failure line, the plug-in keeps running and
// claims no write that did not happen; once the server is back the desk
// works again within a second.
#include <stdio.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "plugin_sys/in_zevra/Exports.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/scale/ScaleSupport.h"
#include "tests/support/PgServer.h"
#include "tests/support/PgTestDatabase.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace scale_test {
namespace {

using zevra_test::PgServerScript;

#ifdef ZEVRA_HAVE_LIBPQ

// A statement on the server's own database (the test database cannot bar
// connections to itself from inside); fails the test on error.
void AdminExec(const std::string& sql) {
    PGconn* conn = PQconnectdb(std::getenv("ZEVRA_PG_CONNINFO"));
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(conn) << sql;
    PQclear(result);
    PQfinish(conn);
}

// The first cell of a query on a connection of its own, "<none>" without one.
std::string CellOn(const std::string& conninfo, const std::string& sql) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    PGresult* result = PQexec(conn, ("set search_path to qxmodel; " + sql).c_str());
    std::string cell = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0
                           ? PQgetvalue(result, 0, 0)
                           : "<none>";
    PQclear(result);
    PQfinish(conn);
    return cell;
}

enum class Outage { SessionEndedAndRefused, ServerRestarted };

class ServerRestartTest : public ::testing::TestWithParam<Outage> {
protected:
    void SetUp() override {
        if (GetParam() == Outage::SessionEndedAndRefused) {
            model.Build(Backend::Postgres, "");
            if (!model.skipReason.empty()) GTEST_SKIP() << model.skipReason;
            ASSERT_TRUE(model.built) << model.root.ReadFile("mkdemo.out");
            database = model.Cell("select current_database()");
        } else {
            // a server of this test's own: stopping it disturbs no other test.
            // Only beside a server of the same script, whose programs are here.
            const char* shared = std::getenv("ZEVRA_PG_CONNINFO");
            if (shared == nullptr || std::strncmp(shared, "host=/tmp/zevra-pg.", 19) != 0) {
                GTEST_SKIP() << zevra_test::OwnPgServerSkipReason();
            }
            conninfo = PgServerScript("start");
            const size_t host = conninfo.find("host=/tmp/zevra-pg.");
            if (host != 0) GTEST_SKIP() << "no server of the test's own could be started";
            serverDir = conninfo.substr(5, conninfo.find(' ') - 5);
            ASSERT_TRUE(RunMkdemo(model.root, "--conninfo " + ShellWord(conninfo))) << model.root.ReadFile("mkdemo.out");
        }
        model.root.EnableLog(3);
    }
    void TearDown() override {
        if (down) ComeBack();
        QX_ResetDbConnection();
        if (!serverDir.empty()) PgServerScript("stop " + serverDir);
    }

    void GoDown() {
        down = true;
        if (GetParam() == Outage::ServerRestarted) {
            ASSERT_EQ(PgServerScript("pause " + serverDir), "");
            return;
        }
        // the plug-in's session ends and no new one is let in; the test's own
        // session stays, so that it can look at the rows
        AdminExec("alter database " + database + " allow_connections false");
        model.Query("select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database() "
                    "and pid <> pg_backend_pid()");
    }
    void ComeBack() {
        down = false;
        if (GetParam() == Outage::ServerRestarted) {
            ASSERT_EQ(PgServerScript("resume " + serverDir), "");
            return;
        }
        AdminExec("alter database " + database + " allow_connections true");
    }
    std::string Cell(const std::string& sql) const { return model.pg ? model.Cell(sql) : CellOn(conninfo, sql); }

    ScreenRequest Request(const CCctvPlugIn& plugin, int screen, const char* camera) const {
        ScreenRequest req;
        std::memset(&req, 0, sizeof req);
        req.screenNum = 8;
        req.screenIndex = screen;
        Reset(req.slot);
        req.slot.groupIndex = plugin.findGroupIndex("ST01_HALL");
        CopyText(req.slot.camera.pointCode, camera);
        return req;
    }

    ScaleModel model;
    std::string database;   // SessionEndedAndRefused: the test database
    std::string conninfo;   // ServerRestarted: the test's own server
    std::string serverDir;
    bool down = false;
};

std::string Screens(const CurDisplayInfo& cur) {
    std::string text = std::to_string(cur.no) + "/" + std::to_string(cur.monitor.no);
    for (const ScreenSlot& slot : cur.monitor.screens) text += std::string(" ") + slot.camera.pointCode;
    return text;
}

TEST_P(ServerRestartTest, OutageFailsCleanlyAndTheDeskWorksAgainWithinASecond) {
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    ASSERT_EQ(plugin.groupTable().count, 30);
    const size_t favorites = plugin.favorites().size();
    const size_t modes = plugin.displayModes().size();
    const std::string layout = Screens(plugin.currentLayout());
    const std::string favoriteRows = Cell("select count(*) from TB5015_CCTVFAV");
    const std::string modeRows = Cell("select count(*) from TB5014_CCTVDISPLAYMODE");
    const std::string storedLayout = Cell(
        "select F5012_SCR1CAMERACODE from TB5012_CCTVMONITORINFO where F5012_NO = " +
        std::to_string(plugin.currentLayout().monitor.no));
    const size_t logLinesBefore = model.root.LogLines().size();

    GoDown();
    // the first statement meets the ended session, the later ones find no server
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FavoriteInfo fav;
        Reset(fav);
        CopyText(fav.slot.camera.pointCode, "CAM0101003");
        CopyText(fav.desc, "during the outage");
        EXPECT_EQ(AddFavorite(&fav, &plugin), 0);
        EXPECT_EQ(fav.no, 0);

        DisplayModeInfo mode;
        Reset(mode);
        mode.monitor.screenNum = 4;
        CopyText(mode.desc, "during the outage");
        EXPECT_EQ(AddDisplayMode(&mode, &plugin), 0);

        ScreenRequest req = Request(plugin, 0, "CAM0101005");
        EXPECT_EQ(UpdateScreenInfo(&req, &plugin), 0);
        FavoriteInfo rename;
        Copy(rename, plugin.favorites().front());
        CopyText(rename.desc, "renamed in the outage");
        EXPECT_EQ(UpdateFavorite(&rename, &plugin), 0);
        EXPECT_EQ(RemoveFavorite(0, &plugin), 0);
        EXPECT_EQ(plugin.loadGroupCameras("ST01_HALL"), 0);
    }
    // nothing in memory claims what the database did not take
    EXPECT_EQ(plugin.favorites().size(), favorites);
    EXPECT_EQ(plugin.displayModes().size(), modes);
    EXPECT_EQ(Screens(plugin.currentLayout()), layout);
    EXPECT_STRNE(plugin.favorites().front().desc, "renamed in the outage");
    EXPECT_EQ(plugin.currentCameraCount(), 0);
    const std::vector<std::string> lines = model.root.LogLines();
    ASSERT_GT(lines.size(), logLinesBefore);
    std::string failures;
    for (size_t i = logLinesBefore; i < lines.size(); ++i) failures += lines[i] + "\n";
    EXPECT_NE(failures.find("[Update_Screen] >>> failed to updateDispatherMonitorInfo"), std::string::npos) << failures;
    EXPECT_NE(failures.find("Update_Favorite return Error."), std::string::npos) << failures;
    EXPECT_NE(failures.find("[getGroupCameras] : failed to find records"), std::string::npos) << failures;

    ComeBack();
    // After failed connection attempts the next one waits a growing delay
    // (50 ms at first, as configured by default): within a second of the
    // server's return an operation reconnects and succeeds, and the ones
    // before it fail cleanly.
    FavoriteInfo fav;
    Reset(fav);
    CopyText(fav.slot.camera.pointCode, "CAM0101003");
    CopyText(fav.desc, "after the outage");
    const auto back = std::chrono::steady_clock::now();
    int added = 0;
    while ((added = AddFavorite(&fav, &plugin)) != 1 && std::chrono::steady_clock::now() - back < std::chrono::seconds(1)) {
        EXPECT_EQ(fav.no, 0);
        ::usleep(10 * 1000);
    }
    ASSERT_EQ(added, 1) << "the desk does not work again within a second of the server's return";
    EXPECT_EQ(Cell("select F5015_DESC from TB5015_CCTVFAV where F5015_NO = " + std::to_string(fav.no)),
              "after the outage");
    EXPECT_EQ(plugin.favorites().size(), favorites + 1);
    ScreenRequest req = Request(plugin, 0, "CAM0101005");
    ASSERT_EQ(UpdateScreenInfo(&req, &plugin), 1);
    EXPECT_EQ(Cell("select F5012_SCR1CAMERACODE from TB5012_CCTVMONITORINFO where F5012_NO = " +
                         std::to_string(plugin.currentLayout().monitor.no)),
              "CAM0101005");
    EXPECT_EQ(plugin.loadGroupCameras("ST01_HALL"), 1);

    // the outage wrote nothing
    EXPECT_EQ(Cell("select count(*) from TB5015_CCTVFAV"), std::to_string(std::stoi(favoriteRows) + 1));
    EXPECT_EQ(Cell("select count(*) from TB5014_CCTVDISPLAYMODE"), modeRows);
    EXPECT_NE(storedLayout, "<none>");
}

// Every process of the server stopped (SIGSTOP) for 3 s: connections stay
// open and nothing answers. With limits of a second, each call fails within
// its limit instead of waiting for the server, later calls fail at once
// instead of waiting again, and the desk works again within a second of the
// server going on.
TEST(StoppedServer, CallsFailWithinTheirLimitAndTheDeskWorksWithinASecondOfWaking) {
    const char* shared = std::getenv("ZEVRA_PG_CONNINFO");
    if (shared == nullptr || std::strncmp(shared, "host=/tmp/zevra-pg.", 19) != 0) {
        GTEST_SKIP() << zevra_test::OwnPgServerSkipReason();
    }
    const std::string conninfo = PgServerScript("start");
    if (conninfo.find("host=/tmp/zevra-pg.") != 0) GTEST_SKIP() << "no server of the test's own could be started";
    const std::string serverDir = conninfo.substr(5, conninfo.find(' ') - 5);
    struct Cleanup {
        std::string dir;
        bool frozen = false;
        ~Cleanup() {
            if (frozen) PgServerScript("thaw " + dir);
            QX_ResetDbConnection();
            PgServerScript("stop " + dir);
        }
    } cleanup{serverDir};
    TempQxRoot root;
    ASSERT_TRUE(RunMkdemo(root, "--conninfo " + ShellWord(conninfo))) << root.ReadFile("mkdemo.out");
    root.WriteFile("cfg/qxdb.ini", root.ReadFile("cfg/qxdb.ini") +
                                       "connect_timeout_ms = 1000\nstatement_timeout_ms = 500\ncancel_after_ms = 1000\n");
    root.EnableLog(1);
    QX_ResetDbConnection();

    using Clock = std::chrono::steady_clock;
    const auto millis = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    CCctvPlugIn plugin(0);
    plugin.getGroupInfo();
    ASSERT_EQ(plugin.groupTable().count, 30);
    auto addFavorite = [&plugin](const char* desc, long long* took) {
        FavoriteInfo fav;
        Reset(fav);
        CopyText(fav.slot.camera.pointCode, "CAM0101003");
        CopyText(fav.desc, desc);
        const auto start = Clock::now();
        const int result = AddFavorite(&fav, &plugin);
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        return result;
    };
    long long took = 0;
    ASSERT_EQ(addFavorite("before", &took), 1);

    ASSERT_EQ(PgServerScript("freeze " + serverDir), "");
    cleanup.frozen = true;
    const auto frozenAt = Clock::now();
    long long longest = 0;
    int calls = 0;
    while (Clock::now() - frozenAt < std::chrono::seconds(3)) {
        EXPECT_EQ(addFavorite("while stopped", &took), 0);
        longest = std::max(longest, took);
        ++calls;
        ::usleep(20 * 1000);
    }
    // the first call waits for its limit, the others find the back-off or
    // the attempt on its way and fail at once
    EXPECT_LT(longest, 1800) << "a call waited for the stopped server";
    EXPECT_GE(calls, 3);

    ASSERT_EQ(PgServerScript("thaw " + serverDir), "");
    cleanup.frozen = false;
    const auto wokeAt = Clock::now();
    int added = 0;
    while ((added = addFavorite("after", &took)) != 1 && Clock::now() - wokeAt < std::chrono::seconds(1)) {
        ::usleep(10 * 1000);
    }
    EXPECT_EQ(added, 1) << "the desk does not work again within a second of the server going on";
    EXPECT_LT(millis(Clock::now() - wokeAt), 1500);
    EXPECT_EQ(CellOn(conninfo, "select count(*) from TB5015_CCTVFAV where F5015_DESC = 'after'"), "1");
    // Only the first call reached the server; a statement it already holds
    // when it stops may still take effect once it goes on.
    const std::string stopped = CellOn(conninfo, "select count(*) from TB5015_CCTVFAV where F5015_DESC = 'while stopped'");
    EXPECT_TRUE(stopped == "0" || stopped == "1") << stopped;
    std::printf("[ info ] calls while stopped: %d, longest %lld ms; rows of them stored: %s\n", calls, longest,
                stopped.c_str());
}

INSTANTIATE_TEST_SUITE_P(Outages, ServerRestartTest,
                         ::testing::Values(Outage::SessionEndedAndRefused, Outage::ServerRestarted),
                         [](const ::testing::TestParamInfo<Outage>& info) {
                             return info.param == Outage::ServerRestarted ? "ServerRestarted"
                                                                          : "SessionEndedAndRefused";
                         });

#endif

}  // namespace
}  // namespace scale_test
