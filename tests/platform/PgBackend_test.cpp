// The postgresql backend of CQX_DBOption: the dialect and password redaction
// rules (always), and statements against a real server named by
// ZEVRA_PG_CONNINFO, each test on a database of its own loaded from the schema.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/QxDbOption.h"
#include "platform/posix/PgSession.h"
#include "plugin_sys/in_zevra/model/ModelQuery.h"
#include "plugin_sys/in_zevra/model/SqlText.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/FaultyDbBackend.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgServer.h"
#include "tests/support/PgTestDatabase.h"

#ifdef ZEVRA_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

using zevra_test::ConninfoWith;
using zevra_test::TempQxRoot;

// Each row pairs an input with the exact text expected. The prefix counts only at the start of a
// name, so MYQXMODEL stays as it is, and the optional dbo part matches in either letter case.
// "rownum < 7" admits six rows, so it leaves the where clause and comes back as LIMIT 6 after the
// order by.
TEST(PgTranslateSql, SchemaPrefixBecomesQxmodelOutsideLiterals) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"select a from QXMODEL.dbo.TB1001_GROUP", "select a from qxmodel.TB1001_GROUP"},
        {"select a from qxmodel.DBO.TB1001_GROUP where x=1", "select a from qxmodel.TB1001_GROUP where x=1"},
        {"select a from QxModel.TB1", "select a from qxmodel.TB1"},
        {"select a from MYQXMODEL.TB1", "select a from MYQXMODEL.TB1"},
        {"select a from QXMODEL.T where b = 1 and rownum < 7 order by a",
         "select a from qxmodel.T where b = 1 order by a LIMIT 6"},
        {"insert into QXMODEL.T (d) values ('QXMODEL.dbo.X and rownum < 7')",
         "insert into qxmodel.T (d) values ('QXMODEL.dbo.X and rownum < 7')"},
    };
    for (const auto& c : cases) EXPECT_EQ(QX_TranslateSql(c.in, "qxmodel."), c.out) << c.in;
}

#ifdef ZEVRA_HAVE_LIBPQ

// PQfinish is needed even for a connection that failed to open, since libpq still allocates the
// object. unique_ptr skips the deleter when the pointer is null.
struct ConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultClearer {
    // Frees the result on each way out of Exec, including the early return after a failure.
    void operator()(PGresult* result) const { PQclear(result); }
};
using Conn = std::unique_ptr<PGconn, ConnCloser>;
using Result = std::unique_ptr<PGresult, ResultClearer>;

// Stands in for libpq's default processor, which prints notices to stderr.
void IgnoreNotice(void*, const char*) {}

// A test connection; the server's notices ("does not exist, skipping") stay quiet.
Conn Connect(const std::string& conninfo) {
    // PQconnectdb gives an object even when the connection fails, and null only when memory runs
    // out. Callers therefore have to check PQstatus, and the error text is read from the same
    // object.
    Conn conn(PQconnectdb(conninfo.c_str()));
    if (conn) PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);
    return conn;
}

// Runs statements on a test connection (simple protocol, several allowed);
// fails the test on error. Gives the first cell of the last result, or "".
std::string Exec(PGconn* conn, const std::string& sql) {
    // A null result is covered too: PQresultStatus reports it as PGRES_FATAL_ERROR, which lands in
    // the failure branch below.
    Result result(PQexec(conn, sql.c_str()));
    ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // ADD_FAILURE does not stop the test, so the caller goes on with "" and later checks may
        // fail as a consequence of this one.
        ADD_FAILURE() << "SQL failed: " << PQerrorMessage(conn) << "\n" << sql;
        return "";
    }
    // The cell is copied into the returned string before the result that owns it is cleared. A
    // NULL cell also reads as "", so callers cannot tell it from an empty text or from no rows.
    return PQntuples(result.get()) > 0 ? PQgetvalue(result.get(), 0, 0) : "";
}

