// Literals as bound parameters: which literals of a statement become
// parameters and which stay in its text, and, on SQLite and PostgreSQL, that
// statements differing only in their literals share one prepared statement
// and give exactly the rows, codes and stored values of the literal texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/QxDbOption.h"
#include "platform/posix/SqlLiterals.h"
#include "tests/support/Fixture.h"
#include "tests/support/PgTestDatabase.h"

namespace {

using zevra_test::TempQxRoot;

// The parameters as "t:text", "i:12" or "n", joined by "|".
std::string Parameters(const SqlBinding& binding) {
    std::string out;
    for (const SqlParameter& p : binding.parameters) {
        // Every parameter adds at least one character, so the output is empty only before the
        // first one and the separator never leads or trails.
        if (!out.empty()) out += "|";
        // The kind is printed by casting its enumerator to a character, so the expected strings
        // hold only while text is 't' and integer is 'i'. A NULL prints as a bare n, which keeps
        // it apart from an empty text, "t:".
        out +=
            p.kind == SqlParameter::kNull ? std::string("n") : std::string(1, static_cast<char>(p.kind)) + ":" + p.text;
    }
    return out;
}

// Each row goes through the default options, which write placeholders as ?. A minus belongs to the
// number only when it touches the digits and no operand stands before it: n=-5 binds -5, "- 7"
// keeps its minus in the text and binds 7, and 3-2 binds 3 and 2 around the operator. The sign
// counts for the range too: -9223372036854775808 fits 64 bits and binds, while the same digits
// without the minus are one too large and stay.
TEST(BindSqlLiterals, BindsValuesAndKeepsWhatShapesTheStatement) {
    const struct {
        const char* in;
        const char* text;  // null: left as it is
        // Compared only when the row expects a binding, so rows with a null text leave it empty.
        const char* parameters;
    } cases[] = {
        {"select a from T where c='CAM01' and n=12", "select a from T where c=? and n=?", "t:CAM01|i:12"},
        {"select a from T where d='it''s ''q'''", "select a from T where d=?", "t:it's 'q'"},
        {"select a from T where d='\xbc\xe0\xd5\x5c'", "select a from T where d=?", "t:\xbc\xe0\xd5\x5c"},
        {"select a from T where n=-5 and m = - 7 and k=3-2", "select a from T where n=? and m = - ? and k=?-?",
         "i:-5|i:7|i:3|i:2"},
        {"select a from T where n=-9223372036854775808", "select a from T where n=?", "i:-9223372036854775808"},
        {"select a from T where n=9223372036854775808", nullptr, ""},
        {"select a from T where c='12' or n=12", "select a from T where c=? or n=?", "t:12|i:12"},
        {"UPDATE T SET a=NULL,b='x' WHERE n=1", "UPDATE T SET a=?,b=? WHERE n=?", "n|t:x|i:1"},
        {"select a from T where b is null and c is not NULL", nullptr, ""},
        {"select a from T where c in ('A','B') and n not in (1,2)",
         "select a from T where c in (?,?) and n not in (?,?)", "t:A|t:B|i:1|i:2"},
        {"insert into T (F1001_X2, b) values ('x2', 7)", "insert into T (F1001_X2, b) values (?, ?)", "t:x2|i:7"},
        {"DELETE FROM T WHERE F5012_NO=3 AND NOT EXISTS (SELECT 1 FROM U WHERE F5012_NO=3)",
         "DELETE FROM T WHERE F5012_NO=? AND NOT EXISTS (SELECT 1 FROM U WHERE F5012_NO=?)", "i:3|i:3"},
        // select lists, ordering, grouping and row limits stay
        {"select 12, 'x', case when n=1 then 1 end from T where n=2 order by 1 LIMIT 6",
         "select 12, 'x', case when n=1 then 1 end from T where n=? order by 1 LIMIT 6", "i:2"},
        {"select a from T where n=2 group by a having count(*) > 1",
         "select a from T where n=? group by a having count(*) > 1", "i:2"},
        {"select a from T where n=2 order by a LIMIT 6", "select a from T where n=? order by a LIMIT 6", "i:2"},
        {"select a from (select b from T where c='x' order by b LIMIT 2) where d='y'",
         "select a from (select b from T where c=? order by b LIMIT 2) where d=?", "t:x|t:y"},
        // a join's own conditions stay, so the planner sees them; the WHERE after them binds
        {"select a from T left join U on U.t=2 and U.c=T.c where T.c in ('A','B')",
         "select a from T left join U on U.t=2 and U.c=T.c where T.c in (?,?)", "t:A|t:B"},
        {"select a from T join U on (U.t='x') join V on V.n=1 where V.m=3 and (T.k=4)",
         "select a from T join U on (U.t='x') join V on V.n=1 where V.m=? and (T.k=?)", "i:3|i:4"},
        {"select a from T where T.n in (select n from U join V on V.k=5 where V.m=6)",
         "select a from T where T.n in (select n from U join V on V.k=5 where V.m=?)", "i:6"},
        // numbers that are not whole integers, and words, stay
        {"select a from T where n=2.5 or n=1e3 or n=.5 or n=0x1F or n=1_000", nullptr, ""},
        // texts glued to a word or continued, typed literals, blobs
        {"select a from T where b=x'3700' or c=E'x' or d=U&'x' or e=date '2020-01-01'", nullptr, ""},
        {"select a from T where b='x'\n'y'", nullptr, ""},
        {"select a from T where c='x'and n=1", "select a from T where c=? and n=?", "t:x|i:1"},
        // comments, quoted identifiers, type arguments
        {"select a from T -- n=1 'x'\nwhere n=2 /* 'y' */", "select a from T -- n=1 'x'\nwhere n=? /* 'y' */", "i:2"},
        {"select \"a'b\" from T where \"n 1\"=3", "select \"a'b\" from T where \"n 1\"=?", "i:3"},
        {"select a from T where cast(b as numeric(10,2)) = 5", "select a from T where cast(b as numeric(10,2)) = ?",
         "i:5"},
        // statements that are not bound at all
        {"PRAGMA journal_mode='WAL'", nullptr, ""},
        {"create table T (a text default 'x')", nullptr, ""},
        {"select a from T where b=? and c='x'", nullptr, ""},
        {"select a from T where b=:name or c='x'", nullptr, ""},
        {"select a from T where b='unterminated", nullptr, ""},
        {"select a from T where b=1 and a::text='x'", nullptr, ""},
        {"select a from T", nullptr, ""},
    };
    for (const auto& c : cases) {
        SqlBinding binding;
        const bool bound = QX_BindSqlLiterals(c.in, SqlBindOptions(), &binding);
        // This has to end the test on a mismatch: if a statement were bound although its row has a
        // null text, the comparison below would read a string through a null pointer.
        ASSERT_EQ(bound, c.text != nullptr) << c.in << " -> " << binding.text;
        if (!bound) continue;
        EXPECT_EQ(binding.text, c.text) << c.in;
        EXPECT_EQ(Parameters(binding), c.parameters) << c.in;
    }
}

// One options object serves all three parts and its changes add up: the dollar placeholders stay
// on throughout, and the backslash setting is still off when the limit is tested.
TEST(BindSqlLiterals, PostgresPlaceholdersTypesAndLimits) {
    SqlBindOptions options;
    options.placeholders = SqlPlaceholders::kDollar;
    SqlBinding binding;
    // The four values cover the type marks at the end of the key, one character each in order: 'x'
    // gives u, 1 gives 4, 3000000000 is above 2147483647 and gives 8, and NULL gives u. The key
    // string below is built with an explicit length of 5 because it starts with a zero byte, at
    // which a plain C string would end.
    ASSERT_TRUE(
        QX_BindSqlLiterals("select a from T where a='x' and n=1 and m=3000000000 and k=NULL", options, &binding));
    EXPECT_EQ(binding.text, "select a from T where a=$1 and n=$2 and m=$3 and k=$4");
    // the key tells an int4 from an int8, and texts and NULLs are untyped alike
    EXPECT_EQ(binding.key, binding.text + std::string("\0u48u", 5));

    // where backslashes are escapes, a text with one stays a literal
    options.plainBackslash = false;
    // The backslash here is the second byte of a GBK character. The check goes by the byte, so the
    // whole text stays, while 'x' in the same statement still binds.
    ASSERT_TRUE(QX_BindSqlLiterals("select a from T where a='\xd5\x5c' and b='x'", options, &binding));
    // A literal left in the text uses up no number, so the first one that is bound is $1 even
    // though it is the second in the statement.
    EXPECT_EQ(binding.text, "select a from T where a='\xd5\x5c' and b=$1");

    // literals beyond the limit stay in the text
    options.maxParameters = 2;
    // Parameters are handed out from left to right, so with a limit of 2 the values 1 and 2 bind
    // and 3 stays. The statement still counts as bound.
    ASSERT_TRUE(QX_BindSqlLiterals("select a from T where a in (1,2,3)", options, &binding));
    EXPECT_EQ(binding.text, "select a from T where a in ($1,$2,3)");
}

// ---------------------------------------------------------------- backends

enum class Backend { Sqlite, Postgres };

// Points of a small model, seeded through the literal texts: codes, a GBK
// description whose last byte is a backslash, a text that looks like a number
// and negative numbers.
const char* const kSeed[] = {
    "insert into QXMODEL.TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F4009_POINTNO1,F1001_GROUPCODE) "
    "values ('P1','one',1,'G1')",
    "insert into QXMODEL.TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F4009_POINTNO1,F1001_GROUPCODE) "
    "values ('P2','it''s',-5,'G1')",
    "insert into QXMODEL.TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F4009_POINTNO1,F1001_GROUPCODE) "
    "values ('P3','\xbc\xe0\xbf\xd8\xd5\x5c',7,'G2')",
    "insert into QXMODEL.TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F4009_POINTNO1,F1001_GROUPCODE) "
    "values ('12','12',12,NULL)",
    "insert into QXMODEL.TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F4009_POINTNO1,F1001_GROUPCODE) "
    "values ('W1','w',0,'G3')",
};

// What the statement counters must show for a case: one preparation and at least one reuse, no
// reuse, or nothing in particular. Either also drops the demand that the first two values give
// different rows.
enum class Share { Shared, NotShared, Either };

// One statement shape and the values put into it.
struct KindCase {
    const char* name;
    const char* sql;  // {} stands for each value in turn
    // Pieces of SQL, quotes included, so one entry can be a whole list such as 'P1','P3' or the
    // words not NULL. A Shared read case needs three: PostgreSQL prepares at the second run, so
    // the third is the first that can reuse.
    std::vector<std::string> values;
    Share share;
};

// Runs each test on a freshly seeded model. The connection, the binding switch and the statement
// counters belong to the process and not to the fixture, so they are set or reset around each
// test, and tests compare counter differences and not totals.
class LiteralBindingTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        root.CreateModel();
        if (GetParam() == Backend::Postgres) {
            m_pg = std::make_unique<zevra_test::PgTestDatabase>();
            // Skipping here leaves SetUp at once and the test body does not run, but TearDown
            // still does, so it must cope with a half-finished setup.
            if (!m_pg->SkipReason().empty()) GTEST_SKIP() << m_pg->SkipReason();
            m_pg->UseFrom(root);
        }
        // This must come after the backend is chosen: the next statement then opens a connection
        // to this root's model and does not go on with one left by an earlier test.
        QX_ResetDbConnection();
        QX_SetDbLiteralBinding(false);
        for (const char* sql : kSeed) {
            CQX_DBOption db;
            ASSERT_EQ(db.ExecuteCmd(sql, 100, nullptr), 1) << db.GetErrorText();
        }
        QX_SetDbLiteralBinding(true);
    }
    // Turns binding back on here because an assertion that fails during the seeding or in the
    // middle of a write case leaves it off for the tests that follow.
    void TearDown() override {
        QX_SetDbLiteralBinding(true);
        QX_ResetDbConnection();
    }

    static std::string With(const char* sql, const std::string& value) {
        std::string text = sql;
        // The search goes on behind the inserted value, so a value that itself held {} would not
        // be filled again and the loop ends. With "values ({})" and 'P0','fav',0 the result is
        // "values ('P0','fav',0)".
        for (size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + value.size())) {
            text.replace(at, 2, value);
        }
        return text;
    }

    // What a statement gives: its rows, each cell as its text and its
    // number, or its command code, or "failed".
    static std::string Outcome(const std::string& sql) {
        CQX_DBOption db;
        // Only a statement that starts with lowercase "select" is read as rows; all others run as
        // commands, and a result of 1 becomes "code 1".
        if (sql.compare(0, 6, "select") != 0) return "code " + std::to_string(db.ExecuteCmd(sql.c_str(), 100, nullptr));
        // A failure has a text of its own because a select without rows gives an empty string. A
        // statement that fails as literal text must therefore fail when bound as well.
        if (db.BeginSelectRcdSet(sql.c_str(), 101) != 1) return "failed";
        std::string out;
        for (int r = 0; r < db.GetRcdCount(); ++r) {
            out += "[";
            // The cases select one or two columns, yet four cells are read per row, so what is
            // returned for a column that is not there is compared too.
            for (int c = 0; c < 4; ++c) {
                int len = 0;
                const char* text = db.GetColVal(r, c, &len);
                // The text is built from the returned length, so the comparison does not stop at a
                // zero byte. Reading the same cell as a number as well shows a value that has the
                // right text but converts differently.
                out += std::string(text, len) + "/" + std::to_string(db.GetIntVal(r, c)) + ";";
            }
            out += "]";
        }
        return out;
    }

    // The stored cells of point W1, with their storage types on SQLite.
    std::string StoredW1() const {
        // On SQLite a column can hold a value of another type than it declares, so quote and
        // typeof are needed to tell the text '12' from the number 12. The seeded row gives
        // 'w';text;0;integer;'G3'; here, with the quotes as part of the string.
        if (GetParam() == Backend::Sqlite) {
            zevra_test::Rows rows = root.Query(
                "select quote(F4009_POINTDESC),typeof(F4009_POINTDESC),quote(F4009_POINTNO1),typeof(F4009_POINTNO1),"
                "quote(F1001_GROUPCODE) from TB4009_DIGPOINT where F4009_POINTCODE='W1'");
            std::string out;
            for (const auto& row : rows) {
                for (const std::string& cell : row) out += cell + ";";
            }
            return out;
        }
        // PostgreSQL columns have fixed types, so the plain values are enough. Coalesce makes a
        // NULL visible as a word; no write case stores the text NULL, so the two cannot be
        // confused.
        zevra_test::Rows rows = m_pg->Query(
            "select coalesce(F4009_POINTDESC,'NULL'),F4009_POINTNO1,coalesce(F1001_GROUPCODE,'NULL') "
            "from TB4009_DIGPOINT where F4009_POINTCODE='W1'");
        std::string out;
        for (const auto& row : rows) {
            for (const std::string& cell : row) out += cell + ";";
        }
        return out;
    }

    // Declared before the PostgreSQL database and so destroyed after it.
    TempQxRoot root;
    std::unique_ptr<zevra_test::PgTestDatabase> m_pg;
};

