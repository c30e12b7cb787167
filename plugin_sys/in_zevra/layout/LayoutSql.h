// Statements of the layout writers: monitor layouts, current layouts, display
// modes and favorites. Every statement is built here through CSqlText, so
// numbers are written with "%d" and texts as quoted literals.
#pragma once

#include "plugin_sys/in_zevra/model/ScreenColumns.h"
#include "plugin_sys/in_zevra/model/SqlText.h"

class CQX_DBOption;

// What one layout row holds: the layout code and, per screen, the group code
// and the camera code; a null or empty text is written as NULL.
struct LayoutRowValues {
    int screenNum = 0;
    const char* group[kScreenColumnCount] = {};
    const char* camera[kScreenColumnCount] = {};
};

CSqlText SqlInsertMonitorInfo(const LayoutRowValues& row);
CSqlText SqlUpdateMonitorInfo(int monitorNo, const LayoutRowValues& row);
// Deletes the layout row unless a current-layout or display-mode row names it.
CSqlText SqlDeleteMonitorInfo(int monitorNo);
CSqlText SqlSelectMonitorInfoNo(int monitorNo);
// The layout row's code and screen columns (MonitorLayoutColumnList).
CSqlText SqlSelectMonitorInfo(int monitorNo);
CSqlText SqlInsertCurDisplayInfo(int ptzLevel, int monitorNo);
// The level's current-layout rows, lowest number first (F5016_NO, F5012_NO).
CSqlText SqlSelectCurDisplayInfo(int ptzLevel);
// The table whose lock keeps a level from getting a second current-layout row.
extern const char kCurInfoLockTable[];

CSqlText SqlInsertDisplayMode(int ptzLevel, int monitorNo, const char* desc);
CSqlText SqlRenameDisplayMode(int monitorNo, const char* desc);
CSqlText SqlDeleteDisplayMode(int modeNo);

CSqlText SqlInsertFavorite(const char* pointCode, const char* desc, int ptzLevel);
CSqlText SqlRenameFavorite(int favoriteNo, const char* desc);
CSqlText SqlDeleteFavorite(int favoriteNo);

// Result of a command: 1 changed rows, 0 changed none, -1 error. A statement
// that its builder refused is not run and counts as an error.
int RunCommand(CQX_DBOption& db, const CSqlText& sql);
// Runs an INSERT and reads the key the database gave this row into *key;
// *key stays 0 when the insert yields no number.
int RunInsert(CQX_DBOption& db, const CSqlText& sql, const char* keyColumn, int* key);