// A database of its own (zevra_test_<pid>_<n>) with the model schema, and a
// QXROOT whose qxdb.ini reaches it through the postgresql backend.
class PgBackendTest : public ::testing::Test {
protected:
    // The order matters: the admin connection creates the database, the model connection loads the
    // schema into it, and only then does qxdb.ini point the backend there. A skip here keeps the
    // test body from running, but TearDown still runs.
    void SetUp() override {
        const char* env = std::getenv("ZEVRA_PG_CONNINFO");
        if (env == nullptr || *env == '\0') GTEST_SKIP() << "ZEVRA_PG_CONNINFO is not set: no PostgreSQL server";
        m_base = env;
        m_admin = Connect(env);
        if (PQstatus(m_admin.get()) != CONNECTION_OK) {
            GTEST_SKIP() << "PostgreSQL server not reachable: " << PQerrorMessage(m_admin.get());
        }
        static int counter = 0;
        // The process id keeps test programs running side by side apart, and the counter separates
        // tests within one process: process 4242 uses zevra_test_4242_1, then zevra_test_4242_2.
        m_dbName = "zevra_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        // Removes a leftover of an earlier process that had the same id and did not reach
        // TearDown. This and the create are separate Exec calls because PostgreSQL refuses both
        // statements inside a transaction block, and several statements sent in one string run as
        // one transaction.
        Exec(m_admin.get(), "DROP DATABASE IF EXISTS " + m_dbName + " WITH (FORCE)");
        // template0 lets the encoding differ from the server's default one. The GBK test relies on
        // the database being UTF8.
        Exec(m_admin.get(), "CREATE DATABASE " + m_dbName + " ENCODING 'UTF8' TEMPLATE template0");
        m_created = true;
        m_conninfo = ConninfoWith(m_base, {{"dbname", m_dbName}});
        m_model = Connect(m_conninfo);
        ASSERT_EQ(PQstatus(m_model.get()), CONNECTION_OK) << PQerrorMessage(m_model.get());
        // Fixes the encoding of what Sql() sends and returns, whatever the environment sets, since
        // tests compare its results byte by byte.
        PQsetClientEncoding(m_model.get(), "UTF8");
        // The search path holds for this session only. Sql() can name tables without a schema,
        // while statements sent through the backend still need their prefix.
        Exec(m_model.get(), zevra_test::PostgresSchemaText() + "\nSET search_path TO qxmodel;");
        UseConninfo(m_conninfo);
    }
    // Roles go after the database: the server refuses to drop a role that still holds privileges,
    // and those granted by CreateRole disappear with the database. FORCE ends sessions still open
    // on it, which would otherwise block the drop.
    void TearDown() override {
        QX_ResetDbConnection();
        m_model.reset();
        // False when SetUp skipped before creating anything; m_admin may then be null or not
        // connected.
        if (m_created) Exec(m_admin.get(), "DROP DATABASE IF EXISTS " + m_dbName + " WITH (FORCE)");
        for (const std::string& role : m_roles) Exec(m_admin.get(), "DROP ROLE IF EXISTS " + role);
    }

    // Writes the file first and resets second, so that the next statement opens its connection
    // from the new settings. The extra text lands in the [database] section and has to bring its
    // own line end.
    void UseConninfo(const std::string& conninfo, const std::string& extra = "") {
        root.WriteFile("cfg/qxdb.ini", "[database]\nbackend = postgresql\nconninfo = " + conninfo + "\n" + extra);
        QX_ResetDbConnection();
    }
    // Statements on the test database over the test's own UTF-8 connection.
    std::string Sql(const std::string& sql) { return Exec(m_model.get(), sql); }
    // Roles belong to the whole server, not to one database, so the name is derived from the
    // test's database name. That allows one role per test; a second call would ask for the same
    // name. The grants run over the model connection because schema and table privileges live in
    // that database.
    std::string CreateRole(const std::string& password) {
        std::string role = m_dbName + "_role";
        CSqlText create;
        create.Append("CREATE ROLE ").Append(role.c_str()).Append(" LOGIN PASSWORD ").AppendLiteral(password.c_str());
        Exec(m_admin.get(), create.c_str());
        Sql("GRANT USAGE ON SCHEMA qxmodel TO " + role + "; GRANT ALL ON ALL TABLES IN SCHEMA qxmodel TO " + role);
        m_roles.push_back(role);
        return role;
    }
    // Identifies the server session behind the backend: equal numbers mean the same session. A
    // failure comes back as text starting with "failed" instead of failing the test, because some
    // callers expect the first statement on an ended session to fail.
    std::string BackendPid(CQX_DBOption& db) {
        if (db.BeginSelectRcdSet("select pg_backend_pid()", 0) != 1) return "failed: " + std::string(db.GetErrorText());
        return db.GetColVal(0, 0, nullptr);
    }

    TempQxRoot root;
    std::string m_base;
    std::string m_dbName;
    std::string m_conninfo;
    // Stays connected to the base database, since the server does not drop a database from a
    // session connected to it.
    Conn m_admin;
    Conn m_model;
    bool m_created = false;
    std::vector<std::string> m_roles;
};

// The assignments are S3=1, S5=2, S2=3, S4=7 and S1=8, so "rownum < 4" after ordering must give
// S3, S5, S2. Applied before ordering it could pick other rows, such as the first three inserted.
// S9 has assignment 0 and would come first if the area filter were lost.
TEST_F(PgBackendTest, BothTableFormsAndRownumLimitAfterOrdering) {
    Sql("insert into TB1002_BAYAREA values (1,'S1','one',8,5),(2,'S2','two',3,5),(3,'S3','three',1,5),"
        "(4,'S4','four',7,5),(5,'S5','five',2,5),(9,'S9','other',0,4)");
    for (const char* table : {"QXMODEL.dbo.TB1002_BAYAREA", "QXMODEL.TB1002_BAYAREA", "qxmodel.DBO.TB1002_BAYAREA"}) {
        CQX_DBOption db;
        std::string sql = std::string("select F1002_BAYAREACODE from ") + table +
                          " where F1002_BAYAREA = 5 and rownum < 4 order by F1002_ASSIGNMENT";
        ASSERT_EQ(db.BeginSelectRcdSet(sql.c_str(), 0), 1) << db.GetErrorText();
        ASSERT_EQ(db.GetRcdCount(), 3) << table;
        EXPECT_STREQ(db.GetColVal(0, 0, nullptr), "S3");
        EXPECT_STREQ(db.GetColVal(1, 0, nullptr), "S5");
        EXPECT_STREQ(db.GetColVal(2, 0, nullptr), "S2");
    }
}