// Unless a case is marked Either, its first two values must select different rows: 'P1' finds one
// point, 'P2' another. Values share a statement when text and types agree: NULL and 'G1' are both
// untyped, and the three large integers all need 64 bits. "- 5" keeps its minus in the text and so
// makes a second statement, and a row limit or IS NULL changes the text with each value.
const KindCase kReadCases[] = {
    {"text code",
     "select F4009_POINTDESC,F4009_POINTNO1 from QXMODEL.dbo.TB4009_DIGPOINT where F4009_POINTCODE={}",
     {"'P1'", "'P2'", "'P9'"},
     Share::Shared},
    {"doubled quotes",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F4009_POINTDESC={}",
     {"'it''s'", "'one'", "''''"},
     Share::Shared},
    {"GBK with a backslash byte",
     "select F4009_POINTCODE,F4009_POINTDESC from QXMODEL.TB4009_DIGPOINT where F4009_POINTDESC={}",
     {"'\xbc\xe0\xbf\xd8\xd5\x5c'", "'\xbc\xe0'", "'one'"},
     Share::Shared},
    {"negative numbers",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F4009_POINTNO1={}",
     {"-5", "7", "- 5"},
     Share::Either},
    {"text that looks like a number against an integer column",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F4009_POINTNO1={}",
     {"'12'", "'7'", "'-5'"},
     Share::Shared},
    {"number against a text column",
     "select F4009_POINTNO1 from QXMODEL.TB4009_DIGPOINT where F4009_POINTCODE={}",
     {"12", "1", "13"},
     Share::Either},
    {"text that looks like a number against a text column",
     "select F4009_POINTNO1 from QXMODEL.TB4009_DIGPOINT where F4009_POINTCODE={}",
     {"'12'", "'012'", "'P1'"},
     Share::Shared},
    {"large integers",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F4009_POINTNO1<{}",
     {"3000000000", "-3000000000", "4000000000"},
     Share::Shared},
    {"lists",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F4009_POINTCODE in ({}) order by F4009_POINTNO1",
     {"'P1','P3'", "'P2','12'", "'W1','P9'"},
     Share::Shared},
    {"NULL compared",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F1001_GROUPCODE={}",
     {"NULL", "'G1'", "'G2'"},
     Share::Shared},
    {"IS NULL stays",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F1001_GROUPCODE is {}",
     {"NULL", "not NULL"},
     Share::NotShared},
    {"pattern",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F4009_POINTCODE like {} order by 1 desc",
     {"'P%'", "'%1'", "'_2'"},
     Share::Shared},
    {"row limit",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F4009_POINTNO1 > -9 and rownum < {} "
     "order by F4009_POINTNO1",
     {"2", "3", "4"},
     Share::NotShared},
    {"literals inside texts",
     "select F4009_POINTCODE from QXMODEL.TB4009_DIGPOINT where F4009_POINTDESC={}",
     {"'one'", "'QXMODEL.dbo.X and rownum < 7'", "'-- x /* y */'"},
     Share::Shared},
};

