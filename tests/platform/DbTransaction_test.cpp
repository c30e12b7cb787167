// Transactions of the database access on the SQLite model: what a committed
// and an abandoned transaction leave, the lock table name that is refused,
// and the one transaction a process may have open at a time.
#include <gtest/gtest.h>

#include <string>

#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::Rows;
using zevra_test::TempQxRoot;

const char kLockTable[] = "QXMODEL.TB5016_CCTVCURINFO";

class DbTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.CreateModel();
        QX_ResetDbConnection();
    }
    void TearDown() override { QX_ResetDbConnection(); }

    static short Insert(int level) {
        CQX_DBOption db;
        std::string sql = "INSERT INTO QXMODEL.TB5016_CCTVCURINFO (F0101_PTZPLEVEL,F5012_NO) VALUES (" +
                          std::to_string(level) + ",1)";
        return db.ExecuteCmd(sql.c_str(), 100, nullptr);
    }
    Rows Levels() const { return root.Query("select F0101_PTZPLEVEL from TB5016_CCTVCURINFO order by F5016_NO"); }

    TempQxRoot root;
};

TEST_F(DbTransactionTest, CommittedStatementsStayAndAbandonedOnesAreRolledBack) {
    {
        CQX_DBTransaction transaction(kLockTable);
        ASSERT_TRUE(transaction.IsOpen()) << transaction.GetErrorText();
        EXPECT_EQ(Insert(1), 1);
        EXPECT_TRUE(transaction.Commit()) << transaction.GetErrorText();
        EXPECT_FALSE(transaction.IsOpen());
    }
    {
        CQX_DBTransaction transaction(kLockTable);
        ASSERT_TRUE(transaction.IsOpen());
        EXPECT_EQ(Insert(2), 1);
    }
    EXPECT_EQ(Insert(3), 1);  // outside a transaction again
    EXPECT_EQ(Levels(), (Rows{{"1"}, {"3"}}));
}

TEST_F(DbTransactionTest, LockTableMustBeATableName) {
    for (const char* name : {"", "QXMODEL.", "T; DROP TABLE TB5016_CCTVCURINFO", "T x", "QXMODEL..T"}) {
        SCOPED_TRACE(name);
        CQX_DBTransaction transaction(name);
        EXPECT_FALSE(transaction.IsOpen());
        EXPECT_STREQ(transaction.GetErrorText(), "invalid table name for a transaction lock");
        EXPECT_FALSE(transaction.Commit());
    }
    CQX_DBTransaction none(nullptr);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(Insert(1), 1);
    EXPECT_EQ(Levels(), (Rows{{"1"}}));
}

TEST_F(DbTransactionTest, ASecondTransactionIsRefusedWhileOneIsOpen) {
    CQX_DBTransaction outer(kLockTable);
    ASSERT_TRUE(outer.IsOpen());
    {
        CQX_DBTransaction inner(kLockTable);
        EXPECT_FALSE(inner.IsOpen());
        EXPECT_STREQ(inner.GetErrorText(), "a transaction is already open");
    }
    EXPECT_EQ(Insert(1), 1);
    // the refused one did not end the open one
    EXPECT_TRUE(outer.Commit()) << outer.GetErrorText();
    EXPECT_EQ(Levels(), (Rows{{"1"}}));
}

}  // namespace
