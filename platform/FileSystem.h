// Files, directories, environment and clock: the few operating-system calls
// the module needs, each translated into a plain result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class PathKind { None, File, Directory };

PathKind QX_PathKind(const char* path);
// Size in bytes of a file opened for reading (never through a symbolic link,
// never waiting on a FIFO); false when it cannot be opened.
bool QX_FileSize(const char* path, uint64_t* size);
// Creates one directory level (mode 0770 whatever the umask); true when it
// exists afterwards.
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
// A file that whole lines are appended to, kept open from line to line: the
// log and the CCTV journal. It is reached from a base directory (followed
// as given) without following a symbolic link in any component below it:
// each folder is opened with O_NOFOLLOW | O_DIRECTORY, the file with
// O_NOFOLLOW. Folders it makes get mode 0770 (owner and group) whatever the
// umask. The size comes from the open descriptor; the name is looked at in
// its folder only when the file has reached the size at which its writers
// set it aside (SetRotationSize), and otherwise at most every
// kLineFileNameCheckMs: a file that another writer of the same size limit set
// aside gets no line after the move, and one that anyone else moved aside,
// deleted or replaced is left for the one the name gives within that time.
// (A stat per line would make the kernel stamp the next write with a
// fine-grained time, dirtying the file's inode at every line, and the
// journal of the file system with it.) A line that finds the file not
// ending in a line end (a writer killed in the middle of its line) starts on
// a line of its own. Not thread-safe.
class CLineFile {
public:
    CLineFile() = default;
    ~CLineFile();
    CLineFile(const CLineFile&) = delete;
    CLineFile& operator=(const CLineFile&) = delete;

    // base: a directory; relative: "folder/.../file" below it, without "."
    // or ".." components. A change of either closes the open file.
    void SetPath(const std::string& base, const std::string& relative);
    // base + "/" + relative.
    const std::string& Path() const { return m_path; }
    // A file of this size or more may have been set aside by another writer:
    // its name is looked at before each line. 0: only the periodic look.
    void SetRotationSize(uint64_t size) { m_rotationSize = size; }
    // Makes the file ready for a line: keeps the open file while its name
    // still names it (as the rules above look), else opens the name (with create, missing folders and
    // the file are made). *size is the file's size. False when it cannot be
    // opened: ErrorText says why and LinkName names a component that is a
    // symbolic link ("" when none is).
    bool Prepare(bool create, uint64_t* size);
    // Opens the file's folders, making the missing ones, without the file.
    bool PrepareFolders();
    // Appends the line with one write, preceded by "\n" when the file does
    // not end in one. A write cut short (disk full, file-size limit) is taken
    // back out when nothing was appended after it. Call after Prepare.
    bool Append(const char* line, size_t size);
    // Beside the file, in its folder, never following a link: what a name
    // is (a link counts as a file: *isLink set), a move of the open file to
    // another name that never replaces one (the file is closed when moved),
    // and a delete. False when no folder is open or the call fails.
    PathKind KindBeside(const char* name, bool* isLink) const;
    bool MoveAside(const char* newName);
    bool DeleteBeside(const char* name) const;
    // Moves the open file to the lowest free old-file name beside it,
    // "<file>.000" up to "<file>.<maxFiles - 1>"; when every number is taken
    // the old files are deleted and numbering starts again. A name that is a
    // symbolic link counts as taken and is added to *links as a full path.
    // False when the file stays where it is (a move never replaces a file).
    bool SetAsideNumbered(int maxFiles, std::vector<std::string>* links);
    // Prepare, with a file of maxSize bytes or more set aside first and the
    // name opened again; a file that cannot be set aside keeps growing.
    // maxSize 0: never set aside.
    bool PrepareRotating(uint64_t maxSize, int maxFiles, uint64_t* size, std::vector<std::string>* links);
    // The held folder's device and inode as text ("" when none is open): the
    // same for every process that reaches the file's folder, whatever path
    // it took.
    std::string FolderIdentity() const;
    void Close();
    const std::string& ErrorText() const { return m_error; }
    const std::string& LinkName() const { return m_linkName; }

private:
    bool OpenFolders(bool create);
    bool OpenFile(bool create);
    bool NameCheckDue(uint64_t size) const;
    bool StillNamed() const;
    void Failed(int error);
    std::string m_base;
    std::string m_relative;
    std::string m_path;
    std::string m_fileName;  // last component of m_relative
    int m_dir = -1;          // the file's folder
    int m_fd = -1;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    uint64_t m_size = 0;       // from the last Prepare
    uint64_t m_ownEnd = 0;     // where this object's last line ended, 0 unknown
    uint64_t m_rotationSize = 0;
    int64_t m_nameCheckedAt = 0;  // coarse monotonic milliseconds of the last look at the name
    std::string m_error;
    std::string m_linkName;
};

// How long a CLineFile writes on without looking at its name, when the size
// does not ask for a look.
enum : int { kLineFileNameCheckMs = 500 };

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
// Process id, for journal lines; kept after the first call and asked again
// in a child made by fork (a child of vfork or a raw clone must not call it).
long QX_ProcessId();