TEST_F(PgBackendTest, LiteralsReachTheDatabaseUnchanged) {
    const std::string desc = "QXMODEL.dbo.X and rownum < 7";
    CQX_DBOption db;
    ASSERT_EQ(db.ExecuteCmd(("insert into QXMODEL.dbo.TB1001_GROUP values ('G1','" + desc + "',1,200)").c_str(), 0,
                            nullptr),
              1)
        << db.GetErrorText();
    // Read back over the test's own connection, so that a change made by the backend on the way in
    // cannot be undone on the way out.
    EXPECT_EQ(Sql("select F1001_GROUPDESC from TB1001_GROUP"), desc);
}

TEST_F(PgBackendTest, NullCellsReadAsEmptyAndZeroAndAreFlagged) {
    // Only the code is given, which leaves the description and the number NULL.
    Sql("insert into TB1001_GROUP (F1001_GROUPCODE) values ('G1')");
    CQX_DBOption db;
    ASSERT_EQ(db.BeginSelectRcdSet("select F1001_GROUPCODE, F1001_GROUPDESC, F1001_GROUPNO from QXMODEL.TB1001_GROUP",
                                   0),
              1)
        << db.GetErrorText();
    ASSERT_EQ(db.GetRcdCount(), 1);
    // Starts at -1 so that the 0 expected below proves that GetColVal wrote the length.
    int len = -1;
    EXPECT_STREQ(db.GetColVal(0, 1, &len), "");
    EXPECT_EQ(len, 0);
    EXPECT_EQ(db.GetIntVal(0, 2), 0);
    // Through CQX_DBOption a NULL looks like an empty text or 0. The backend's own rows keep the
    // difference in isNull, indexed by row and then by column.
    DbRows rows;
    std::string error;
    ASSERT_TRUE(QX_DefaultDbBackend().Query("select F1001_GROUPCODE, F1001_GROUPDESC from qxmodel.TB1001_GROUP", &rows,
                                            &error))
        << error;
    ASSERT_EQ(rows.isNull.size(), 1u);
    EXPECT_FALSE(rows.isNull[0][0]);
    EXPECT_TRUE(rows.isNull[0][1]);
}

// The expected codes are 1 when a row changed, 0 when the statement ran but matched nothing, and
// -1 when it was refused or failed. The copy case stands last because it asks the client for data,
// and the session has to be usable again afterwards.
TEST_F(PgBackendTest, ExecuteCmdResultCodes) {
    Sql("insert into TB1001_GROUP values ('G1','one',1,200),('G2','two',2,200)");
    const struct {
        const char* sql;
        int result;
    } cases[] = {
        {"update QXMODEL.TB1001_GROUP set F1001_GROUPNO = 5 where F1001_GROUPCODE = 'G1'", 1},
        {"update QXMODEL.TB1001_GROUP set F1001_GROUPNO = 5 where F1001_GROUPCODE = 'none'", 0},
        {"delete from QXMODEL.TB1001_GROUP where F1001_GROUPCODE = 'none';", 0},
        {"update QXMODEL.NO_SUCH_TABLE set a = 1", -1},
        {"select from where", -1},
        {"", -1},
        // one call never runs two statements: the delete must not happen
        {"update QXMODEL.TB1001_GROUP set F1001_GROUPNO = 6; delete from QXMODEL.TB1001_GROUP", -1},
        {"copy QXMODEL.TB1001_GROUP from stdin", -1},
    };
    CQX_DBOption db;
    for (const auto& c : cases) {
        EXPECT_EQ(db.ExecuteCmd(c.sql, 0, nullptr), c.result) << c.sql << ": " << db.GetErrorText();
        // Ties the text to the code: matching no rows is not an error, so the text must be empty
        // for 0 as well as for 1.
        EXPECT_EQ(std::string(db.GetErrorText()).empty(), c.result >= 0) << c.sql << ": " << db.GetErrorText();
    }
    // Only G1 got 5 from the first case. Had the two-statement case run its update, both rows
    // would hold 6 and this count would be 0.
    EXPECT_EQ(Sql("select count(*) from TB1001_GROUP where F1001_GROUPNO = 5"), "1");
    EXPECT_EQ(Sql("select count(*) from TB1001_GROUP"), "2");
    // an error leaves the session usable for the next statement
    EXPECT_EQ(BackendPid(db).find("failed"), std::string::npos);
}

