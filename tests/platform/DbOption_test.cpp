// Database access over a fixture model: dialect translation, result codes,
// NULL reading, connection reuse and recovery, keys of concurrent inserts.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/QxDbOption.h"
#include "tests/support/FaultyDbBackend.h"
#include "tests/support/Fixture.h"

namespace {

using zevra_test::TempQxRoot;

// Puts the owner prefix, a run of blanks and tabs, a row limit in the middle of the where clause
// and a sort into one text. Translation must drop the prefix and the limit, keep the blanks and
// tabs as they stand, and append LIMIT 6 after the order by.
const char* kStationQuery =
    "select F1002_BAYAREANO,F1002_BAYAREACODE,F1002_BAYAREADESC,F1002_ASSIGNMENT from "
    "QXMODEL.TB1002_BAYAREA \t\twhere F1002_BAYAREA = 5 and rownum < 7 order by F1002_ASSIGNMENT";

// Outputs are compared character by character, so blanks and letter case outside the rewritten
// parts count too. A limit "rownum < n" becomes LIMIT n-1 at the end of its own select:
// "ROWNUM<3;" gives "LIMIT 2;" before the semicolon, and a limit in a subquery stays inside its
// parentheses. "rownum <= 7" and "rownum < 7x" pass through untouched, as do MYQXMODEL, where the
// prefix is only the tail of a longer name, and QXMODEL without a dot. Quoted text, a comment and
// an unterminated literal are copied as written.
TEST(TranslateSql, RewritesOnlyOutsideLiterals) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"select a from QXMODEL.dbo.TB1001_GROUP", "select a from TB1001_GROUP"},
        {"select a from QXMODEL.TB1001_GROUP", "select a from TB1001_GROUP"},
        {"select a from qxmodel.DBO.TB1001_GROUP where x=1", "select a from TB1001_GROUP where x=1"},
        {"select a from QxModel.tb1", "select a from tb1"},
        {"select a from MYQXMODEL.TB1", "select a from MYQXMODEL.TB1"},
        {"select QXMODEL from T", "select QXMODEL from T"},
        {kStationQuery,
         "select F1002_BAYAREANO,F1002_BAYAREACODE,F1002_BAYAREADESC,F1002_ASSIGNMENT from "
         "TB1002_BAYAREA \t\twhere F1002_BAYAREA = 5 order by F1002_ASSIGNMENT LIMIT 6"},
        {"select a from T where b = 1 AND ROWNUM<3;", "select a from T where b = 1 LIMIT 2;"},
        {"select a from T where b = 1 and rownum < 1", "select a from T where b = 1 LIMIT 0"},
        {"select a from T where b = 1 and rownum < 7x", "select a from T where b = 1 and rownum < 7x"},
        {"select a from T where b = 1 and rownum <= 7", "select a from T where b = 1 and rownum <= 7"},
        {"select * from (select a from T where b=1 and rownum < 3 order by a) order by a",
         "select * from (select a from T where b=1 order by a LIMIT 2) order by a"},
        {"insert into QXMODEL.dbo.T (d) values ('QXMODEL.dbo.X and rownum < 7')",
         "insert into T (d) values ('QXMODEL.dbo.X and rownum < 7')"},
        {"select 'it''s QXMODEL.T' from QXMODEL.T", "select 'it''s QXMODEL.T' from T"},
        {"select a from T -- QXMODEL.T and rownum < 2\n", "select a from T -- QXMODEL.T and rownum < 2\n"},
        {"select 'unterminated QXMODEL.T", "select 'unterminated QXMODEL.T"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(QX_TranslateSql(c.in), c.out) << c.in;
}

// A fixture model with stations of area 5 stored out of assignment order.
class DbOptionTest : public ::testing::Test {
protected:
    // The model comes first because the inserts need its tables. S9 lies in area 4 with assignment
    // 0, so a query that lost its area condition would show S9 ahead of the stations of area 5.
    // The group row carries the NULL cells that the reading test needs.
    void SetUp() override {
        root.CreateModel();
        root.Sql(
            "insert into TB1002_BAYAREA values (1,'S1','one',8,5),(2,'S2','two',3,5),(3,'S3','three',1,5),"
            "(4,'S4','four',7,5),(5,'S5','five',2,5),(6,'S6','six',6,5),(7,'S7','seven',4,5),"
            "(8,'S8','eight',5,5),(9,'S9','other',0,4);"
            "insert into TB1001_GROUP values ('G1',NULL,NULL,2);");
    }
    // GoogleTest builds a new fixture object for each test, so rows changed or deleted by one test
    // do not reach the next.
    TempQxRoot root;
};