// Each case runs twice over the same values, first as literal texts to learn the expected
// outcomes, then bound to compare with them. The expectation comes from the backend itself, so a
// case may behave differently on SQLite and PostgreSQL.
TEST_P(LiteralBindingTest, ReadsShareOneStatementAndGiveTheLiteralTextsRows) {
    for (const KindCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        QX_ResetDbConnection();  // no statement kept from the case before
        QX_SetDbLiteralBinding(false);
        std::vector<std::string> expected;
        for (const std::string& value : c.values) expected.push_back(Outcome(With(c.sql, value)));
        // A second reset drops what the literal pass may have left prepared; otherwise a NotShared
        // case could find its own unchanged text again and count as a reuse.
        QX_ResetDbConnection();
        QX_SetDbLiteralBinding(true);
        const DbStatementCacheStats before = QX_DbStatementCacheStats();
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(Outcome(With(c.sql, c.values[i])), expected[i]) << c.values[i];
        }
        const DbStatementCacheStats after = QX_DbStatementCacheStats();
        // SQLite prepares at the first run, PostgreSQL at the second
        if (c.share == Share::Shared) {
            // The three values of a shared case need one preparation. SQLite can reuse it for the
            // second and third value, PostgreSQL only for the third, so the reuse check asks for
            // at least one.
            EXPECT_EQ(after.prepared - before.prepared, 1u);
            EXPECT_GE(after.reused - before.reused, 1u);
        } else if (c.share == Share::NotShared) {
            EXPECT_EQ(after.reused, before.reused);
        }
        // the rows came from the values: a test of the cases themselves
        if (c.share != Share::Either) {
            EXPECT_NE(expected[0], expected[1]);
        }
    }
}

