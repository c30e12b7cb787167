// Statement building: literals with doubled quotes, the table-name forms,
// select lists, and statements that do not fit their buffer.
#include <gtest/gtest.h>

#include <string>

#include "plugin_sys/in_zevra/model/ScreenColumns.h"
#include "plugin_sys/in_zevra/model/SqlText.h"

namespace {

TEST(SqlText, LiteralsDoubleEveryQuote) {
    struct Case {
        const char* text;
        const char* literal;
    } cases[] = {
        {"CAM01", "'CAM01'"},       {"O'Brien", "'O''Brien'"}, {"''", "''''''"},
        {"", "''"},                 {nullptr, "''"},           {"a' or '1'='1", "'a'' or ''1''=''1'"},
        {"\xc8\xcb\xc3\xf1", "'\xc8\xcb\xc3\xf1'"},  // GBK bytes pass unchanged
    };
    for (const Case& c : cases) {
        CSqlText sql;
        sql.AppendLiteral(c.text);
        EXPECT_TRUE(sql.ok());
        EXPECT_STREQ(sql.c_str(), c.literal) << (c.text ? c.text : "(null)");
    }
}

TEST(SqlText, SelectNamesColumnsAndThreePartTable) {
    CSqlText sql = SqlSelect({"F5015_NO", "F4009_POINTCODE", "F5015_DESC"}, "TB5015_CCTVFAV");
    sql.Append(" where F0101_PTZPLEVEL=").AppendInt(-20);
    EXPECT_STREQ(sql.c_str(),
                 "select F5015_NO,F4009_POINTCODE,F5015_DESC from QXMODEL.dbo.TB5015_CCTVFAV where F0101_PTZPLEVEL=-20");
    EXPECT_EQ(SqlTable2("TB1002_BAYAREA"), "QXMODEL.TB1002_BAYAREA");
}

TEST(SqlText, StatementThatDoesNotFitIsRefusedWhole) {
    // 15 bytes fit a 16-byte buffer with the terminator, 16 do not
    CSqlText fits(16);
    fits.Append("select 12345678");
    EXPECT_TRUE(fits.ok());
    EXPECT_EQ(fits.size(), 15u);

    CSqlText over(16);
    over.Append("select ").AppendLiteral("O'Brien");  // 7 + 10 bytes
    EXPECT_FALSE(over.ok());
    EXPECT_STREQ(over.c_str(), "select ");  // nothing of the literal, no half quote

    // once refused, nothing more is taken even if it would fit
    over.Append("1");
    EXPECT_FALSE(over.ok());
    EXPECT_STREQ(over.c_str(), "select ");
}

TEST(SqlText, LongKeyRefusesTheBuiltQuery) {
    CSqlText sql = SqlSelect({"F4009_POINTCODE"}, "TB4009_DIGPOINT");
    sql.Append(" where F1001_GROUPCODE=").AppendLiteral(std::string(1300, 'G').c_str());
    EXPECT_FALSE(sql.ok());
    EXPECT_LT(sql.size(), static_cast<size_t>(kSqlQueryBufferSize));
}

TEST(ScreenColumns, LayoutSelectListKeepsScreenPairsInOrder) {
    std::string list = MonitorLayoutColumnList();
    std::string expected = "F5012_SCREENCOUNT";
    for (int n = 1; n <= 8; ++n) {
        expected += ",F5012_SCR" + std::to_string(n) + "GROUPCODE,F5012_SCR" + std::to_string(n) + "CAMERACODE";
    }
    EXPECT_EQ(list, expected);
}

}  // namespace
