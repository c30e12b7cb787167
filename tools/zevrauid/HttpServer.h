// The HTTP layer of the panel: its own small server on one epoll thread, the
// route table, the access checks (Host, Origin, token and session cookie,
// body size and type), the security headers, the static files and the event
// streams. It knows nothing of the module: actions go through the hooks.
//
// Every client is held to its bounds before its session is checked: the
// number of connections (per address and in all; at the cap a newcomer
// takes the place of the connection idle longest, one without a session
// before one with it, and an answer the client does not take counts as
// idle), the time for a request's whole head and for its whole body, the
// head's lines and bytes, the body's bytes (chunked ones too), the answers
// a client has not taken, the number of event streams and the frames a
// stream has not taken yet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tools/zevrauid/EventHub.h"
#include "tools/zevrauid/HttpParse.h"
#include "tools/zevrauid/RecordJson.h"
#include "tools/zevrauid/Sessions.h"

namespace zevrauid {

struct HttpHooks {
    std::function<bool(const std::string& action)> hasAction;
    // Performs an action one at a time with the others; done gets the
    // answer's status and body, exactly once, on any thread. holder names
    // the page that asked (its session and page id): the end of that page's
    // event stream stops what its held buttons move.
    using Done = std::function<void(int status, Json reply)>;
    std::function<void(const std::string& action, Json body, const std::string& holder, Done done)> perform;
    // A camera's latest picture for GET /api/picture/CODE: 200 with its
    // bytes and headers, 204 while none has come yet, 404 for a camera
    // without pictures. Called on the server's thread: it must not wait.
    struct Picture {
        int status = 404;
        SharedText jpeg;
        std::string headers;  // "Name: value\r\n" lines
    };
    std::function<Picture(const std::string& camera)> picture;
    // A camera's live video for GET /api/video/CODE: the hook takes the
    // connection's socket (non-blocking; the server lets go of it) with the
    // security headers every answer carries, answers and streams on it.
    std::function<void(const std::string& camera, int fd, const std::string& headers)> video;
};

// The server's time limits (a test shortens them).
struct HttpTimes {
    std::chrono::milliseconds head{5000};    // a request's whole head, from its first byte
    std::chrono::milliseconds body{5000};    // its whole body, from the end of the head
    std::chrono::milliseconds idle{300000};  // a kept-alive connection between requests
    std::chrono::milliseconds write{10000};  // an answer or frames the client does not take
    std::chrono::milliseconds linger{1000};  // bytes thrown away after a refusal
    std::chrono::milliseconds ping{15000};   // a comment line on an idle stream
};

class CHttpServer {
public:
    enum : size_t {
        kMaxBody = 16 * 1024,         // a request body, chunked or not
        kMaxHeaderBytes = 16 * 1024,  // the request line and every header line
        kMaxHeaderLines = 64,
        kMaxConnections = 128,
        kMaxPerAddress = 96,
        kMaxStreams = 32,
        kMaxPending = 4 * 1024 * 1024,  // a stream's frames the page has not taken
        kMaxLinger = 256 * 1024,        // bytes thrown away after a refusal, before the close
        kSendBuffer = 128 * 1024,       // the system's buffer of a connection's answers
        kAcceptsPerTurn = 16,           // connections accepted before the loop reads the others
    };
    CHttpServer(CEventHub& hub, HttpHooks hooks, HttpTimes times = HttpTimes());
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) with a new token. "" on
    // success, else what failed.
    std::string Start(int port);
    int port() const { return m_port; }
    std::string token() const { return m_token; }
    // The file of the wall's lasting key (WallKey.h), read at every request
    // that carries one; set before Start. "" for none.
    void SetWallKeyFile(const std::string& file) { m_wallKeyFile = file; }
    // From now on every request is answered 503.
    void Refuse() { m_refusing = true; }
    // Sends what is pending (the streams' "closing" when the hub closed),
    // closes every connection and the listener and joins the thread.
    void Stop();

private:
    using Clock = std::chrono::steady_clock;
    struct Conn;
    struct Piece;
    struct Answer;
    class CWake;
    using Route = void (CHttpServer::*)(Conn&);
    struct RouteEntry {
        const char* method;
        const char* path;  // exact, or a prefix when it ends with '/'
        Route route;
        bool wall;         // open to the wall's key too: the wall page and what it reads
    };
    static const RouteEntry kRoutes[];

    void Loop();
    void Accept();
    size_t ConnectionsOf(uint32_t address) const;
    static int Rank(const Conn& c);
    bool Evict(const uint32_t* address);
    void OnEvent(Conn& c, uint32_t events);
    void Read(Conn& c);
    void Process(Conn& c);
    void TakeHead(Conn& c);
    void TakeBody(Conn& c);
    void BodyTaken(Conn& c);
    HttpProblem Admit(Conn& c);
    void RefuseBeforeBody(Conn& c, const HttpProblem& problem);
    void Dispatch(Conn& c);
    void StaticFile(Conn& c);
    void State(Conn& c);
    void Events(Conn& c);
    void ReapEndedStreams();
    void Action(Conn& c);
    static std::string PageHolder(const Conn& c, const std::string& page);
    void Picture(Conn& c);
    void Video(Conn& c);
    void Wall(Conn& c);
    bool TokenVisit(Conn& c);
    bool KeyVisit(Conn& c);
    void RefuseOutsideWall(Conn& c);
    bool WallKeyValid(const std::string& key) const;
    void CheckWallStreams(Clock::time_point now);
    void TakeAnswers();
    void SendFrames();
    void Expire(Clock::time_point now);
    int MillisToNextDeadline(Clock::time_point now) const;
    std::vector<Conn*> Open() const;

    void Respond(Conn& c, int status, const char* type, const char* data, size_t size, SharedText owner,
                 const std::string& headers = std::string());
    void Fail(Conn& c, int status, const std::string& message, const char* key, const std::string& headers = {});
    void RefuseRequest(Conn& c, const HttpProblem& problem);
    void Queue(Conn& c, SharedText text);
    void Flush(Conn& c);
    void NextRequest(Conn& c);
    void Close(Conn& c);
    void Watch(Conn& c, uint32_t events);

    CEventHub& m_hub;
    HttpHooks m_hooks;
    HttpTimes m_times;
    CSessions m_sessions;
    std::string m_fixedHeaders;  // the security headers of every answer

    int m_listen = -1;
    int m_epoll = -1;
    std::shared_ptr<CWake> m_wake;
    std::thread m_thread;
    std::atomic<bool> m_refusing{false};
    std::atomic<bool> m_stopping{false};

    // the loop thread's own
    std::unordered_map<uint64_t, std::unique_ptr<Conn>> m_conns;
    std::vector<std::unique_ptr<Conn>> m_closed;  // freed after the events of one wake-up
    uint64_t m_nextId = 16;
    size_t m_streams = 0;

    std::mutex m_answersMutex;  // answers of actions, from the executor
    std::vector<Answer> m_answers;

    int m_port = 0;
    std::string m_token;
    std::string m_host;    // "127.0.0.1:PORT"
    std::string m_origin;  // "http://127.0.0.1:PORT"
    std::string m_wallKeyFile;
    Clock::time_point m_nextWallCheck;
};

}  // namespace zevrauid