// The values are ones where binding could change what is stored: 12 and 007 as numbers into a text
// column, ' 5' with its blank into an integer column, an empty text, and NULL in turn with a text.
// In the last case only 'W1' matches a seeded point, so the code for no row is compared as well.
const KindCase kWriteCases[] = {
    {"text",
     "update QXMODEL.TB4009_DIGPOINT set F4009_POINTDESC={} where F4009_POINTCODE='W1'",
     {"'it''s'", "'\xbc\xe0\xbf\xd8\xd5\x5c'", "''"},
     Share::Shared},
    {"number into a text column",
     "update QXMODEL.TB4009_DIGPOINT set F4009_POINTDESC={} where F4009_POINTCODE='W1'",
     {"12", "-3", "007"},
     Share::Either},
    {"text into an integer column",
     "update QXMODEL.TB4009_DIGPOINT set F4009_POINTNO1={} where F4009_POINTCODE='W1'",
     {"'12'", "'-4'", "' 5'"},
     Share::Shared},
    {"NULL and text",
     "update QXMODEL.TB4009_DIGPOINT set F1001_GROUPCODE={} where F4009_POINTCODE='W1'",
     {"NULL", "'G7'", "NULL"},
     Share::Shared},
    {"no row changed",
     "update QXMODEL.TB4009_DIGPOINT set F4009_POINTNO1=1 where F4009_POINTCODE={}",
     {"'W9'", "'W1'", "'W8'"},
     Share::Shared},
};

