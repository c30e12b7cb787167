// The HTTP layer of the panel: the route table, the access checks (Host,
// Origin, token and session cookie, body size and type), the security
// headers, the static files and the event stream. It knows nothing of the
// module: actions go through the hooks.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tools/zevrauid/EventHub.h"
#include "tools/zevrauid/RecordJson.h"
#include "tools/zevrauid/Sessions.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace zevrauid {

struct HttpHooks {
    std::function<bool(const std::string& action)> hasAction;
    // Performs an action one at a time with the others: the answer's status and body.
    std::function<void(const std::string& action, const Json& body, int& status, Json& reply)> perform;
};

class CHttpServer {
public:
    enum { kMaxBody = 16 * 1024, kMaxStreams = 16, kWorkers = 24 };

    CHttpServer(CEventHub& hub, HttpHooks hooks);
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port) with a new token. "" on
    // success, else what failed.
    std::string Start(int port);
    int port() const { return m_port; }
    std::string token() const { return m_token; }
    // From now on every request is answered 503.
    void Refuse() { m_refusing = true; }
    // Stops listening and joins every thread of the server; the event
    // streams end when the hub closes, which the caller does first.
    void Stop();

private:
    using Route = void (CHttpServer::*)(const httplib::Request&, httplib::Response&);
    struct RouteEntry {
        const char* method;
        const char* pattern;
        Route route;
    };
    static const RouteEntry kRoutes[];

    void Configure();
    bool Admit(const httplib::Request& req, httplib::Response& res);
    void StaticFile(const httplib::Request& req, httplib::Response& res);
    void State(const httplib::Request& req, httplib::Response& res);
    void Events(const httplib::Request& req, httplib::Response& res);
    void Action(const httplib::Request& req, httplib::Response& res);

    CEventHub& m_hub;
    HttpHooks m_hooks;
    CSessions m_sessions;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_listener;
    std::atomic<bool> m_refusing{false};
    std::atomic<int> m_streams{0};
    int m_port = 0;
    std::string m_token;
    std::string m_host;    // "127.0.0.1:PORT"
    std::string m_origin;  // "http://127.0.0.1:PORT"
};

}  // namespace zevrauid
