// A named, system-wide mutex: one lock for every thread and process of this
// user using the name; a holder that dies releases it. Backed by a lock file in
// the temporary directory (opened without following symbolic links).
#pragma once

#include <memory>
#include <string>

class CNamedMutex {
public:
    // Creates or opens the mutex; valid() is false when that failed.
    explicit CNamedMutex(const char* name);
    // A lock still held stays held, as when one handle of a Windows mutex closes.
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    bool valid() const;
    // Waits without time limit. Returns false when the mutex is not valid.
    bool Lock();
    // Waits at most that long (0: only tries); false when the mutex stayed
    // held or is not valid. A holder that died hands it on at once.
    bool LockWithin(int milliseconds);
    void Unlock();
    // The lock file that stands for this name (for tests).
    static std::string LockFilePath(const char* name);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Holds a CNamedMutex for one scope; does nothing for an invalid mutex.
class CNamedMutexLock {
public:
    explicit CNamedMutexLock(CNamedMutex* mutex) : m_mutex(mutex) {
        m_locked = m_mutex != nullptr && m_mutex->Lock();
    }
    // Waits at most that long; locked() says whether it got the mutex.
    CNamedMutexLock(CNamedMutex* mutex, int milliseconds) : m_mutex(mutex) {
        m_locked = m_mutex != nullptr && m_mutex->LockWithin(milliseconds);
    }
    ~CNamedMutexLock() {
        if (m_locked) m_mutex->Unlock();
    }
    CNamedMutexLock(const CNamedMutexLock&) = delete;
    CNamedMutexLock& operator=(const CNamedMutexLock&) = delete;
    bool locked() const { return m_locked; }

private:
    CNamedMutex* m_mutex;
    bool m_locked = false;
};