// Shows that the limit applies after the sort. Stations S1 to S8 have assignments 8,3,1,7,2,6,4,5,
// so sorting gives S3,S5,S2,S7,S8,S6,S4,S1 and the limit cuts the last two. A limit taken in
// storage order would keep S1, which belongs at the end.
TEST_F(DbOptionTest, StationQueryKeepsTheFirstSixByAssignment) {
    CQX_DBOption db;
    ASSERT_EQ(db.BeginSelectRcdSet(kStationQuery, 101), 1) << db.GetErrorText();
    ASSERT_EQ(db.GetRcdCount(), 6);
    const char* codes[] = {"S3", "S5", "S2", "S7", "S8", "S6"};
    for (int row = 0; row < 6; ++row) {
        EXPECT_STREQ(db.GetColVal(row, 1, nullptr), codes[row]) << row;
        // Column 3 is the assignment; the six rows kept hold 1 to 6 without a gap, hence row + 1.
        EXPECT_EQ(db.GetIntVal(row, 3), row + 1);
    }
    db.EndSelectRcdSet();
    EXPECT_EQ(db.GetRcdCount(), 0);
}

TEST_F(DbOptionTest, BothTableFormsReachTheSameTable) {
    for (const char* table : {"QXMODEL.dbo.TB1002_BAYAREA", "QXMODEL.TB1002_BAYAREA", "qxmodel.dbo.TB1002_BAYAREA"}) {
        CQX_DBOption db;
        std::string sql = std::string("select F1002_BAYAREACODE from ") + table + " where F1002_BAYAREANO = 9";
        ASSERT_EQ(db.BeginSelectRcdSet(sql.c_str(), 101), 1) << table << ": " << db.GetErrorText();
        ASSERT_EQ(db.GetRcdCount(), 1) << table;
        EXPECT_STREQ(db.GetColVal(0, 0, nullptr), "S9");
    }
}

// The prefix in front of the table name has to go while the same prefix inside the quotes has to
// stay, both in one statement.
TEST_F(DbOptionTest, LiteralsAreStoredUnchanged) {
    // The doubled quote is SQL escaping inside the literal, so the stored text has a single one:
    // "it''s" is read back as "it's". A row limit recognised inside the literal would also show up
    // here as missing text.
    const std::string text = "QXMODEL.dbo.TB1 and rownum < 7 it''s";
    CQX_DBOption db;
    std::string insert = "insert into QXMODEL.dbo.TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) "
                         "values ('P1', '" + text + "', 1)";
    ASSERT_EQ(db.ExecuteCmd(insert.c_str(), 100, nullptr), 1) << db.GetErrorText();
    EXPECT_EQ(root.Query("select F5015_DESC from TB5015_CCTVFAV"),
              (zevra_test::Rows{{"QXMODEL.dbo.TB1 and rownum < 7 it's"}}));
}

TEST_F(DbOptionTest, NullAndOutOfRangeCellsReadAsEmptyAndZero) {
    CQX_DBOption db;
    ASSERT_EQ(db.BeginSelectRcdSet("select F1001_GROUPCODE,F1001_GROUPDESC,F1001_GROUPNO from QXMODEL.dbo.TB1001_GROUP",
                                   101),
              1);
    ASSERT_EQ(db.GetRcdCount(), 1);
    // Starts at a value no length can have, so the 0 checked below proves that GetColVal wrote it.
    int len = -1;
    EXPECT_STREQ(db.GetColVal(0, 1, &len), "");
    EXPECT_EQ(len, 0);
    EXPECT_EQ(db.GetIntVal(0, 2), 0);
    // The set has one row and three columns. The pairs are one column past the end, one row past
    // the end, a negative row and a negative column; they read like a NULL cell, so a caller
    // cannot tell the two apart by the value.
    for (auto cell : {std::pair<int, int>{0, 3}, {1, 0}, {-1, 0}, {0, -1}}) {
        EXPECT_STREQ(db.GetColVal(cell.first, cell.second, nullptr), "");
        EXPECT_EQ(db.GetIntVal(cell.first, cell.second), 0);
    }
}

// Leading blanks are skipped, a sign is accepted and reading stops at the first character that
// does not fit: "12abc" gives 12 and "3.7" is cut to 3, not rounded. Text with no leading number
// gives 0.
TEST_F(DbOptionTest, IntValIsTheLeadingNumberOfTheText) {
    const struct {
        const char* expr;
        int expected;
    } cases[] = {{"12", 12}, {"'-5'", -5}, {"3.7", 3}, {"'12abc'", 12}, {"'abc'", 0}, {"' 4'", 4}};
    for (const auto& c : cases) {
        CQX_DBOption db;
        std::string sql = std::string("select ") + c.expr;
        ASSERT_EQ(db.BeginSelectRcdSet(sql.c_str(), 101), 1);
        EXPECT_EQ(db.GetIntVal(0, 0), c.expected) << c.expr;
    }
}

