// Statement text of the layout writers and the two ways they run one.
#include "plugin_sys/in_zevra/layout/LayoutSql.h"

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/model/ModelQuery.h"

namespace {

// The fixed option of every command.
const int kCommandOption = 100;

const char kMonitorTable[] = "TB5012_CCTVMONITORINFO";
const char kCurInfoTable[] = "TB5016_CCTVCURINFO";
const char kDisplayModeTable[] = "TB5014_CCTVDISPLAYMODE";
const char kFavoriteTable[] = "TB5015_CCTVFAV";

// Buffer for the INSERT, UPDATE and DELETE texts; the selects get theirs from SqlSelect. The
// builders do not check the text themselves: RunCommand and RunInsert test ok() before anything is
// sent.
CSqlText CommandText() { return CSqlText(kSqlCommandBufferSize); }

}  // namespace

// The new row's own number, F5012_NO, is not among the columns.
CSqlText SqlInsertMonitorInfo(const LayoutRowValues& row) {
    CSqlText sql = CommandText();
    sql.Append("INSERT INTO ").Append(SqlTable3(kMonitorTable).c_str()).Append(" (").Append(kScreenCountColumn);
    for (const ScreenColumnPair& pair : kScreenColumns)
        sql.Append(",").Append(pair.group).Append(",").Append(pair.camera);
    sql.Append(") VALUES (").AppendInt(row.screenNum);
    // Values must follow the column list exactly: screen count, then group and camera of each
    // pair. The names come from a walk over the whole of kScreenColumns, the values from a count
    // up to kScreenColumnCount, so both must cover the same pairs.
    for (int k = 0; k < kScreenColumnCount; ++k) {
        sql.Append(",").AppendLiteralOrNull(row.group[k]).Append(",").AppendLiteralOrNull(row.camera[k]);
    }
    sql.Append(")");
    return sql;
}

CSqlText SqlUpdateMonitorInfo(int monitorNo, const LayoutRowValues& row) {
    CSqlText sql = CommandText();
    sql.Append("UPDATE ").Append(SqlTable3(kMonitorTable).c_str()).Append(" SET ");
    sql.Append(kScreenCountColumn).Append("=").AppendInt(row.screenNum);
    // Writes every pair, so the row is replaced as a whole and no earlier screen survives the
    // update.
    for (int k = 0; k < kScreenColumnCount; ++k) {
        sql.Append(",").Append(kScreenColumns[k].group).Append("=").AppendLiteralOrNull(row.group[k]);
        sql.Append(",").Append(kScreenColumns[k].camera).Append("=").AppendLiteralOrNull(row.camera[k]);
    }
    sql.Append(" WHERE F5012_NO=").AppendInt(monitorNo);
    return sql;
}

// The check and the delete are one statement. For number 12 the text ends in WHERE F5012_NO=12 and
// two NOT EXISTS conditions on 12, so a row still named is simply not matched. Remove_DisplayMode
// therefore deletes the mode row first; while it exists, it would hold its own layout row.
CSqlText SqlDeleteMonitorInfo(int monitorNo) {
    CSqlText sql = CommandText();
    sql.Append("DELETE FROM ")
        .Append(SqlTable2(kMonitorTable).c_str())
        .Append(" WHERE F5012_NO=")
        .AppendInt(monitorNo);
    // a row that a current layout or a display mode names stays
    for (const char* owner : {kCurInfoTable, kDisplayModeTable}) {
        sql.Append(" AND NOT EXISTS (SELECT 1 FROM ").Append(SqlTable2(owner).c_str());
        sql.Append(" WHERE F5012_NO=").AppendInt(monitorNo).Append(")");
    }
    return sql;
}

CSqlText SqlSelectMonitorInfoNo(int monitorNo) {
    CSqlText sql = SqlSelect({"F5012_NO"}, kMonitorTable);
    sql.Append(" where F5012_NO=").AppendInt(monitorNo);
    return sql;
}

CSqlText SqlSelectMonitorInfo(int monitorNo) {
    CSqlText sql = SqlSelect(MonitorLayoutColumnList(), kMonitorTable);
    sql.Append(" where F5012_NO=").AppendInt(monitorNo);
    return sql;
}

