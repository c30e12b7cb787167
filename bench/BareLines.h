// The anchor of the benchmarks that write log and journal lines: the same
// lines, each with a fresh time stamp, put in files with a plain write on an
// O_APPEND descriptor held open, none of the project's classes in between.
// With statPerLine it also looks at the file's name before each line, as a
// writer that checks for rotation with a stat per line does.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace bench_anchor {

class BareLines {
public:
    BareLines(const std::string& logPath, const std::string& journalPath, bool statPerLine)
        : m_logPath(logPath), m_journalPath(journalPath), m_statPerLine(statPerLine) {
        m_log = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        m_journal = ::open(journalPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    ~BareLines() {
        if (m_log >= 0) ::close(m_log);
        if (m_journal >= 0) ::close(m_journal);
    }
    BareLines(const BareLines&) = delete;
    BareLines& operator=(const BareLines&) = delete;
    bool ok() const { return m_log >= 0 && m_journal >= 0; }

    // "[hh:mm:ss:mmmm] : message\n", local time, as the log writes it.
    bool Log(const std::string& message) {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        struct tm t;
        ::localtime_r(&now.tv_sec, &t);
        std::snprintf(m_line, sizeof m_line, "[%02d:%02d:%02d:%04d] : %s\n", t.tm_hour, t.tm_min, t.tm_sec,
                      static_cast<int>(now.tv_nsec / 1000000), message.c_str());
        return Put(m_log, m_logPath);
    }
    // "{fields,"ts":"...Z","pid":N}\n", UTC with milliseconds, as the journal writes it.
    bool Journal(const std::string& fields) {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        struct tm t;
        ::gmtime_r(&now.tv_sec, &t);
        std::snprintf(m_line, sizeof m_line, "{%s,\"ts\":\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\",\"pid\":%d}\n",
                      fields.c_str(), t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                      static_cast<int>(now.tv_nsec / 1000000), static_cast<int>(::getpid()));
        return Put(m_journal, m_journalPath);
    }

private:
    bool Put(int fd, const std::string& path) {
        if (m_statPerLine) {
            struct stat st;
            ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        }
        const size_t size = std::char_traits<char>::length(m_line);
        return ::write(fd, m_line, size) == static_cast<ssize_t>(size);
    }

    std::string m_logPath;
    std::string m_journalPath;
    bool m_statPerLine;
    int m_log = -1;
    int m_journal = -1;
    char m_line[4608];
};

}  // namespace bench_anchor
