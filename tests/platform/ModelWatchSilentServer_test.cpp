// The PostgreSQL change watch behind a network that goes silent: a proxy of
// the test's own in front of a server of the test's own stops passing
// anything without closing a connection, and the server is restarted. The
// watch finds out that its connection no longer answers, connects again once
// the server is back, counts that as a change (the panel then reads
// everything again) and sees the changes committed after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ModelWatch.h"
#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgServer.h"
#include "tests/support/PgTestDatabase.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

#ifdef ZEVRA_HAVE_LIBPQ

using Seen = IModelWatch::Seen;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using zevra_test::PgServerScript;

// Statements on a connection of their own; false with the error on failure.
bool RunSql(const std::string& conninfo, const std::string& sql, std::string* error = nullptr) {
    PGconn* conn = PQconnectdb(conninfo.c_str());
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);  // the schema's "does not exist, skipping"
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok && error != nullptr) *error = PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
    return ok;
}

// Waits until the watch sees a change, for at most `most`.
bool SeesAChange(IModelWatch& watch, milliseconds most) {
    const Clock::time_point until = Clock::now() + most;
    while (Clock::now() < until) {
        if (watch.Wait(std::chrono::duration_cast<milliseconds>(until - Clock::now())) == Seen::kChange) return true;
    }
    return false;
}

TEST(ModelWatchSilentServer, ComesBackAfterASilentNetworkAndARestartAndSeesTheChangesAfterIt) {
    const char* shared = std::getenv("ZEVRA_PG_CONNINFO");
    if (shared == nullptr || std::strncmp(shared, "host=/tmp/zevra-pg.", 19) != 0)
        GTEST_SKIP() << zevra_test::OwnPgServerSkipReason();
    const std::string server = PgServerScript("start");
    if (server.find("host=/tmp/zevra-pg.") != 0) GTEST_SKIP() << "no server of the test's own could be started";
    const std::string dir = server.substr(5, server.find(' ') - 5);
    struct Cleanup {
        std::string dir;
        ~Cleanup() { PgServerScript("stop " + dir); }
    } cleanup{dir};

    std::string error;
    ASSERT_TRUE(RunSql(server, "create database model encoding 'UTF8' template template0", &error)) << error;
    const std::string model = "host=" + dir + " port=5432 user=postgres dbname=model";
    ASSERT_TRUE(RunSql(model, zevra_test::PostgresSchemaText(), &error)) << error;
    const std::string change =
        "insert into qxmodel.TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) values ('CAM1', 'f', 20)";

    zevra_test::CSilentProxy proxy(dir + "/.s.PGSQL.5432");
    ASSERT_GT(proxy.port(), 0);
    zevra_test::TempQxRoot root;
    root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = postgresql\nconninfo = host=127.0.0.1 port=" +
                                       std::to_string(proxy.port()) +
                                       " user=postgres dbname=model sslmode=disable gssencmode=disable\n"
                                       "watch_check_ms = 300\nwatch_answer_ms = 500\nconnect_timeout_ms = 500\n"
                                       "retry_delay_ms = 100\nretry_max_delay_ms = 300\n");
    std::unique_ptr<IModelWatch> watch = QX_OpenModelWatch();
    ASSERT_EQ(watch->Wait(milliseconds(300)), Seen::kNothing);
    ASSERT_TRUE(RunSql(model, change, &error)) << error;
    ASSERT_TRUE(SeesAChange(*watch, milliseconds(1000))) << "through the proxy";

    // the network goes silent, and meanwhile the server restarts
    proxy.Silence();
    EXPECT_EQ(watch->Wait(milliseconds(1200)), Seen::kNothing);
    ASSERT_EQ(PgServerScript("pause " + dir), "");
    ASSERT_EQ(PgServerScript("resume " + dir), "");
    proxy.Resume();
    const Clock::time_point restarted = Clock::now();
    ASSERT_TRUE(RunSql(model, change, &error)) << error;
    EXPECT_TRUE(SeesAChange(*watch, milliseconds(2000))) << "nothing seen within 2 s of the restart";
    const long long back = std::chrono::duration_cast<milliseconds>(Clock::now() - restarted).count();
    std::printf("silent server: the watch saw the change %lld ms after the restart\n", back);
    EXPECT_LT(back, 2000);

    // it listens again: a change after it is seen as before
    EXPECT_EQ(watch->Wait(milliseconds(300)), Seen::kNothing);
    ASSERT_TRUE(RunSql(model, change, &error)) << error;
    EXPECT_TRUE(SeesAChange(*watch, milliseconds(1000)));
    watch->Stop();
    watch.reset();
}

#else
TEST(ModelWatchSilentServer, NotBuilt) { GTEST_SKIP() << "built without libpq: no postgresql backend"; }
#endif

}  // namespace
