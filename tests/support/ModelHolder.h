// Another process holding the model file: a forked child that opens it with
// SQLite, runs a statement that takes a lock (for example "BEGIN EXCLUSIVE")
// and keeps it until Release() (or the object's end).
#pragma once

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace zevra_test {

class ModelHolder {
public:
    // held() tells whether the child took the lock.
    ModelHolder(const std::string& path, const std::string& lockingSql) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            sqlite3* db = nullptr;
            char ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                              sqlite3_exec(db, lockingSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK
                          ? 'y'
                          : 'n';
            (void)!::write(ready[1], &ok, 1);
            char byte = 0;
            (void)!::read(m_release[0], &byte, 1);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            ::_exit(0);
        }
        char answer = 0;
        m_held = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~ModelHolder() {
        Release();
        if (m_pid > 0) ::kill(m_pid, SIGKILL);
        ::close(m_release[0]);
        ::close(m_release[1]);
    }
    ModelHolder(const ModelHolder&) = delete;
    ModelHolder& operator=(const ModelHolder&) = delete;

    bool held() const { return m_held; }
    // Commits and closes in the child, and waits for it to end.
    void Release() {
        if (m_pid <= 0) return;
        (void)!::write(m_release[1], "r", 1);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_held = false;
};

}  // namespace zevra_test
