// The snapshot, the kept changes and the frames the streams send.
#include "tools/zevrauid/EventHub.h"

namespace zevrauid {

// Keeps the newest snapshot and a short run of changes under one mutex, and hands them out as
// ready-made event frames. Publish stores and then wakes the streams, and each stream calls
// FramesSince with the revision it holds. Frames are shared and immutable, so a stream can go on
// using one after the hub has dropped it.
std::string EventFrame(uint64_t rev, const char* name, const std::string& data) {
    std::string frame;
    frame.reserve(data.size() + 48);
    frame += "id: ";
    frame += std::to_string(rev);
    frame += "\nevent: ";
    frame += name;
    frame += "\ndata: ";
    frame += data;
    frame += "\n\n";
    return frame;
}

void CEventHub::Open(uint64_t rev, std::string snapshot) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rev = rev;
        m_snapshot = std::make_shared<const std::string>(std::move(snapshot));
        m_stateFrame.reset();
        m_changes.clear();
        m_closed = false;
    }
    Wake();
}

void CEventHub::Publish(uint64_t rev, std::string snapshot, std::string change) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A late older snapshot, or the same one again, changes nothing and wakes nobody.
        if (rev <= m_rev) return;
        // The kept changes must be consecutive. After a gap, or a step without a change text,
        // replaying them would skip something, so pages that are behind get the whole snapshot.
        if (rev != m_rev + 1 || change.empty()) m_changes.clear();
        m_rev = rev;
        m_snapshot = std::make_shared<const std::string>(std::move(snapshot));
        m_stateFrame.reset();
        if (!change.empty()) {
            m_changes.push_back(Change{rev, std::make_shared<const std::string>(EventFrame(rev, "change", change))});
            if (m_changes.size() > kKeptChanges) m_changes.pop_front();
        }
    }
    Wake();
}

void CEventHub::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    Wake();
}

void CEventHub::SetWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = std::move(wake);
}

void CEventHub::Wake() {
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wake = m_wake;
    }
    // Called on a copy and outside the lock, so streams that wake on other threads can enter the
    // hub at once.
    if (wake) wake();
}

SharedText CEventHub::Latest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot;
}

uint64_t CEventHub::rev() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rev;
}

bool CEventHub::closed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

void CEventHub::FramesSince(uint64_t seen, std::vector<SharedText>& frames, uint64_t& latest) {
    std::lock_guard<std::mutex> lock(m_mutex);
    latest = m_rev;
    if (seen == m_rev) return;
    // the kept changes cover seen + 1 .. m_rev when the first is seen + 1 at most
    if (seen < m_rev && !m_changes.empty() && m_changes.front().rev <= seen + 1) {
        for (const Change& change : m_changes)
            if (change.rev > seen) frames.push_back(change.frame);
        return;
    }
    // Built once per revision and then shared; Open and Publish reset it when the snapshot
    // changes.
    if (!m_stateFrame) m_stateFrame = std::make_shared<const std::string>(EventFrame(m_rev, "state", *m_snapshot));
    frames.push_back(m_stateFrame);
}

}  // namespace zevrauid
