// Files, directories, environment and clock: the few operating-system calls
// the module needs, each translated into a plain result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class PathKind { None, File, Directory };

PathKind QX_PathKind(const char* path);
// Size in bytes of a file opened for reading (never through a symbolic link,
// never waiting on a FIFO); false when it cannot be opened.
bool QX_FileSize(const char* path, uint64_t* size);
// Creates one directory level; true when it exists afterwards.
bool QX_CreateDirectory(const char* path);
// Creates every missing level; true when the directory exists afterwards.
bool QX_CreateDirectories(const char* path);
// Moves a file; never replaces an existing target (false then).
bool QX_MoveFileNoReplace(const char* from, const char* to);
bool QX_DeleteFile(const char* path);
// Appends bytes to a file, creating it; one open, write and close, as
// CAppendFile does. On failure *error (when given) says why.
bool QX_AppendFile(const char* path, const void* data, size_t size, std::string* error = nullptr);
// A file held open for appending, for a writer that also needs its size: one
// open gives both. Never opened through a symbolic link. Closed by the
// destructor.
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
    // Appends every byte at the end of the file; false on failure. A write
    // cut short (disk full, file-size limit) is taken back out of the file,
    // so the file never keeps part of the data.
    bool Write(const void* data, size_t size);
    void Close();
    // After a failed Open: the path is a symbolic link.
    bool RefusedLink() const { return m_refusedLink; }
    // The cause of the last failed Open or Write, "" when none failed.
    const std::string& ErrorText() const { return m_error; }

private:
    void Failed(int error);
    int m_fd = -1;
    bool m_refusedLink = false;
    std::string m_error;
};
// True when the path itself is a symbolic link (which is not followed).
bool QX_IsSymbolicLink(const char* path);

enum : size_t { kQxReadFileLimit = 1u << 20 };
// Reads a whole regular file of at most maxSize bytes, opened without
// blocking; false when it cannot be read. When something is there that is
// not such a file (a FIFO, a device, a directory, a larger file), *refusal
// (when given) says what; it stays "" for a file that is missing or
// unreadable.
bool QX_ReadFile(const char* path, std::string* contents, size_t maxSize = kQxReadFileLimit,
                 std::string* refusal = nullptr);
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
