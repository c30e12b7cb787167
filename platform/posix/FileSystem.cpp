// POSIX implementation of the file, directory, environment and clock helpers.
// Every OS error is turned into the plain false/"" result of FileSystem.h.
#include "platform/FileSystem.h"
#include "platform/posix/FileDescriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <climits>
#include <string>

namespace {

// renameat2 with RENAME_NOREPLACE; ENOSYS/EINVAL when the kernel or the file
// system does not support the flag.
int RenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */));
#else
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

PathKind QX_PathKind(const char* path) {
    struct stat st;
    if (path == nullptr || ::stat(path, &st) != 0) return PathKind::None;
    if (S_ISDIR(st.st_mode)) return PathKind::Directory;
    return PathKind::File;
}

bool QX_FileSize(const char* path, uint64_t* size) {
    if (path == nullptr || size == nullptr) return false;
    FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

// Owner and group only, whatever the umask: the mode is set again after mkdir.
bool QX_CreateDirectory(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    if (::mkdir(path, 0770) == 0) {
        static_cast<void>(::chmod(path, 0770));
        return true;
    }
    return errno == EEXIST && QX_PathKind(path) == PathKind::Directory;
}

bool QX_CreateDirectories(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    std::string full(path);
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    // Create each prefix ending before a "/", then the whole path.
    for (size_t pos = full.find('/', 1); pos != std::string::npos; pos = full.find('/', pos + 1)) {
        if (full[pos - 1] == '/') continue;
        std::string prefix = full.substr(0, pos);
        if (QX_PathKind(prefix.c_str()) == PathKind::Directory) continue;
        if (!QX_CreateDirectory(prefix.c_str())) return false;
    }
    return QX_CreateDirectory(full.c_str());
}

bool QX_MoveFileNoReplace(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) return false;
    if (RenameNoReplace(from, to) == 0) return true;
    if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP) return false;
    // link() fails with EEXIST when the target exists, so it never replaces.
    if (::link(from, to) != 0) return false;
    if (::unlink(from) != 0) {
        ::unlink(to);
        return false;
    }
    return true;
}

bool QX_DeleteFile(const char* path) { return path != nullptr && ::unlink(path) == 0; }

bool QX_AppendFile(const char* path, const void* data, size_t size, std::string* error) {
    if (path == nullptr || (data == nullptr && size > 0)) {
        if (error != nullptr) *error = "no file or no data";
        return false;
    }
    CAppendFile file;
    bool ok = file.Open(path, true) && file.Write(data, size);
    if (!ok && error != nullptr) *error = file.ErrorText();
    return ok;
}

bool QX_IsSymbolicLink(const char* path) {
    struct stat st;
    return path != nullptr && ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

namespace {

// What a settings file must be: a regular file of at most maxSize bytes.
// "" when it is one, else what it is instead.
std::string Refusal(const struct stat& st, size_t maxSize) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
    if (S_ISSOCK(st.st_mode)) return "is a socket";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (static_cast<uint64_t>(st.st_size) > maxSize) return "is larger than " + std::to_string(maxSize) + " bytes";
    return "";
}

}  // namespace

// The kind and size are checked before the open, so no device or FIFO is
// ever opened, and again on the descriptor, for a file swapped in between;
// the read stops one byte past the limit, for a file that grows meanwhile.
bool QX_ReadFile(const char* path, std::string* contents, size_t maxSize, std::string* refusal) {
    if (refusal != nullptr) refusal->clear();
    if (path == nullptr || contents == nullptr) return false;
    std::string why;
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    why = Refusal(st, maxSize);
    FileDescriptor fd(why.empty() ? ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1);
    if (why.empty() && fd.valid() && ::fstat(fd.get(), &st) == 0) why = Refusal(st, maxSize);
    std::string text;
    char buffer[65536];
    while (why.empty() && fd.valid()) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > maxSize) why = "is larger than " + std::to_string(maxSize) + " bytes";
    }
    if (!why.empty()) {
        if (refusal != nullptr) *refusal = why;
        return false;
    }
    if (!fd.valid()) return false;
    contents->swap(text);
    return true;
}

std::string QX_ProgramPath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

const char* QX_GetEnv(const char* name) { return name == nullptr ? nullptr : ::getenv(name); }

QxLocalTime QX_LocalTime() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm parts;
    ::localtime_r(&now.tv_sec, &parts);
    QxLocalTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return t;
}

namespace {

// The process id, asked once per process: a child made by fork asks again.
std::atomic<long> g_processId{0};

void ForgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }

}  // namespace

long QX_ProcessId() {
    long pid = g_processId.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
    pid = static_cast<long>(::getpid());
    // without the fork handler every call asks
    if (registered) g_processId.store(pid, std::memory_order_relaxed);
    return pid;
}
