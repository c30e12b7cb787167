// Listeners, connection threads and the fault modes of the simulator.
#include "tools/zevra-camsim/Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "tools/zevra-camsim/Crypto.h"

namespace camsim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Seconds on a clock that never steps back, for the moments handed to the cameras; its zero point
// is arbitrary, so only differences mean anything.
double MonoSeconds() {
  return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

// Seconds since the Unix epoch. It can jump when the machine's time is set, so the deadlines here
// use the steady clock instead.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whole milliseconds until the deadline, cut down and never negative: 0.4 ms left gives 0, which
// the callers take as time over. A negative value passed to poll would wait without end.
int MsLeft(SteadyClock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Sends everything or returns false on an error or a passed deadline; part of the data may have
// gone out by then. The sockets are blocking, so MSG_DONTWAIT keeps a slow reader from holding
// send past the deadline, and the waiting is left to poll. MSG_NOSIGNAL turns a closed peer into
// an error instead of a SIGPIPE that would end the process.
bool SendAll(int fd, std::string_view data, SteadyClock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      int ms = MsLeft(deadline);
      if (ms == 0) return false;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, ms) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Only Ok leaves a whole request to handle and only Refused leaves a reply to send; after Closed
// or TimedOut the callers just close the connection.
enum class ReadResult { Ok, Closed, TimedOut, Refused };

// Reads one request within the deadline; on Refused `reply` holds the
// error reply to send.
// `buffer` holds what was read of the request already.
ReadResult ReadRequest(int fd, const HeadLimits& limits, SteadyClock::time_point deadline, HttpRequest& request,
                       std::string& reply, std::string buffer = {}) {
  size_t headBytes = 0;
  bool haveHead = false;
  char chunk[8192];
  while (true) {
    if (!haveHead) {
      std::string error;
      // The head is parsed again from the start of the buffer after each read until it is
      // complete. This happens before the first poll, because the bytes passed in may already hold
      // the whole request and nothing more might ever arrive.
      HeadStatus status = ParseRequestHead(buffer, limits, request, headBytes, error);
      if (status == HeadStatus::Complete) {
        haveHead = true;
        const std::string* expect = request.Header("expect");
        // Leave is given only while part of the body is still to come. With a 100-byte body and
        // 100 bytes already read past the head, the client did not wait and no interim reply goes
        // out.
        if (expect && request.contentLength > buffer.size() - headBytes) {
          // a client that waits for leave to send its body gets it at once
          if (*expect != "100-continue" && *expect != "100-Continue") {
            reply = BuildResponse(417, "text/plain; charset=utf-8", "only 100-continue is understood\n");
            return ReadResult::Refused;
          }
          if (!SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", deadline)) return ReadResult::Closed;
        }
      } else if (status != HeadStatus::Incomplete) {
        // Too large is either the body (413) or the head (431), told apart by the parser's exact
        // error text: rewording that text in the parser would turn the 413 into a 431. Unsupported
        // gives 411 and anything else 400.
        int code = status == HeadStatus::TooLarge ? (error == "request body too large" ? 413 : 431)
                   : status == HeadStatus::Unsupported ? 411
                                                       : 400;
        reply = BuildResponse(code, "text/plain; charset=utf-8", error + "\n");
        return ReadResult::Refused;
      }
    }
    // The comparison covers a request without a body too: with a content length of 0 the request
    // is done as soon as the head is. Bytes past the body are dropped, as one connection serves
    // one request.
    if (haveHead && buffer.size() >= headBytes + request.contentLength) {
      request.body = buffer.substr(headBytes, request.contentLength);
      return ReadResult::Ok;
    }
    int ms = MsLeft(deadline);
    if (ms == 0) return ReadResult::TimedOut;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return ReadResult::TimedOut;
    size_t want = sizeof chunk;
    // Asks for no more than the rest of the body. The check above has returned if nothing was
    // missing, so this is at least 1; a recv of 0 bytes would return 0 and look like a closed
    // connection.
    if (haveHead) want = std::min(want, headBytes + request.contentLength - buffer.size());
    ssize_t n = ::recv(fd, chunk, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadResult::Closed;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

// Reads until the first line of a request is in `buffer` (it may hold more);
// false when the client closes, stays silent past the deadline or sends
// `maxBytes` with no line end (the request parser then refuses it).
bool ReadFirstLine(int fd, size_t maxBytes, SteadyClock::time_point deadline, std::string& buffer) {
  char chunk[4096];
  // The whole buffer is searched each time, so a CR at the end of one read and its LF at the start
  // of the next are still found. The cost stays bounded by maxBytes.
  while (buffer.find("\r\n") == std::string::npos) {
    if (buffer.size() >= maxBytes) return false;
    int ms = MsLeft(deadline);
    if (ms == 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    // The buffer never grows past maxBytes, so a caller that gets false can tell a line that is
    // too long (buffer full) from a client that left or went silent (buffer shorter).
    ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, maxBytes - buffer.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

void ResetClose(int fd) {
  linger l{1, 0};  // closing with a zero linger time sends a reset instead of a FIN
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

std::string JsonReply(int status, const std::string& body) {
  return BuildResponse(status, "application/json", body, {{"Cache-Control", "no-store"}});
}

std::string JsonError(int status, const std::string& message) {
  std::string escaped;
  for (char c : message) {
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return JsonReply(status, "{\"ok\":false,\"message\":\"" + escaped + "\"}\n");
}

}  // namespace

// The nonce secret is drawn once per run and given to every camera's device in Start().
Server::Server(const Options& options, std::string password, Renderer render, ServerLimits limits)
    : options_(options), password_(std::move(password)), render_(std::move(render)), limits_(limits),
      nonceSecret_(RandomBytes(32)) {}

// A descriptor of -1 means there is none. A slot has at most one of its two: the listener while
// the camera is up, or the socket that holds its port while it is down.
Server::~Server() {
  for (Slot& s : slots_) {
    if (s.fd >= 0) ::close(s.fd);
    if (s.held >= 0) ::close(s.held);
  }
  for (int fd : {statusFd_, pelcoFd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

// The skew moves only the wall time. The monotonic time stays true, so a camera with a wrong clock
// still moves at the right pace.
Clock Server::Now() const { return Clock{WallSeconds() + options_.clockSkewSeconds, MonoSeconds()}; }

// A socket bound to 127.0.0.1:port (0: a free port), with SO_REUSEADDR so
// that it shares the port with connections still in TIME_WAIT there; -1
// with errno set when it cannot be had.
int Server::BindLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close() may overwrite errno, and Listen() builds its message from the reason bind failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// `port` goes both ways: 0 asks for a free port and comes back as the one the kernel chose. On
// failure `fd` is left at -1, which the rest of the class reads as not listening.
bool Server::Listen(int& fd, int& port, std::string& error) {
  fd = BindLoopback(port);
  if (fd < 0 || ::listen(fd, 64) != 0) {
    // The message is built before the close below, which could change errno.
    error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    fd = -1;
    return false;
  }
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return true;
}

// Opens everything but accepts nothing: until Run() polls, new connections wait in the listen
// backlog. On failure, what was opened so far is left to the destructor. The options must be
// parsed ones, with a code for each camera and faults that name existing cameras.
bool Server::Start(std::string& error) {
  // Non-blocking at both ends: Run() empties the pipe by reading until a read fails, and a write
  // to a full pipe must not hold up the thread that changes a fault. A full pipe wakes the loop
  // just as well.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  slots_.resize(static_cast<size_t>(options_.cameras));
  for (int i = 0; i < options_.cameras; ++i) {
    Slot& s = slots_[static_cast<size_t>(i)];
    s.camera = std::make_unique<Camera>(i + 1, options_.codes[static_cast<size_t>(i)]);
    // Every camera gets its listener first, even one that starts "down", so that its port is known
    // and can be reported; SyncListeners() at the end closes those.
    if (!Listen(s.fd, s.port, error)) return false;
    DeviceConfig config;
    config.user = options_.user;
    config.password = password_;
    config.nonceSecret = nonceSecret_;
    config.port = s.port;
    s.device = std::make_unique<OnvifDevice>(*s.camera, config, nonces_);
  }
  for (const FaultSetting& f : options_.faults) slots_[static_cast<size_t>(f.camera - 1)].camera->SetFault(f.fault);
  std::vector<Camera*> cameras;
  for (Slot& s : slots_) cameras.push_back(s.camera.get());
  RtspConfig rtsp;
  rtsp.user = options_.user;
  rtsp.password = password_;
  // The same limit is applied twice, by separate counts: Spawn() counts the connections served by
  // threads here, the RTSP service those it has adopted.
  rtsp.clientsPerCamera = limits_.connectionsPerListener;
  rtsp.signInSeconds = limits_.requestSeconds;
  rtsp_ = std::make_unique<RtspService>(std::move(cameras), rtsp);
  if (!rtsp_->Start(error)) return false;
  // The faults were set on the cameras before the service existed. FaultChanged() does nothing
  // until the service's thread runs, so they are passed on only after Start().
  for (const FaultSetting& f : options_.faults) rtsp_->FaultChanged(f.camera - 1);
  statusPort_ = options_.statusPort;
  if (!Listen(statusFd_, statusPort_, error)) return false;
  if (options_.pelco && !Listen(pelcoFd_, pelcoPort_, error)) return false;
  // One counter per camera, then one for the status listener and one for Pelco: with 4 cameras, 0
  // to 3 are the cameras, 4 is status and 5 is Pelco. Spawn() relies on this layout.
  active_.assign(slots_.size() + 2, 0);
  SyncListeners();
  return true;
}

std::vector<CameraAddress> Server::Addresses() const {
  std::vector<CameraAddress> out;
  for (const Slot& s : slots_) out.push_back(CameraAddress{s.camera->Index(), s.camera->Code(), s.port});
  return out;
}

// Only sets the flag and wakes the accept loop; the closing down happens at the end of Run(). The
// flag is set before the write, so the woken loop is sure to see it.
void Server::Stop() {
  stopping_.store(true);
  char b = 1;
  ssize_t ignored = ::write(wake_[1], &b, 1);
  (void)ignored;
}

// Brings each listener in line with its camera's fault by comparing the two, so calling it with
// nothing changed does no harm. The lock is needed because connection threads get here through
// SetFault() while Run() reads the descriptors.
void Server::SyncListeners() {
  std::lock_guard<std::mutex> lock(listenMutex_);
  for (Slot& s : slots_) {
    bool down = s.camera->GetFault().mode == FaultMode::Down;
    if (down && s.fd >= 0) {
      // connections are refused from now on: the accept loop's poll may
      // still hold the socket after the close, listening, until it wakes;
      // a shutdown ends the listening first
      ::shutdown(s.fd, SHUT_RDWR);
      ::close(s.fd);
      s.fd = -1;
      // a bound socket that does not listen keeps the port: the kernel
      // hands a port-0 bind no port a bound socket holds
      s.held = BindLoopback(s.port);
    } else if (!down && s.fd < 0) {
      // The holding socket must go before Listen() can bind the same port. If that fails, the slot
      // stays without a listener and the next call tries again.
      if (s.held >= 0) ::close(s.held);
      s.held = -1;
      std::string error;
      int port = s.port;
      if (!Listen(s.fd, port, error)) std::fprintf(stderr, "zevra-camsim: camera %d back up: %s\n", s.camera->Index(), error.c_str());
    }
  }
  char b = 1;
  ssize_t ignored = ::write(wake_[1], &b, 1);  // the accept loop picks up the new set
  (void)ignored;
}

// The accept loop, which builds its poll set anew on every pass because faults open and close
// camera listeners. `what` runs parallel to `fds` and says whom each entry belongs to; entry 0 is
// the wake pipe, and its kind is never used.
void Server::Run() {
  while (!stopping_.load()) {
    std::vector<pollfd> fds;
    std::vector<std::pair<Kind, int>> what;
    fds.push_back(pollfd{wake_[0], POLLIN, 0});
    what.emplace_back(Kind::Status, -1);
    {
      std::lock_guard<std::mutex> lock(listenMutex_);
      for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].fd >= 0) {
          fds.push_back(pollfd{slots_[i].fd, POLLIN, 0});
          what.emplace_back(Kind::Camera, static_cast<int>(i));
        }
    }
    fds.push_back(pollfd{statusFd_, POLLIN, 0});
    what.emplace_back(Kind::Status, 0);
    if (pelcoFd_ >= 0) {
      fds.push_back(pollfd{pelcoFd_, POLLIN, 0});
      what.emplace_back(Kind::Pelco, 0);
    }
    // The timeout makes the loop look at the stop flag at least once a second even without a
    // wake-up.
    int r = ::poll(fds.data(), fds.size(), 1000);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (fds[0].revents) {
      char buf[64];
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
      // Skipping the other ready listeners loses nothing: poll reports a waiting connection again
      // on the next pass. Accepting now could use a descriptor that SyncListeners() has just
      // closed.
      continue;  // the camera listeners may have changed: build the set again
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int conn = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      Spawn(conn, what[i].first, what[i].second);
    }
  }
  {
    std::lock_guard<std::mutex> lock(listenMutex_);
    for (Slot& s : slots_)
      if (s.fd >= 0) ::shutdown(s.fd, SHUT_RDWR);
  }
  {
    // SleepUnlessStopping() tests the stop flag under this mutex. Notifying while holding it means
    // a thread has either seen the flag or is already waiting, so none misses the wake-up and
    // sleeps out its delay.
    std::unique_lock<std::mutex> lock(connMutex_);
    stopCv_.notify_all();
    // Long enough for one request to be read and its reply written, counted from here. The lock is
    // released during the wait, so the connection threads can lower the count.
    connDone_.wait_for(lock, std::chrono::seconds(limits_.requestSeconds + limits_.writeSeconds),
                       [&] { return totalActive_ == 0; });
  }
  // Comes after the wait, so that camera threads still reading a first line can hand over their
  // connection until then.
  if (rtsp_) rtsp_->Stop();
}

// Takes ownership of `fd`: it is closed here or by the Serve function on the new thread. The count
// is raised before the thread starts, so a burst of connections cannot slip past the limit.
void Server::Spawn(int fd, Kind kind, int slot) {
  size_t counter = kind == Kind::Camera ? static_cast<size_t>(slot) : kind == Kind::Status ? slots_.size() : slots_.size() + 1;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    if (active_[counter] >= limits_.connectionsPerListener) {
      // over the limit: answer at once and take no more of this client's time
      if (kind != Kind::Pelco) {
        std::string reply = BuildResponse(503, "text/plain; charset=utf-8", "too many connections\n");
        ssize_t ignored = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
      }
      ::close(fd);
      return;
    }
    ++active_[counter];
    ++totalActive_;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Captured by value, as the thread outlives this call. The thread runs it after serving, and the
  // catch below runs it when no thread could be started, so each raised count is lowered once.
  auto release = [this, counter] {
    std::lock_guard<std::mutex> lock(connMutex_);
    --active_[counter];
    if (--totalActive_ == 0) connDone_.notify_all();
  };
  try {
    std::thread([this, fd, kind, slot, release] {
      if (kind == Kind::Camera) ServeCamera(fd, slot);
      else if (kind == Kind::Status) ServeStatus(fd);
      else ServePelco(fd);
      release();
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);  // no thread to be had: the client is turned away, the listener goes on
    release();
  }
}

// True when the full time has passed, false as soon as the server stops. wait_for returns the
// predicate's value, hence the negation.
bool Server::SleepUnlessStopping(int ms) {
  std::unique_lock<std::mutex> lock(connMutex_);
  return !stopCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
}

// HTTP and RTSP share the camera's port, so the first line decides who gets the connection. One
// deadline covers that line and the rest of an HTTP request, so sending slowly gains a client no
// extra time.
void Server::ServeCamera(int fd, int slot) {
  Slot& s = slots_[static_cast<size_t>(slot)];
  auto deadline = SteadyClock::now() + std::chrono::seconds(limits_.requestSeconds);
  std::string head;
  bool line = ReadFirstLine(fd, limits_.head.maxHeadBytes, deadline, head);
  // A full buffer without a line end goes on to ReadRequest(), whose parser answers with an error;
  // a client that left or went silent gets no reply.
  if (!line && head.size() < limits_.head.maxHeadBytes) {
    ::close(fd);
    return;
  }
  if (line && IsRtspRequestLine(head.substr(0, head.find("\r\n")))) {
    // The RTSP service owns the descriptor from here, also when it refuses the client, so it must
    // not be closed here. The bytes read so far go along, since they can no longer be read from
    // the socket.
    rtsp_->Adopt(slot, fd, head);
    return;
  }
  HttpRequest request;
  std::string reply;
  ReadResult read = ReadRequest(fd, limits_.head, deadline, request, reply, std::move(head));
  if (read != ReadResult::Ok) {
    // Writing gets its own deadline, since reading may have used up the first one.
    if (read == ReadResult::Refused) SendAll(fd, reply, SteadyClock::now() + std::chrono::seconds(limits_.writeSeconds));
    ::close(fd);
    return;
  }
  Fault fault = s.camera->GetFault();
  // The device handles the request before the fault spoils the reply. Under Drop, Garbage and
  // Reset the client therefore cannot tell whether its command was carried out, and a retry may
  // repeat it.
  Reply r = s.device->Handle(request, Now(), render_);
  reply = BuildResponse(r.status, r.contentType, r.body, r.headers);
  auto writeBy = [&] { return SteadyClock::now() + std::chrono::seconds(limits_.writeSeconds); };
  switch (fault.mode) {
    case FaultMode::Drop:
      ::close(fd);
      return;
    case FaultMode::Garbage: {
      std::string junk = "\x01\x7f garbage \xff\xfe" + RandomBytes(48) + "\r\n";
      SendAll(fd, junk, writeBy());
      ::close(fd);
      return;
    }
    case FaultMode::Reset:
      // Half the reply, rounded down (450 of 901 bytes), then a reset, so the client sees the
      // connection break in the middle of a message.
      SendAll(fd, std::string_view(reply).substr(0, reply.size() / 2), writeBy());
      ResetClose(fd);
      return;
    case FaultMode::Delay:
      // The delay occupies this thread and one of the camera's connection places; enough delayed
      // requests at once make Spawn() turn further clients away.
      if (!SleepUnlessStopping(fault.ms)) {
        ::close(fd);
        return;
      }
      break;
    default:
      break;
  }
  // writeBy() is evaluated here, after any delay, so the delay takes nothing from the time for
  // writing.
  SendAll(fd, reply, writeBy());
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// The camera must hold the new fault first, because both calls after it read the fault from there.
// The camera number is 1-based and must exist; the RTSP service counts from 0.
std::string Server::SetFault(const FaultSetting& setting) {
  slots_[static_cast<size_t>(setting.camera - 1)].camera->SetFault(setting.fault);
  SyncListeners();
  rtsp_->FaultChanged(setting.camera - 1);
  return "{\"ok\":true,\"camera\":" + std::to_string(setting.camera) + ",\"mode\":\"" +
         FaultModeName(setting.fault.mode) + "\",\"ms\":" + std::to_string(setting.fault.ms) + "}\n";
}

StreamStats Server::StreamStatsOf(int camera) { return rtsp_->Stats(camera - 1); }

void Server::SetFaultOf(int camera, Fault fault) { SetFault(FaultSetting{camera, fault}); }

void Server::ServeStatus(int fd) {
  auto deadline = SteadyClock::now() + std::chrono::seconds(limits_.requestSeconds);
  HeadLimits head = limits_.head;
  head.maxBodyBytes = 4096;  // a fault request is a few dozen bytes
  HttpRequest request;
  std::string reply;
  ReadResult read = ReadRequest(fd, head, deadline, request, reply);
  if (read == ReadResult::Ok) {
    const std::string* host = request.Header("host");
    std::string port = ":" + std::to_string(statusPort_);
    std::string path = request.Path();
    // The host must match with its port: when the status port is 8080, "localhost:8080" passes,
    // while "localhost" alone or another name that resolves to this machine gets 403.
    if (!host || (*host != "127.0.0.1" + port && *host != "localhost" + port)) {
      reply = JsonError(403, "the status address answers requests to 127.0.0.1 only");
    } else if (request.Header("origin")) {
      reply = JsonError(403, "the status address does not answer web pages");
    } else if (path == "/status" && (request.method == "GET" || request.method == "HEAD")) {
      std::vector<CameraView> views;
      // One moment for all cameras, so their positions in a reply belong together.
      double now = MonoSeconds();
      for (Slot& s : slots_) {
        views.push_back(s.camera->View(now));
        views.back().stream = rtsp_->Stats(s.camera->Index() - 1);
      }
      ListenerCounts pelco;
      {
        std::lock_guard<std::mutex> lock(pelcoMutex_);
        pelco = pelcoCounts_;
      }
      reply = JsonReply(200, StatusJson(views, pelcoPort_, pelco));
    } else if (path == "/fault" && request.method == "POST") {
      const std::string* type = request.Header("content-type");
      FaultSetting setting;
      std::string error;
      // Only the start is compared, so "application/json; charset=utf-8" passes as well.
      if (!type || type->rfind("application/json", 0) != 0) {
        reply = JsonError(415, "POST /fault takes application/json");
      } else if (!ParseFaultRequest(request.body, static_cast<int>(slots_.size()), setting, error)) {
        reply = JsonError(400, error);
      } else {
        reply = JsonReply(200, SetFault(setting));
      }
    } else if (path == "/status" || path == "/fault") {
      // Reached only when the path is known but its method is not, as the branches above took the
      // valid pairs.
      reply = JsonError(405, "GET /status, POST /fault");
    } else {
      reply = JsonError(404, "GET /status, POST /fault");
    }
  } else if (read != ReadResult::Refused) {
    ::close(fd);
    return;
  }
  SendAll(fd, reply, SteadyClock::now() + std::chrono::seconds(limits_.writeSeconds));
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Counts one decoded item and carries it out on the camera it addresses: address 1 is the first
// slot. Stray bytes before a sync byte come with an empty frame, whose address 0 matches no
// camera, so they count as both bad and unaddressed. The lock is there because each Pelco
// connection has its own thread.
void Server::ApplyPelco(const PelcoStreamDecoder::Item& item, double now) {
  int address = item.frame.address;
  Camera* camera = address >= 1 && address <= static_cast<int>(slots_.size())
                       ? slots_[static_cast<size_t>(address - 1)].camera.get()
                       : nullptr;
  {
    std::lock_guard<std::mutex> lock(pelcoMutex_);
    if (item.bad) ++pelcoCounts_.badFrames;
    else ++pelcoCounts_.frames;
    if (!camera) ++pelcoCounts_.unaddressed;
  }
  if (!camera) return;
  if (camera->GetFault().mode == FaultMode::Down) return;  // a dome that is off reads nothing
  // For a bad checksum the address is the byte as received, so the error is charged to the camera
  // it names, though that byte itself may be the damaged one.
  if (item.bad) {
    camera->CountPelcoFrame(true, false);
    return;
  }
  PelcoCommand c = DecodePelcoFrame(item.frame);
  camera->CountPelcoFrame(false, c.action == PelcoAction::Unknown);
  switch (c.action) {
    case PelcoAction::Stop:
      camera->CountRequest("pelco.Stop");
      camera->Stop(true, true, now);
      camera->StopLens(now);
      break;
    case PelcoAction::Move:
      camera->CountRequest("pelco.Move");
      // A move frame describes all axes at once, and those it leaves out are passed as 0. Command
      // 2 of 0x02 with data 1 of 0x20 gives pan 32/63, about 0.51, and 0 for tilt, zoom, focus and
      // iris.
      camera->ContinuousMove(c.pan, c.tilt, c.zoom, 0, now);
      camera->MoveFocus(c.focus, 0, now);
      camera->MoveIris(c.iris, 0, now);
      break;
    case PelcoAction::CallPreset:
      camera->CountRequest("pelco.CallPreset");
      // Presets are keyed by their decimal number as text: data 2 of 0x0A is preset "10".
      camera->GotoPreset(std::to_string(c.preset), now);
      break;
    case PelcoAction::SetPreset:
      camera->CountRequest("pelco.SetPreset");
      camera->StorePresetAt(std::to_string(c.preset), now);
      break;
    case PelcoAction::ClearPreset:
      camera->CountRequest("pelco.ClearPreset");
      camera->RemovePreset(std::to_string(c.preset));
      break;
    case PelcoAction::RunPattern:
      camera->CountRequest("pelco.RunPattern");
      camera->SetPatternRunning(true);
      break;
    case PelcoAction::RecordPatternStart:
    case PelcoAction::RecordPatternStop:
      // Recording is only counted; no pattern is stored here.
      camera->CountRequest("pelco.RecordPattern");
      break;
    case PelcoAction::Unknown:
      break;
  }
}

void Server::ServePelco(int fd) {
  // One decoder for each connection, as it keeps an unfinished frame between reads: 3 bytes now
  // and 4 later still make one frame, and bytes of two clients never mix.
  PelcoStreamDecoder decoder;
  char chunk[1024];
  auto idleBy = SteadyClock::now() + std::chrono::seconds(limits_.pelcoIdleSeconds);
  while (!stopping_.load()) {
    int left = MsLeft(idleBy);
    if (left == 0) break;  // no frame for too long
    pollfd p{fd, POLLIN, 0};
    // Waits at most half a second at a time, so that a quiet connection notices a stop soon.
    int r = ::poll(&p, 1, std::min(left, 500));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    idleBy = SteadyClock::now() + std::chrono::seconds(limits_.pelcoIdleSeconds);
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    double now = MonoSeconds();
    for (const auto& item : decoder.Feed(std::string_view(chunk, static_cast<size_t>(n)))) ApplyPelco(item, now);
  }
  ::close(fd);
}

}  // namespace camsim
