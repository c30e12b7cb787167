// A TCP connection with time limits for the camera drivers: name resolution,
// connect, send and receive each end by a deadline or when the gateway
// cancels, and every failure is said as a gateway result.
#pragma once

#include <chrono>
#include <string>

#include "platform/posix/gateway/CctvDriver.h"

using CctvClock = std::chrono::steady_clock;

struct CctvNetStatus {
    bool ok = true;
    CctvResult result = CctvResult::Done;  // when !ok: TimedOut, NotReachable or Cancelled
    std::string reason;
    bool closed = false;                   // ReadSome: the peer closed the connection (ok stays true)
};

class CCctvSocket {
public:
    CCctvSocket() = default;
    ~CCctvSocket() { Close(); }
    CCctvSocket(const CCctvSocket&) = delete;
    CCctvSocket& operator=(const CCctvSocket&) = delete;

    // Resolves host (a name is looked up on a thread of its own so that the
    // limit holds) and connects within connectMs.
    CctvNetStatus Connect(const std::string& host, int port, int connectMs, const CctvCancel& cancel);
    CctvNetStatus SendAll(const void* data, size_t size, CctvClock::time_point deadline, const CctvCancel& cancel);
    // Appends what arrives (at most max bytes) to *out; waits until something
    // arrives, the peer closes, the deadline passes or the gateway cancels.
    CctvNetStatus ReadSome(std::string* out, size_t max, CctvClock::time_point deadline, const CctvCancel& cancel);
    // True when the peer has closed or reset an idle connection.
    bool PeerGone();
    bool IsOpen() const { return m_fd >= 0; }
    void Close();

private:
    // Waits for events on the socket until the deadline, in short slices
    // that look at cancel; 1 ready, 0 deadline, -1 cancelled.
    int Wait(short events, CctvClock::time_point deadline, const CctvCancel& cancel);
    int m_fd = -1;
};
