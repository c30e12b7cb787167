// Placeholder until the log is written.
#include "plugin_sys/in_zevra/log/DebugLog.h"

void LogPlain0(CDebugLog&, const char*, ...) {}
void LogPlain1(CDebugLog&, const char*, ...) {}
void LogPlain2(CDebugLog&, const char*, ...) {}
void LogPlain3(CDebugLog&, const char*, ...) {}
void LogPlainReload0(CDebugLog&, const char*, ...) {}
void LogPlainReload1(CDebugLog&, const char*, ...) {}
void LogPlainReload2(CDebugLog&, const char*, ...) {}
void LogPlainReload3(CDebugLog&, const char*, ...) {}
void LogLevel0(CDebugLog&, const char*, ...) {}
void LogLevel1(CDebugLog&, const char*, ...) {}
void LogLevel2(CDebugLog&, const char*, ...) {}
void LogLevel3(CDebugLog&, const char*, ...) {}
void LogLevelReload0(CDebugLog&, const char*, ...) {}
void LogLevelReload1(CDebugLog&, const char*, ...) {}
void LogLevelReload2(CDebugLog&, const char*, ...) {}
void LogLevelReload3(CDebugLog&, const char*, ...) {}
