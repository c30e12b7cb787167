// CAppendFile on POSIX: an O_APPEND descriptor, so every write lands at the
// file's current end even when other processes append to the same file.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/FileSystem.h"

CAppendFile::~CAppendFile() { Close(); }

bool CAppendFile::Open(const char* path, bool create) {
    Close();
    if (path == nullptr || path[0] == '\0') return false;
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT : 0);
    do {
        m_fd = ::open(path, flags, 0644);
    } while (m_fd < 0 && errno == EINTR);
    return m_fd >= 0;
}

// The end offset rather than fstat: a stat of the file would make the kernel
// stamp the next write with a fine-grained time, dirtying the inode each line.
uint64_t CAppendFile::Size() const {
    if (m_fd < 0) return 0;
    off_t end = ::lseek(m_fd, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool CAppendFile::Write(const void* data, size_t size) {
    if (m_fd < 0) return false;
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(m_fd, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        next += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

void CAppendFile::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}