// Every cell reads as the text SQLite itself gives for it (integers are kept
// as numbers inside), and as the leading number of that text; the pointers of
// one row set stay valid while its other cells are read.
TEST_F(DbOptionTest, CellsReadAsSqlitesOwnTextAndItsLeadingNumber) {
    // Numbers beyond the int range stop at its ends instead of wrapping: 2147483648 reads as
    // INT32_MAX and -2147483649 as INT32_MIN. The blob x'3700' is the character 7 followed by a
    // zero byte, so it reads as 7, and 'a' || char(0) || 'b' is a text of three bytes with a zero
    // in the middle.
    const struct {
        const char* expr;
        int expected;
    } cases[] = {
        {"0", 0},
        {"-17", -17},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"9223372036854775807", INT32_MAX},
        {"-9223372036854775807 - 1", INT32_MIN},
        {"2.5", 2},
        {"-0.5", 0},
        {"1e3", 1000},
        {"'  42x'", 42},
        {"'a' || char(0) || 'b'", 0},
        {"x'3700'", 7},
        {"x''", 0},
        {"''", 0},
        {"NULL", 0},
    };
    std::string select = "select ";
    // Joins the expressions into the columns of one row, so case i is column i in both result
    // sets. The address comparison is true for the first element alone, which gets no comma before
    // it.
    for (const auto& c : cases) select += std::string(&c == cases ? "" : ",") + c.expr;
    // SQLite's own texts of the same cells
    sqlite3* bare = nullptr;
    // A plain SQLite handle, read-only, gives the reference texts without passing through the code
    // under test.
    ASSERT_EQ(sqlite3_open_v2(root.Path("data/qxmodel.db").c_str(), &bare, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(bare, select.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    std::vector<std::string> expected;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, static_cast<int>(i)));
        // The length is asked for after the text, since fetching the text may convert the cell and
        // the byte count then refers to the converted form. Building the string from pointer and
        // length keeps zero bytes inside it; a NULL cell has a null pointer and length 0 and
        // becomes an empty string.
        expected.emplace_back(text != nullptr ? text : "", sqlite3_column_bytes(stmt, static_cast<int>(i)));
    }
    // The statement has to be finalized first, because sqlite3_close refuses to close a connection
    // that still has one. The expected texts are copies by now and outlive both.
    sqlite3_finalize(stmt);
    sqlite3_close(bare);

    CQX_DBOption db;
    ASSERT_EQ(db.BeginSelectRcdSet(select.c_str(), 101), 1) << db.GetErrorText();
    ASSERT_EQ(db.GetRcdCount(), 1);
    // The pointers of the whole row are gathered before the first one is compared. If reading a
    // later cell reused the buffer of an earlier one, the comparison below would see the wrong
    // text.
    std::vector<const char*> texts;
    std::vector<int> lengths;
    for (size_t i = 0; i < expected.size(); ++i) {
        int len = -1;
        texts.push_back(db.GetColVal(0, static_cast<int>(i), &len));
        lengths.push_back(len);
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        const int col = static_cast<int>(i);
        EXPECT_EQ(std::string(texts[i], lengths[i]), expected[i]) << cases[i].expr;
        // The terminator must stand right after the reported length, even where the text has a
        // zero byte of its own, so callers may use the cell as a C string or with its length.
        EXPECT_EQ(texts[i][lengths[i]], '\0') << cases[i].expr;
        EXPECT_EQ(db.GetIntVal(0, col), cases[i].expected) << cases[i].expr;
    }
    EXPECT_STREQ(db.GetColVal(0, static_cast<int>(expected.size()), nullptr), "");
}