TEST_F(PgBackendTest, ExecuteInsertGivesThisRowsKey) {
    // Row 40 has a number higher than the first sequence values, so a key found by taking the
    // table's maximum could be this one and not that of the row just inserted.
    Sql("insert into TB5015_CCTVFAV (F5015_NO, F5015_DESC) values (40, 'fixed')");  // not the sequence's
    CQX_DBOption db;
    int first = -1;
    int second = -1;
    const char* insert = "insert into QXMODEL.dbo.TB5015_CCTVFAV (F4009_POINTCODE,F5015_DESC,F0101_PTZPLEVEL) "
                         "values ('CAM1','%s',10);";
    char sql[256];
    std::snprintf(sql, sizeof sql, insert, "a");
    ASSERT_EQ(db.ExecuteInsert(sql, "F5015_NO", &first), 1) << db.GetErrorText();
    std::snprintf(sql, sizeof sql, insert, "b");
    ASSERT_EQ(db.ExecuteInsert(sql, "F5015_NO", &second), 1) << db.GetErrorText();
    EXPECT_EQ(std::to_string(first), Sql("select F5015_NO from TB5015_CCTVFAV where F5015_DESC = 'a'"));
    EXPECT_EQ(std::to_string(second), Sql("select F5015_NO from TB5015_CCTVFAV where F5015_DESC = 'b'"));
    EXPECT_NE(first, second);

    int untouched = 77;
    // The buffer still holds the insert for 'b'. A key column that is not a plain name must be
    // refused before anything runs, and the caller's variable must keep its 77.
    EXPECT_EQ(db.ExecuteInsert(sql, "F5015_NO; drop table qxmodel.TB5015_CCTVFAV", &untouched), -1);
    EXPECT_EQ(untouched, 77);
    // An insert that succeeds without adding a row has no key to give: the result is 0 and the
    // variable again stays as it was.
    EXPECT_EQ(db.ExecuteInsert("insert into QXMODEL.TB5015_CCTVFAV (F5015_DESC) select 'x' where false", "F5015_NO",
                               &untouched),
              0)
        << db.GetErrorText();
    // Row 40, 'a' and 'b'. A fourth row would mean that the refused insert ran after all.
    EXPECT_EQ(Sql("select count(*) from TB5015_CCTVFAV"), "3");
}

TEST_F(PgBackendTest, GbkTextRoundTripsAndIsStoredAsUnicode) {
    // "监控誠" in GBK; the last character's second byte is a backslash
    const std::string gbk = "\xbc\xe0\xbf\xd8\xd5\x5c";
    CQX_DBOption db;
    ASSERT_EQ(db.ExecuteCmd(("insert into QXMODEL.TB1001_GROUP values ('G1','" + gbk + "',1,200)").c_str(), 0, nullptr),
              1)
        << db.GetErrorText();
    ASSERT_EQ(db.BeginSelectRcdSet("select F1001_GROUPDESC from QXMODEL.TB1001_GROUP", 0), 1) << db.GetErrorText();
    int len = 0;
    EXPECT_EQ(std::string(db.GetColVal(0, 0, &len)), gbk);
    // The length counts bytes, not characters: three characters make 6 bytes in GBK and 9 in
    // UTF-8.
    EXPECT_EQ(len, static_cast<int>(gbk.size()));
    EXPECT_EQ(Sql("select F1001_GROUPDESC from TB1001_GROUP"), "\xe7\x9b\x91\xe6\x8e\xa7\xe8\xaa\xa0");

    // another client encoding from qxdb.ini
    UseConninfo(m_conninfo, "client_encoding = UTF8\n");
    // The same stored row now arrives as UTF-8, which shows that conversion happens per connection
    // and that the reset made the new setting take effect.
    ASSERT_EQ(db.BeginSelectRcdSet("select F1001_GROUPDESC from QXMODEL.TB1001_GROUP", 0), 1) << db.GetErrorText();
    EXPECT_STREQ(db.GetColVal(0, 0, nullptr), "\xe7\x9b\x91\xe6\x8e\xa7\xe8\xaa\xa0");
}

TEST_F(PgBackendTest, OneConnectionReusedAndReopenedAfterTheServerEndsIt) {
    CQX_DBOption first;
    CQX_DBOption second;
    const std::string pid = BackendPid(first);
    // Two CQX_DBOption objects share one session of the process.
    ASSERT_EQ(BackendPid(second), pid);
    Exec(m_admin.get(), "select pg_terminate_backend(" + pid + ")");
    // the statement that meets the closed session may fail; the next one
    // reaches the server on a new session
    std::string after = BackendPid(first);
    // One retry and no more: by the second statement at the latest the backend has to be on a new
    // session.
    if (after.find("failed") != std::string::npos) after = BackendPid(first);
    EXPECT_EQ(after.find("failed"), std::string::npos) << after;
    EXPECT_NE(after, pid);
    EXPECT_EQ(first.ExecuteCmd("insert into QXMODEL.TB1001_GROUP values ('G1','one',1,200)", 0, nullptr), 1)
        << first.GetErrorText();
}

