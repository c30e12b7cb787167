// Placeholder until the log is written.
#include "plugin_sys/in_zevra/log/DebugLog.h"

#include "platform/NamedMutex.h"

CDebugLog::CDebugLog(const char*, const char*) {}
CDebugLog::~CDebugLog() = default;
int CDebugLog::LoadSettings() { return 0; }
int CDebugLog::ReadSettings(const char*) { return 0; }
int CDebugLog::BuildLogPath(int) { return 0; }
void CDebugLog::RotateIfFull() {}
void CDebugLog::WriteLine(bool, const char*) {}
