// The panel's HTTP server: one thread waits on epoll for every socket, reads
// each request within its bounds, answers the files and the state at once,
// hands actions to the executor and writes their answers when they come
// back, and writes every change to the open event streams.
#include "tools/zevrauid/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "platform/CctvGateway.h"
#include "tools/zevrauid/WallKey.h"
#include "tools/zevrauid/WebAssets.h"

namespace zevrauid {

namespace {

const char kAddress[] = "127.0.0.1";
const char kCookie[] = "zevra_session";
const char kWallCookie[] = "zevra_wall";  // the wall's lasting key
const char kOutsideWall[] = "the wall's address opens the wall page only";
const char kJson[] = "application/json";
const char kPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; media-src blob:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
const char kClosingFrame[] = "event: closing\ndata: {}\n\n";
const char kPingFrame[] = ": ping\n\n";

const uint64_t kListenerId = 1;
const uint64_t kWakeId = 2;

bool IsJsonType(const std::string& type) {
    std::string base = type.substr(0, type.find(';'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base == kJson;
}

bool HasToken(const std::string& list, const char* token) {
    std::string lower;
    for (char c : list) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    size_t at = 0;
    while (at < lower.size()) {
        size_t end = lower.find(',', at);
        if (end == std::string::npos) end = lower.size();
        size_t start = lower.find_first_not_of(' ', at);
        size_t stop = end;
        while (stop > start && lower[stop - 1] == ' ') --stop;
        if (start < stop && lower.compare(start, stop - start, token) == 0) return true;
        at = end + 1;
    }
    return false;
}

SharedText Shared(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

}  // namespace

// Wakes the loop from other threads; shared with the hub's wake-up, so the
// descriptor lives as long as anyone may still write to it.
class CHttpServer::CWake {
public:
    CWake() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~CWake() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CWake(const CWake&) = delete;
    CWake& operator=(const CWake&) = delete;
    int fd() const { return m_fd; }
    void Wake() {
        uint64_t one = 1;
        ssize_t n = ::write(m_fd, &one, sizeof one);
        (void)n;  // a full counter is still a wake-up
    }
    void Drain() {
        uint64_t count = 0;
        ssize_t n = ::read(m_fd, &count, sizeof count);
        (void)n;
    }

private:
    int m_fd;
};

// A piece of output: bytes of a shared text, or of a file compiled in.
struct CHttpServer::Piece {
    SharedText owner;
    const char* data;
    size_t size;
};

struct CHttpServer::Answer {
    uint64_t id;
    int status;
    std::string body;
};

struct CHttpServer::Conn {
    enum Phase { kHead, kBody, kAction, kAnswer, kStream, kLinger };

    uint64_t id = 0;
    int fd = -1;
    uint32_t address = 0;
    Phase phase = kHead;
    Clock::time_point since;     // accepted or last answered: the eviction order
    Clock::time_point deadline;  // of the phase
    bool started = false;        // bytes of the current request came
    bool signedIn = false;       // a live session, or the wall's key
    bool wallOnly = false;       // signed in with the wall's key: the wall's routes only
    std::string session;         // the session cookie or wall key it signed in with
    bool closeAfter = false;
    bool linger = false;         // unread request bytes may follow
    bool isApi = false;
    bool sentClosing = false;
    bool stopsCameras = true;    // an event stream whose end stops held cameras (not the wall's)
    std::string holder;          // the page: its session and the page id it gave
    std::string in;
    size_t scanned = 0;  // bytes of in searched for the head's end
    size_t lines = 0;    // lines of the head so far
    HttpRequest request;
    HttpProblem refusal;  // the answer of a refused request whose body is being thrown away
    BodyFraming framing;
    CChunkedBody chunked;
    std::deque<Piece> out;
    size_t outOffset = 0;  // of out.front()
    size_t outBytes = 0;
    Clock::time_point nextPing;
    uint64_t streamRev = 0;
    size_t lingered = 0;
    uint32_t watching = 0;
};

// method, path, route, open to the wall's key
const CHttpServer::RouteEntry CHttpServer::kRoutes[] = {
    {"GET", "/api/state", &CHttpServer::State, true},
    {"GET", "/api/events", &CHttpServer::Events, true},
    {"GET", "/api/picture/", &CHttpServer::Picture, true},
    {"GET", "/api/video/", &CHttpServer::Video, true},
    {"GET", "/wall", &CHttpServer::Wall, true},
    {"POST", "/api/", &CHttpServer::Action, false},
    {"GET", "/", &CHttpServer::StaticFile, true},
};

CHttpServer::CHttpServer(CEventHub& hub, HttpHooks hooks, HttpTimes times)
    : m_hub(hub), m_hooks(std::move(hooks)), m_times(times) {
    m_fixedHeaders = std::string("Content-Security-Policy: ") + kPolicy +
                     "\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nCache-Control: no-store\r\n";
}

CHttpServer::~CHttpServer() { Stop(); }

std::string CHttpServer::Start(int port) {
    Stop();
    m_refusing = false;
    m_stopping = false;
    std::string failed = "cannot listen on " + std::string(kAddress) + ":" + std::to_string(port) +
                         " (in use, or not allowed)";
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return failed;
    // SO_REUSEADDR only: with SO_REUSEPORT a second listener on the same
    // port would silently share the connections
    int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, kAddress, &address.sin_addr);
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, SOMAXCONN) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return failed;
    }
    m_wake = std::make_shared<CWake>();
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event listen{};
    listen.events = EPOLLIN;
    listen.data.u64 = kListenerId;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeId;
    if (m_wake->fd() < 0 || m_epoll < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listen, &listen) != 0 ||
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake->fd(), &wake) != 0) {
        Stop();
        return "cannot wait for connections: " + std::string(std::strerror(errno));
    }
    m_token = m_sessions.Open();
    if (m_token.empty()) {
        Stop();
        return "the system's random source gave no token";
    }
    m_port = ntohs(address.sin_port);
    m_host = std::string(kAddress) + ":" + std::to_string(m_port);
    m_origin = "http://" + m_host;
    std::shared_ptr<CWake> waker = m_wake;
    m_hub.SetWake([waker] { waker->Wake(); });
    m_thread = std::thread([this] { Loop(); });
    return "";
}