// For each value the literal write runs first and its code and stored cells are kept; then the row
// is put back and the bound write must give the same two results.
TEST_P(LiteralBindingTest, WritesShareOneStatementAndStoreWhatTheLiteralTextsStore) {
    for (const KindCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        for (const std::string& value : c.values) {
            const std::string sql = With(c.sql, value);
            auto reset = []() {
                return Outcome(
                    "update QXMODEL.TB4009_DIGPOINT set F4009_POINTDESC='w',F4009_POINTNO1=0,"
                    "F1001_GROUPCODE='G3' where F4009_POINTCODE='W1'");
            };
            // Set again in every round because the round before ended with binding on.
            QX_SetDbLiteralBinding(false);
            ASSERT_EQ(reset(), "code 1");
            const std::string code = Outcome(sql);
            const std::string stored = StoredW1();
            // Without this second reset a bound write that stored nothing would find the literal
            // write's cells still there and pass. It runs before binding is turned on, so both
            // writes start from a row prepared in the same way.
            ASSERT_EQ(reset(), "code 1");
            QX_SetDbLiteralBinding(true);
            EXPECT_EQ(Outcome(sql), code) << value;
            EXPECT_EQ(StoredW1(), stored) << value;
        }
    }
    // each insert gives the key of its own row, through bound values
    const char* insert = "insert into QXMODEL.TB5015_CCTVFAV (F4009_POINTCODE,F5015_DESC,F0101_PTZPLEVEL) values ({})";
    // Binding is still on from the last write case, so the three inserts below differ only in
    // their bound values.
    const DbStatementCacheStats before = QX_DbStatementCacheStats();
    int keys[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        CQX_DBOption db;
        const std::string sql = With(insert, "'P" + std::to_string(i) + "','fav'," + std::to_string(i));
        ASSERT_EQ(db.ExecuteInsert(sql.c_str(), "F5015_NO", &keys[i]), 1) << db.GetErrorText();
        if (i > 0) {
            EXPECT_EQ(keys[i], keys[i - 1] + 1);
        }
    }
    // Checked before the count below, which is a statement of its own and could add to the
    // counter.
    EXPECT_EQ(QX_DbStatementCacheStats().prepared - before.prepared, 1u);
    CQX_DBOption db;
    ASSERT_EQ(db.BeginSelectRcdSet("select count(*) from QXMODEL.TB5015_CCTVFAV where F5015_DESC='fav'", 101), 1);
    EXPECT_EQ(db.GetIntVal(0, 0), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, LiteralBindingTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             // The names become the ending of each test's name, where googletest
                             // accepts only letters, digits and underscores.
                             return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
