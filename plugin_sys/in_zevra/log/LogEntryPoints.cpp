// The sixteen log entry points: one family that differs only in the message
// level, the gate (stored flag or settings read again) and the time stamp.
#include <cstdarg>
#include <cstring>

#include "plugin_sys/in_zevra/log/DebugLog.h"

namespace {

enum class Gate { StoredFlag, ReloadSettings };
enum class Stamp { None, Time };

struct EntryRule {
    int level;
    Gate gate;
    Stamp stamp;
    // the format text itself must fit the message buffer
    bool formatMustFit;
};

// Level 6 keeps the level-2 messages alone; otherwise a message of level L
// is written when debugLevel >= L (level 0 always).
bool LevelWanted(int messageLevel, int debugLevel) {
    if (debugLevel == 6) return messageLevel == 2;
    return messageLevel == 0 || debugLevel >= messageLevel;
}

bool GateOpen(CDebugLog& log, Gate gate) {
    if (gate == Gate::ReloadSettings) return log.LoadSettings() == 1;
    return log.enabled != 0;
}

void WriteEntry(CDebugLog& log, const EntryRule& rule, const char* format, va_list args) {
    if (format == nullptr || !GateOpen(log, rule.gate)) return;
    if (!LevelWanted(rule.level, log.debugLevel)) return;
    if (rule.formatMustFit && strnlen(format, kLogMessageSize) >= kLogMessageSize) return;
    log.WriteLine(rule.stamp == Stamp::Time, format, args);
}

}  // namespace

#define ZEVRA_LOG_ENTRY(name, level, gate, stamp, formatMustFit)    \
    void name(CDebugLog& log, const char* format, ...) {            \
        va_list args;                                               \
        va_start(args, format);                                     \
        WriteEntry(log, {level, gate, stamp, formatMustFit}, format, args); \
        va_end(args);                                               \
    }

ZEVRA_LOG_ENTRY(LogPlain0, 0, Gate::StoredFlag, Stamp::None, false)
ZEVRA_LOG_ENTRY(LogPlain1, 1, Gate::StoredFlag, Stamp::None, false)
ZEVRA_LOG_ENTRY(LogPlain2, 2, Gate::StoredFlag, Stamp::None, false)
ZEVRA_LOG_ENTRY(LogPlain3, 3, Gate::StoredFlag, Stamp::None, false)
ZEVRA_LOG_ENTRY(LogPlainReload0, 0, Gate::ReloadSettings, Stamp::None, false)
ZEVRA_LOG_ENTRY(LogPlainReload1, 1, Gate::ReloadSettings, Stamp::None, false)
ZEVRA_LOG_ENTRY(LogPlainReload2, 2, Gate::ReloadSettings, Stamp::None, false)
ZEVRA_LOG_ENTRY(LogPlainReload3, 3, Gate::ReloadSettings, Stamp::None, false)
ZEVRA_LOG_ENTRY(LogLevel0, 0, Gate::StoredFlag, Stamp::Time, false)
ZEVRA_LOG_ENTRY(LogLevel1, 1, Gate::StoredFlag, Stamp::Time, false)
ZEVRA_LOG_ENTRY(LogLevel2, 2, Gate::StoredFlag, Stamp::Time, false)
ZEVRA_LOG_ENTRY(LogLevel3, 3, Gate::StoredFlag, Stamp::Time, false)
ZEVRA_LOG_ENTRY(LogLevelReload0, 0, Gate::ReloadSettings, Stamp::Time, true)
ZEVRA_LOG_ENTRY(LogLevelReload1, 1, Gate::ReloadSettings, Stamp::Time, false)
ZEVRA_LOG_ENTRY(LogLevelReload2, 2, Gate::ReloadSettings, Stamp::Time, false)
ZEVRA_LOG_ENTRY(LogLevelReload3, 3, Gate::ReloadSettings, Stamp::Time, false)

#undef ZEVRA_LOG_ENTRY
