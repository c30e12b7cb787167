// The plug-in's diagnostic log: settings from debug.ini, the log file with its
// numbered old files, the named mutex shared by every process that logs under
// the same module and file name, and the sixteen entry points.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CLineFile;
class CNamedMutex;

class CDebugLog {
public:
    CDebugLog(const char* module, const char* fileName);
    ~CDebugLog();
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;

    // 1 when logging is on and the log path could be built, else 0.
    int LoadSettings();
    // Reads section <module> of a debug.ini; 1 when DebugFlag is 1.
    int ReadSettings(const char* settingsFile);
    // Builds directory and path under QXROOT (flag set) or the program's directory.
    int BuildLogPath(int rootFromEnvironment);
    // Sets the current file aside once it has reached maxFileSize.
    void RotateIfFull();

    // One whole line under the mutex: rotation, banner, the message formatted
    // and cut to kLogMessageSize - 1 characters, append. Used by the entry
    // points; the level tests and gates are theirs. A line that cannot be
    // written is dropped; a run of lines lost so (a full disk) is said on
    // standard error when it starts and when it ends. When the mutex stays
    // held for kLockWaitMilliseconds the line is appended without it (no
    // rotation) and counted, unless it would take the file past maxFileSize:
    // then it is dropped and counted, said once on standard error. The next
    // line under the mutex says how many went out and how many were dropped.
    // The file stays open from line to line (CLineFile).
    void WriteLine(bool timeStamped, const char* format, va_list args);

    char mutexName[64];
    std::unique_ptr<CNamedMutex> mutex;
    char module[64];
    char fileName[64];
    char directory[512];
    char path[512];
    int32_t firstWrite;
    int32_t maxFiles;
    uint32_t maxFileSize;
    int32_t enabled;
    int32_t debugLevel;
    int32_t dataLog;
    int32_t onlyLogRtuNo;
    int32_t dataLogType;
    int32_t statisticsCount;

private:
    // Makes the file ready for a line, setting a full file aside first
    // (unless rotate is false); makes the folders and the file when missing.
    // *size is the file's size.
    bool PrepareCurrentFile(bool rotate, uint64_t* size);
    // Keeps the count of lost lines and says when a run of them starts and ends.
    void NoteWrite(bool written, const std::string& cause);
    // One line on standard error, once per name, for a symbolic link found
    // where a log file belongs.
    void ReportLink(const char* name);
    // The text as one line on standard error, unless this object said it before.
    void ReportOnce(const std::string& text);
    // Moves the current file to the lowest free old-file number.
    void SetCurrentFileAside();

    std::unique_ptr<CLineFile> m_file;  // the current file, kept open
    int m_unlockedLines = 0;     // written without the mutex since it was last held
    int m_droppedLines = 0;      // dropped without the mutex (file full) since it was last held
    unsigned long m_lostInRun = 0;  // lines that could not be written, since the last that could
    std::string m_lostCause;        // why the first of them was lost; "" while lines are written
    bool m_lockStalled = false;  // the last wait ran out: only try until it is held again
    std::string m_reported;      // lines already said on standard error
};

// Free helpers of the log.
int CreateLogDirectory(const char* directory);
int PathExists(const char* path, int wantDirectory);
int GetProgramDirectory(char* buffer, size_t size);
void FormatLogDate(char* buffer, size_t size);
void FormatLogTime(char* buffer, size_t size);

enum { kLogMessageSize = 4340 };
// How long a line waits for the log's mutex. A line holds it well under a
// millisecond and a rotation for a few, so only a stopped or stalled holder
// makes anyone wait this long; and a callback that logs a handful of lines
// stays well below a second behind such a holder.
enum { kLockWaitMilliseconds = 200 };

#define ZEVRA_LOG_FORMAT __attribute__((format(printf, 2, 3)))
void LogPlain0(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogPlain1(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogPlain2(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogPlain3(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogPlainReload0(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogPlainReload1(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogPlainReload2(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogPlainReload3(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogLevel0(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogLevel1(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogLevel2(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogLevel3(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogLevelReload0(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogLevelReload1(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogLevelReload2(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
void LogLevelReload3(CDebugLog& log, const char* format, ...) ZEVRA_LOG_FORMAT;
#undef ZEVRA_LOG_FORMAT
