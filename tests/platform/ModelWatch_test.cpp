// The change watch of the model database on SQLite and PostgreSQL: a change
// committed by another connection is seen within a second, once; a quiet
// model gives nothing and costs the process's database connection no
// statement; Stop ends a wait at once; on PostgreSQL only the layout,
// current-layout, display-mode and favorite tables notify, at the commit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/ModelWatch.h"
#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"

namespace {

using zevra_test::PgTestDatabase;
using zevra_test::TempQxRoot;
using Seen = IModelWatch::Seen;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

enum class Backend { Sqlite, Postgres };

// Opens a watch on a fresh model of either backend. The PostgreSQL pointer stays null on SQLite,
// and the tests use that to tell the backends apart.
class ModelWatchTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            root.CreateModel();
        } else {
            pg.reset(new PgTestDatabase());
            if (!pg->SkipReason().empty()) GTEST_SKIP() << pg->SkipReason();
            pg->UseFrom(root);
        }
        // Opened last, when the model and its settings are in place, so that the watch finds the
        // right backend and the setup comes before what it watches.
        watch = QX_OpenModelWatch();
    }
    void TearDown() override { QX_ResetDbConnection(); }

    // A statement on a connection of the test's own, not the watch's.
    void Sql(const std::string& sql) const {
        if (pg)
            pg->Query(sql);
        else
            root.Sql(sql);
    }

    TempQxRoot root;
    std::unique_ptr<PgTestDatabase> pg;
    // Declared last and so destroyed first, before the database and the directory it watches.
    std::unique_ptr<IModelWatch> watch;
};

TEST_P(ModelWatchTest, ACommittedChangeIsSeenWithinASecondAndOnce) {
    const uint64_t statements = QX_DbStatementCount();
    // This quiet wait also shows that creating the model is not reported as a change, so the first
    // kChange below belongs to the first statement.
    EXPECT_EQ(watch->Wait(milliseconds(500)), Seen::kNothing);
    EXPECT_EQ(QX_DbStatementCount(), statements) << "the watch keeps a connection of its own";

    // The order matters: the update and the delete work on rows inserted by earlier entries, and
    // without those rows they would change nothing.
    const char* changes[] = {
        "insert into TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) values ('CAM1', 'f', 20)",
        "insert into TB5012_CCTVMONITORINFO (F5012_SCREENCOUNT) values (4)",
        "update TB5012_CCTVMONITORINFO set F5012_SCREENCOUNT = 8",
        "insert into TB5016_CCTVCURINFO (F0101_PTZPLEVEL, F5012_NO) values (20, 1)",
        "insert into TB5014_CCTVDISPLAYMODE (F0101_PTZPLEVEL, F5012_NO, F5014_DESC) values (20, 1, 'm')",
        "delete from TB5015_CCTVFAV",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        Sql(change);
        Clock::time_point start = Clock::now();
        // The change is already committed when the clock starts. The wait may last three seconds
        // though only one is allowed, so a late notice shows up as slow and not as missing.
        EXPECT_EQ(watch->Wait(milliseconds(3000)), Seen::kChange);
        EXPECT_LT(Clock::now() - start, milliseconds(1000));
        EXPECT_EQ(watch->Wait(milliseconds(300)), Seen::kNothing) << "one change is seen once";
    }
}

TEST_P(ModelWatchTest, StopEndsAWaitAtOnce) {
    Seen seen = Seen::kNothing;
    Clock::time_point start = Clock::now();
    std::thread waiter([&] { seen = watch->Wait(milliseconds(10000)); });
    // Gives the other thread time to be inside its wait, so that Stop has to end a running wait
    // and not only prevent a new one.
    std::this_thread::sleep_for(milliseconds(100));
    watch->Stop();
    // The join must come before the result is read, since the other thread writes it.
    waiter.join();
    EXPECT_EQ(seen, Seen::kStopped);
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    // Stop is lasting: a wait begun afterwards returns kStopped and does not run its ten seconds.
    EXPECT_EQ(watch->Wait(milliseconds(10000)), Seen::kStopped);
}

TEST_P(ModelWatchTest, OnPostgresOnlyTheDesksTablesNotifyAndOnlyAtTheCommit) {
    if (!pg) GTEST_SKIP() << "SQLite tells of a change of the file, whatever the table";
    Sql("insert into TB1001_GROUP values ('G9', 'group', 9, 200)");
    EXPECT_EQ(watch->Wait(milliseconds(500)), Seen::kNothing);

    // The insert is done at once, but the sleep inside the transaction puts off the commit by 0.6
    // seconds. The clock starts after the thread, so the lower bound of 500 ms leaves 100 ms for
    // that delay.
    std::thread writer([&] {
        Sql("begin; insert into TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) values ('C', 'f', 20);"
            "select pg_sleep(0.6); commit;");
    });
    Clock::time_point start = Clock::now();
    EXPECT_EQ(watch->Wait(milliseconds(3000)), Seen::kChange);
    EXPECT_GE(Clock::now() - start, milliseconds(500)) << "seen before the commit";
    writer.join();
}

#ifdef ZEVRA_HAVE_LIBPQ
// A server that takes the connection and never answers: the watch's attempt
// to connect ends with Stop, not after the connection's time limit.
TEST(ModelWatch, StopEndsAnAttemptToReachAServerThatDoesNotAnswer) {
    // The port is left at zero so that the system picks a free one, which getsockname then reads
    // back. Nothing calls accept: the system completes the connection from the listen queue, and
    // the client waits for a reply that never comes.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    TempQxRoot root;
    root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = postgresql\nconninfo = host=127.0.0.1 port=" +
                                       std::to_string(ntohs(address.sin_port)) +
                                       " dbname=model user=op sslmode=disable gssencmode=disable\n");
    std::unique_ptr<IModelWatch> watch = QX_OpenModelWatch();
    Seen seen = Seen::kNothing;
    std::thread waiter([&] { seen = watch->Wait(milliseconds(10000)); });
    std::this_thread::sleep_for(milliseconds(300));
    // Taken just before Stop, so only the time Stop needs is measured and not the 300 ms given to
    // the attempt to connect.
    Clock::time_point stop = Clock::now();
    watch->Stop();
    waiter.join();
    EXPECT_EQ(seen, Seen::kStopped);
    EXPECT_LT(Clock::now() - stop, milliseconds(1000));
    ::close(listener);
}
#endif

// An unknown backend still gives a usable watch: its wait runs out with kNothing, and Stop works
// on it as on the others.
TEST(ModelWatch, WithoutAModelTheWatchOnlyWaits) {
    TempQxRoot root;
    root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = nosuch\n");
    std::unique_ptr<IModelWatch> watch = QX_OpenModelWatch();
    EXPECT_EQ(watch->Wait(milliseconds(200)), Seen::kNothing);
    watch->Stop();
    EXPECT_EQ(watch->Wait(milliseconds(200)), Seen::kStopped);
}

INSTANTIATE_TEST_SUITE_P(Backends, ModelWatchTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
