// CDebugLog: where the log settings come from (debug.ini under QXROOT or beside
// the program), where the log file lies, how one line is written under the
// shared mutex, and how a full file is set aside as a numbered old file.
#include "plugin_sys/in_zevra/log/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/NamedMutex.h"
#include "platform/ReadConf.h"
#include "plugin_sys/in_zevra/TextCopy.h"

namespace {

const char kStartBanner[] = "\n\n\n------- New log system start -------\n";
const char kSettingsFileName[] = "debug.ini";

enum {
    kPathSize = 512,
    // banner, date line, "[time] : ", the message and its line end
    kLineSize = kLogMessageSize + 256,
};

// Appends src at the end of the text in dst[dstSize]; false when src was cut.
bool AppendText(char* dst, size_t dstSize, const char* src) {
    size_t used = strnlen(dst, dstSize);
    if (used >= dstSize) return false;
    size_t copied = CopyTextN(dst + used, dstSize - used, src);
    return src == nullptr || src[copied] == '\0';
}

// dst = first + second + third, cut to the buffer; false when cut.
bool JoinText(char* dst, size_t dstSize, const char* first, const char* second, const char* third = "") {
    CopyTextN(dst, dstSize, "");
    bool whole = AppendText(dst, dstSize, first);
    whole = AppendText(dst, dstSize, second) && whole;
    return AppendText(dst, dstSize, third) && whole;
}

// One line as it goes to the file, built by bounded appends.
struct LineText {
    char text[kLineSize];
    size_t length = 0;

