// The wall key's file: read without following links and only when no one
// but its owner can read or change it; made whole under a temporary name
// and renamed into place, so a reader never sees half a key.
#include "tools/zevrauid/WallKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/zevrauid/Sessions.h"

namespace zevrauid {

namespace {

const size_t kKeyBytes = 32;  // 64 hex digits

// Owns one descriptor, so every early return below closes it; copying is deleted because two
// owners would close the same number twice.
class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Only lowercase digits pass, so a key retyped in capitals is refused.
bool IsKey(const std::string& text) {
    return text.size() == 2 * kKeyBytes && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Keeps the permission bits and drops the file type: 0100644 becomes "0644".
std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string WallKeyFile(const std::string& root) { return root.empty() ? "" : root + "/cfg/wall.key"; }

WallKeyRead ReadWallKey(const std::string& file) {
    WallKeyRead read;
    if (file.empty()) return read;
    // O_NONBLOCK keeps a FIFO under this name from blocking the open before its type is checked; a
    // symbolic link as the last component fails here.
    CFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        // A missing file leaves exists false and problem empty, which is what lets MakeWallKey go
        // on; any other error counts as an existing file.
        if (errno != ENOENT) {
            read.exists = true;
            read.problem = file + " cannot be read: " + std::strerror(errno);
        }
        return read;
    }
    read.exists = true;
    struct stat st;
    // Asked of the open descriptor, not the path, so the file checked is the file read even if the
    // name is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        read.problem = file + " is not a regular file";
        return read;
    }
    // Any group or other bit refuses the file: 0640 & 077 is 040, while 0600 and 0400 give 0.
    if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
        read.problem = file + " (mode " + Mode(st.st_mode) +
                       ") may be read or changed by others than the panel's own user: revoke it and make a new one";
        return read;
    }
    char buffer[4 * kKeyBytes];
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A failed read becomes an empty text and ends as "holds no key".
    std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!IsKey(text)) {
        read.problem = file + " holds no key";
        return read;
    }
    read.key = text;
    return read;
}

WallKeyRead MakeWallKey(const std::string& file) {
    WallKeyRead read = ReadWallKey(file);
    // An unusable file is never overwritten: its problem goes back to the caller, and it has to be
    // revoked first.
    if (!read.key.empty() || read.exists || file.empty()) {
        if (file.empty()) read.problem = "no installation root (--qxroot DIR or QXROOT)";
        return read;
    }
    std::string key = RandomHex(kKeyBytes);
    if (key.empty()) {
        read.problem = "the system's random source gave no key";
        return read;
    }
    // In the same folder, so the rename stays within one file system; a leftover is removed first
    // because O_EXCL fails on an existing name.
    std::string temporary = file + ".new";
    ::unlink(temporary.c_str());
    {
        CFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        std::string text = key + "\n";
        // Synced before the rename, so the final name does not come to stand for unwritten data
        // after a crash.
        if (fd.get() < 0 || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::fsync(fd.get()) != 0) {
            read.problem = file + " cannot be written: " + std::strerror(errno);
            ::unlink(temporary.c_str());
            return read;
        }
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        read.problem = file + " cannot be written: " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return read;
    }
    // Read back so that the new file passes the same checks as at later reads.
    return ReadWallKey(file);
}

bool RevokeWallKey(const std::string& file, std::string* problem) {
    if (file.empty()) {
        *problem = "no installation root (--qxroot DIR or QXROOT)";
        return false;
    }
    // Works on the name without opening the file, so one that ReadWallKey refuses can be removed
    // too.
    if (::unlink(file.c_str()) == 0) return true;
    // With no file the result is false and problem stays untouched.
    if (errno != ENOENT) *problem = file + " cannot be removed: " + std::strerror(errno);
    return false;
}

std::string WallAddress(int port, int monitor, const std::string& key) {
    return "http://127.0.0.1:" + std::to_string(port) + "/wall?monitor=" + std::to_string(monitor) + "&key=" + key;
}

}  // namespace zevrauid