// PostgreSQL's texts of several lines (a syntax error with its LINE and
// caret, a session the server ended) come as one line each, and the
// server's notices reach the plug-in's log: every line of the log starts
// with its time stamp.
TEST_F(PgBackendTest, ErrorTextsAndNoticesBecomeLogLinesWithTheirTimeStamps) {
    root.EnableLog(3);
    std::unique_ptr<CCctvPlugIn> plugin(new CCctvPlugIn(0));
    CQX_DBOption db;
    EXPECT_EQ(db.ExecuteCmd("update QXMODEL.TB1001_GROUP\nset\nwhere F1001_NO = 1", 0, nullptr), -1);
    std::string syntax = db.GetErrorText();
    EXPECT_NE(syntax.find("LINE 3"), std::string::npos) << syntax;
    EXPECT_EQ(syntax.find_first_of("\r\n"), std::string::npos) << syntax;

    // the loader that meets the ended session writes the process's first failure
    ResetModelFailureReport();
    // Ends the sessions on the test database that carry no application name. That can include
    // m_model, so Sql() must not be used after this point in the test. m_admin is connected
    // elsewhere and goes on working.
    Exec(m_admin.get(), "select pg_terminate_backend(pid) from pg_stat_activity where datname = '" + m_dbName +
                            "' and pid <> pg_backend_pid() and application_name = ''");
    plugin->getGroupInfo();
    std::string log = root.LogText();
    EXPECT_NE(log.find("first failed statement of this process on"), std::string::npos) << log;

    // Succeeds with 0 although the table does not exist; the server only sends a notice, which
    // must then turn up in the log.
    EXPECT_EQ(db.ExecuteCmd("drop table if exists QXMODEL.no_such_table", 0, nullptr), 0) << db.GetErrorText();
    plugin->getGroupInfo();
    log = root.LogText();
    EXPECT_NE(log.find("notice of the database: NOTICE:  table \"no_such_table\" does not exist, skipping"),
              std::string::npos)
        << log;
    for (const std::string& line : zevra_test::SplitLines(log)) {
        // Blank lines and the header written when a log starts carry no time stamp and are passed
        // over.
        if (line.empty() || line.rfind("------- New log system start", 0) == 0 || line.rfind("Date: ", 0) == 0) continue;
        // The bracketed stamp takes positions 0 to 14 and the separator 15 to 17, hence at least
        // 18 characters. The size is tested first because compare throws when its start lies
        // beyond the end of the line.
        EXPECT_TRUE(line.size() >= 18 && line[0] == '[' && line.compare(15, 3, " : ") == 0) << "no time stamp: " << line;
    }
}

// Statements prepared on this process's session, as the server lists them.
std::string PreparedOnTheSession() {
    CQX_DBOption db;
    // a text of its own each time (its mark a name, which is never bound as
    // a literal would be), so that it is never prepared itself
    static int n = 0;
    const std::string mark = std::to_string(++n);
    std::string sql = "select count(*) as seen_" + mark + " from pg_prepared_statements";
    // pg_prepared_statements lists only the statements of the session that asks, so the question
    // has to go through the backend and not through Sql().
    if (db.BeginSelectRcdSet(sql.c_str(), 0) != 1) return std::string("failed: ") + db.GetErrorText();
    return db.GetColVal(0, 0, nullptr);
}

TEST_F(PgBackendTest, TextsThatRunAgainArePreparedAndReused) {
    Sql("insert into TB1001_GROUP values ('G1','one',1,200)");
    const char* query = "select F1001_GROUPDESC from QXMODEL.dbo.TB1001_GROUP where F1001_GROUPNO=1";
    auto run = [&]() {
        CQX_DBOption db;
        EXPECT_EQ(db.BeginSelectRcdSet(query, 101), 1) << db.GetErrorText();
        return std::string(db.GetColVal(0, 0, nullptr));
    };
    // The counters carry over from earlier tests in the process, so the checks compare against
    // this starting point instead of fixed numbers.
    const DbStatementCacheStats start = QX_DbStatementCacheStats();
    EXPECT_EQ(run(), "one");
    EXPECT_EQ(QX_DbStatementCacheStats().prepared, start.prepared);  // once: not prepared
    EXPECT_EQ(run(), "one");
    EXPECT_EQ(QX_DbStatementCacheStats().prepared, start.prepared + 1);
    EXPECT_EQ(run(), "one");
    EXPECT_EQ(QX_DbStatementCacheStats().reused, start.reused + 1);
    EXPECT_EQ(PreparedOnTheSession(), "1");

    // bounded: the statements displaced are deallocated on the server too
    QX_SetDbStatementCacheLimits(2, 1 << 20);
    // Two rounds, because a text is prepared only when it runs a second time, as the runs above
    // show.
    for (int round = 0; round < 2; ++round) {
        for (int no = 2; no <= 4; ++no) {
            CQX_DBOption db;
            std::string sql = "select count(*) from QXMODEL.TB1001_GROUP where F1001_GROUPNO=" + std::to_string(no);
            EXPECT_EQ(db.BeginSelectRcdSet(sql.c_str(), 101), 1) << db.GetErrorText();
        }
    }
    EXPECT_EQ(QX_DbStatementCacheStats().statements, 2u);
    // The server must agree with the cache. A statement dropped from the cache but left on the
    // server would make this count higher than 2.
    EXPECT_EQ(PreparedOnTheSession(), "2");
    // The limits outlive this test, so later tests in the process would otherwise run with room
    // for two statements. Only EXPECT checks come before it, so a failed check does not skip this
    // line.
    QX_SetDbStatementCacheLimits(64, 1 << 20);
}