    void Append(const char* part) { length += CopyTextN(text + length, sizeof text - length, part); }
    // Formats straight into the line; vsnprintf cuts at kLogMessageSize - 1.
    void AppendMessage(const char* format, va_list args) {
        text[length] = '\0';
        std::vsnprintf(text + length, kLogMessageSize, format, args);
        length += strnlen(text + length, kLogMessageSize - 1);
    }
};

// value in exactly width decimal digits (leading zeros), as "%0<width>d"
// gives for the clock's fields.
void PutDigits(char* out, int value, int width) {
    if (value < 0) value = 0;
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// The settings file to read: <QXROOT>/cfg/debug.ini when that is a file
// (returns 1, root from the environment), else debug.ini beside the program.
// *rootTooLong is set when QXROOT gives no name that fits.
int FindSettingsFile(char* settingsFile, size_t size, bool* rootTooLong) {
    const char* root = QX_GetEnv("QXROOT");
    *rootTooLong = false;
    if (root != nullptr && root[0] != '\0') {
        // a cut name would name some other file: such a candidate is not used
        *rootTooLong = !JoinText(settingsFile, size, root, "/cfg/", kSettingsFileName);
        if (!*rootTooLong && PathExists(settingsFile, 0)) return 1;
    }
    char programDirectory[kPathSize];
    if (!GetProgramDirectory(programDirectory, sizeof programDirectory) ||
        !JoinText(settingsFile, size, programDirectory, "/", kSettingsFileName)) {
        CopyTextN(settingsFile, size, "");
    }
    return 0;
}

}  // namespace

CDebugLog::CDebugLog(const char* moduleName, const char* logFileName)
    : firstWrite(1),
      maxFiles(512),
      maxFileSize(0x80000),
      enabled(0),
      debugLevel(0),
      dataLog(0),
      onlyLogRtuNo(0),
      dataLogType(0),
      statisticsCount(0) {
    m_file = std::make_unique<CLineFile>();
    JoinText(mutexName, sizeof mutexName, moduleName, "_", logFileName);
    mutex = std::make_unique<CNamedMutex>(mutexName);
    // without the mutex the writers run unsynchronised
    if (!mutex->valid()) mutex.reset();
    CopyText(module, moduleName);
    CopyText(fileName, logFileName);
    CopyText(directory, "");
    CopyText(path, "");
    enabled = LoadSettings();
}

CDebugLog::~CDebugLog() = default;

int CDebugLog::LoadSettings() {
    char settingsFile[kPathSize];
    bool rootTooLong = false;
    int rootFromEnvironment = FindSettingsFile(settingsFile, sizeof settingsFile, &rootTooLong);
    if (rootTooLong) {
        ReportOnce("log: QXROOT is too long for its cfg/debug.ini (at most " + std::to_string(kPathSize - 1) +
                   " characters): that file is not read");
    }
    if (!ReadSettings(settingsFile)) return 0;
    return BuildLogPath(rootFromEnvironment);
}

int CDebugLog::ReadSettings(const char* settingsFile) {
    if (settingsFile == nullptr || !PathExists(settingsFile, 0)) return 0;
    // a reader of its own: a changed file is read afresh on every call
    CReadConf conf;
    if (conf.ReadLong(module, "DebugFlag", settingsFile, "0") != 1) return 0;
    maxFiles = conf.ReadLong(module, "MaxFiles", settingsFile, "512");
    maxFileSize = static_cast<uint32_t>(conf.ReadLong(module, "MaxFileSize", settingsFile, "524288"));
    debugLevel = conf.ReadLong(module, "DebugLevel", settingsFile, "0");
    dataLog = conf.ReadLong(module, "DataLog", settingsFile, "0") == 1 ? 1 : 0;
    onlyLogRtuNo = conf.ReadLong(module, "OnlyLogRTUNo", settingsFile, "0");
    dataLogType = conf.ReadLong(module, "DataLogType", settingsFile, "0");
    statisticsCount = conf.ReadLong(module, "StatisticsCount", settingsFile, "0");
    return 1;
}

int CDebugLog::BuildLogPath(int rootFromEnvironment) {
    char root[kPathSize] = "";
    if (rootFromEnvironment) {
        CopyText(root, QX_GetEnv("QXROOT"));
    } else {
        GetProgramDirectory(root, sizeof root);
    }
    if (!PathExists(root, 1)) {
        CopyText(directory, root);
        return 0;
    }
    bool whole = module[0] != '\0' ? JoinText(directory, sizeof directory, root, "/log/", module)
                                    : JoinText(directory, sizeof directory, root, "/log");
    whole = JoinText(path, sizeof path, directory, "/", fileName) && whole;
    if (!whole) {
        // a cut name is some other file: no logging rather than a wrong file
        ReportOnce(std::string("log: the log file path under ") + root + " is longer than " +
                   std::to_string(sizeof path - 1) + " characters: nothing is logged");
        return 0;
    }
    // below the root no component is followed when it is a link
    std::string below = module[0] != '\0' ? std::string("log/") + module + "/" : std::string("log/");
    m_file->SetPath(root, below + fileName);
    return 1;
}

void CDebugLog::RotateIfFull() {
    uint64_t size = 0;
    m_file->SetRotationSize(maxFileSize);
    if (!m_file->Prepare(false, &size)) return;
    if (size >= maxFileSize) SetCurrentFileAside();
}

void CDebugLog::WriteLine(bool timeStamped, const char* format, va_list args) {
    // After one wait has run out the lock is only tried, until it is held
    // again: a stopped holder costs one wait, not one per line.
    CNamedMutexLock lock(mutex.get(), m_lockStalled ? 0 : kLockWaitMilliseconds);
    const bool unlocked = mutex != nullptr && !lock.locked();
    m_lockStalled = unlocked;
    uint64_t size = 0;
    // without the mutex another writer may be rotating: no rotation here
    if (!PrepareCurrentFile(!unlocked, &size)) return;

    LineText line;
    bool withBanner = firstWrite != 0;
    char time[16] = "";
    if (timeStamped) FormatLogTime(time, sizeof time);
    if (withBanner) {
        line.Append(kStartBanner);
        if (timeStamped) {
            char date[16];
            FormatLogDate(date, sizeof date);
            line.Append("Date: ");
            line.Append(date);
            line.Append("\n");
        }
    }
    const int reported = unlocked ? 0 : m_unlockedLines;
    const int reportedDropped = unlocked ? 0 : m_droppedLines;
    char note[200];
    if (reported > 0) {
        std::snprintf(note, sizeof note,
                      "[CDebugLog] %d lines were written without the log mutex: another writer held it over %d ms\n",
                      reported, static_cast<int>(kLockWaitMilliseconds));
        if (timeStamped) {
            line.Append("[");
            line.Append(time);
            line.Append("] : ");
        }
        line.Append(note);
    }
    if (reportedDropped > 0) {
        std::snprintf(note, sizeof note,
                      "[CDebugLog] %d lines were dropped: another writer held the log mutex and the file was full\n",
                      reportedDropped);
        if (timeStamped) {
            line.Append("[");
            line.Append(time);
            line.Append("] : ");
        }
        line.Append(note);
    }
    if (timeStamped) {
        line.Append("[");
        line.Append(time);
        line.Append("] : ");
    }
    line.AppendMessage(format, args);
    line.Append("\n");
    if (unlocked && size + line.length > maxFileSize) {
        // no rotation without the mutex, and no file past its bound either
        ++m_droppedLines;
        ReportOnce(std::string("log: ") + path +
                   " is full while another writer holds the log mutex: lines are dropped until it is free");
        return;
    }
    // one write per line: the line stays whole in the file
    const bool written = m_file->Append(line.text, line.length);
    NoteWrite(written, m_file->ErrorText());
    if (!written) return;
    if (withBanner) firstWrite = 0;
    if (unlocked) {
        ++m_unlockedLines;
    } else {
        m_unlockedLines -= reported;
        m_droppedLines -= reportedDropped;
    }
}

bool CDebugLog::PrepareCurrentFile(bool rotate, uint64_t* size) {
    // every writer of the file sets it aside at this size: one that finds
    // its open file there looks whether it was set aside
    m_file->SetRotationSize(maxFileSize);
    std::vector<std::string> links;
    const bool prepared = rotate ? m_file->PrepareRotating(maxFileSize, maxFiles, size, &links)
                                 : m_file->Prepare(true, size);
    for (const std::string& link : links) ReportLink(link.c_str());
    if (!prepared && !m_file->LinkName().empty()) ReportLink(m_file->LinkName().c_str());
    return prepared;
}

void CDebugLog::NoteWrite(bool written, const std::string& cause) {
    if (written) {
        if (m_lostCause.empty()) return;
        std::fprintf(stderr, "log: %s: written again after %lu lost lines\n", path, m_lostInRun);
        m_lostCause.clear();
        m_lostInRun = 0;
        return;
    }
    ++m_lostInRun;
    if (!m_lostCause.empty()) return;
    m_lostCause = cause.empty() ? std::string("cannot be written") : cause;
    std::fprintf(stderr, "log: %s: cannot write (%s); lines are lost until it can\n", path, m_lostCause.c_str());
}

void CDebugLog::ReportLink(const char* name) {
    ReportOnce(std::string("log: ") + name + " is a symbolic link: nothing is written through it");
}

void CDebugLog::ReportOnce(const std::string& text) {
    std::string entry = text + "\n";
    if (m_reported.find(entry) != std::string::npos) return;
    m_reported += entry;
    std::fputs(entry.c_str(), stderr);
}

// The old files lie beside the current one and are looked at, moved and
// deleted in the folder held open, never through a link; when the move
// fails (the name is taken) the current file keeps growing.
void CDebugLog::SetCurrentFileAside() {
    std::vector<std::string> links;
    m_file->SetAsideNumbered(maxFiles, &links);
    for (const std::string& link : links) ReportLink(link.c_str());
}

int CreateLogDirectory(const char* directory) {
    if (directory == nullptr || directory[0] == '\0') return 0;
    if (PathExists(directory, 1)) return 1;
    // every missing level: a missing <root>/log must not lose the lines
    return QX_CreateDirectories(directory) ? 1 : 0;
}

int PathExists(const char* path, int wantDirectory) {
    if (path == nullptr || path[0] == '\0') return 0;
    PathKind kind = QX_PathKind(path);
    if (kind == PathKind::None) return 0;
    return (kind == PathKind::Directory) == (wantDirectory != 0) ? 1 : 0;
}

int GetProgramDirectory(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    CopyTextN(buffer, size, "");
    std::string program = QX_ProgramPath();
    size_t slash = program.rfind('/');
    if (slash == std::string::npos || slash >= size) return 0;
    CopyTextN(buffer, slash + 1, program.c_str());
    return 1;
}

void FormatLogDate(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    std::memset(buffer, 0, size);
    QxLocalTime now = QX_LocalTime();
    std::snprintf(buffer, size, "%4d-%02d-%02d", now.year, now.month, now.day);
}

// Taken for every line, so built by hand rather than through snprintf; the
// text is that of "%02d:%02d:%02d:%04d".
void FormatLogTime(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    std::memset(buffer, 0, size);
    QxLocalTime now = QX_LocalTime();
    char text[] = "hh:mm:ss:mmmm";
    PutDigits(text, now.hour, 2);
    PutDigits(text + 3, now.minute, 2);
    PutDigits(text + 6, now.second, 2);
    PutDigits(text + 9, now.millisecond, 4);
    CopyTextN(buffer, size, text);
}
