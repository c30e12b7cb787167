// The cameras' RTSP servers on one GLib main loop.
#include "tools/zevra-camsim/Rtsp.h"

#include <arpa/inet.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace camsim {
namespace {

constexpr const char* kViewerRole = "viewer";
constexpr guint kMaxRequestBodyBytes = 4096;  // RTSP clients send a few hundred at most
constexpr int kWatchPeriodMs = 100;
constexpr int kStopSeconds = 5;
constexpr uint64_t kMaxBytesBeforeSession = 64 * 1024;
constexpr uint64_t kMaxBytesPerSecond = 64 * 1024;

// The elements StreamLaunchLine() names, with the Debian package of each.
const struct {
  const char* element;
  const char* package;
} kStreamElements[] = {
    {"videotestsrc", "gstreamer1.0-plugins-base"}, {"videoconvert", "gstreamer1.0-plugins-base"},
    {"cairooverlay", "gstreamer1.0-plugins-good"}, {"rtph264pay", "gstreamer1.0-plugins-good"},
    {"x264enc", "gstreamer1.0-plugins-ugly"},
};

// A refusal before the RTSP server sees the connection, with the CSeq of
// the request when the head has one.
std::string ServiceUnavailable(const std::string& head) {
  std::string cseq;
  size_t at = head.find("\nCSeq:");
  if (at == std::string::npos) at = head.find("\ncseq:");
  if (at != std::string::npos) {
    size_t from = head.find_first_not_of(' ', at + 6), to = head.find('\r', at);
    if (from != std::string::npos && to != std::string::npos && to > from && to - from < 12)
      cseq = "CSeq: " + head.substr(from, to - from) + "\r\n";
  }
  return "RTSP/1.0 503 Service Unavailable\r\n" + cseq + "Content-Length: 0\r\n\r\n";
}

GstRTSPFilterResult RemoveSession(GstRTSPSessionPool*, GstRTSPSession*, gpointer) {
  return GST_RTSP_FILTER_REMOVE;
}

// Watches one connection from the service's loop, every kWatchPeriodMs: it
// is closed when it has no session once the sign-in time is over (counted
// from the end of its last session when it had one), when it
// sends more than kMaxBytesBeforeSession before it has one, or more than
// kMaxBytesPerSecond after (a player sends a few receiver reports and
// keep-alives). The RTSP server keeps every header line a client sends, and
// reads on while bytes come, so each connection runs on a thread of its own
// and this bounds what one can make the server hold to about what arrives in
// one period. The bytes are the kernel's count of the socket's.
struct ConnectionWatch {
  GstRTSPClient* client;
  int signInMs;
  // set by the connection's thread as it closes; shared with the handler
  std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
  int ageMs = 0;
  int sessionSeenMs = -1;  // the age at which it last had a session
  uint64_t bytes = 0, bytesAtSecond = 0;
};

// The connection's socket descriptor, -1 once it is closed. The client
// object holds its connection as long as it lives.
int ConnectionFd(GstRTSPClient* client) {
  GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
  GSocket* socket = connection ? gst_rtsp_connection_get_read_socket(connection) : nullptr;
  return socket ? g_socket_get_fd(socket) : -1;
}

uint64_t BytesReceived(GstRTSPClient* client) {
  tcp_info info{};
  socklen_t len = sizeof info;
  int fd = ConnectionFd(client);
  if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  return info.tcpi_bytes_received;
}

// Ends a connection from outside its thread: its reads see the end and the
// server closes it there (closing it from here would free what that thread
// still reads from).
void Hangup(GstRTSPClient* client) {
  int fd = ConnectionFd(client);
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

gboolean CheckConnection(gpointer data) {
  auto* watch = static_cast<ConnectionWatch*>(data);
  if (watch->closed->load()) return G_SOURCE_REMOVE;
  watch->ageMs += kWatchPeriodMs;
  watch->bytes = BytesReceived(watch->client);
  GList* sessions = gst_rtsp_client_session_filter(watch->client, nullptr, nullptr);
  bool session = sessions != nullptr;
  g_list_free_full(sessions, g_object_unref);
  if (session) watch->sessionSeenMs = watch->ageMs;
  bool over;
  if (watch->sessionSeenMs < 0) {
    over = watch->bytes > kMaxBytesBeforeSession || watch->ageMs >= watch->signInMs;
  } else {
    over = watch->bytes - watch->bytesAtSecond > kMaxBytesPerSecond;
    if (watch->ageMs % 1000 == 0) watch->bytesAtSecond = watch->bytes;
    // a session the server ended (a player's RTCP BYE ends it) leaves the
    // client a sign-in time for its PAUSE and TEARDOWN, as a new connection
    // has for its first requests
    if (!session) over = over || watch->ageMs - watch->sessionSeenMs >= watch->signInMs;
  }
  if (!over) return G_SOURCE_CONTINUE;
  Hangup(watch->client);
  return G_SOURCE_REMOVE;
}

void OnWatchedClientClosed(GstRTSPClient*, gpointer closed) {
  static_cast<std::shared_ptr<std::atomic<bool>>*>(closed)->get()->store(true);
}

void EndConnectionWatch(gpointer data) {
  auto* watch = static_cast<ConnectionWatch*>(data);
  g_object_unref(watch->client);
  delete watch;
}

// The session pool's watch goes on while its callback says so.
gboolean KeepWatching(GstRTSPSessionPool*, gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

struct RtspService::CameraRtsp {
  explicit CameraRtsp(Camera& camera) : stream(camera) {}
  ~CameraRtsp() {
    if (server) g_object_unref(server);
    for (GstRTSPAuth* a : {auth, refusing})
      if (a) g_object_unref(a);
  }
  CameraRtsp(const CameraRtsp&) = delete;
  CameraRtsp& operator=(const CameraRtsp&) = delete;

  Camera* camera = nullptr;
  GstRTSPServer* server = nullptr;
  GstRTSPAuth* auth = nullptr;      // the camera's credentials
  GstRTSPAuth* refusing = nullptr;  // no credentials at all: the "noauth" fault's
  CameraStream stream;
  GSource* hangup = nullptr;  // the "hangup" fault's timer, while it is set
  int hangupMs = 0;
  int signInSeconds = 10;
  GMainContext* context = nullptr;  // the service's loop, for the watches
};

bool IsRtspRequestLine(const std::string& line) {
  const std::string version = " RTSP/1.0";
  return line.size() > version.size() && line.compare(line.size() - version.size(), version.size(), version) == 0;
}

RtspService::RtspService(std::vector<Camera*> cameras, RtspConfig config)
    : cameras_(std::move(cameras)), config_(std::move(config)) {}

RtspService::~RtspService() {
  Stop();
  rtsp_.clear();
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

namespace {

void OnMediaPrepared(GstRTSPMedia* media, gpointer stream) {
  g_object_set_data(G_OBJECT(media), "camsim-running", GINT_TO_POINTER(1));
  static_cast<CameraStream*>(stream)->PipelineStarted();
}

void OnMediaUnprepared(GstRTSPMedia* media, gpointer stream) {
  if (!g_object_get_data(G_OBJECT(media), "camsim-running")) return;
  g_object_set_data(G_OBJECT(media), "camsim-running", nullptr);
  static_cast<CameraStream*>(stream)->PipelineEnded();
}

void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer stream) {
  GstElement* bin = gst_rtsp_media_get_element(media);
  if (!static_cast<CameraStream*>(stream)->Attach(bin))
    std::fprintf(stderr, "zevra-camsim: the stream pipeline lacks its scene, encoder or payloader\n");
  gst_object_unref(bin);
  g_signal_connect(media, "prepared", G_CALLBACK(OnMediaPrepared), stream);
  g_signal_connect(media, "unprepared", G_CALLBACK(OnMediaUnprepared), stream);
}

void OnClientClosed(GstRTSPClient*, gpointer stream) { static_cast<CameraStream*>(stream)->ClientClosed(); }

}  // namespace

bool RtspService::Start(std::string& error) {
  GError* gerror = nullptr;
  if (!gst_init_check(nullptr, nullptr, &gerror)) {
    error = std::string("GStreamer: ") + (gerror ? gerror->message : "cannot be loaded");
    if (gerror) g_error_free(gerror);
    return false;
  }
  for (const auto& e : kStreamElements) {
    GstElementFactory* factory = gst_element_factory_find(e.element);
    if (!factory) {
      error = std::string("the GStreamer element ") + e.element + " is missing (Debian package " + e.package + ")";
      return false;
    }
    gst_object_unref(factory);
  }
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  for (Camera* camera : cameras_) {
    auto c = std::make_unique<CameraRtsp>(*camera);
    c->camera = camera;
    c->signInSeconds = config_.signInSeconds;
    c->context = context_;
    c->server = gst_rtsp_server_new();
    // a thread for each connection while it lasts, so that none holds up
    // another camera's (the count is bounded by clientsPerCamera)
    GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(c->server);
    gst_rtsp_thread_pool_set_max_threads(threads, -1);
    g_object_unref(threads);
    gst_rtsp_server_set_content_length_limit(c->server, kMaxRequestBodyBytes);

    for (GstRTSPAuth** a : {&c->auth, &c->refusing}) {
      *a = gst_rtsp_auth_new();
      gst_rtsp_auth_set_supported_methods(*a, GST_RTSP_AUTH_DIGEST);
      gst_rtsp_auth_set_realm(*a, config_.realm.c_str());
    }
    GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kViewerRole, nullptr);
    gst_rtsp_auth_add_digest(c->auth, config_.user.c_str(), config_.password.c_str(), token);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(c->server, c->auth);

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, StreamLaunchLine().c_str());
    // a pipeline for each client: a shared one, ending as a new client
    // comes, would end under that client too
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    gst_rtsp_media_factory_set_protocols(
        factory, static_cast<GstRTSPLowerTrans>(GST_RTSP_LOWER_TRANS_UDP | GST_RTSP_LOWER_TRANS_TCP));
    gst_rtsp_media_factory_add_role(factory, kViewerRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    g_signal_connect(factory, "media-configure", G_CALLBACK(OnMediaConfigure), &c->stream);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(c->server);
    gst_rtsp_mount_points_add_factory(mounts, kStreamPath, factory);
    g_object_unref(mounts);

    g_signal_connect(c->server, "client-connected", G_CALLBACK(OnClientConnected), c.get());
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(c->server);
    GSource* expiry = gst_rtsp_session_pool_create_watch(pool);  // ends sessions whose client went silent
    g_source_set_callback(expiry, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(KeepWatching)), nullptr,
                          nullptr);
    g_source_attach(expiry, context_);
    g_source_unref(expiry);
    g_object_unref(pool);
    rtsp_.push_back(std::move(c));
  }
  thread_ = std::thread([this] { Run(); });
  return true;
}

void RtspService::OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
  auto* camera = static_cast<CameraRtsp*>(data);
  g_signal_connect(client, "closed", G_CALLBACK(OnClientClosed), &camera->stream);
  auto* watch = new ConnectionWatch{GST_RTSP_CLIENT(g_object_ref(client)), camera->signInSeconds * 1000};
  // the handler keeps its own share of the flag: it may run after the watch ended
  g_signal_connect_data(
      client, "closed", G_CALLBACK(OnWatchedClientClosed), new std::shared_ptr<std::atomic<bool>>(watch->closed),
      [](gpointer closed, GClosure*) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(closed); },
      static_cast<GConnectFlags>(0));
  GSource* timer = g_timeout_source_new(kWatchPeriodMs);
  g_source_set_callback(timer, CheckConnection, watch, EndConnectionWatch);
  g_source_attach(timer, camera->context);
  g_source_unref(timer);
}

