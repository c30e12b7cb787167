// Files, directories, environment and clock: the few operating-system calls
// the module needs, each translated into a plain result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class PathKind { None, File, Directory };

PathKind QX_PathKind(const char* path);
// Size in bytes of a file opened for reading; false when it cannot be opened.
bool QX_FileSize(const char* path, uint64_t* size);
// Creates one directory level; true when it exists afterwards.
bool QX_CreateDirectory(const char* path);
// Creates every missing level; true when the directory exists afterwards.
bool QX_CreateDirectories(const char* path);
// Moves a file; never replaces an existing target (false then).
bool QX_MoveFileNoReplace(const char* from, const char* to);
bool QX_DeleteFile(const char* path);
// Appends bytes to a file, creating it; one open, write and close.
bool QX_AppendFile(const char* path, const void* data, size_t size);
// A file held open for appending, for a writer that also needs its size: one
// open gives both. Closed by the destructor.
class CAppendFile {
public:
    CAppendFile() = default;
    ~CAppendFile();
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;

    // Opens path for appending; with create a missing file is made.
    // False when it cannot be opened (nothing is open then).
    bool Open(const char* path, bool create);
    bool IsOpen() const { return m_fd >= 0; }
    // Size in bytes of the open file; 0 when none is open.
    uint64_t Size() const;
    // Appends every byte at the end of the file; false on failure.
    bool Write(const void* data, size_t size);
    void Close();

private:
    int m_fd = -1;
};
// Reads a whole file; false when it cannot be read.
bool QX_ReadFile(const char* path, std::string* contents);
// Full file name of the running program (from /proc/self/exe); "" on failure.
std::string QX_ProgramPath();
// Environment variable, or null when it is not set.
const char* QX_GetEnv(const char* name);

struct QxLocalTime {
    int year, month, day, hour, minute, second, millisecond;
};
QxLocalTime QX_LocalTime();
// Process id, for journal lines.
long QX_ProcessId();