void CHttpServer::Stop() {
    m_refusing = true;
    m_hub.SetWake(nullptr);
    if (m_thread.joinable()) {
        m_stopping = true;
        m_wake->Wake();
        m_thread.join();
    }
    if (m_listen >= 0) ::close(m_listen);
    if (m_epoll >= 0) ::close(m_epoll);
    m_listen = m_epoll = -1;
    m_wake.reset();
    {
        std::lock_guard<std::mutex> lock(m_answersMutex);
        m_answers.clear();
    }
    m_sessions.Clear();
}

// ---- the loop -------------------------------------------------------------------

void CHttpServer::Loop() {
    ::pthread_setname_np(::pthread_self(), "zevra-http");
    epoll_event events[64];
    while (!m_stopping) {
        int n = ::epoll_wait(m_epoll, events, 64, MillisToNextDeadline(Clock::now()));
        if (n < 0 && errno != EINTR) break;
        bool accept = false;
        for (int i = 0; i < n; ++i) {
            uint64_t id = events[i].data.u64;
            if (id == kListenerId) {
                accept = true;
            } else if (id == kWakeId) {
                m_wake->Drain();
            } else {
                auto it = m_conns.find(id);
                if (it != m_conns.end()) OnEvent(*it->second, events[i].events);
            }
        }
        // after the others' events: a connection that ended in this turn
        // has freed its place (and its stream's slot) for the newcomers
        if (accept) Accept();
        TakeAnswers();
        SendFrames();
        Expire(Clock::now());
        m_closed.clear();
    }
    // the last frames and answers go out as far as the sockets take them
    TakeAnswers();
    SendFrames();
    for (Conn* c : Open())
        if (c->fd >= 0 && !c->out.empty()) Flush(*c);
    for (auto& entry : m_conns)
        if (entry.second->fd >= 0) ::close(entry.second->fd);
    m_conns.clear();
    m_closed.clear();
    m_streams = 0;
}

// The connections open now; closing one of them leaves the others valid
// until the end of the wake-up.
std::vector<CHttpServer::Conn*> CHttpServer::Open() const {
    std::vector<Conn*> open;
    open.reserve(m_conns.size());
    for (const auto& entry : m_conns) open.push_back(entry.second.get());
    return open;
}

int CHttpServer::MillisToNextDeadline(Clock::time_point now) const {
    Clock::time_point next = now + std::chrono::seconds(1);
    for (const auto& entry : m_conns) {
        const Conn& c = *entry.second;
        if (c.phase == Conn::kStream) {
            next = std::min(next, c.nextPing);
            if (!c.out.empty()) next = std::min(next, c.deadline);
        } else if (c.phase != Conn::kAction) {
            next = std::min(next, c.deadline);
        }
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    return wait < 0 ? 0 : static_cast<int>(wait);
}

// Takes a few connections a turn, and reads what each brought at once: a
// page's request is read (and its session seen) before a crowd of
// newcomers behind it can push it out as the connection idle longest.
void CHttpServer::Accept() {
    for (size_t taken = 0; taken < kAcceptsPerTurn; ++taken) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(m_listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // out of descriptors: an idle connection makes room for the next try
            if ((errno == EMFILE || errno == ENFILE) && Evict(nullptr)) continue;
            return;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // a fixed buffer: what a client that does not read holds of the
        // system's memory stays small, and it blocks soon enough to be seen
        int buffer = kSendBuffer;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        uint32_t address = peer.sin_addr.s_addr;
        // at a cap the newcomer takes an idle connection's place: it may be
        // the dispatcher's page, which a crowd of idle ones must not keep out
        if ((ConnectionsOf(address) >= kMaxPerAddress && !Evict(&address)) ||
            (m_conns.size() >= kMaxConnections && !Evict(nullptr))) {
            ::close(fd);
            continue;
        }
        std::unique_ptr<Conn> c(new Conn);
        c->id = m_nextId++;
        c->fd = fd;
        c->address = address;
        c->since = Clock::now();
        // a new connection's first head must be complete within the head's time
        c->deadline = c->since + m_times.head;
        c->chunked = CChunkedBody(kMaxBody);
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.u64 = c->id;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
            ::close(fd);
            continue;
        }
        c->watching = event.events;
        Conn& accepted = *c;
        m_conns.emplace(c->id, std::move(c));
        Read(accepted);
    }
}

