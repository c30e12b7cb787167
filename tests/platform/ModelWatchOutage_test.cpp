// The PostgreSQL change watch across an outage of its own connection: a
// change committed while the watch could not be connected (so its notice
// went to no listener) is reported once the watch is back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ModelWatch.h"
#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

using zevra_test::PgTestDatabase;
using zevra_test::TempQxRoot;
using Seen = IModelWatch::Seen;
using std::chrono::milliseconds;

#ifdef ZEVRA_HAVE_LIBPQ

// A statement on the server's own database: a database cannot bar
// connections to itself from inside.
void AdminExec(const std::string& sql) {
    PGconn* conn = PQconnectdb(std::getenv("ZEVRA_PG_CONNINFO"));
    PGresult* result = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(conn) << sql;
    PQclear(result);
    PQfinish(conn);
}

std::string Listeners(const PgTestDatabase& pg) {
    return pg.Query("select count(*) from pg_stat_activity where datname = current_database() and "
                    "query like 'LISTEN%'")[0][0];
}

TEST(ModelWatchOutage, ChangeCommittedWhileTheWatchWasAwayIsSeenWhenItIsBack) {
    PgTestDatabase pg;
    if (!pg.SkipReason().empty()) GTEST_SKIP() << pg.SkipReason();
    TempQxRoot root;
    pg.UseFrom(root);
    std::unique_ptr<IModelWatch> watch = QX_OpenModelWatch();
    EXPECT_EQ(watch->Wait(milliseconds(300)), Seen::kNothing);
    ASSERT_EQ(Listeners(pg), "1");

    // the watch's session ends and no new one is let in; the test's own stays
    const std::string database = pg.Query("select current_database()")[0][0];
    AdminExec("alter database " + database + " allow_connections false");
    pg.Query("select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database() and "
             "pid <> pg_backend_pid()");
    watch->Wait(milliseconds(300));
    ASSERT_EQ(Listeners(pg), "0");
    pg.Query("insert into TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) values ('CAM1', 'f', 20)");
    AdminExec("alter database " + database + " allow_connections true");

    // back within the watch's retry pause, the wait that reconnects reports
    // the change it missed; a wait that ends in nothing once the watch
    // listens again has lost it
    Seen seen = Seen::kNothing;
    bool backWithoutIt = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (seen == Seen::kNothing && !backWithoutIt && std::chrono::steady_clock::now() < until) {
        seen = watch->Wait(milliseconds(200));
        backWithoutIt = seen == Seen::kNothing && Listeners(pg) == "1";
    }
    EXPECT_EQ(seen, Seen::kChange);
    EXPECT_EQ(Listeners(pg), "1");
    QX_ResetDbConnection();
}

#endif

}  // namespace
