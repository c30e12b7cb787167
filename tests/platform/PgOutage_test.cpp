// The PostgreSQL session when its server is away: calls against a server
// that refuses keep to the back-off (few connection attempts, each failure
// in between naming the next attempt), and a statement that gets no answer
// inside a transaction loses the transaction, so its COMMIT fails even when
// a new connection is open at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"
#include "tests/support/PgServer.h"

namespace {

using zevra_test::PgServerScript;
using zevra_test::PgTestDatabase;
using zevra_test::TempQxRoot;
using Clock = std::chrono::steady_clock;

#ifdef ZEVRA_HAVE_LIBPQ

bool NamesNextAttempt(const std::string& error) { return error.find("(next attempt in ") != std::string::npos; }

// A socket folder without a server, as a stopped server leaves it: every
// connection attempt is refused at once.
TEST(PgOutage, RefusingServerGetsFewConnectionAttempts) {
    TempQxRoot root;
    root.WriteFile("nosocket/.keep", "");
    root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = postgresql\nconninfo = host=" + root.Path("nosocket") +
                                       " port=5432 dbname=model user=op\n");
    QX_ResetDbConnection();
    int calls = 0;
    int attempts = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < until) {
        CQX_DBOption db;
        EXPECT_EQ(db.BeginSelectRcdSet("select F1001_GROUPCODE from QXMODEL.TB1001_GROUP", 0), 0);
        const std::string error = db.GetErrorText();
        EXPECT_NE(error.find("cannot connect to PostgreSQL"), std::string::npos) << error;
        if (!NamesNextAttempt(error)) ++attempts;
        ++calls;
        ::usleep(50 * 1000);  // about 20 calls a second
    }
    // 50 ms doubled after each failure: attempts at about 0, 50, 150, 350, 750 ms
    EXPECT_GE(calls, 15);
    EXPECT_GE(attempts, 2);
    EXPECT_LE(attempts, 7) << "of " << calls << " calls";
    QX_ResetDbConnection();
}

// A server of the test's own, frozen (SIGSTOP) while a transaction is open:
// the statement then sent gets no answer and its connection is dropped. With
// no back-off the next calls find a new connection at once, where each
// statement would run on its own and the COMMIT would commit nothing and
// report success.
TEST(PgOutage, StatementFrozenInsideATransactionFailsItsCommit) {
    const char* shared = std::getenv("ZEVRA_PG_CONNINFO");
    if (shared == nullptr || std::strncmp(shared, "host=/tmp/zevra-pg.", 19) != 0) {
        GTEST_SKIP() << zevra_test::OwnPgServerSkipReason();
    }
    const std::string conninfo = PgServerScript("start");
    if (conninfo.find("host=/tmp/zevra-pg.") != 0) GTEST_SKIP() << "no server of the test's own could be started";
    struct Cleanup {
        std::string dir;
        bool frozen = false;
        ~Cleanup() {
            if (frozen) PgServerScript("thaw " + dir);
            QX_ResetDbConnection();
            PgServerScript("stop " + dir);
        }
    } cleanup{conninfo.substr(5, conninfo.find(' ') - 5)};
    // the test database on that server
    const std::string sharedConninfo = shared;
    ::setenv("ZEVRA_PG_CONNINFO", conninfo.c_str(), 1);
    PgTestDatabase pg;
    ::setenv("ZEVRA_PG_CONNINFO", sharedConninfo.c_str(), 1);
    ASSERT_EQ(pg.SkipReason(), "");
    TempQxRoot root;
    pg.UseFrom(root);
    root.WriteFile("cfg/qxdb.ini", root.ReadFile("cfg/qxdb.ini") +
                                       "statement_timeout_ms = 300\ncancel_after_ms = 500\nretry_delay_ms = 0\n");
    QX_ResetDbConnection();
    std::string error;
    auto addFavorite = [&error](const char* desc) {
        CQX_DBOption db;
        const std::string sql = std::string("INSERT INTO QXMODEL.TB5015_CCTVFAV (F4009_POINTCODE,F5015_DESC,"
                                            "F0101_PTZPLEVEL) VALUES ('CAM1','") + desc + "',20)";
        const int result = db.ExecuteCmd(sql.c_str(), 0, nullptr);
        error = db.GetErrorText();
        return result;
    };
    {
        CQX_DBTransaction transaction("QXMODEL.TB5015_CCTVFAV");
        ASSERT_TRUE(transaction.IsOpen()) << transaction.GetErrorText();
        ASSERT_EQ(addFavorite("before"), 1);
        ASSERT_EQ(PgServerScript("freeze " + cleanup.dir), "");
        cleanup.frozen = true;
        EXPECT_EQ(addFavorite("while frozen"), -1);
        ASSERT_EQ(PgServerScript("thaw " + cleanup.dir), "");
        cleanup.frozen = false;
        // the rest of the transaction is refused, however soon a new
        // connection is open: on one, each statement would commit on its own
        int answered = 0;
        for (const auto until = Clock::now() + std::chrono::milliseconds(500); Clock::now() < until;) {
            CQX_DBOption db;
            if (db.BeginSelectRcdSet("select F5015_DESC from QXMODEL.TB5015_CCTVFAV", 0) == 1) ++answered;
            ::usleep(20 * 1000);
        }
        EXPECT_EQ(answered, 0) << "statements of a transaction that was rolled back ran";
        EXPECT_FALSE(transaction.Commit()) << "a COMMIT reported done after its transaction was rolled back";
    }
    EXPECT_EQ(pg.Query("select count(*) from TB5015_CCTVFAV")[0][0], "0");
    // and the session works again (the attempt that the failure left on its
    // way is taken by a later call)
    int added = 0;
    const auto until = Clock::now() + std::chrono::seconds(2);
    while ((added = addFavorite("after")) != 1 && Clock::now() < until) ::usleep(10 * 1000);
    EXPECT_EQ(added, 1) << error;
    EXPECT_EQ(pg.Query("select F5015_DESC from TB5015_CCTVFAV")[0][0], "after");
}

#endif

}  // namespace