// Counted over the open connections (at most kMaxConnections of them), so
// that nothing is kept of an address once its connections are gone.
size_t CHttpServer::ConnectionsOf(uint32_t address) const {
    size_t count = 0;
    for (const auto& entry : m_conns) count += entry.second->address == address ? 1 : 0;
    return count;
}

// The order of eviction: a connection already refused and being closed,
// then one without a session, then one with it.
int CHttpServer::Rank(const Conn& c) { return c.phase == Conn::kLinger ? 0 : c.signedIn ? 2 : 1; }

// Closes the connection that waits longest without a request being served,
// of the address when one is given; one not signed in goes before one that
// is. An answer the client does not take is waiting too: a client that
// sends requests and never reads holds no connection against a newcomer.
// False when every connection is busy (an action running, a stream).
bool CHttpServer::Evict(const uint32_t* address) {
    Conn* oldest = nullptr;
    for (auto& entry : m_conns) {
        Conn& c = *entry.second;
        bool idle = c.phase == Conn::kHead || c.phase == Conn::kBody || c.phase == Conn::kLinger ||
                    (c.phase == Conn::kAnswer && !c.out.empty());
        if (!idle || (address != nullptr && c.address != *address)) continue;
        if (oldest == nullptr || Rank(c) < Rank(*oldest) || (Rank(c) == Rank(*oldest) && c.since < oldest->since))
            oldest = &c;
    }
    if (oldest == nullptr) return false;
    Close(*oldest);
    return true;
}

void CHttpServer::OnEvent(Conn& c, uint32_t events) {
    if (events & EPOLLERR) return Close(c);
    if ((events & EPOLLOUT) && c.fd >= 0) Flush(c);
    if (c.fd >= 0 && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP))) {
        if (c.phase == Conn::kAction || c.phase == Conn::kAnswer) {
            // not read while an answer is due; a peer gone altogether is closed
            if (events & EPOLLHUP) Close(c);
            return;
        }
        Read(c);
    }
    if (c.fd >= 0 && c.phase == Conn::kHead && !c.in.empty()) Process(c);
}

