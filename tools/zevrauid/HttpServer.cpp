// The panel's HTTP layer on cpp-httplib: one table of routes, the checks every
// request passes first, the static files, the state and the event stream.
#include "tools/zevrauid/HttpServer.h"

#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/CctvGateway.h"
#include "tools/zevrauid/WebAssets.h"

namespace zevrauid {

namespace {

const char kAddress[] = "127.0.0.1";
const char kCookie[] = "zevra_session";
const char kJson[] = "application/json";
const char kPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
// a closed page is noticed at the second write after it left: pings keep that short
const std::chrono::milliseconds kPing(5000);

// The server's worker threads, named so that a test can tell they are gone.
class CWorkerPool : public httplib::TaskQueue {
public:
    explicit CWorkerPool(size_t count) {
        for (size_t i = 0; i < count; ++i) m_threads.emplace_back([this] { Work(); });
    }
    void enqueue(std::function<void()> job) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }
    // Runs what is queued, then joins every worker.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_wake.notify_all();
        }
        for (std::thread& t : m_threads) t.join();
        m_threads.clear();
    }

private:
    void Work() {
        ::pthread_setname_np(::pthread_self(), "zevra-http");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

bool IsApi(const httplib::Request& req) { return req.path.compare(0, 5, "/api/") == 0; }

// An error answer: JSON for the API, a short text otherwise.
void Fail(const httplib::Request& req, httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    if (IsApi(req))
        res.set_content(Json{{"ok", false}, {"message", message}}.dump(), kJson);
    else
        res.set_content(message + "\n", "text/plain; charset=utf-8");
}

bool IsJsonType(const std::string& type) {
    std::string base = type.substr(0, type.find(';'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base == kJson;
}

bool WriteEvent(httplib::DataSink& sink, const char* name, const std::string& data) {
    std::string event = std::string("event: ") + name + "\ndata: " + data + "\n\n";
    return sink.write(event.data(), event.size());
}

}  // namespace

const CHttpServer::RouteEntry CHttpServer::kRoutes[] = {
    {"GET", "/api/state", &CHttpServer::State},
    {"GET", "/api/events", &CHttpServer::Events},
    {"POST", R"(/api/([a-z-]+))", &CHttpServer::Action},
    {"GET", R"(/.*)", &CHttpServer::StaticFile},
};

CHttpServer::CHttpServer(CEventHub& hub, HttpHooks hooks) : m_hub(hub), m_hooks(std::move(hooks)) {}

CHttpServer::~CHttpServer() { Stop(); }

std::string CHttpServer::Start(int port) {
    Stop();
    m_refusing = false;
    m_server.reset(new httplib::Server);
    Configure();
    int bound = port == 0 ? m_server->bind_to_any_port(kAddress) : (m_server->bind_to_port(kAddress, port) ? port : -1);
    if (bound <= 0) {
        m_server.reset();
        return "cannot listen on " + std::string(kAddress) + ":" + std::to_string(port) +
               " (in use, or not allowed)";
    }
    m_token = m_sessions.Open();
    if (m_token.empty()) {
        m_server.reset();
        return "the system's random source gave no token";
    }
    m_port = bound;
    m_host = std::string(kAddress) + ":" + std::to_string(m_port);
    m_origin = "http://" + m_host;
    httplib::Server* server = m_server.get();
    m_listener = std::thread([server] {
        ::pthread_setname_np(::pthread_self(), "zevra-listen");
        server->listen_after_bind();
    });
    // a stop before the loop runs would be lost, so wait until it does
    for (int i = 0; i < 5000 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return "";
}

void CHttpServer::Stop() {
    m_refusing = true;
    if (m_server) m_server->stop();
    if (m_listener.joinable()) m_listener.join();
    m_server.reset();
    m_sessions.Clear();
}

void CHttpServer::Configure() {
    httplib::Server& server = *m_server;
    server.new_task_queue = [] { return new CWorkerPool(kWorkers); };
    server.set_default_headers({{"Content-Security-Policy", kPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"},
                                {"Cache-Control", "no-store"}});
    // SO_REUSEADDR only: httplib's default adds SO_REUSEPORT, with which a
    // second listener on the same port would silently share the connections
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_payload_max_length(kMaxBody);
    server.set_keep_alive_timeout(1);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                               : httplib::Server::HandlerResponse::Handled;
    });
    httplib::Server::HandlerWithResponse onError = [](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* what = res.status == 413   ? "the request body is larger than 16384 bytes"
                           : res.status == 404 ? "not found"
                                               : "the request was refused";
        Fail(req, res, res.status, what);
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_error_handler(onError);
    for (const RouteEntry& entry : kRoutes) {
        Route route = entry.route;
        auto handler = [this, route](const httplib::Request& req, httplib::Response& res) { (this->*route)(req, res); };
        if (std::string(entry.method) == "GET")
            server.Get(entry.pattern, handler);
        else
            server.Post(entry.pattern, handler);
    }
}

// Every request passes here before its route; a refused one is answered here.
bool CHttpServer::Admit(const httplib::Request& req, httplib::Response& res) {
    if (m_refusing) {
        Fail(req, res, 503, "the panel is closing");
        return false;
    }
    // a page of another name (DNS rebinding) or another site is refused
    if (req.get_header_value("Host") != m_host) {
        Fail(req, res, 403, "the Host header must be " + m_host);
        return false;
    }
    bool hasOrigin = req.has_header("Origin");
    if ((hasOrigin && req.get_header_value("Origin") != m_origin) || (req.method == "POST" && !hasOrigin)) {
        Fail(req, res, 403, "the Origin header must be " + m_origin);
        return false;
    }
    bool tokenVisit = req.method == "GET" && req.path == "/" && req.has_param("token");
    if (!tokenVisit && !m_sessions.Valid(CookieValue(req.get_header_value("Cookie"), kCookie))) {
        Fail(req, res, 403, "no valid session: open the panel with the address it printed");
        return false;
    }
    if (req.method == "POST" && !IsJsonType(req.get_header_value("Content-Type"))) {
        Fail(req, res, 415, "the body must be application/json");
        return false;
    }
    return true;
}

void CHttpServer::StaticFile(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/" && req.has_param("token")) {
        std::string cookie = m_sessions.Exchange(req.get_param_value("token"));
        if (cookie.empty()) return Fail(req, res, 403, "wrong token");
        res.set_header("Set-Cookie", std::string(kCookie) + "=" + cookie + "; HttpOnly; SameSite=Strict; Path=/");
        res.set_redirect("/", 303);
        return;
    }
    std::string path = req.path == "/" ? "index.html" : req.path.substr(1);
    const WebAsset* asset = FindWebAsset(path);
    if (asset == nullptr) return Fail(req, res, 404, "not found");
    res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, ContentTypeOf(path));
}

void CHttpServer::State(const httplib::Request&, httplib::Response& res) {
    res.set_content(m_hub.Latest(), kJson);
}

void CHttpServer::Events(const httplib::Request& req, httplib::Response& res) {
    if (++m_streams > kMaxStreams) {
        --m_streams;
        return Fail(req, res, 503, "too many event streams are open");
    }
    auto seen = std::make_shared<uint64_t>(0);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, seen](size_t, httplib::DataSink& sink) {
            std::string snapshot;
            switch (m_hub.WaitNewer(*seen, snapshot, kPing)) {
            case CEventHub::Wake::kNewer:
                return WriteEvent(sink, "state", snapshot);
            case CEventHub::Wake::kTimeout:
                return sink.write(": ping\n\n", 8);
            case CEventHub::Wake::kClosed:
                WriteEvent(sink, "closing", "{}");
                sink.done();
                return true;
            }
            return false;
        },
        [this](bool) {
            --m_streams;
            // the page is gone: what its held buttons move stops
            CctvGateway_StopMoving("the page's event stream ended");
        });
}

void CHttpServer::Action(const httplib::Request& req, httplib::Response& res) {
    std::string action = req.matches[1];
    if (!m_hooks.hasAction(action)) return Fail(req, res, 404, "no action \"" + action + "\"");
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return Fail(req, res, 400, "the body is not a JSON object");
    int status = 200;
    Json reply;
    m_hooks.perform(action, body, status, reply);
    res.status = status;
    res.set_content(reply.dump(-1, ' ', false, Json::error_handler_t::replace), kJson);
}

}  // namespace zevrauid
