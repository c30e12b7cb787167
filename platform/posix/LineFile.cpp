// CLineFile on POSIX: the file's folder and the file itself held open between
// lines, both reached from the base with openat and O_NOFOLLOW, so a link
// planted anywhere below the base is refused, not followed. The size is the
// open descriptor's end; the name is looked at (fstatat) only when that size
// says the file may have been set aside, or when the last look is old.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/FileSystem.h"

namespace {

// Owner and group: the desks of one workstation may run as several users of
// one group, and no one else may plant anything in the folder.
const mode_t kFolderMode = 0770;

int OpenFolderAt(int at, const char* name) {
    int fd;
    do {
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// One folder below at, never through a link; made when missing and create.
// Its mode is set after mkdirat, since the umask may have taken bits off (or
// left others on). -1 with errno set on failure.
int OpenOrMakeFolder(int at, const char* name, bool create) {
    int fd = OpenFolderAt(at, name);
    if (fd >= 0 || errno != ENOENT || !create) return fd;
    if (::mkdirat(at, name, kFolderMode) != 0) {
        if (errno != EEXIST) return -1;
        return OpenFolderAt(at, name);  // another process made it first
    }
    fd = OpenFolderAt(at, name);
    if (fd >= 0) static_cast<void>(::fchmod(fd, kFolderMode));
    return fd;
}

bool IsLinkAt(int at, const char* name) {
    struct stat st;
    return ::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

int RenameNoReplaceAt(int dir, const char* from, const char* to) {
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, dir, from, dir, to, 1u /* RENAME_NOREPLACE */) == 0) return 0;
    if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP) return -1;
#endif
    // linkat fails with EEXIST when the target exists, so it never replaces
    if (::linkat(dir, from, dir, to, 0) != 0) return -1;
    if (::unlinkat(dir, from, 0) != 0) {
        ::unlinkat(dir, to, 0);
        return -1;
    }
    return 0;
}

// The coarse clock: read from the vDSO without a system call, and a few
// milliseconds of grain are plenty for the look at the name.
int64_t CoarseMilliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

CLineFile::~CLineFile() { Close(); }

void CLineFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    if (m_dir >= 0) ::close(m_dir);
    m_fd = -1;
    m_dir = -1;
    m_ownEnd = 0;
}

void CLineFile::SetPath(const std::string& base, const std::string& relative) {
    if (base == m_base && relative == m_relative && !m_path.empty()) return;
    Close();
    m_base = base;
    m_relative = relative;
    m_path = base + "/" + relative;
    const size_t slash = relative.rfind('/');
    m_fileName = slash == std::string::npos ? relative : relative.substr(slash + 1);
}

void CLineFile::Failed(int error) {
    m_error = error == ELOOP ? std::string("is a symbolic link") : std::string(::strerror(error));
}

bool CLineFile::OpenFolders(bool create) {
    int dir = ::open(m_base.empty() ? "/" : m_base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        Failed(errno);
        return false;
    }
    size_t start = 0;
    for (size_t slash = m_relative.find('/'); slash != std::string::npos;
         start = slash + 1, slash = m_relative.find('/', start)) {
        const std::string name = m_relative.substr(start, slash - start);
        if (name.empty()) continue;
        const int next = OpenOrMakeFolder(dir, name.c_str(), create);
        if (next < 0) {
            const int error = errno;
            if ((error == ELOOP || error == ENOTDIR) && IsLinkAt(dir, name.c_str())) {
                m_linkName = m_base + "/" + m_relative.substr(0, slash);
                m_error = "folder " + m_relative.substr(0, slash) + " is a symbolic link";
            } else {
                Failed(error);
            }
            ::close(dir);
            return false;
        }
        ::close(dir);
        dir = next;
    }
    m_dir = dir;
    return true;
}

// A size at the rotation size means some writer may have set the file
// aside already (each one sets it aside once it reaches that size, under
// the lock they share); below it only someone else can have moved it.
bool CLineFile::NameCheckDue(uint64_t size) const {
    if (m_rotationSize > 0 && size >= m_rotationSize) return true;
    return CoarseMilliseconds() - m_nameCheckedAt >= kLineFileNameCheckMs;
}

bool CLineFile::StillNamed() const {
    struct stat st;
    return ::fstatat(m_dir, m_fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           static_cast<uint64_t>(st.st_dev) == m_device && static_cast<uint64_t>(st.st_ino) == m_inode;
}

bool CLineFile::Prepare(bool create, uint64_t* size) {
    m_error.clear();
    m_linkName.clear();
    *size = 0;
    if (m_fd >= 0) {
        // the end offset, not fstat: a stat of the file would dirty its inode
        // at the next write
        const off_t end = ::lseek(m_fd, 0, SEEK_END);
        const bool look = end >= 0 && NameCheckDue(static_cast<uint64_t>(end));
        if (end >= 0 && (!look || StillNamed())) {
            if (look) m_nameCheckedAt = CoarseMilliseconds();
            m_size = static_cast<uint64_t>(end);
            *size = m_size;
            return true;
        }
        Close();  // the name now names another file, or none: the folder is walked again too
    }
    if (m_fileName.empty()) {
        Failed(ENOENT);
        return false;
    }
    if (!OpenFile(create)) return false;
    *size = m_size;
    return true;
}

bool CLineFile::OpenFile(bool create) {
    // A folder held from before may have been moved or deleted since: a
    // failure in it is tried once more from the base.
    for (bool heldFolder = m_dir >= 0;; heldFolder = false) {
        if (m_dir < 0 && !OpenFolders(create)) return false;
        // read access as well, to look at the last byte; a file this user
        // may only write is still written
        const int flags = O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0);
        do {
            m_fd = ::openat(m_dir, m_fileName.c_str(), O_RDWR | flags, 0644);
            if (m_fd < 0 && errno == EACCES) m_fd = ::openat(m_dir, m_fileName.c_str(), O_WRONLY | flags, 0644);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd >= 0 || !heldFolder) break;
        Close();
    }
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        const int error = errno;
        if (error == ELOOP) m_linkName = m_path;
        Failed(error);
        Close();
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        // a FIFO or a device takes no lines (and must not hold a writer)
        m_error = "is not a regular file";
        Close();
        return false;
    }
    m_device = static_cast<uint64_t>(st.st_dev);
    m_inode = static_cast<uint64_t>(st.st_ino);
    m_size = static_cast<uint64_t>(st.st_size);
    m_ownEnd = 0;
    m_nameCheckedAt = CoarseMilliseconds();
    return true;
}