// Released rows leave their memory to the thread's next row set; rows still
// held, by this object or another, keep theirs.
TEST_F(DbOptionTest, RowSetsHeldTogetherKeepTheirOwnCells) {
    // Neither query filters by area, so nine rows come back and S9, with assignment 0, leads both
    // orders.
    const char* byAssignment = "select F1002_BAYAREACODE from TB1002_BAYAREA order by F1002_ASSIGNMENT";
    const char* byNumber = "select F1002_BAYAREACODE,F1002_BAYAREANO from TB1002_BAYAREA order by F1002_BAYAREANO desc";
    auto codes = [](CQX_DBOption& db) {
        std::string out;
        for (int r = 0; r < db.GetRcdCount(); ++r) out += std::string(r ? "," : "") + db.GetColVal(r, 0, nullptr);
        return out;
    };
    const std::string assignmentOrder = "S9,S3,S5,S2,S7,S8,S6,S4,S1";
    const std::string numberOrder = "S9,S8,S7,S6,S5,S4,S3,S2,S1";
    CQX_DBOption first;
    ASSERT_EQ(first.BeginSelectRcdSet(byAssignment, 101), 1) << first.GetErrorText();
    // Kept across the rounds below. It must still point at "S9" after other objects have filled
    // and released their sets several times, because this object has not released its own rows.
    const char* firstCell = first.GetColVal(0, 0, nullptr);
    {
        CQX_DBOption second;
        for (int round = 0; round < 3; ++round) {
            ASSERT_EQ(second.BeginSelectRcdSet(byNumber, 101), 1) << second.GetErrorText();
            EXPECT_EQ(codes(second), numberOrder);
            EXPECT_EQ(second.GetIntVal(0, 1), 9);
            // Releasing here, before the third object selects, offers the memory for reuse while
            // the first object still holds rows. The third object ends with the round, so the next
            // round starts with released memory again.
            second.EndSelectRcdSet();
            EXPECT_EQ(second.GetRcdCount(), 0);
            CQX_DBOption third;
            ASSERT_EQ(third.BeginSelectRcdSet(byAssignment, 101), 1) << third.GetErrorText();
            EXPECT_EQ(codes(third), assignmentOrder);
        }
    }
    EXPECT_STREQ(firstCell, "S9");
    EXPECT_EQ(codes(first), assignmentOrder);
    first.EndSelectRcdSet();
    EXPECT_STREQ(first.GetColVal(0, 0, nullptr), "");
    // The same object can select again after its release, and now has to show the new order rather
    // than cells of the old set.
    ASSERT_EQ(first.BeginSelectRcdSet(byNumber, 101), 1);
    EXPECT_EQ(codes(first), numberOrder);
}

// The result says whether rows changed, not how many: the first update touches eight stations and
// gives 1. A valid statement that changes nothing gives 0, which includes a plain select, and a
// failure gives -1. The order of the cases matters, since the first delete removes station 9 and
// the identical second one then finds nothing.
TEST_F(DbOptionTest, ExecuteCmdResultCodes) {
    const struct {
        const char* sql;
        short expected;
    } cases[] = {
        {"update QXMODEL.dbo.TB1002_BAYAREA set F1002_BAYAREADESC='x' where F1002_BAYAREA = 5", 1},
        {"update QXMODEL.dbo.TB1002_BAYAREA set F1002_BAYAREADESC='x' where F1002_BAYAREA = 99", 0},
        {"delete from QXMODEL.TB1002_BAYAREA where F1002_BAYAREANO = 9", 1},
        {"delete from QXMODEL.TB1002_BAYAREA where F1002_BAYAREANO = 9", 0},
        {"select 1", 0},
        {"update NO_SUCH_TABLE set a = 1", -1},
        {"this is not sql", -1},
        {"", -1},
        {"update TB1002_BAYAREA set F1002_BAYAREADESC='y'; drop table TB1001_GROUP", -1},
    };
    for (const auto& c : cases) {
        CQX_DBOption db;
        EXPECT_EQ(db.ExecuteCmd(c.sql, 100, nullptr), c.expected) << c.sql;
        // Error text is present exactly when the result is negative. A new object for each case
        // keeps the text of an earlier failure out of the check.
        EXPECT_EQ(std::string(db.GetErrorText()).empty(), c.expected >= 0) << c.sql << ": " << db.GetErrorText();
    }
    // The refused second statement never ran.
    EXPECT_EQ(root.Query("select count(*) from TB1001_GROUP"), (zevra_test::Rows{{"1"}}));
    CQX_DBOption db;
    // The two calls report failure differently: -1 from ExecuteCmd, where 0 means that no row
    // changed, and 0 from BeginSelectRcdSet. A null statement follows the same split.
    EXPECT_EQ(db.ExecuteCmd(nullptr, 100, nullptr), -1);
    EXPECT_EQ(db.BeginSelectRcdSet(nullptr, 101), 0);
}

// The object holds rows when the second query fails. They must be gone afterwards, or a caller
// that overlooks the result would read rows of the previous query as the answer to the new one.
TEST_F(DbOptionTest, FailedQueryHoldsNoRows) {
    CQX_DBOption db;
    ASSERT_EQ(db.BeginSelectRcdSet("select F1002_BAYAREACODE from TB1002_BAYAREA", 101), 1);
    ASSERT_GT(db.GetRcdCount(), 0);
    EXPECT_EQ(db.BeginSelectRcdSet("select a from NO_TABLE", 101), 0);
    EXPECT_EQ(db.GetRcdCount(), 0);
    EXPECT_STREQ(db.GetColVal(0, 0, nullptr), "");
    EXPECT_NE(std::string(db.GetErrorText()).find("NO_TABLE"), std::string::npos) << db.GetErrorText();
}

