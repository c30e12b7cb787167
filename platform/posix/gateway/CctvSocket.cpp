// TCP with deadlines for the drivers: non-blocking sockets, poll in slices
// of at most 50 ms so that a cancel is seen quickly, and writes that never
// raise SIGPIPE.
#include "platform/posix/gateway/CctvSocket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Builds the failed statuses of this file. closed keeps its default of false, so a caller can tell
// a failure (ok false) from an orderly close by the peer (ok true, closed true).
CctvNetStatus Fail(CctvResult result, const std::string& reason) {
    CctvNetStatus s;
    s.ok = false;
    s.result = result;
    s.reason = reason;
    return s;
}

// Shared by the waiting caller and the detached lookup thread through a shared_ptr, so whichever
// lets go last destroys it. The destructor frees a list that arrived after the caller had given
// up.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int error = 0;
    struct addrinfo* result = nullptr;
    ~Lookup() {
        if (result != nullptr) ::freeaddrinfo(result);
    }
};

// Numeric addresses at once; names on a thread of their own, so that a slow
// resolver costs the caller no more than its time limit.
int Resolve(const std::string& host, int port, CctvClock::time_point deadline, const CctvCancel& cancel,
            struct addrinfo** out, bool* timedOut) {
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With AI_NUMERICHOST, getaddrinfo only parses the text and fails at once for a name, so this
    // first call cannot block on a resolver.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    std::string service = std::to_string(port);
    *timedOut = false;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, out) == 0) return 0;
    auto lookup = std::make_shared<Lookup>();
    hints.ai_flags = AI_NUMERICSERV;
    // Everything is captured by value because the thread may still be inside getaddrinfo after
    // Resolve has returned.
    std::thread([lookup, host, service, hints] {
        struct addrinfo* result = nullptr;
        int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        std::lock_guard<std::mutex> hold(lookup->lock);
        lookup->error = error;
        lookup->result = result;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(lookup->lock);
    // Setting cancel does not notify the condition variable, so the wait is cut into 50 ms slices
    // and the flag is looked at between them. The deadline can be overrun by about one slice.
    while (!lookup->finished && !cancel && CctvClock::now() < deadline) {
        lookup->done.wait_for(hold, std::chrono::milliseconds(50));
    }
    if (!lookup->finished) {
        *timedOut = true;
        // A cancel during the lookup also ends here with timedOut set, so the caller has to look
        // at cancel before it reads the error.
        return EAI_AGAIN;
    }
    if (lookup->error != 0) return lookup->error;
    *out = lookup->result;
    // The list now belongs to the caller; left in place, it would be freed a second time by
    // ~Lookup.
    lookup->result = nullptr;
    return 0;
}

}  // namespace

// Setting m_fd to -1 makes a repeated call harmless, which matters because error paths and the
// destructor both close.
void CCctvSocket::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// With 120 ms left it polls for 50, 50 and then about 20 ms. The remaining time is cut to whole
// milliseconds, so less than 1 ms counts as the deadline. Ready also covers an error or hang-up on
// the socket, so the caller must still check the call that follows.
int CCctvSocket::Wait(short events, CctvClock::time_point deadline, const CctvCancel& cancel) {
    for (;;) {
        if (cancel) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - CctvClock::now()).count();
        if (left <= 0) return 0;
        struct pollfd p = {m_fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
        if (n < 0 && errno != EINTR) return 1;  // the next call says what is wrong
        if (n > 0) return 1;
    }
}