// The file ends where this object's last line ended: it ends in that line's
// line end. Anywhere else another writer was last, and its last byte is
// looked at (a descriptor opened write-only cannot, and takes the file as it is).
bool CLineFile::Append(const char* line, size_t size) {
    if (m_fd < 0) {
        Failed(EBADF);
        return false;
    }
    m_error.clear();
    bool startLine = false;
    if (m_size > 0 && m_size != m_ownEnd) {
        char last = '\n';
        ssize_t n;
        do {
            n = ::pread(m_fd, &last, 1, static_cast<off_t>(m_size - 1));
        } while (n < 0 && errno == EINTR);
        startLine = n == 1 && last != '\n';
    }
    std::string joined;
    if (startLine) {
        joined.reserve(size + 1);
        joined.assign(1, '\n').append(line, size);
        line = joined.data();
        size = joined.size();
    }
    // Only a write cut short needs to know where its pieces went: with
    // O_APPEND the offset after a write is the end of what it put in the file.
    size_t done = 0;
    off_t start = -1;
    off_t end = -1;
    bool together = true;
    while (done < size) {
        const ssize_t written = ::write(m_fd, line + done, size - done);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) continue;
            const int error = written < 0 ? errno : ENOSPC;
            // pieces that still lie together at the file's end are taken
            // out again; when another writer appended after them, they stay
            if (start >= 0 && together && ::lseek(m_fd, 0, SEEK_END) == end) {
                while (::ftruncate(m_fd, start) != 0 && errno == EINTR) {
                }
            }
            Failed(error);
            m_ownEnd = 0;
            return false;
        }
        if (static_cast<size_t>(written) < size - done || start >= 0) {
            const off_t after = ::lseek(m_fd, 0, SEEK_CUR);
            if (start < 0) {
                start = after - written;
            } else if (after - written != end) {
                together = false;
            }
            end = after;
        }
        done += static_cast<size_t>(written);
    }
    // the end this line gave the file, unless another writer came in between
    // (then the next size differs and the last byte is looked at)
    m_size += size;
    m_ownEnd = line[size - 1] == '\n' ? m_size : 0;
    return true;
}

bool CLineFile::PrepareFolders() {
    m_error.clear();
    m_linkName.clear();
    return m_dir >= 0 || OpenFolders(true);
}

PathKind CLineFile::KindBeside(const char* name, bool* isLink) const {
    *isLink = false;
    struct stat st;
    if (m_dir < 0 || name == nullptr || ::fstatat(m_dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return PathKind::None;
    if (S_ISLNK(st.st_mode)) {
        *isLink = true;
        return PathKind::File;
    }
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
}

bool CLineFile::MoveAside(const char* newName) {
    if (m_dir < 0 || m_fd < 0 || newName == nullptr) return false;
    if (RenameNoReplaceAt(m_dir, m_fileName.c_str(), newName) != 0) return false;
    ::close(m_fd);
    m_fd = -1;
    m_ownEnd = 0;
    return true;
}

bool CLineFile::DeleteBeside(const char* name) const {
    return m_dir >= 0 && name != nullptr && ::unlinkat(m_dir, name, 0) == 0;
}

bool CLineFile::SetAsideNumbered(int maxFiles, std::vector<std::string>* links) {
    auto oldName = [this](int number) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%03d", number);
        return m_fileName + suffix;
    };
    int free = -1;
    for (int number = 0; number < maxFiles && free < 0; ++number) {
        // a link counts as taken, dangling or not: the move never goes near it
        bool isLink = false;
        const std::string name = oldName(number);
        const PathKind kind = KindBeside(name.c_str(), &isLink);
        if (isLink) {
            if (links != nullptr) links->push_back(m_path + name.substr(m_fileName.size()));
        } else if (kind == PathKind::None) {
            free = number;
        }
    }
    if (free < 0) {
        // the whole history goes at once and numbering starts again
        for (int number = 0; number < maxFiles; ++number) DeleteBeside(oldName(number).c_str());
        free = 0;
    }
    return MoveAside(oldName(free).c_str());
}

bool CLineFile::PrepareRotating(uint64_t maxSize, int maxFiles, uint64_t* size, std::vector<std::string>* links) {
    if (!Prepare(true, size)) return false;
    if (maxSize == 0 || *size < maxSize || !SetAsideNumbered(maxFiles, links)) return true;
    return Prepare(true, size);
}

std::string CLineFile::FolderIdentity() const {
    struct stat st;
    if (m_dir < 0 || ::fstat(m_dir, &st) != 0) return std::string();
    return std::to_string(static_cast<uint64_t>(st.st_dev)) + "." + std::to_string(static_cast<uint64_t>(st.st_ino));
}