CSqlText SqlInsertCurDisplayInfo(int ptzLevel, int monitorNo) {
    CSqlText sql = CommandText();
    sql.Append("INSERT INTO ")
        .Append(SqlTable2(kCurInfoTable).c_str())
        .Append(" (F0101_PTZPLEVEL,F5012_NO) VALUES (");
    sql.AppendInt(ptzLevel).Append(",").AppendInt(monitorNo).Append(");");
    return sql;
}

// The order makes the lowest F5016_NO come first if a level has several rows; without it the
// database may return them in any order.
CSqlText SqlSelectCurDisplayInfo(int ptzLevel) {
    CSqlText sql = SqlSelect({"F5016_NO", "F5012_NO"}, kCurInfoTable);
    sql.Append(" where F0101_PTZPLEVEL=").AppendInt(ptzLevel).Append(" order by F5016_NO");
    return sql;
}

// Written out in full, apart from kCurInfoTable: a renamed table must be changed in both.
const char kCurInfoLockTable[] = "QXMODEL.TB5016_CCTVCURINFO";

// Needs the number of a stored layout row, which is why Add_DisplayMode inserts that row first.
CSqlText SqlInsertDisplayMode(int ptzLevel, int monitorNo, const char* desc) {
    CSqlText sql = CommandText();
    sql.Append("INSERT INTO ").Append(SqlTable3(kDisplayModeTable).c_str());
    sql.Append(" (F0101_PTZPLEVEL,F5012_NO,F5014_DESC) VALUES (").AppendInt(ptzLevel).Append(",");
    sql.AppendInt(monitorNo).Append(",").AppendLiteral(desc).Append(")");
    return sql;
}

// Finds the mode by its layout row, not by F5014_NO. This hits a single mode only while no two
// modes share a layout row.
CSqlText SqlRenameDisplayMode(int monitorNo, const char* desc) {
    CSqlText sql = CommandText();
    sql.Append("UPDATE ").Append(SqlTable2(kDisplayModeTable).c_str()).Append(" SET F5014_DESC=").AppendLiteral(desc);
    sql.Append(" WHERE F5012_NO=").AppendInt(monitorNo);
    return sql;
}

CSqlText SqlDeleteDisplayMode(int modeNo) {
    CSqlText sql = CommandText();
    sql.Append("DELETE FROM ")
        .Append(SqlTable2(kDisplayModeTable).c_str())
        .Append(" WHERE F5014_NO=")
        .AppendInt(modeNo);
    return sql;
}

CSqlText SqlInsertFavorite(const char* pointCode, const char* desc, int ptzLevel) {
    CSqlText sql = CommandText();
    sql.Append("INSERT INTO ").Append(SqlTable2(kFavoriteTable).c_str());
    sql.Append(" (F4009_POINTCODE,F5015_DESC,F0101_PTZPLEVEL) VALUES (").AppendLiteral(pointCode).Append(",");
    sql.AppendLiteral(desc).Append(",").AppendInt(ptzLevel).Append(")");
    return sql;
}

CSqlText SqlRenameFavorite(int favoriteNo, const char* desc) {
    CSqlText sql = CommandText();
    sql.Append("UPDATE ").Append(SqlTable2(kFavoriteTable).c_str()).Append(" SET F5015_DESC=").AppendLiteral(desc);
    sql.Append(" WHERE F5015_NO=").AppendInt(favoriteNo);
    return sql;
}

CSqlText SqlDeleteFavorite(int favoriteNo) {
    CSqlText sql = CommandText();
    sql.Append("DELETE FROM ")
        .Append(SqlTable3(kFavoriteTable).c_str())
        .Append(" WHERE F5015_NO=")
        .AppendInt(favoriteNo);
    return sql;
}

// Returns -1 without touching the database when the text is not ok; only failures from the
// database itself are reported. Callers read the result differently: renames require exactly 1,
// deletes reject only negative values.
int RunCommand(CQX_DBOption& db, const CSqlText& sql) {
    if (!sql.ok()) return -1;
    int result = db.ExecuteCmd(sql.c_str(), kCommandOption, nullptr);
    if (result < 0) ReportModelFailure(db);
    return result;
}

// key must not be null. It is zeroed before the first check, so a refused statement cannot leave
// an old number there; callers accept only a result of 1 with a key above 0.
int RunInsert(CQX_DBOption& db, const CSqlText& sql, const char* keyColumn, int* key) {
    *key = 0;
    if (!sql.ok()) return -1;
    int result = db.ExecuteInsert(sql.c_str(), keyColumn, key);
    if (result < 0) ReportModelFailure(db);
    return result;
}
