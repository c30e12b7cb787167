// The latest snapshot and the wake-up of the event streams waiting for a newer one.
#include "tools/zevrauid/EventHub.h"

namespace zevrauid {

void CEventHub::Open(uint64_t rev, std::string snapshot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rev = rev;
    m_snapshot = std::move(snapshot);
    m_closed = false;
}

void CEventHub::Publish(uint64_t rev, std::string snapshot) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (rev <= m_rev) return;  // an older snapshot built later stays unseen
    m_rev = rev;
    m_snapshot = std::move(snapshot);
    m_changed.notify_all();
}

void CEventHub::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
}

std::string CEventHub::Latest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot;
}

CEventHub::Wake CEventHub::WaitNewer(uint64_t& seen, std::string& out, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    bool woken = m_changed.wait_for(lock, timeout, [&] { return m_closed || m_rev > seen; });
    if (m_closed) return Wake::kClosed;
    if (!woken) return Wake::kTimeout;
    seen = m_rev;
    out = m_snapshot;
    return Wake::kNewer;
}

}  // namespace zevrauid
