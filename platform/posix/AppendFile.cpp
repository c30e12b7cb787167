// CAppendFile on POSIX: an O_APPEND descriptor, so every write lands at the
// file's current end even when other processes append to the same file; the
// last path component is never followed when it is a symbolic link.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/FileSystem.h"

CAppendFile::~CAppendFile() { Close(); }

void CAppendFile::Failed(int error) {
    m_refusedLink = error == ELOOP;
    m_error = m_refusedLink ? std::string("is a symbolic link") : std::string(::strerror(error));
}

bool CAppendFile::Open(const char* path, bool create) {
    Close();
    m_refusedLink = false;
    m_error.clear();
    if (path == nullptr || path[0] == '\0') {
        Failed(ENOENT);
        return false;
    }
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
    do {
        m_fd = ::open(path, flags, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) Failed(errno);
    return m_fd >= 0;
}

// The end offset rather than fstat: a stat of the file would make the kernel
// stamp the next write with a fine-grained time, dirtying the inode each line.
uint64_t CAppendFile::Size() const {
    if (m_fd < 0) return 0;
    off_t end = ::lseek(m_fd, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

// With O_APPEND the offset after a write is the end of what that write put
// in the file. When the pieces written so far lie together at the file's end,
// cutting the file back to their start takes them out again; when another
// writer has appended after them, cutting would take its data too, so they
// stay.
bool CAppendFile::Write(const void* data, size_t size) {
    if (m_fd < 0) return false;
    m_error.clear();
    const char* next = static_cast<const char*>(data);
    off_t start = -1;
    off_t end = -1;
    bool together = true;
    while (size > 0) {
        ssize_t written = ::write(m_fd, next, size);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) continue;
            int error = written < 0 ? errno : ENOSPC;
            if (start >= 0 && together && ::lseek(m_fd, 0, SEEK_END) == end) {
                while (::ftruncate(m_fd, start) != 0 && errno == EINTR) {
                }
            }
            Failed(error);
            return false;
        }
        off_t after = ::lseek(m_fd, 0, SEEK_CUR);
        if (start < 0) {
            start = after - written;
        } else if (after - written != end) {
            together = false;
        }
        end = after;
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void CAppendFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}