TEST_F(PgBackendTest, PreparedStatementsFollowTableChangesDeallocationAndReconnects) {
    Sql("insert into TB1001_GROUP values ('G1','one',1,200)");
    const char* query = "select * from QXMODEL.TB1001_GROUP";
    // Gives the row count and the first cell as one text, or the error, so that one comparison
    // covers both the outcome and the data.
    auto columns = [&]() {
        CQX_DBOption db;
        if (db.BeginSelectRcdSet(query, 101) != 1) return std::string("failed: ") + db.GetErrorText();
        return std::to_string(db.GetRcdCount()) + " rows, " + db.GetColVal(0, 0, nullptr);
    };
    EXPECT_EQ(columns(), "1 rows, G1");
    EXPECT_EQ(columns(), "1 rows, G1");  // prepared now
    // the result of the prepared text changes shape: it runs again unprepared
    Sql("alter table TB1001_GROUP add column EXTRA integer; insert into TB1001_GROUP values ('G2','two',2,200,7)");
    {
        CQX_DBOption db;
        ASSERT_EQ(db.BeginSelectRcdSet("select * from QXMODEL.TB1001_GROUP order by F1001_GROUPNO", 101), 1);
    }
    EXPECT_EQ(columns(), "2 rows, G1");
    EXPECT_EQ(columns(), "2 rows, G1");
    // the session's statements are deallocated behind the cache's back
    CQX_DBOption db;
    // The cache still knows names that the server has just forgotten. The next runs must recover
    // without showing an error. The result is 0 because no rows are affected.
    ASSERT_EQ(db.ExecuteCmd("DEALLOCATE ALL", 100, nullptr), 0) << db.GetErrorText();
    EXPECT_EQ(columns(), "2 rows, G1");
    EXPECT_EQ(columns(), "2 rows, G1");
    // a new session starts with none
    const std::string pid = BackendPid(db);
    Exec(m_admin.get(), "select pg_terminate_backend(" + pid + ")");
    // Both outcomes are accepted here: the statement may fail on the closed session or already
    // succeed on a new one.
    if (columns().find("failed") == 0) SUCCEED();  // the statement that meets the closed session
    // Prepared statements end with their session, so entries kept from the old one would name
    // statements that the new session does not have.
    EXPECT_EQ(QX_DbStatementCacheStats().statements, 0u);
    EXPECT_EQ(columns(), "2 rows, G1");
    // Compared with the cache's own count, so the check holds whichever texts have been prepared
    // by now.
    EXPECT_EQ(PreparedOnTheSession(), std::to_string(QX_DbStatementCacheStats().statements));
}

