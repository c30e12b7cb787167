// The latest snapshot of the panel and the event streams waiting for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace zevrauid {

class CEventHub {
public:
    enum class Wake { kNewer, kTimeout, kClosed };

    // Opens the hub with a first snapshot (after a close, for the next panel).
    void Open(uint64_t rev, std::string snapshot);
    // Stores a snapshot and wakes every stream.
    void Publish(uint64_t rev, std::string snapshot);
    // Wakes every stream for the last time.
    void Close();

    std::string Latest() const;
    // Waits until a snapshot newer than seen is there (then seen and out take
    // it), the hub closes, or the time is up.
    Wake WaitNewer(uint64_t& seen, std::string& out, std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_rev = 0;
    std::string m_snapshot;
    bool m_closed = true;
};

}  // namespace zevrauid