TEST_F(DbOptionTest, EveryStatementHandedToTheBackendIsCounted) {
    CQX_DBOption db;
    // The counter may already have moved before this point, so the test compares differences. The
    // four are two selects, one of them failing, an update and an insert; a statement that the
    // database rejects still counts.
    const uint64_t before = QX_DbStatementCount();
    EXPECT_EQ(db.BeginSelectRcdSet("select F1002_BAYAREACODE from TB1002_BAYAREA", 101), 1);
    EXPECT_EQ(db.BeginSelectRcdSet("select a from NO_TABLE", 101), 0);
    EXPECT_EQ(db.ExecuteCmd("update TB1001_GROUP set F1001_GROUPNO=1", 100, nullptr), 1);
    int key = 0;
    EXPECT_EQ(db.ExecuteInsert("insert into TB5015_CCTVFAV (F5015_DESC) values ('x')", "F5015_NO", &key), 1);
    EXPECT_EQ(QX_DbStatementCount() - before, 4u);
    // nothing reaches the backend without a statement
    EXPECT_EQ(db.BeginSelectRcdSet(nullptr, 101), 0);
    EXPECT_EQ(db.ExecuteCmd(nullptr, 100, nullptr), -1);
    EXPECT_EQ(QX_DbStatementCount() - before, 4u);
}

