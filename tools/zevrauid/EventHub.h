// The latest snapshot of the panel and the recent changes, as the frames of
// the event stream: every page gets each change once, built once for all.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zevrauid {

using SharedText = std::shared_ptr<const std::string>;

class CEventHub {
public:
    enum { kKeptChanges = 64 };  // changes a page that fell behind may still catch up on

    // Opens the hub with a first snapshot (after a close, for the next panel).
    void Open(uint64_t rev, std::string snapshot);
    // Stores snapshot rev and the change from rev - 1 that led to it (the
    // data of a "change" event; "" when there is none) and wakes the
    // streams. An older rev published later is dropped.
    void Publish(uint64_t rev, std::string snapshot, std::string change);
    // Wakes every stream for the last time.
    void Close();
    // Called after every Open, Publish and Close (the server's wake-up);
    // it must not call back into the hub.
    void SetWake(std::function<void()> wake);

    // The latest snapshot's JSON.
    SharedText Latest() const;
    std::string LatestText() const { return *Latest(); }
    uint64_t rev() const;
    bool closed() const;

    // The frames that bring a page that holds rev seen up to the latest:
    // one "change" frame per rev when the hub still keeps all of them,
    // else the whole snapshot as a "state" frame; none when seen is the
    // latest. latest takes the rev the page holds afterwards.
    void FramesSince(uint64_t seen, std::vector<SharedText>& frames, uint64_t& latest);

private:
    struct Change {
        uint64_t rev;
        SharedText frame;
    };
    void Wake();

    mutable std::mutex m_mutex;
    uint64_t m_rev = 0;
    SharedText m_snapshot = std::make_shared<const std::string>("{}");
    SharedText m_stateFrame;       // the snapshot as a frame, made when first asked for
    std::deque<Change> m_changes;  // consecutive revs, the latest last
    bool m_closed = true;
    std::function<void()> m_wake;
};

// The bytes of one event: "id: rev", "event: name" and one data line.
std::string EventFrame(uint64_t rev, const char* name, const std::string& data);

}  // namespace zevrauid