CctvNetStatus CCctvSocket::Connect(const std::string& host, int port, int connectMs, const CctvCancel& cancel) {
    Close();
    // One deadline covers the name lookup and all addresses together: with connectMs 2000 and 500
    // ms spent on the lookup, about 1500 ms remain for connecting.
    CctvClock::time_point deadline = CctvClock::now() + std::chrono::milliseconds(connectMs);
    struct addrinfo* list = nullptr;
    bool timedOut = false;
    int error = Resolve(host, port, deadline, cancel, &list, &timedOut);
    if (cancel) {
        // The lookup may have succeeded just before the cancel, in which case the list is already
        // owned here.
        if (list != nullptr) ::freeaddrinfo(list);
        return Fail(CctvResult::Cancelled, "cancelled");
    }
    if (error != 0) {
        return Fail(CctvResult::NotReachable, timedOut ? "the name " + host + " was not resolved in time"
                                                      : "the name " + host + " does not resolve");
    }
    std::string why = "no address";
    bool late = false;
    // m_fd doubles as the success flag: an attempt that fails must close the socket, or the loop
    // would stop and report a connection.
    for (struct addrinfo* a = list; a != nullptr && m_fd < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = ::strerror(errno);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Set before the outcome is known, because Wait polls m_fd and Close releases it.
        m_fd = fd;
        // A non-blocking connect normally reports EINPROGRESS; the attempt then goes on in the
        // background and Wait watches for its end.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            why = ::strerror(errno);
            Close();
            continue;
        }
        int w = Wait(POLLOUT, deadline, cancel);
        int soError = 0;
        socklen_t len = sizeof soError;
        if (w <= 0) {
            late = w == 0;
            why = w == 0 ? "no answer to connect within " + std::to_string(connectMs) + " ms" : "cancelled";
            Close();
            if (w < 0) break;
            continue;
        }
        // A socket also turns writable when its connect has failed, so the real outcome is read
        // from SO_ERROR.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
            why = ::strerror(soError != 0 ? soError : errno);
            Close();
        }
    }
    ::freeaddrinfo(list);
    if (m_fd >= 0) return CctvNetStatus();
    if (cancel) return Fail(CctvResult::Cancelled, "cancelled");
    (void)late;
    // why holds the reason of the last address tried; earlier ones are overwritten.
    return Fail(CctvResult::NotReachable, host + ":" + std::to_string(port) + ": " + why);
}

// A timeout or cancel leaves the socket open, possibly with part of the data already sent; only a
// hard send error closes it.
CctvNetStatus CCctvSocket::SendAll(const void* data, size_t size, CctvClock::time_point deadline,
                                   const CctvCancel& cancel) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (cancel) return Fail(CctvResult::Cancelled, "cancelled");
        if (CctvClock::now() >= deadline) return Fail(CctvResult::TimedOut, "the request could not be sent in time");
        if (m_fd < 0) return Fail(CctvResult::NotReachable, "not connected");
        ssize_t n = ::send(m_fd, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            // send may take only part of the data: of 1000 bytes it may accept 600, and the next
            // round sends the remaining 400.
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int w = Wait(POLLOUT, deadline, cancel);
            if (w < 0) return Fail(CctvResult::Cancelled, "cancelled");
            if (w == 0) return Fail(CctvResult::TimedOut, "the request could not be sent in time");
            continue;
        }
        std::string why = n < 0 ? ::strerror(errno) : "connection closed";
        Close();
        return Fail(CctvResult::NotReachable, "sending failed: " + why);
    }
    return CctvNetStatus();
}

// Returns after the first successful recv, so a caller that needs a whole message has to call it
// repeatedly.
CctvNetStatus CCctvSocket::ReadSome(std::string* out, size_t max, CctvClock::time_point deadline,
                                    const CctvCancel& cancel) {
    for (;;) {
        // before every read, not only when nothing is waiting: a device that
        // keeps sending must not outlast the deadline or a cancel
        if (cancel) return Fail(CctvResult::Cancelled, "cancelled");
        if (CctvClock::now() >= deadline) return Fail(CctvResult::TimedOut, "no reply in time");
        if (m_fd < 0) return Fail(CctvResult::NotReachable, "not connected");
        char buffer[16384];
        size_t want = max < sizeof buffer ? max : sizeof buffer;
        // A recv of zero bytes returns 0, which would be taken below for a close by the peer.
        if (want == 0) want = 1;
        ssize_t n = ::recv(m_fd, buffer, want, 0);
        if (n > 0) {
            out->append(buffer, static_cast<size_t>(n));
            return CctvNetStatus();
        }
        // The descriptor stays open here, so IsOpen remains true until Close or the next Connect.
        if (n == 0) {
            CctvNetStatus s;
            s.closed = true;
            return s;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            int w = Wait(POLLIN, deadline, cancel);
            if (w < 0) return Fail(CctvResult::Cancelled, "cancelled");
            if (w == 0) return Fail(CctvResult::TimedOut, "no reply in time");
            continue;
        }
        std::string why = ::strerror(errno);
        Close();
        return Fail(CctvResult::NotReachable, "the connection failed: " + why);
    }
}

bool CCctvSocket::PeerGone() {
    if (m_fd < 0) return true;
    struct pollfd p = {m_fd, POLLIN, 0};
    // The zero timeout makes this a check without waiting; no event means the connection is merely
    // idle.
    if (::poll(&p, 1, 0) <= 0) return false;
    if ((p.revents & (POLLERR | POLLHUP)) != 0) return true;
    char byte;
    // MSG_PEEK leaves the byte queued for the next ReadSome. Waiting data counts as a live peer,
    // while 0 means it has closed.
    ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}