TEST_F(PgBackendTest, ForkedChildOpensItsOwnSession) {
    CQX_DBOption db;
    const std::string parentPid = BackendPid(db);
    // The child cannot report through the parent's test results, so it sends its session number
    // through this pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors or exit handlers. A normal exit
    // could call PQfinish on connections copied by the fork and so end the parent's sessions on
    // the server.
    if (child == 0) {
        ::close(fds[0]);
        // The connection inherited from the parent shares its socket. Using it from both processes
        // would mix their messages, so the backend has to notice the fork and connect anew.
        CQX_DBOption mine;
        std::string got = BackendPid(mine);
        ssize_t written = ::write(fds[1], got.data(), got.size());
        ::_exit(written == static_cast<ssize_t>(got.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    char buffer[256];
    // The parent has closed its own write end first; otherwise this read would wait forever if the
    // child ended without writing. A single read is enough for one short write.
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The buffer has no terminating zero, so the length comes from read, and an error counts as
    // empty.
    const std::string childPid(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(childPid.find("failed"), std::string::npos) << childPid;
    EXPECT_NE(childPid, parentPid);
    // the child's exit did not end the parent's session
    EXPECT_EQ(BackendPid(db), parentPid);
}

TEST_F(PgBackendTest, ConnectionFailuresNeverShowThePassword) {
    const std::string right = "Right-Pw-4711";
    const std::string role = CreateRole(right);
    // The case that uses it expects a refused login, so the test server has to ask this role for a
    // password; with trust authentication the connection would succeed.
    const std::string wrong = "Wrong-Pw-0815";
    const std::string uriPassword = "Uri-Pw-0042";
    // libpq takes a host that starts with a slash, written %2F in a URI, as the directory of a
    // Unix socket. The cases with such hosts therefore fail on a missing path, without any name
    // lookup or network wait.
    const struct {
        std::string conninfo;
        std::string password;  // must not appear in any text
        bool works;
    } cases[] = {
        {ConninfoWith(m_conninfo, {{"user", role}, {"password", right}}), right, true},
        {ConninfoWith(m_conninfo, {{"user", role}, {"password", wrong}}), wrong, false},
        {ConninfoWith(m_conninfo, {{"host", root.Path("no-server")}, {"password", wrong}}), wrong, false},
        {"postgresql://" + role + ":" + uriPassword + "@%2Fnonexistent-zevra/" + m_dbName, uriPassword, false},
        // not a connection string: libpq's message would quote the piece "half"
        {"host=x password=Secret-" + uriPassword + " half", "half", false},
        // malformed: the password key stands inside a quoted value
        {"host=" + root.Path("no-server") + " dbname='m password=In-Quote-77'", "In-Quote-77", false},
        // an unencoded "/" in a URI password
        {"postgresql://" + role + ":Sl/ash-Pw@%2Fnonexistent-zevra/" + m_dbName, "Sl/ash-Pw", false},
    };
    for (const auto& c : cases) {
        UseConninfo(c.conninfo);
        CQX_DBOption db;
        EXPECT_EQ(db.BeginSelectRcdSet("select 1", 0), c.works ? 1 : 0) << db.GetErrorText();
        std::string queryError = db.GetErrorText();
        // On a working connection the update gives 0, because the group table is empty in this
        // test. On a failed one the codes differ by call: 0 from the select and -1 from the
        // command.
        EXPECT_EQ(db.ExecuteCmd("update QXMODEL.TB1001_GROUP set F1001_GROUPNO = 1", 0, nullptr), c.works ? 0 : -1);
        std::string cmdError = db.GetErrorText();
        // Both calls are checked because each produces its own error text. The working case must
        // leave both texts empty.
        for (const std::string& error : {queryError, cmdError}) {
            EXPECT_EQ(error.empty(), c.works) << error;
            EXPECT_EQ(error.find(c.password), std::string::npos) << error;
        }
    }
}

TEST_F(PgBackendTest, PlugInLoadsItsModelThroughTheBackend) {
    Sql("insert into TB1001_GROUP values ('G_HALL','hall',3,200),('G_FIRE','fire alarm',4,300),"
        "('G_UP','platform',7,201)");
    // Deliberately unsorted and one more than the plug-in is expected to keep: seven stations go
    // in, and the six lowest assignments, 10 to 60, must come out in order, which leaves out ST70.
    const int assignments[] = {70, 20, 60, 10, 50, 30, 40};
    for (int i = 0; i < 7; ++i) {
        Sql("insert into TB1002_BAYAREA values (" + std::to_string(i + 1) + ",'ST" + std::to_string(assignments[i]) +
            "','station'," + std::to_string(assignments[i]) + ",5)");
    }
    root.EnableLog(3);
    root.SetRoleLevel(10);
    std::unique_ptr<CCctvPlugIn> plugin(new CCctvPlugIn(0));
    plugin->getGroupInfo();
    const GroupTable& groups = plugin->groupTable();
    // G_FIRE is left out: its last column is 300, while the two groups kept have 200 and 201.
    ASSERT_EQ(groups.count, 2);
    EXPECT_STREQ(groups.items[0].code, "G_HALL");
    EXPECT_EQ(groups.items[0].no, 3);
    EXPECT_STREQ(groups.items[1].code, "G_UP");
    EXPECT_STREQ(groups.items[1].desc, "platform");
    const BayAreaTable& stations = plugin->stationTable();
    ASSERT_EQ(stations.count, 6);
    EXPECT_STREQ(stations.areas[0].code, "ST10");
    EXPECT_STREQ(stations.areas[5].code, "ST60");
}

// Flattens a slot into one text for comparison, for example "0|C_ONE|one|2|101": group index,
// code, description, bay area number and device number.
std::string DescribeSlot(const ScreenSlot& s) {
    return std::to_string(s.groupIndex) + "|" + s.camera.pointCode + "|" + s.camera.pointDesc + "|" +
           std::to_string(s.camera.bayAreaNo) + "|" + s.camera.devNo;
}
// Lists each slot in the monitor's array, not just as many as the layout uses, so leftovers in
// unused slots also show up as a difference.
std::string DescribeLayout(const CurDisplayInfo& d) {
    std::string text = "cur " + std::to_string(d.no) + " layout " + std::to_string(d.monitor.no) + " code " +
                       std::to_string(d.monitor.screenNum);
    for (const ScreenSlot& s : d.monitor.screens) text += " [" + DescribeSlot(s) + "]";
    return text;
}

// Everything a show and a group listing load, and their failure lines.
std::string LoadedModel(const TempQxRoot& root) {
    // Both loads append to the same log, so only lines added after this point belong to this one.
    const size_t linesBefore = root.LogLines().size();
    std::unique_ptr<CCctvPlugIn> plugin(new CCctvPlugIn(0));
    plugin->getGroupInfo();
    std::string text;
    for (const FavoriteInfo& f : plugin->favorites()) text += "fav " + std::to_string(f.no) + " " + DescribeSlot(f.slot) + "\n";
    for (const DisplayModeInfo& m : plugin->displayModes()) {
        // A display mode has only the monitor part, so it is copied into a freshly reset layout to
        // reuse DescribeLayout. The reset keeps the remaining fields the same from run to run.
        CurDisplayInfo asLayout;
        Reset(asLayout);
        Copy(asLayout.monitor, m.monitor);
        text += "mode " + std::to_string(m.no) + " " + DescribeLayout(asLayout) + "\n";
    }
    text += DescribeLayout(plugin->currentLayout()) + "\n";
    for (int p = 0; p < kOtherDesks; ++p) text += DescribeLayout(plugin->otherLayout(p)) + "\n";
    plugin->loadGroupCameras("GA");
    for (int i = 0; i < plugin->currentCameraCount(); ++i) {
        const CameraPointInfo& c = plugin->currentCameras()[i];
        text += "camera " + std::string(c.info.pointCode) + "|" + c.info.pointDesc + "|" + c.info.devNo + "|" +
                std::to_string(c.appSysId) + "|" + std::to_string(c.pointNo1) + "\n";
    }
    std::vector<std::string> lines = root.LogLines();
    for (size_t i = linesBefore; i < lines.size(); ++i) {
        // Only lines that begin with a loader's "[get" tag are compared; other log lines may
        // differ between the two ways of loading.
        if (lines[i].compare(0, 4, "[get") == 0) text += lines[i] + "\n";
    }
    return text;
}

// Loads the same data twice, once with the statements that read many keys at a time and once with
// those made to fail, and expects identical models and failure lines. The rows are chosen so that
// a careless match between keys and rows would show.
TEST_F(PgBackendTest, ReadAheadLoadsWhatTheSingleLookupsLoad) {
    // A code of 30 characters that other tables refer to by shorter forms: its first 23 characters
    // in TB2023_CCTVDEV and its first 24 in TB5012_CCTVMONITORINFO. Both ways of loading have to
    // treat these lengths alike.
    const std::string cutK(30, 'K');
    // The awkward cases are a code present in two groups, a camera with several devices, NULL
    // codes, codes and layout numbers that do not exist (C_GONE, GX, 99), and two current layouts
    // for level 20. Where several rows match, both ways must choose the same one.
    Sql("insert into TB1001_GROUP values ('GA','a',1,200),('GB','b',2,201);"
        "insert into TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F1010_APPSYSID,F4009_POINTNO1,F1002_BAYAREANO,"
        "F1001_GROUPCODE) values ('C_DUP','dup other',20,7,9,'GB'),('C_DUP','dup listed',10,20,1,'GA'),"
        "('C_ONE','one',10,1,2,'GA'),('" + cutK + "','cut',10,30,2,'GA'),('C_SMOKE','smoke',20,40,2,'GA'),"
        "(NULL,'no code',10,50,2,'GA'),('C_B','b',10,1,3,'GB');"
        "insert into TB2023_CCTVDEV values ('300',2,'C_DUP'),('101',2,'C_ONE'),('102',2,'C_ONE'),('501',1,'C_ONE'),"
        "('800',2,'" + cutK.substr(0, 23) + "'),('201',1,'MON1'),('202',1,'MON2');"
        "insert into TB5015_CCTVFAV values (1,'C_DUP','f1',10),(2,'C_SMOKE','f2',10),(3,NULL,'f3',10),"
        "(4,'C_GONE','f4',10),(5,'C_ONE','f5',10),(6,'C_ONE','f6',10);"
        "insert into TB5012_CCTVMONITORINFO (F5012_NO,F5012_SCREENCOUNT,F5012_SCR1GROUPCODE,F5012_SCR1CAMERACODE,"
        "F5012_SCR2GROUPCODE,F5012_SCR2CAMERACODE,F5012_SCR3GROUPCODE,F5012_SCR3CAMERACODE,F5012_SCR4GROUPCODE,"
        "F5012_SCR4CAMERACODE) values (1,8,'GA','C_ONE','GA','C_GONE','GB','" + cutK.substr(0, 24) + "','GX','C_ONE'),"
        "(2,4,'GB','C_B','GA','C_DUP',NULL,NULL,'GA',NULL);"
        "insert into TB5014_CCTVDISPLAYMODE values (1,10,1,'m1'),(2,10,99,'m2'),(3,10,2,'m3'),(4,10,1,'m4');"
        "insert into TB5016_CCTVCURINFO values (1,10,2),(2,20,1),(3,30,99),(4,20,2)");
    root.WriteSettings("[General]\ndispatchCount = 3\n[dispatch1]\nptzlevel = 10\ncode = MON1\nSplitScreenNum = 4\n"
                       "[dispatch2]\nptzlevel = 20\ncode = MON2\nSplitScreenNum = 8\n"
                       "[dispatch3]\nptzlevel = 30\ncode = MON3\nSplitScreenNum = 4\n");
    root.EnableLog(3);
    root.SetRoleLevel(10);

    const std::string readAhead = LoadedModel(root);
    std::string single;
    {
        // The block limits the faulty backend's lifetime to the second load.
        zevra_test::FaultyDbBackend faulty;
        faulty.FailMatching(" in (");  // every statement that reads many keys
        single = LoadedModel(root);
        // Proves that the second load really met failing statements. Without it, two loads that
        // both read ahead would compare equal and show nothing.
        EXPECT_GT(faulty.FailureCount(), 0);
    }
    EXPECT_EQ(readAhead, single);
    // Equal texts could both be empty, so these checks pin real content. C_ONE has devices 101 and
    // 102 of kind 2 and 501 of kind 1; 101 is the one expected.
    EXPECT_NE(readAhead.find("fav 6 0|C_ONE|one|2|101"), std::string::npos) << readAhead;
    // Group GA lists C_DUP through its row "dup listed", yet the values expected are those of the
    // other row with that code: "dup other", system 20, point 7.
    EXPECT_NE(readAhead.find("camera C_DUP|dup other|300|20|7"), std::string::npos) << readAhead;
    EXPECT_NE(readAhead.find("[getMonitorInfoItem]"), std::string::npos) << readAhead;
}

#else

// Keeps the suite visible in a build without libpq: it reports one skipped test instead of
// silently having none.
TEST(PgBackend, NotBuilt) { GTEST_SKIP() << "built without libpq: no postgresql backend"; }

#endif

}  // namespace