void RtspService::Run() {
  g_main_context_push_thread_default(context_);
  g_main_loop_run(loop_);
  g_main_context_pop_thread_default(context_);
}

void RtspService::Invoke(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void RtspService::Adopt(int slot, int fd, const std::string& head) {
  CameraRtsp& c = *rtsp_[static_cast<size_t>(slot)];
  if (!thread_.joinable() || stopped_ || head.find('\0') != std::string::npos ||
      c.stream.Clients() >= config_.clientsPerCamera) {
    std::string reply = ServiceUnavailable(head);
    ssize_t ignored = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
    ::close(fd);
    return;
  }
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  char ip[INET_ADDRSTRLEN] = "127.0.0.1";
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
    ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
  int port = ntohs(peer.sin_port);
  GError* gerror = nullptr;
  GSocket* socket = g_socket_new_from_fd(fd, &gerror);
  if (!socket) {
    g_error_free(gerror);
    ::close(fd);
    return;
  }
  c.stream.ClientOpened();  // counted now, so that a burst cannot pass the limit
  std::string address = ip;
  Invoke([&c, socket, address, port, head] {
    // on the loop's thread: the connection joins this main context
    if (!gst_rtsp_server_transfer_connection(c.server, socket, address.c_str(), port, head.c_str()))
      c.stream.ClientClosed();
  });
}

void RtspService::CloseClients(CameraRtsp& c) {
  GList* clients = gst_rtsp_server_client_filter(c.server, nullptr, nullptr);
  for (GList* l = clients; l; l = l->next) Hangup(GST_RTSP_CLIENT(l->data));
  g_list_free_full(clients, g_object_unref);
  // sessions over UDP outlive their connection: they end too
  GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(c.server);
  GList* sessions = gst_rtsp_session_pool_filter(pool, RemoveSession, nullptr);
  g_list_free_full(sessions, g_object_unref);
  g_object_unref(pool);
}

void RtspService::FaultChanged(int slot) {
  if (!thread_.joinable() || stopped_) return;
  CameraRtsp* c = rtsp_[static_cast<size_t>(slot)].get();
  Fault fault = c->camera->GetFault();
  Invoke([c, fault] {
    // a connection takes the server's sign-in as it opens
    gst_rtsp_server_set_auth(c->server, fault.mode == FaultMode::NoAuth ? c->refusing : c->auth);
    bool hangup = fault.mode == FaultMode::Hangup;
    if (c->hangup && (!hangup || c->hangupMs != fault.ms)) {
      g_source_destroy(c->hangup);
      g_source_unref(c->hangup);
      c->hangup = nullptr;
    }
    if (fault.mode == FaultMode::Down || hangup) CloseClients(*c);
    if (hangup && !c->hangup) {
      c->hangupMs = fault.ms;
      c->hangup = g_timeout_source_new(static_cast<guint>(fault.ms));
      g_source_set_callback(
          c->hangup,
          [](gpointer data) -> gboolean {
            CloseClients(*static_cast<CameraRtsp*>(data));
            return G_SOURCE_CONTINUE;
          },
          c, nullptr);
      g_source_attach(c->hangup, g_main_context_get_thread_default());
    }
  });
}

void RtspService::Stop() {
  if (stopped_) return;
  stopped_ = true;
  if (!thread_.joinable()) return;
  Invoke([this] {
    for (auto& c : rtsp_) {
      if (c->hangup) {
        g_source_destroy(c->hangup);
        g_source_unref(c->hangup);
        c->hangup = nullptr;
      }
      CloseClients(*c);
    }
  });
  // the connections' threads and the encoders end on their own: the streams
  // they call back into must outlive them
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStopSeconds);
  for (auto& c : rtsp_)
    while ((c->stream.Clients() > 0 || c->stream.Stats().pipelines > 0) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Invoke([this] { g_main_loop_quit(loop_); });
  thread_.join();
}

StreamStats RtspService::Stats(int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= rtsp_.size()) return {};
  return rtsp_[static_cast<size_t>(slot)]->stream.Stats();
}

}  // namespace camsim
