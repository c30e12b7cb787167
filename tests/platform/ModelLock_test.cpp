// A model file locked by another process: an ordinary write lock is waited
// out; a lock held past the busy timeout costs one wait, after which the
// process's statements fail at once for a quiet second; an empty or missing
// model file is never made a database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"
#include "tests/support/ModelHolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using zevra_test::ModelHolder;
using zevra_test::TempQxRoot;

const char kSelect[] = "select count(*) from QXMODEL.TB1001_GROUP";
const char kInsert[] = "insert into QXMODEL.TB5015_CCTVFAV (F4009_POINTCODE,F5015_DESC,F0101_PTZPLEVEL) "
                       "values ('CAM1','fav',1)";

TEST(ModelLock, OrdinaryWriteLockIsWaitedOut) {
    TempQxRoot root;
    root.CreateModel();
    {
        CQX_DBOption first;  // the model switches to WAL, as in use
        ASSERT_EQ(first.BeginSelectRcdSet(kSelect, 101), 1) << first.GetErrorText();
    }
    ModelHolder writer(root.Path("data/qxmodel.db"), "BEGIN IMMEDIATE");
    ASSERT_TRUE(writer.held());
    std::thread commit([&writer] {
        std::this_thread::sleep_for(milliseconds(300));
        writer.Release();
    });
    CQX_DBOption db;
    EXPECT_EQ(db.ExecuteCmd(kInsert, 100, nullptr), 1) << db.GetErrorText();
    commit.join();
    EXPECT_EQ(db.ExecuteCmd(kInsert, 100, nullptr), 1) << db.GetErrorText();
    EXPECT_EQ(db.BeginSelectRcdSet(kSelect, 101), 1) << db.GetErrorText();
}

// A model in rollback-journal mode, as one the plug-in has not opened yet:
// an exclusive lock keeps readers out as well.
TEST(ModelLock, ExclusiveLockCostsOneWaitThenFailsAtOnceUntilReleased) {
    TempQxRoot root;
    root.CreateModel();
    root.Sql("PRAGMA journal_mode=DELETE");
    ModelHolder holder(root.Path("data/qxmodel.db"), "BEGIN EXCLUSIVE");
    ASSERT_TRUE(holder.held());

    CQX_DBOption db;
    EXPECT_EQ(db.BeginSelectRcdSet(kSelect, 101), 0);
    EXPECT_NE(std::string(db.GetErrorText()).find("database is locked"), std::string::npos) << db.GetErrorText();
    const Clock::time_point failed = Clock::now();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(db.BeginSelectRcdSet(kSelect, 101), 0);
        EXPECT_EQ(db.ExecuteCmd(kInsert, 100, nullptr), -1);
        EXPECT_NE(std::string(db.GetErrorText()).find("database is locked"), std::string::npos) << db.GetErrorText();
    }
    EXPECT_LT(Clock::now() - failed, milliseconds(900)) << "twenty statements without a wait";

    holder.Release();
    std::this_thread::sleep_until(failed + milliseconds(1100));
    EXPECT_EQ(db.BeginSelectRcdSet(kSelect, 101), 1) << db.GetErrorText();
    EXPECT_EQ(db.ExecuteCmd(kInsert, 100, nullptr), 1) << db.GetErrorText();
}

// In WAL mode an exclusive transaction keeps out only the writers: reads go
// on, and only writes fail at once after one write waited in vain.
TEST(ModelLock, WalModelKeepsReadingWhileWritesFailAtOnce) {
    TempQxRoot root;
    root.CreateModel();
    ModelHolder holder(root.Path("data/qxmodel.db"), "BEGIN EXCLUSIVE");
    ASSERT_TRUE(holder.held());
    CQX_DBOption db;
    EXPECT_EQ(db.BeginSelectRcdSet(kSelect, 101), 1) << db.GetErrorText();
    EXPECT_EQ(db.ExecuteCmd(kInsert, 100, nullptr), -1);
    const Clock::time_point failed = Clock::now();
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(db.ExecuteCmd(kInsert, 100, nullptr), -1);
        EXPECT_EQ(db.BeginSelectRcdSet(kSelect, 101), 1) << db.GetErrorText();
    }
    EXPECT_LT(Clock::now() - failed, milliseconds(900)) << "ten writes without a wait";
    holder.Release();
    std::this_thread::sleep_until(failed + milliseconds(1100));
    EXPECT_EQ(db.ExecuteCmd(kInsert, 100, nullptr), 1) << db.GetErrorText();
}

TEST(ModelLock, EmptyOrMissingModelFileIsNeverMadeADatabase) {
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty file" : "missing file");
        TempQxRoot root;
        root.CreateModel();
        const std::string path = root.Path("data/qxmodel.db");
        ::unlink(path.c_str());
        if (empty) root.WriteFile("data/qxmodel.db", "");
        CQX_DBOption db;
        EXPECT_EQ(db.BeginSelectRcdSet(kSelect, 101), 0);
        if (empty) {
            EXPECT_NE(std::string(db.GetErrorText()).find("the file is empty"), std::string::npos) << db.GetErrorText();
        }
        EXPECT_EQ(db.ExecuteCmd(kInsert, 100, nullptr), -1);
        EXPECT_EQ(db.ExecuteCmd("create table T (x)", 100, nullptr), -1);
        struct stat st;
        EXPECT_EQ(::stat(path.c_str(), &st) == 0, empty);
        if (empty) {
            EXPECT_EQ(st.st_size, 0);
        }
        EXPECT_FALSE(root.Exists("data/qxmodel.db-wal"));
        EXPECT_FALSE(root.Exists("data/qxmodel.db-journal"));
    }
}

}  // namespace
