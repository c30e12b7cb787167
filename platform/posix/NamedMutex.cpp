// Named mutex: a robust, process-shared, recursive pthread mutex kept in a lock
// file in the temporary directory and mapped by every process using the name;
// an uncontended lock makes no system call, and a dead holder's lock passes on.
#include "platform/NamedMutex.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <map>
#include <mutex>
#include <utility>

#include "platform/FileSystem.h"
#include "platform/posix/FileDescriptor.h"

namespace {

// The whole content of a lock file. The magic is written last, once the mutex
// is ready; with the size it also tells a lock file from any other file.
struct SharedHeader {
    uint32_t magic;
    uint32_t mutexSize;
    pthread_mutex_t mutex;
};

const uint32_t kMagic = 0x314d5851;  // "QXM1": this layout, first version

std::string SanitizedName(const char* name) {
    std::string out(name);
    for (char& c : out) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        if (!keep) c = '_';
    }
    return out;
}

// Holds flock(LOCK_EX) on the lock file for one scope: only while a process
// checks, sizes and initialises the file, never for a lock of the mutex.
class FileLock {
public:
    explicit FileLock(int fd) : m_fd(fd) {
        int rc;
        do {
            rc = ::flock(m_fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        m_locked = rc == 0;
    }
    ~FileLock() {
        if (m_locked) ::flock(m_fd, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return m_locked; }

private:
    int m_fd;
    bool m_locked = false;
};

// The mutex in the file holds list pointers that glibc follows and writes
// through, and a file cut short under a mapping kills its users with SIGBUS:
// only a regular file of this user, with one name, that no one else may
// write, is used. A file of ours that others may write is closed to them first.
bool IsPrivateLockFile(int fd, struct stat* st) {
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != ::geteuid() || st->st_nlink != 1) {
        return false;
    }
    return (st->st_mode & (S_IWGRP | S_IWOTH)) == 0 || ::fchmod(fd, 0600) == 0;
}

bool InitialiseMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    if (::pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
              ::pthread_mutex_init(mutex, &attr) == 0;
    ::pthread_mutexattr_destroy(&attr);
    return ok;
}

// Maps the header of an empty or finished lock file, making it ready when the
// file is new (or a first user died before it was ready). Runs under the
// file's flock, so exactly one process initialises the mutex. A file of any
// other size or content is not ours to overwrite: nullptr.
SharedHeader* MapHeader(int fd) {
    FileLock hold(fd);
    struct stat st;
    if (!hold.locked() || ::fstat(fd, &st) != 0) return nullptr;
    // allocated, not just sized: a full tmpfs fails here, not with SIGBUS later
    if (st.st_size == 0 && ::posix_fallocate(fd, 0, sizeof(SharedHeader)) != 0) return nullptr;
    if (st.st_size != 0 && st.st_size != static_cast<off_t>(sizeof(SharedHeader))) return nullptr;
    void* at = ::mmap(nullptr, sizeof(SharedHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return nullptr;
    auto* header = static_cast<SharedHeader*>(at);
    if (header->magic == kMagic && header->mutexSize == sizeof(pthread_mutex_t)) return header;
    if (header->magic == 0 && InitialiseMutex(&header->mutex)) {
        header->mutexSize = sizeof(pthread_mutex_t);
        header->magic = kMagic;
        return header;
    }
    ::munmap(at, sizeof(SharedHeader));
    return nullptr;
}

// One mapping per lock file and process, kept for the process's life: a
// mutex a thread still holds (or that a thread exits holding) stays on that
// thread's robust list by its address, which must stay mapped for the kernel
// to hand it on. Keyed by the file itself, so a file deleted and made anew
// gets a mapping of its own.
pthread_mutex_t* MutexForFile(int fd, const struct stat& st) {
    static std::mutex* mapMutex = new std::mutex();
    static auto* mappings = new std::map<std::pair<dev_t, ino_t>, SharedHeader*>();
    std::lock_guard<std::mutex> hold(*mapMutex);
    SharedHeader*& header = (*mappings)[{st.st_dev, st.st_ino}];
    if (header == nullptr) header = MapHeader(fd);
    return header != nullptr ? &header->mutex : nullptr;
}

// What makes a lock file unusable, for the line that names it: "" when
// nothing does (it could not be opened or mapped for another reason).
std::string Hijack(const std::string& path, int openError, int fd) {
    struct stat st;
    if (fd < 0) {
        if (openError == ELOOP) return "is a symbolic link";
        return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? "is not a regular file" : "";
    }
    if (::fstat(fd, &st) != 0) return "";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (st.st_uid != ::geteuid()) return "belongs to user " + std::to_string(st.st_uid);
    if (st.st_nlink != 1) return "has " + std::to_string(st.st_nlink) + " names";
    return "";
}

// Says once per lock file and process that it was not used, and why: the
// writers of that name then run without the lock.
void ReportHijack(const std::string& path, const std::string& why) {
    static std::mutex* reportedMutex = new std::mutex();
    static auto* reported = new std::map<std::string, bool>();
    std::lock_guard<std::mutex> hold(*reportedMutex);
    if ((*reported)[path]) return;
    (*reported)[path] = true;
    std::fprintf(stderr, "named mutex: lock file %s %s: not used, its writers run without the lock\n", path.c_str(),
                 why.c_str());
}

// Opens the lock file without following a symbolic link and without blocking
// on a FIFO; the descriptor is closed again once the mutex is mapped.
pthread_mutex_t* OpenMutex(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    const int openError = errno;
    struct stat st;
    if (file.get() < 0 || !IsPrivateLockFile(file.get(), &st)) {
        const std::string why = Hijack(path, openError, file.get());
        if (!why.empty()) ReportHijack(path, why);
        return nullptr;
    }
    pthread_mutex_t* mutex = MutexForFile(file.get(), st);
    if (mutex == nullptr) ReportHijack(path, "is not a lock file of this kind");
    return mutex;
}

}  // namespace

struct CNamedMutex::Impl {
    pthread_mutex_t* mutex = nullptr;  // in the shared mapping; nullptr: invalid
};

std::string CNamedMutex::LockFilePath(const char* name) {
    const char* tmp = QX_GetEnv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/qxmutex." + SanitizedName(name != nullptr ? name : "") + ".lock";
}

CNamedMutex::CNamedMutex(const char* name) : m_impl(std::make_unique<Impl>()) {
    if (name == nullptr || *name == '\0') return;
    m_impl->mutex = OpenMutex(LockFilePath(name));
}

// A lock still held stays held, as a Windows mutex stays owned when one of its
// handles is closed; the mapping outlives the object.
CNamedMutex::~CNamedMutex() = default;

bool CNamedMutex::valid() const { return m_impl->mutex != nullptr; }

namespace {

// The result of a lock call, with a dead holder's lock taken over: its line
// is whole or missing (one write per line), so there is nothing to repair
// before the next writer goes on.
bool Acquired(pthread_mutex_t* mutex, int rc) {
    if (rc == EOWNERDEAD) {
        rc = ::pthread_mutex_consistent(mutex);
        if (rc != 0) ::pthread_mutex_unlock(mutex);
    }
    return rc == 0;  // ETIMEDOUT, EBUSY, ENOTRECOVERABLE, or the recursion count at its limit
}

}  // namespace

bool CNamedMutex::Lock() {
    if (!valid()) return false;
    return Acquired(m_impl->mutex, ::pthread_mutex_lock(m_impl->mutex));
}

// The deadline is on the monotonic clock, so a change of the wall clock
// neither stretches nor cuts the wait.
bool CNamedMutex::LockWithin(int milliseconds) {
    if (!valid()) return false;
    if (milliseconds <= 0) return Acquired(m_impl->mutex, ::pthread_mutex_trylock(m_impl->mutex));
    struct timespec deadline;
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    int rc;
    do {
        rc = ::pthread_mutex_clocklock(m_impl->mutex, CLOCK_MONOTONIC, &deadline);
    } while (rc == EINTR);
    return Acquired(m_impl->mutex, rc);
}

// A thread that does not hold the mutex gets EPERM and changes nothing.
void CNamedMutex::Unlock() {
    if (valid()) ::pthread_mutex_unlock(m_impl->mutex);
}