// A backend put in front is taken away only once no statement of another
// thread runs through it: its owner may then destroy it.
TEST_F(DbOptionTest, AFrontBackendTakenAwayIsNoLongerInUse) {
    // Holds each query for 200 ms so that the main thread can act while it runs. The flag is
    // atomic because one thread sets it and another polls it. The test makes no separate call to
    // put the backend in front; the wait below relies on construction having done that.
    struct CSlowBackend : zevra_test::FaultyDbBackend {
        bool Query(const std::string& sql, DbRows* rows, std::string* error) override {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            bool answered = FaultyDbBackend::Query(sql, rows, error);
            inside = false;
            return answered;
        }
        std::atomic<bool> inside{false};
    };
    CSlowBackend slow;
    std::thread prober([] {
        CQX_DBOption db;
        EXPECT_EQ(db.BeginSelectRcdSet("select 1", 101), 1);
    });
    while (!slow.inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Has to block until the running query has left the backend. Returning earlier would leave the
    // flag set, and the local object could be destroyed under the other thread.
    QX_SetDbBackend(nullptr);
    EXPECT_FALSE(slow.inside) << "taken away while a statement ran through it";
    // Needed before the end of the scope, since destroying a std::thread that is still joinable
    // terminates the program.
    prober.join();
}

// A temporary table in SQLite is visible only to the connection that created it. That the second
// object finds it, after the first is gone, proves that the connection outlives single objects;
// that it is missing after the reset proves that a new one was opened.
TEST_F(DbOptionTest, ObjectsShareOneConnectionUntilReset) {
    {
        CQX_DBOption first;
        ASSERT_EQ(first.ExecuteCmd("create temp table scratch (x)", 100, nullptr), 0) << first.GetErrorText();
    }
    CQX_DBOption second;
    EXPECT_EQ(second.BeginSelectRcdSet("select count(*) from scratch", 101), 1) << second.GetErrorText();
    ASSERT_EQ(second.BeginSelectRcdSet("PRAGMA journal_mode", 101), 1);
    EXPECT_STREQ(second.GetColVal(0, 0, nullptr), "wal");
    QX_ResetDbConnection();
    EXPECT_EQ(second.BeginSelectRcdSet("select count(*) from scratch", 101), 0);
}

// The risk is a key taken from the latest insert of somebody else. Both processes add rows to the
// same table at once, and the parent looks up each returned key to see whether it leads to the row
// just written.
TEST_F(DbOptionTest, InsertGivesThisStatementsKeyWhileAnotherProcessInserts) {
    const std::string path = root.Path("data/qxmodel.db");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sqlite3* other = nullptr;
        // The child works with plain SQLite and leaves through _exit, which runs neither the
        // destructors nor the exit handlers it inherited from the test process. The codes 2 and 3
        // tell a failed open from a failed insert.
        if (sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(2);
        // The two processes compete for the write lock, so the child waits up to ten seconds for
        // it instead of failing with a busy error.
        sqlite3_busy_timeout(other, 10000);
        for (int i = 0; i < 300; ++i) {
            if (sqlite3_exec(other,
                             "insert into TB5015_CCTVFAV (F4009_POINTCODE,F5015_DESC,F0101_PTZPLEVEL) "
                             "values ('child','c',9)",
                             nullptr, nullptr, nullptr) != SQLITE_OK) {
                _exit(3);
            }
        }
        _exit(0);
    }
    for (int i = 0; i < 150; ++i) {
        CQX_DBOption db;
        std::string desc = "parent-" + std::to_string(i);
        std::string sql = "insert into QXMODEL.dbo.TB5015_CCTVFAV (F4009_POINTCODE,F5015_DESC,F0101_PTZPLEVEL) "
                          "values ('parent','" + desc + "',1)";
        int key = -1;
        ASSERT_EQ(db.ExecuteInsert(sql.c_str(), "F5015_NO", &key), 1) << db.GetErrorText();
        // The description is different in each round, so the match is exact: a key belonging to
        // one of the child's rows would give "c", and one from an earlier round a smaller number.
        ASSERT_EQ(root.Query("select F5015_DESC from TB5015_CCTVFAV where F5015_NO = " + std::to_string(key)),
                  (zevra_test::Rows{{desc}}));
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A SQLite connection must not be carried across a fork. The parent opens one first, so that the
// child inherits it and has to notice that it needs its own. Each side inserts one row, and both
// must then count 2.
TEST_F(DbOptionTest, ForkedChildOpensItsOwnConnection) {
    const char* count = "select count(*) from QXMODEL.TB5015_CCTVFAV";
    const char* insert = "insert into QXMODEL.TB5015_CCTVFAV (F4009_POINTCODE) values ('p')";
    CQX_DBOption parentDb;
    ASSERT_EQ(parentDb.ExecuteCmd(insert, 100, nullptr), 1);  // the parent's connection is open
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CQX_DBOption db;
        bool ok = db.ExecuteCmd(insert, 100, nullptr) == 1 && db.BeginSelectRcdSet(count, 101) == 1 &&
                  db.GetIntVal(0, 0) == 2;
        // _exit runs no cleanup, so the child gives up its connection explicitly before it ends.
        QX_ResetDbConnection();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(parentDb.BeginSelectRcdSet(count, 101), 1) << parentDb.GetErrorText();
    EXPECT_EQ(parentDb.GetIntVal(0, 0), 2);
}

// The key column must be a plain name; the three bad ones are refused before the insert runs,
// which the final count of 0 confirms. An insert whose select yields no row is no error and gives
// 0. In each case the caller's key variable keeps its value.
TEST_F(DbOptionTest, InsertRefusesABadKeyColumnAndReportsErrors) {
    const char* insert = "insert into TB5015_CCTVFAV (F4009_POINTCODE) values ('p')";
    const struct {
        const char* sql;
        const char* key;
        short expected;
    } cases[] = {
        {insert, "F5015_NO; drop table TB1001_GROUP", -1},
        {insert, "", -1},
        {insert, nullptr, -1},
        {"insert into NO_TABLE (a) values (1)", "F5015_NO", -1},
        {"insert into TB5015_CCTVFAV (F4009_POINTCODE) select 'x' where 0", "F5015_NO", 0},
    };
    for (const auto& c : cases) {
        CQX_DBOption db;
        int key = 12345;
        EXPECT_EQ(db.ExecuteInsert(c.sql, c.key, &key), c.expected) << c.sql;
        EXPECT_EQ(key, 12345) << "key changed by a failed insert";
    }
    EXPECT_EQ(root.Query("select count(*) from TB5015_CCTVFAV"), (zevra_test::Rows{{"0"}}));
}

// Statements fail in their usual ways, 0 for a select and -1 for the others, while the file is
// missing. Once it exists, the next statement works without a call to QX_ResetDbConnection, so an
// early failure is not remembered.
TEST(DbOptionFile, MissingFileFailsEveryStatementUntilItAppears) {
    TempQxRoot root;
    root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = sqlite\npath = data/qxmodel.db\n");
    {
        CQX_DBOption db;
        EXPECT_EQ(db.BeginSelectRcdSet("select 1", 101), 0);
        EXPECT_EQ(db.GetRcdCount(), 0);
        EXPECT_EQ(db.ExecuteCmd("create table T (a)", 100, nullptr), -1);
        int key = 0;
        EXPECT_EQ(db.ExecuteInsert("insert into T values (1)", "a", &key), -1);
        EXPECT_NE(std::string(db.GetErrorText()), "");
    }
    EXPECT_FALSE(root.Exists("data/qxmodel.db")) << "the database file must never be created";
    root.Sql("create table T (a integer primary key, b)");  // the file appears
    CQX_DBOption db;
    // A null key pointer is allowed for a caller that does not want the key; the insert still runs
    // and reports 1.
    EXPECT_EQ(db.ExecuteInsert("insert into T (b) values (1)", "a", nullptr), 1) << db.GetErrorText();
}

TEST(DbOptionFile, FileThatIsNotADatabaseFailsCleanly) {
    TempQxRoot root;
    root.WriteFile("cfg/qxdb.ini", "[database]\npath = data/model.bin\n");
    root.WriteFile("data/model.bin", std::string(4096, 'Z'));
    // The second attempt shows that the failure stays the same failure: a connection left over
    // from the first must not turn it into another result or message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        CQX_DBOption db;
        EXPECT_EQ(db.BeginSelectRcdSet("select 1", 101), 0);
        EXPECT_EQ(db.ExecuteCmd("delete from T", 100, nullptr), -1);
        EXPECT_NE(std::string(db.GetErrorText()).find("not a database"), std::string::npos) << db.GetErrorText();
    }
    EXPECT_EQ(root.ReadFile("data/model.bin"), std::string(4096, 'Z'));
}

// A database file without tables (an empty file is no database to the backend).
void MakeEmptyDatabase(const TempQxRoot& root, const std::string& relative) {
    // sqlite3_open creates a missing file but not a missing directory. Writing a placeholder and
    // removing it leaves the directory in place for the real file.
    root.WriteFile(relative, "");
    ::unlink(root.Path(relative).c_str());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(root.Path(relative).c_str(), &db), SQLITE_OK);
    // SQLite writes nothing to a new file until something is stored. Setting this value forces the
    // header out, so the file is a valid database although it has no table.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Without an ini file, or without a path in it, data/qxmodel.db under the root is used. Section,
// key and backend names are matched without regard to case. A backend that cannot be reached or is
// not known fails the first statement.
TEST(DbOptionFile, ConfigurationChoices) {
    const struct {
        const char* ini;  // nullptr: no qxdb.ini
        const char* dbFile;
        bool works;
        const char* errorPart;
    } cases[] = {
        {nullptr, "data/qxmodel.db", true, ""},
        {"[database]\npath = other/m.db\n", "other/m.db", true, ""},
        {"[DATABASE]\nBACKEND = SQLite\n", "data/qxmodel.db", true, ""},
        // no server behind this socket directory (or no libpq in this build)
        {"[database]\nbackend = postgresql\nconninfo = host=/nonexistent-zevra password=secret\n",
         "data/qxmodel.db", false, "PostgreSQL"},
        {"[database]\nbackend = oracle\n", "data/qxmodel.db", false, "unknown database backend"},
    };
    for (const auto& c : cases) {
        TempQxRoot root;
        if (c.ini != nullptr) root.WriteFile("cfg/qxdb.ini", c.ini);
        MakeEmptyDatabase(root, c.dbFile);
        CQX_DBOption db;
        EXPECT_EQ(db.BeginSelectRcdSet("select 7", 101), c.works ? 1 : 0) << (c.ini ? c.ini : "-");
        std::string error = db.GetErrorText();
        // Working cases have an empty part to look for, which is found in every string, so this
        // line checks only the failing ones.
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        // The connection settings contain a password, and the message for a failed connection must
        // not repeat it.
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}

// The bytes of the model file that the connection reads through a memory map:
// qxdb.ini's mmap_size, 256 MiB without one, 0 to read through the kernel;
// anything but a number of bytes is an error of every statement.
TEST(DbOptionFile, MemoryMapSizeFromTheSettings) {
    // An empty value counts like a missing key and gives 256 * 1024 * 1024 = 268435456. A negative
    // number, a unit suffix and a number too large for 64 bits are refused rather than replaced by
    // the default.
    const struct {
        const char* setting;  // nullptr: no key
        const char* mapped;   // nullptr: refused
    } cases[] = {
        {nullptr, "268435456"}, {"0", "0"}, {"1048576", "1048576"}, {"", "268435456"},
        {"-1", nullptr},        {"64M", nullptr}, {"99999999999999999999", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "no key");
        TempQxRoot root;
        root.CreateModel();
        root.WriteFile("cfg/qxdb.ini",
                       std::string("[database]\n") + (c.setting ? std::string("mmap_size = ") + c.setting + "\n" : ""));
        // Makes the next statement open a connection with this case's settings instead of going on
        // with an earlier one.
        QX_ResetDbConnection();
        CQX_DBOption db;
        if (c.mapped == nullptr) {
            EXPECT_EQ(db.BeginSelectRcdSet("PRAGMA mmap_size", 101), 0);
            EXPECT_NE(std::string(db.GetErrorText()).find("mmap_size in "), std::string::npos) << db.GetErrorText();
            continue;
        }
        ASSERT_EQ(db.BeginSelectRcdSet("PRAGMA mmap_size", 101), 1) << db.GetErrorText();
        EXPECT_STREQ(db.GetColVal(0, 0, nullptr), c.mapped);
    }
}

// A connection that reads the model through its memory map sees what another
// process wrote, also after that process grew the file and checkpointed its
// WAL into it, and that process sees this connection's writes.
TEST_F(DbOptionTest, MappedReadsSeeOtherProcessesWritesAndTheirsSeeOurs) {
    // Gives the row count and the largest description as one text, so a single comparison covers
    // both. On an empty table the maximum is NULL and reads as empty text, which leaves "0 " with
    // its trailing blank.
    auto count = []() {
        CQX_DBOption db;
        const char* sql = "select count(*), max(F5015_DESC) from QXMODEL.TB5015_CCTVFAV";
        if (db.BeginSelectRcdSet(sql, 101) != 1) return std::string("failed");
        return std::to_string(db.GetIntVal(0, 0)) + " " + db.GetColVal(0, 1, nullptr);
    };
    EXPECT_EQ(count(), "0 ");
    for (int round = 1; round <= 2; ++round) {
        pid_t child = ::fork();
        if (child == 0) {
            sqlite3* other = nullptr;
            bool ok = sqlite3_open_v2(root.Path("data/qxmodel.db").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) ==
                      SQLITE_OK;
            sqlite3_busy_timeout(other, 5000);
            std::string insert = "begin;";
            for (int i = 0; i < 2000; ++i) {
                insert += "insert into TB5015_CCTVFAV (F5015_DESC) values ('" + std::string(200, 'a' + round) + "');";
            }
            // The truncating checkpoint moves the new pages into the database file and empties the
            // WAL. The parent then has to find the rows in a file that has grown since it was
            // mapped.
            insert += "commit; PRAGMA wal_checkpoint(TRUNCATE);";
            ok = ok && sqlite3_exec(other, insert.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(other);
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Round 1 writes rows of 'b' and round 2 rows of 'c'. The maximum changes with each round,
        // so a stale view would show in the text as well as in the count.
        EXPECT_EQ(count(), std::to_string(2000 * round) + " " + std::string(200, 'a' + round));
    }
    CQX_DBOption db;
    // Writes in the other direction: of 4000 rows the first 100 remain. They come from round 1, so
    // the maximum falls back to 'b'.
    ASSERT_EQ(db.ExecuteCmd("delete from QXMODEL.TB5015_CCTVFAV where F5015_NO > 100", 100, nullptr), 1);
    EXPECT_EQ(root.Query("select count(*) from TB5015_CCTVFAV"), (zevra_test::Rows{{"100"}}));
    EXPECT_EQ(count(), "100 " + std::string(200, 'b'));
}

// Two roots are used so that a path wrongly taken relative to the current root cannot reach the
// prepared file. Creating a table changes no rows, so success is 0 here.
TEST(DbOptionFile, AbsolutePathIsUsedAsWritten) {
    TempQxRoot root;
    TempQxRoot other;  // QXROOT now points at other
    MakeEmptyDatabase(root, "elsewhere.db");
    other.WriteFile("cfg/qxdb.ini", "[database]\npath = " + root.Path("elsewhere.db") + "\n");
    CQX_DBOption db;
    EXPECT_EQ(db.ExecuteCmd("create table T (a)", 100, nullptr), 0) << db.GetErrorText();
    EXPECT_FALSE(other.Exists("data/qxmodel.db"));
}

TEST_F(DbOptionTest, FaultyBackendFailsTheChosenStatements) {
    const char* select = "select F1002_BAYAREACODE from QXMODEL.TB1002_BAYAREA where F1002_BAYAREANO = 1";
    const char* update = "update QXMODEL.TB1002_BAYAREA set F1002_BAYAREADESC = 'u' where F1002_BAYAREANO = 1";
    zevra_test::FaultyDbBackend faulty;
    // Writes the results of a select, an update and a select one after another: "1-11" reads as 1,
    // -1, 1, and "1-10" as 1, -1, 0, the last being a failed select.
    auto runThree = [&]() {
        CQX_DBOption db;
        std::string results;
        results += std::to_string(db.BeginSelectRcdSet(select, 101));
        results += std::to_string(db.ExecuteCmd(update, 100, nullptr));
        results += std::to_string(db.BeginSelectRcdSet(select, 101));
        return results;
    };
    faulty.FailNth(2);
    EXPECT_EQ(runThree(), "1-11");
    // Counting starts anew with each choice of failure. Three statements have already run, yet the
    // first select of this run passes and two failures are counted, not three.
    faulty.FailFromNth(2);
    EXPECT_EQ(runThree(), "1-10");
    EXPECT_EQ(faulty.FailureCount(), 2);
    // This text occurs only after translation, since the update names the table with its prefix. A
    // match therefore shows that the backend receives translated statements.
    faulty.FailMatching("update TB1002");
    EXPECT_EQ(runThree(), "1-11");
    EXPECT_EQ(faulty.Statements().at(1), QX_TranslateSql(update));
    faulty.FailNothing();
    EXPECT_EQ(runThree(), "111");
    {
        CQX_DBOption db;
        faulty.FailNth(1);
        EXPECT_EQ(db.BeginSelectRcdSet(select, 101), 0);
        EXPECT_STREQ(db.GetErrorText(), zevra_test::FaultyDbBackend::kErrorText);
    }
}

}  // namespace