void CHttpServer::Read(Conn& c) {
    char buffer[16 * 1024];
    // a request's bytes are held only up to the limits; past them the
    // request is refused before more is read
    size_t room = c.phase == Conn::kHead || c.phase == Conn::kBody
                      ? kMaxHeaderBytes + kMaxBody + 1024 - std::min(c.in.size(), kMaxHeaderBytes + kMaxBody)
                      : sizeof buffer;
    ssize_t n = ::recv(c.fd, buffer, std::min(room, sizeof buffer), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return Close(c);
    if (n < 0) return;
    switch (c.phase) {
    case Conn::kStream:
        return;  // a page sends nothing on its stream
    case Conn::kLinger:
        c.lingered += static_cast<size_t>(n);
        if (c.lingered > kMaxLinger) Close(c);
        return;
    default:
        c.in.append(buffer, static_cast<size_t>(n));
        Process(c);
    }
}

// Takes requests from the bytes read while there are whole heads and bodies.
void CHttpServer::Process(Conn& c) {
    while (c.fd >= 0) {
        Conn::Phase before = c.phase;
        size_t held = c.in.size();
        if (c.phase == Conn::kHead)
            TakeHead(c);
        else if (c.phase == Conn::kBody)
            TakeBody(c);
        else
            return;
        if (c.fd >= 0 && c.phase == before && c.in.size() == held) return;  // waits for more bytes
    }
}

void CHttpServer::TakeHead(Conn& c) {
    // the head's time starts with its first byte: a kept connection with
    // nothing sent is idle, not slow, and so is one whose client ended its
    // last body with a line end more
    if (!c.started) c.in.erase(0, c.in.find_first_not_of("\r\n"));
    if (c.in.empty()) return;
    if (!c.started) {
        c.started = true;
        c.deadline = std::min(c.deadline, Clock::now() + m_times.head);
        c.isApi = c.in.compare(0, 9, "GET /api/") == 0 || c.in.compare(0, 10, "POST /api/") == 0;
    }
    // the head ends at an empty line: "\n\n" or "\n\r\n"
    size_t headEnd = std::string::npos, bodyStart = 0;
    size_t i = c.scanned;
    for (; i < c.in.size(); ++i) {
        if (c.in[i] != '\n') continue;
        if (i + 1 >= c.in.size() || (c.in[i + 1] == '\r' && i + 2 >= c.in.size())) break;  // undecided yet
        ++c.lines;
        if (c.in[i + 1] == '\n') {
            headEnd = i + 1;
            bodyStart = i + 2;
            break;
        }
        if (c.in[i + 1] == '\r' && c.in[i + 2] == '\n') {
            headEnd = i + 1;
            bodyStart = i + 3;
            break;
        }
    }
    c.scanned = i;
    size_t end = headEnd == std::string::npos ? c.in.size() : headEnd;
    if (end > kMaxHeaderBytes || c.lines > kMaxHeaderLines + 1)
        return RefuseRequest(c, HttpProblem{431,
                                     "the request head is larger than " + std::to_string(kMaxHeaderBytes) +
                                         " bytes or " + std::to_string(kMaxHeaderLines) + " header lines",
                                     "headersTooLarge"});
    if (headEnd == std::string::npos) return;

    HttpProblem problem = ParseRequestHead(c.in.data(), headEnd, c.request);
    c.in.erase(0, bodyStart);
    c.scanned = 0;
    c.lines = 0;
    if (problem.status != 0) return RefuseRequest(c, problem);
    c.isApi = c.request.path.compare(0, 5, "/api/") == 0;
    c.framing = FramingOf(c.request, kMaxBody);
    if (c.framing.problem.status != 0) return RefuseRequest(c, c.framing.problem);
    const std::string connection = c.request.HeaderValue("connection");
    c.closeAfter = c.request.minor == 0 ? !HasToken(connection, "keep-alive") : HasToken(connection, "close");
    bool hasBody = c.framing.kind != BodyFraming::kNone;
    c.linger = hasBody;
    HttpProblem refused = Admit(c);
    if (refused.status != 0) return RefuseBeforeBody(c, refused);
    if (!hasBody) return Dispatch(c);
    c.phase = Conn::kBody;
    c.deadline = Clock::now() + m_times.body;
    c.chunked = CChunkedBody(kMaxBody);
    if (HasToken(c.request.HeaderValue("expect"), "100-continue")) {
        Queue(c, Shared("HTTP/1.1 100 Continue\r\n\r\n"));
        Flush(c);
    }
}

void CHttpServer::TakeBody(Conn& c) {
    if (c.framing.kind == BodyFraming::kLength) {
        if (c.in.size() < c.framing.length) return;
        c.request.body = c.in.substr(0, c.framing.length);
        c.in.erase(0, c.framing.length);
        c.linger = false;
        return BodyTaken(c);
    }
    size_t used = 0;
    CChunkedBody::Step step = c.chunked.Feed(c.in.data(), c.in.size(), used, c.request.body);
    c.in.erase(0, used);
    switch (step) {
    case CChunkedBody::Step::kMore:
        return;
    case CChunkedBody::Step::kTooLarge:
        return RefuseRequest(c, HttpProblem{413, "the request body is larger than " + std::to_string(kMaxBody) + " bytes",
                                     "tooLarge"});
    case CChunkedBody::Step::kBad:
        return RefuseRequest(c, HttpProblem{400, "the chunked body is not well formed", "badRequest"});
    case CChunkedBody::Step::kDone:
        c.linger = false;
        return BodyTaken(c);
    }
}

// A refused request's body was read only to be thrown away: its refusal is
// answered now, and the connection goes on with the next request.
void CHttpServer::BodyTaken(Conn& c) {
    if (c.refusal.status == 0) return Dispatch(c);
    HttpProblem refusal = c.refusal;
    c.request.body.clear();
    Fail(c, refusal.status, refusal.message, refusal.key.c_str());
}

// A request refused before its body is read. A body declared within the
// limit is read and thrown away before the answer, so that it is never
// taken for a request. A refusal of access (no session, another Host or
// Origin) and one announced before a body the client waits to send ends
// the connection instead: the client gets one answer for it, whatever
// else it sent.
void CHttpServer::RefuseBeforeBody(Conn& c, const HttpProblem& problem) {
    bool hasBody = c.framing.kind != BodyFraming::kNone;
    bool expectsContinue = HasToken(c.request.HeaderValue("expect"), "100-continue");
    if (problem.status != 415 || expectsContinue || c.closeAfter) {
        c.closeAfter = true;
        c.linger = true;
        return Fail(c, problem.status, problem.message, problem.key.c_str());
    }
    if (!hasBody) return Fail(c, problem.status, problem.message, problem.key.c_str());
    c.refusal = problem;
    c.phase = Conn::kBody;
    c.deadline = Clock::now() + m_times.body;
    c.chunked = CChunkedBody(kMaxBody);
}

// Every request passes here before its body is read: why it is refused,
// status 0 when it is not.
HttpProblem CHttpServer::Admit(Conn& c) {
    const HttpRequest& req = c.request;
    if (m_refusing) return HttpProblem{503, "the panel is closing", "closing"};
    // a page of another name (DNS rebinding) or another site is refused
    if (req.HeaderValue("host") != m_host) return HttpProblem{403, "the Host header must be " + m_host, "forbidden"};
    const std::string* origin = req.Header("origin");
    if ((origin != nullptr && *origin != m_origin) || (req.method == "POST" && origin == nullptr))
        return HttpProblem{403, "the Origin header must be " + m_origin, "forbidden"};
    // two session cookies (one set for another path, or one planted beside
    // the page's) could pass the check with one and be taken for the other
    const std::string cookies = req.HeaderValue("cookie");
    for (const char* name : {kCookie, kWallCookie})
        if (CookieCount(cookies, name) > 1)
            return HttpProblem{400, "the request carries two " + std::string(name) + " cookies", "badRequest"};
    bool tokenVisit = req.method == "GET" && (req.path == "/" || req.path == "/wall") && req.HasParam("token");
    bool keyVisit = req.method == "GET" && req.path == "/wall" && req.HasParam("key");
    c.session = CookieValue(cookies, kCookie);
    c.signedIn = m_sessions.Use(c.session);
    c.wallOnly = false;
    if (!c.signedIn) {
        c.session = CookieValue(cookies, kWallCookie);
        c.signedIn = c.wallOnly = WallKeyValid(c.session);
        if (!c.signedIn) c.session.clear();
    }
    if (!tokenVisit && !keyVisit && !c.signedIn)
        return HttpProblem{403, "no valid session: open the panel with the address it printed", "noSession"};
    if (c.wallOnly && req.method != "GET")
        return HttpProblem{403, kOutsideWall, "wallOnly"};
    if (req.method == "POST" && !IsJsonType(req.HeaderValue("content-type")))
        return HttpProblem{415, "the body must be application/json", "wrongType"};
    return HttpProblem();
}

void CHttpServer::Dispatch(Conn& c) {
    const HttpRequest& req = c.request;
    bool knownMethod = false;
    for (const RouteEntry& entry : kRoutes) {
        if (req.method != entry.method) continue;
        knownMethod = true;
        size_t n = std::strlen(entry.path);
        bool prefix = entry.path[n - 1] == '/';
        if (!(prefix ? req.path.compare(0, n, entry.path) == 0 : req.path == entry.path)) continue;
        if (c.wallOnly && !entry.wall) break;
        return (this->*entry.route)(c);
    }
    if (c.wallOnly) return RefuseOutsideWall(c);
    if (knownMethod) return Fail(c, 404, "not found", "notFound");
    c.closeAfter = true;
    Fail(c, 405, "only GET and POST are answered here", "badMethod", "Allow: GET, POST\r\n");
}

// ---- routes ---------------------------------------------------------------------

// The printed address's token, on the panel's page or the wall page, is
// exchanged for a session cookie and the page is loaded again without it.
// True when the request was answered here.
bool CHttpServer::TokenVisit(Conn& c) {
    const HttpRequest& req = c.request;
    if (!req.HasParam("token")) return false;
    CSessions::Exchanged exchanged = m_sessions.Exchange(req.Param("token"));
    if (exchanged.full) {
        Fail(c, 503, "every session of the panel holds an open page: close one first", "tooManySessions",
             "Retry-After: 5\r\n");
        return true;
    }
    if (exchanged.cookie.empty()) {
        c.closeAfter = true;
        Fail(c, 403, "wrong token", "wrongToken");
        return true;
    }
    const std::string& cookie = exchanged.cookie;
    c.signedIn = true;
    c.session = cookie;
    std::string monitor = req.Param("monitor");
    std::string location = req.path == "/wall" ? "/wall?monitor=" + std::string(monitor == "2" ? "2" : "1") : "/";
    Respond(c, 303, "text/plain; charset=utf-8", "", 0, nullptr,
            "Location: " + location + "\r\nSet-Cookie: " + std::string(kCookie) + "=" + cookie +
                "; HttpOnly; SameSite=Strict; Path=/\r\n");
    return true;
}

void CHttpServer::StaticFile(Conn& c) {
    const HttpRequest& req = c.request;
    if (req.path == "/" && TokenVisit(c)) return;
    std::string path = req.path == "/" ? "index.html" : req.path.substr(1);
    // the wall's key opens the wall page's scripts and style, no other page
    bool page = path.size() >= 5 && path.compare(path.size() - 5, 5, ".html") == 0;
    if (c.wallOnly && page) return RefuseOutsideWall(c);
    const WebAsset* asset = FindWebAsset(path);
    if (asset == nullptr) return Fail(c, 404, "not found", "notFound");
    Respond(c, 200, ContentTypeOf(path), reinterpret_cast<const char*>(asset->data), asset->size, nullptr);
}

// The wall's lasting address: its key is kept by the browser as a cookie
// of its own and checked against the key file at every request, so the
// wall goes on after the host's restart and stops at a revocation.
bool CHttpServer::KeyVisit(Conn& c) {
    const HttpRequest& req = c.request;
    if (!req.HasParam("key")) return false;
    std::string key = req.Param("key");
    if (!WallKeyValid(key)) {
        c.closeAfter = true;
        Fail(c, 403, "wrong or revoked wall key: zevra-host --wall-url N prints the wall's address", "wrongKey");
        return true;
    }
    std::string location = "/wall?monitor=" + std::string(req.Param("monitor") == "2" ? "2" : "1");
    Respond(c, 303, "text/plain; charset=utf-8", "", 0, nullptr,
            "Location: " + location + "\r\nSet-Cookie: " + std::string(kWallCookie) + "=" + key +
                "; HttpOnly; SameSite=Strict; Path=/\r\n");
    return true;
}

void CHttpServer::RefuseOutsideWall(Conn& c) {
    c.closeAfter = true;
    Fail(c, 403, kOutsideWall, "wallOnly");
}

bool CHttpServer::WallKeyValid(const std::string& key) const {
    if (key.empty() || m_wallKeyFile.empty()) return false;
    return SameSecret(key, ReadWallKey(m_wallKeyFile).key);
}

void CHttpServer::Wall(Conn& c) {
    if (TokenVisit(c) || KeyVisit(c)) return;
    std::string monitor = c.request.Param("monitor");
    if (monitor != "1" && monitor != "2") return Fail(c, 404, "the wall page is /wall?monitor=1 or 2", "notFound");
    const WebAsset* asset = FindWebAsset("wall.html");
    if (asset == nullptr) return Fail(c, 404, "not found", "notFound");
    Respond(c, 200, ContentTypeOf("wall.html"), reinterpret_cast<const char*>(asset->data), asset->size, nullptr);
}

// The bytes come from the feed's own copy: nothing of the camera's reply
// but the picture reaches the page, and it goes out as a JPEG whatever the
// page asked for.
void CHttpServer::Picture(Conn& c) {
    std::string camera = c.request.path.substr(std::strlen("/api/picture/"));
    HttpHooks::Picture picture;
    if (m_hooks.picture) picture = m_hooks.picture(camera);
    // an ask (?ask=1) only keeps the camera fetched: its answer has no bytes
    bool ask = c.request.Param("ask") == "1";
    if (picture.status == 204 || ask)
        return Respond(c, 204, "image/jpeg", "", 0, nullptr, picture.headers);
    if (picture.status != 200 || !picture.jpeg)
        return Fail(c, 404, "no pictures of camera \"" + camera + "\"", "noPicture");
    SharedText jpeg = picture.jpeg;
    Respond(c, 200, "image/jpeg", jpeg->data(), jpeg->size(), jpeg, picture.headers);
}

// The connection goes to the video hook, which answers and streams on it;
// the relay's own limits bound it from here on.
void CHttpServer::Video(Conn& c) {
    if (!m_hooks.video) return Fail(c, 404, "no live video here", "noVideo");
    std::string camera = c.request.path.substr(std::strlen("/api/video/"));
    int fd = c.fd;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    c.fd = -1;
    auto it = m_conns.find(c.id);
    if (it != m_conns.end()) {
        m_closed.push_back(std::move(it->second));
        m_conns.erase(it);
    }
    m_hooks.video(camera, fd, m_fixedHeaders);
}

void CHttpServer::State(Conn& c) {
    SharedText snapshot = m_hub.Latest();
    Respond(c, 200, kJson, snapshot->data(), snapshot->size(), snapshot);
}

void CHttpServer::Events(Conn& c) {
    // the panel's own stream stops cameras when it ends: not the wall's
    if (c.wallOnly && c.request.Param("view") != "wall") return RefuseOutsideWall(c);
    if (m_streams >= kMaxStreams) ReapEndedStreams();
    if (m_streams >= kMaxStreams)
        return Fail(c, 503, "too many event streams are open (" + std::to_string(kMaxStreams) + ")",
                    "tooManyStreams", "Retry-After: 1\r\n");
    ++m_streams;
    m_sessions.StreamOpened(c.session);
    c.phase = Conn::kStream;
    c.stopsCameras = c.request.Param("view") != "wall";
    c.holder = PageHolder(c, c.request.Param("page"));
    c.closeAfter = true;
    c.deadline = Clock::now() + m_times.write;
    c.nextPing = Clock::now() + m_times.ping;
    Queue(c, Shared("HTTP/1.1 200 OK\r\n" + m_fixedHeaders +
                    "Content-Type: text/event-stream\r\nConnection: close\r\n\r\nretry: 1000\n\n"));
    // a page that reconnects names the last rev it holds (the browser's
    // Last-Event-ID, or ?rev=) and gets only what it missed
    uint64_t seen = 0;
    std::string last = c.request.HeaderValue("last-event-id");
    if (last.empty()) last = c.request.Param("rev");
    if (!last.empty() && last.size() <= 19 && last.find_first_not_of("0123456789") == std::string::npos)
        seen = std::stoull(last);
    std::vector<SharedText> frames;
    m_hub.FramesSince(seen, frames, c.streamRev);
    for (SharedText& frame : frames) Queue(c, std::move(frame));
    Flush(c);
    // the hub may have closed already: SendFrames sends "closing" next
}

// The holder of what a page's held buttons move: its session and the page
// id its script made (up to 32 letters and digits; another one counts as
// none), so that two pages of one browser stop only their own cameras.
std::string CHttpServer::PageHolder(const Conn& c, const std::string& page) {
    bool valid = page.size() <= 32 && page.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
                                          std::string::npos;
    return c.session + "#" + (valid ? page : "");
}

// Closes the streams whose page has gone, though their hangup was not read
// yet (it may come in a later turn than the newcomer that needs the slot).
void CHttpServer::ReapEndedStreams() {
    for (Conn* open : Open()) {
        if (open->fd < 0 || open->phase != Conn::kStream) continue;
        char byte;
        ssize_t n = ::recv(open->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Close(*open);
    }
}

void CHttpServer::Action(Conn& c) {
    std::string action = c.request.path.substr(5);
    bool named = !action.empty() && action.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
    if (!named || !m_hooks.hasAction(action)) return Fail(c, 404, "no action \"" + action + "\"", "noAction");
    Json body = Json::parse(c.request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return Fail(c, 400, "the body is not a JSON object", "notJson");
    c.phase = Conn::kAction;
    Watch(c, 0);
    std::weak_ptr<CWake> waker = m_wake;
    uint64_t id = c.id;
    m_hooks.perform(action, std::move(body), PageHolder(c, c.request.HeaderValue("x-zevra-page")),
                    [this, waker, id](int status, Json reply) {
        std::shared_ptr<CWake> wake = waker.lock();
        if (!wake) return;
        std::string text = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
        {
            std::lock_guard<std::mutex> lock(m_answersMutex);
            m_answers.push_back(Answer{id, status, std::move(text)});
        }
        wake->Wake();
    });
}

void CHttpServer::TakeAnswers() {
    std::vector<Answer> answers;
    {
        std::lock_guard<std::mutex> lock(m_answersMutex);
        answers.swap(m_answers);
    }
    for (Answer& answer : answers) {
        auto it = m_conns.find(answer.id);
        if (it == m_conns.end() || it->second->phase != Conn::kAction) continue;  // the client left
        Conn& c = *it->second;
        SharedText body = Shared(std::move(answer.body));
        Respond(c, answer.status, kJson, body->data(), body->size(), body);
        if (c.fd >= 0 && c.phase == Conn::kHead && !c.in.empty()) Process(c);
    }
}

// Brings every stream up to the hub's latest rev; the frames for one rev
// are looked up once for all the streams that hold it.
void CHttpServer::SendFrames() {
    if (m_streams == 0) return;
    bool closed = m_hub.closed();
    // a stream holds the rev its frames reached, which may be past the rev
    // read before them when a change came meanwhile
    struct Catch {
        uint64_t seen, reached;
        std::vector<SharedText> frames;
    };
    std::vector<Catch> bySeen;
    for (Conn* stream : Open()) {
        Conn& c = *stream;
        if (c.phase != Conn::kStream || c.fd < 0 || c.sentClosing) continue;
        if (c.streamRev != m_hub.rev()) {
            auto it = std::find_if(bySeen.begin(), bySeen.end(), [&](const Catch& e) { return e.seen == c.streamRev; });
            if (it == bySeen.end()) {
                bySeen.push_back(Catch{c.streamRev, 0, {}});
                it = bySeen.end() - 1;
                m_hub.FramesSince(c.streamRev, it->frames, it->reached);
            }
            for (const SharedText& frame : it->frames) Queue(c, frame);
            c.streamRev = it->reached;
        }
        if (closed) {
            static const SharedText kClosing = Shared(kClosingFrame);
            Queue(c, kClosing);
            c.sentClosing = true;
        }
        if (c.outBytes > kMaxPending) {
            // a page that takes nothing is dropped; it catches up when it comes back
            Close(c);
            continue;
        }
        Flush(c);
    }
}

// A wall's open stream ends within a second of its key's revocation.
void CHttpServer::CheckWallStreams(Clock::time_point now) {
    if (now < m_nextWallCheck) return;
    m_nextWallCheck = now + std::chrono::seconds(1);
    std::string key;
    bool read = false;
    for (Conn* open : Open()) {
        Conn& c = *open;
        if (c.fd < 0 || c.phase != Conn::kStream || !c.wallOnly) continue;
        if (!read) key = ReadWallKey(m_wallKeyFile).key;
        read = true;
        if (!SameSecret(c.session, key)) Close(c);
    }
}

void CHttpServer::Expire(Clock::time_point now) {
    CheckWallStreams(now);
    std::vector<Conn*> due;
    for (Conn* open : Open()) {
        Conn& c = *open;
        if (c.fd < 0) continue;
        if (c.phase == Conn::kStream && now >= c.nextPing && c.out.empty()) {
            static const SharedText kPing = Shared(kPingFrame);
            Queue(c, kPing);
            c.nextPing = now + m_times.ping;
            Flush(c);
        }
        if (c.fd >= 0 && c.phase != Conn::kAction && now >= c.deadline &&
            (c.phase != Conn::kStream || !c.out.empty()))
            due.push_back(&c);
    }
    for (Conn* c : due) {
        bool slowRequest = (c->phase == Conn::kHead && c->started) || c->phase == Conn::kBody;
        if (!slowRequest) {
            Close(*c);
            continue;
        }
        c->closeAfter = true;
        c->linger = false;
        Fail(*c, 408, "the request did not arrive in time", "timeout");
        if (c->fd >= 0 && c->phase == Conn::kAnswer) c->deadline = now + m_times.linger;
    }
}

// ---- answers and output -----------------------------------------------------------

void CHttpServer::Respond(Conn& c, int status, const char* type, const char* data, size_t size, SharedText owner,
                          const std::string& headers) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) + "\r\n";
    head += m_fixedHeaders;
    head += "Content-Type: ";
    head += type;
    head += "\r\nContent-Length: " + std::to_string(size) + "\r\n";
    head += headers;
    if (c.closeAfter) head += "Connection: close\r\n";
    head += "\r\n";
    c.phase = Conn::kAnswer;
    c.deadline = Clock::now() + m_times.write;
    Queue(c, Shared(std::move(head)));
    if (size > 0) {
        c.out.push_back(Piece{std::move(owner), data, size});
        c.outBytes += size;
    }
    Flush(c);
}

void CHttpServer::Fail(Conn& c, int status, const std::string& message, const char* key, const std::string& headers) {
    if (c.isApi) {
        Json body{{"ok", false}, {"message", message}, {"key", key}, {"args", Json::object()}};
        SharedText text = Shared(body.dump(-1, ' ', false, Json::error_handler_t::replace));
        Respond(c, status, kJson, text->data(), text->size(), text, headers);
    } else {
        SharedText text = Shared(message + "\n");
        Respond(c, status, "text/plain; charset=utf-8", text->data(), text->size(), text, headers);
    }
}

// A request that broke a bound or does not parse: answered, then the
// connection closes, since what follows cannot be told apart.
void CHttpServer::RefuseRequest(Conn& c, const HttpProblem& problem) {
    c.closeAfter = true;
    c.linger = true;
    Fail(c, problem.status, problem.message, problem.key.c_str());
}

void CHttpServer::Queue(Conn& c, SharedText text) {
    if (text->empty()) return;
    const char* data = text->data();
    size_t size = text->size();
    c.out.push_back(Piece{std::move(text), data, size});
    c.outBytes += size;
}

void CHttpServer::Flush(Conn& c) {
    while (!c.out.empty()) {
        iovec parts[16];
        int count = 0;
        for (auto it = c.out.begin(); it != c.out.end() && count < 16; ++it, ++count) {
            size_t skip = count == 0 ? c.outOffset : 0;
            parts[count].iov_base = const_cast<char*>(it->data + skip);
            parts[count].iov_len = it->size - skip;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (c.phase == Conn::kStream && !(c.watching & EPOLLOUT)) c.deadline = Clock::now() + m_times.write;
            Watch(c, EPOLLOUT | (c.phase == Conn::kStream ? EPOLLIN | EPOLLRDHUP : 0u));
            return;
        }
        if (n < 0) return Close(c);
        size_t sent = static_cast<size_t>(n);
        c.outBytes -= sent;
        while (sent > 0) {
            size_t left = c.out.front().size - c.outOffset;
            if (sent < left) {
                c.outOffset += sent;
                break;
            }
            sent -= left;
            c.out.pop_front();
            c.outOffset = 0;
        }
    }
    switch (c.phase) {
    case Conn::kAnswer:
        if (!c.closeAfter) return NextRequest(c);
        if (!c.linger) return Close(c);
        // the client may still be sending: its bytes are thrown away for a
        // moment, so that the close does not reset the answer
        ::shutdown(c.fd, SHUT_WR);
        c.phase = Conn::kLinger;
        c.deadline = Clock::now() + m_times.linger;
        c.in.clear();
        Watch(c, EPOLLIN | EPOLLRDHUP);
        return;
    case Conn::kStream:
        if (c.sentClosing) return Close(c);
        Watch(c, EPOLLIN | EPOLLRDHUP);
        return;
    case Conn::kHead:
    case Conn::kBody:
        Watch(c, EPOLLIN | EPOLLRDHUP);
        return;
    default:
        return;
    }
}

// A kept-alive connection waits for its next request.
void CHttpServer::NextRequest(Conn& c) {
    c.phase = Conn::kHead;
    c.since = Clock::now();
    c.deadline = c.since + m_times.idle;
    c.started = false;
    c.request = HttpRequest();
    c.refusal = HttpProblem();
    c.framing = BodyFraming();
    c.scanned = 0;
    c.lines = 0;
    Watch(c, EPOLLIN | EPOLLRDHUP);
}

void CHttpServer::Watch(Conn& c, uint32_t events) {
    if (c.fd < 0 || c.watching == events) return;
    epoll_event event{};
    event.events = events;
    event.data.u64 = c.id;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &event);
    c.watching = events;
}

void CHttpServer::Close(Conn& c) {
    if (c.fd < 0) return;
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    c.fd = -1;
    if (c.phase == Conn::kStream) {
        --m_streams;
        m_sessions.StreamClosed(c.session);
        // the page is gone: what its held buttons move stops (the wall
        // page has no buttons)
        if (c.stopsCameras) CctvGateway_StopMovingOf(c.holder, "the page's event stream ended");
    }
    auto it = m_conns.find(c.id);
    if (it != m_conns.end()) {
        // freed after this wake-up's events, which may still hold it
        m_closed.push_back(std::move(it->second));
        m_conns.erase(it);
    }
}

}  // namespace zevrauid
