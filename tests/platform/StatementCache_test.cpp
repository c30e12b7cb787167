// Prepared statements kept by the SQLite connection: reuse by text, the
// limits on their number and bytes, and what drops them (a failed run, a
// reconnect) or prepares them again (a schema change made by another
// connection).
#include <gtest/gtest.h>

#include <string>

#include "platform/QxDbOption.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::TempQxRoot;

class StatementCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.CreateModel();
        root.Sql("insert into TB1001_GROUP values ('G1','one',1,200),('G2','two',2,200)");
        QX_ResetDbConnection();
    }
    void TearDown() override {
        QX_SetDbStatementCacheLimits(64, 1 << 20);
        QX_ResetDbConnection();
    }
    // The first cell of the query, or "failed: <error>".
    static std::string First(const std::string& sql) {
        CQX_DBOption db;
        if (db.BeginSelectRcdSet(sql.c_str(), 101) != 1) return std::string("failed: ") + db.GetErrorText();
        return db.GetRcdCount() > 0 ? db.GetColVal(0, 0, nullptr) : "";
    }
    static std::string Desc(int no) {
        return First("select F1001_GROUPDESC from QXMODEL.dbo.TB1001_GROUP where F1001_GROUPNO=" + std::to_string(no));
    }
    TempQxRoot root;
};

TEST_F(StatementCacheTest, SameTextReusesItsStatement) {
    const DbStatementCacheStats before = QX_DbStatementCacheStats();
    EXPECT_EQ(Desc(1), "one");
    EXPECT_EQ(Desc(1), "one");
    EXPECT_EQ(Desc(1), "one");
    EXPECT_EQ(Desc(2), "two");  // another literal, bound: the same statement
    DbStatementCacheStats after = QX_DbStatementCacheStats();
    EXPECT_EQ(after.prepared - before.prepared, 1u);
    EXPECT_EQ(after.reused - before.reused, 3u);
    EXPECT_EQ(after.statements, before.statements + 1);

    // commands and inserts are kept as well, and their result codes stay
    CQX_DBOption db;
    const char* update = "update QXMODEL.TB1001_GROUP set F1001_GROUPDESC='x' where F1001_GROUPNO=9";
    EXPECT_EQ(db.ExecuteCmd(update, 100, nullptr), 0);
    root.Sql("insert into TB1001_GROUP values ('G9','nine',9,200)");
    EXPECT_EQ(db.ExecuteCmd(update, 100, nullptr), 1);
    int first = 0;
    int second = 0;
    const char* insert = "insert into QXMODEL.TB5015_CCTVFAV (F5015_DESC) values ('f')";
    EXPECT_EQ(db.ExecuteInsert(insert, "F5015_NO", &first), 1);
    EXPECT_EQ(db.ExecuteInsert(insert, "F5015_NO", &second), 1);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(QX_DbStatementCacheStats().reused - after.reused, 2u);
}

TEST_F(StatementCacheTest, LimitsBoundTheNumberAndTheBytes) {
    struct Case {
        size_t maxStatements;
        size_t maxBytes;
    } cases[] = {{3, 1 << 20}, {64, 40000}, {1, 1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxStatements) + " statements, " + std::to_string(c.maxBytes) + " bytes");
        QX_ResetDbConnection();
        QX_SetDbStatementCacheLimits(c.maxStatements, c.maxBytes);
        for (int i = 0; i < 40; ++i) ASSERT_EQ(First("select " + std::to_string(i)), std::to_string(i));
        const DbStatementCacheStats stats = QX_DbStatementCacheStats();
        EXPECT_GE(stats.statements, 1u);
        EXPECT_LE(stats.statements, c.maxStatements);
        EXPECT_LE(stats.bytes, c.maxBytes);
    }
    // the most recently used stay
    QX_SetDbStatementCacheLimits(2, 1 << 20);
    for (const char* sql : {"select 37", "select 38", "select 39"}) First(sql);
    const DbStatementCacheStats before = QX_DbStatementCacheStats();
    EXPECT_EQ(First("select 38"), "38");
    EXPECT_EQ(First("select 39"), "39");
    EXPECT_EQ(QX_DbStatementCacheStats().prepared, before.prepared);
    EXPECT_EQ(First("select 37"), "37");
    EXPECT_EQ(QX_DbStatementCacheStats().prepared, before.prepared + 1);
    EXPECT_EQ(QX_DbStatementCacheStats().evicted, before.evicted + 1);
}

TEST_F(StatementCacheTest, NothingIsKeptBeyondItsShareOrWithoutRoom) {
    QX_SetDbStatementCacheLimits(64, 8192);
    // a text of more than a quarter of the bytes runs, and is not kept
    const std::string big = "select '" + std::string(3000, 'x') + "'";
    EXPECT_EQ(First(big).size(), 3000u);
    EXPECT_EQ(QX_DbStatementCacheStats().statements, 0u);

    QX_SetDbStatementCacheLimits(0, 1 << 20);
    const DbStatementCacheStats before = QX_DbStatementCacheStats();
    EXPECT_EQ(Desc(1), "one");
    EXPECT_EQ(Desc(1), "one");
    const DbStatementCacheStats after = QX_DbStatementCacheStats();
    EXPECT_EQ(after.statements, 0u);
    EXPECT_EQ(after.prepared - before.prepared, 2u);
    EXPECT_EQ(after.reused, before.reused);
}

TEST_F(StatementCacheTest, FailedRunsAndReconnectsDropStatements) {
    EXPECT_EQ(Desc(1), "one");
    const size_t kept = QX_DbStatementCacheStats().statements;
    EXPECT_EQ(First("select nope from QXMODEL.TB1001_GROUP").find("failed: "), 0u);
    EXPECT_EQ(QX_DbStatementCacheStats().statements, kept);
    QX_ResetDbConnection();
    EXPECT_EQ(QX_DbStatementCacheStats().statements, 0u);
    EXPECT_EQ(Desc(1), "one");
}

TEST_F(StatementCacheTest, SchemaChangeByAnotherConnectionIsSeen) {
    EXPECT_EQ(Desc(2), "two");
    EXPECT_EQ(Desc(2), "two");
    // the table again, with its columns in another order and other rows
    root.Sql("drop table TB1001_GROUP;"
             "create table TB1001_GROUP (F1005_DEVTYPEID integer, F1001_GROUPNO integer, F1001_GROUPDESC text,"
             " F1001_GROUPCODE text);"
             "insert into TB1001_GROUP values (200, 2, 'two again', 'G2')");
    EXPECT_EQ(Desc(2), "two again");
    // a table that is gone fails the statement and drops it; back, it runs
    root.Sql("drop table TB1001_GROUP");
    EXPECT_NE(Desc(2).find("no such table"), std::string::npos);
    root.Sql("create table TB1001_GROUP (F1001_GROUPDESC text, F1001_GROUPNO integer);"
             "insert into TB1001_GROUP values ('two once more', 2)");
    EXPECT_EQ(Desc(2), "two once more");
}

}  // namespace
