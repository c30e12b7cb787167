// Named mutex over a flock'ed lock file in the temporary directory. flock
// excludes open file descriptions, not threads, so a per-name in-process
// state adds thread exclusion; a holder that dies drops its flock with it.
#include "platform/NamedMutex.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/FileSystem.h"

namespace {

// Bumped in every forked child, so a state or descriptor inherited from the
// parent is noticed without asking the kernel for the process id on each lock.
std::atomic<unsigned> g_forkGeneration{1};

void OnForkChild() { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); }

unsigned ForkGeneration() { return g_forkGeneration.load(std::memory_order_relaxed); }

void WatchForks() {
    static const bool registered = ::pthread_atfork(nullptr, nullptr, OnForkChild) == 0;
    (void)registered;
}

// Which thread of this process holds a name, and how often (the owning
// thread may lock again, as with a Windows mutex).
struct NameState {
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;
    int depth = 0;
    int lockedFd = -1;
    unsigned generation = 0;  // fork generation the state belongs to; a child starts afresh
};

NameState& StateFor(const std::string& name) {
    static std::mutex* mapMutex = new std::mutex();
    static auto* states = new std::map<std::string, std::unique_ptr<NameState>>();
    std::lock_guard<std::mutex> hold(*mapMutex);
    std::unique_ptr<NameState>& state = (*states)[name];
    if (!state) state = std::make_unique<NameState>();
    return *state;
}

std::string SanitizedName(const char* name) {
    std::string out(name);
    for (char& c : out) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
        if (!keep) c = '_';
    }
    return out;
}

// Opens the lock file without following a symbolic link and without blocking
// on a FIFO; only a regular file is accepted.
int OpenLockFile(const std::string& path) {
    const int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | flags);  // another user's file
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Let other users' processes open it read-write too, whatever the umask.
    if (st.st_uid == ::geteuid()) ::fchmod(fd, 0666);
    return fd;
}

}  // namespace

struct CNamedMutex::Impl {
    std::string path;
    NameState* state = nullptr;
    int fd = -1;
    unsigned generation = 0;

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }
    // A forked child shares the parent's open file description, and with it
    // the parent's flock: it needs its own.
    bool EnsureOwnDescriptor() {
        const unsigned now = ForkGeneration();
        if (fd >= 0 && generation == now) return true;
        if (fd >= 0) ::close(fd);
        fd = OpenLockFile(path);
        generation = now;
        return fd >= 0;
    }
};

std::string CNamedMutex::LockFilePath(const char* name) {
    const char* tmp = QX_GetEnv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/qxmutex." + SanitizedName(name != nullptr ? name : "") + ".lock";
}

CNamedMutex::CNamedMutex(const char* name) : m_impl(std::make_unique<Impl>()) {
    if (name == nullptr || *name == '\0') return;
    WatchForks();
    m_impl->path = LockFilePath(name);
    m_impl->state = &StateFor(SanitizedName(name));
    if (!m_impl->EnsureOwnDescriptor()) m_impl->state = nullptr;
}

CNamedMutex::~CNamedMutex() {
    if (!valid()) return;
    // Destroyed while this thread holds it through this object: release all.
    NameState& st = *m_impl->state;
    std::lock_guard<std::mutex> hold(st.mutex);
    if (st.depth > 0 && st.lockedFd == m_impl->fd && st.owner == std::this_thread::get_id()) {
        ::flock(m_impl->fd, LOCK_UN);
        st.depth = 0;
        st.lockedFd = -1;
        st.owner = std::thread::id();
        st.released.notify_one();
    }
}

bool CNamedMutex::valid() const { return m_impl->state != nullptr; }

bool CNamedMutex::Lock() {
    if (!valid()) return false;
    NameState& st = *m_impl->state;
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(st.mutex);
    if (st.generation != ForkGeneration()) {  // first use, or first use after fork
        st.generation = ForkGeneration();
        st.depth = 0;
        st.lockedFd = -1;
        st.owner = std::thread::id();
    }
    if (st.depth > 0 && st.owner == me) {
        ++st.depth;
        return true;
    }
    st.released.wait(hold, [&st] { return st.depth == 0; });
    st.owner = me;
    st.depth = 1;
    hold.unlock();

    bool locked = m_impl->EnsureOwnDescriptor();
    while (locked && ::flock(m_impl->fd, LOCK_EX) != 0) {
        if (errno != EINTR) locked = false;
    }
    hold.lock();
    if (!locked) {
        st.depth = 0;
        st.owner = std::thread::id();
        st.released.notify_one();
        return false;
    }
    st.lockedFd = m_impl->fd;
    return true;
}

void CNamedMutex::Unlock() {
    if (!valid()) return;
    NameState& st = *m_impl->state;
    std::lock_guard<std::mutex> hold(st.mutex);
    if (st.depth == 0 || st.owner != std::this_thread::get_id()) return;
    if (--st.depth > 0) return;
    if (st.lockedFd >= 0) ::flock(st.lockedFd, LOCK_UN);
    st.lockedFd = -1;
    st.owner = std::thread::id();
    st.released.notify_one();
}
