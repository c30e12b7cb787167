// The camera simulator's costs: one signed ONVIF request handled without a
// socket, the same over loopback against an unsigned one (the listener's
// own share), Pelco-D stream decoding, and drawing a picture.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tools/zevra-camsim/Crypto.h"
#include "tools/zevra-camsim/Onvif.h"
#include "tools/zevra-camsim/Pelco.h"
#include "tools/zevra-camsim/Server.h"
#include "tools/zevra-camsim/Snapshot.h"

namespace {

using namespace camsim;

// Builds a SOAP envelope with a WS-Security UsernameToken. The digest is Base64(SHA-1(nonce +
// created + password)) over the raw nonce bytes, while the header carries the nonce in Base64. The
// password hashed here must stay the one given to DeviceConfig and to Running, or the signed
// requests no longer match their device.
std::string SignedBody(const std::string& op, const char* ns, const std::string& params, double wall) {
  // A new random nonce for each call, so a repeated benchmark request is not a copy of the one
  // before. The created text is hashed and sent as the same string, because the digest covers its
  // exact characters.
  std::string nonce = RandomBytes(16), created = XsDateTime(wall);
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header><wsse:Security xmlns:wsse=\"" +
         std::string(ns::kWsse) + "\"><wsse:UsernameToken><wsse:Username>admin</wsse:Username><wsse:Password "
         "Type=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
         Base64Encode(Sha1(nonce + created + "secret1")) + "</wsse:Password><wsse:Nonce>" + Base64Encode(nonce) +
         "</wsse:Nonce><wsu:Created xmlns:wsu=\"" + ns::kWsu + "\">" + created +
         "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header><s:Body><" + op + " xmlns=\"" + ns + "\">" +
         params + "</" + op + "></s:Body></s:Envelope>";
}

double Wall() { return static_cast<double>(time(nullptr)); }

// Calls HandleSoap directly, so no connection or listener thread is in the figure. The device and
// its nonce cache live through the whole run and meet a new nonce in each iteration; signing
// happens while the timer is paused.
void BM_SignedGetStatusWithoutSocket(benchmark::State& state) {
  Camera camera(1, "CAM0101001");
  NonceCache nonces;
  DeviceConfig config;
  config.user = "admin";
  config.password = "secret1";
  config.nonceSecret = "k";
  config.port = 1;
  OnvifDevice device(camera, config, nonces);
  HttpRequest r;
  r.method = "POST";
  r.target = "/onvif/ptz_service";
  for (auto _ : state) {
    state.PauseTiming();
    r.body = SignedBody("GetStatus", ns::kPtz, "<ProfileToken>Profile_1</ProfileToken>", Wall());
    state.ResumeTiming();
    Reply reply = device.HandleSoap(r, Clock{Wall(), 1});
    if (reply.status != 200) state.SkipWithError("GetStatus refused");
    benchmark::DoNotOptimize(reply.body.data());
  }
}
BENCHMARK(BM_SignedGetStatusWithoutSocket);

// A simulator serving on a thread of its own for the life of the object. Start comes before the
// port is read, and the port is taken from the server's address list. The thread's lambda captures
// this, so the object must stay where it was made.
class Running {
 public:
  Running() {
    Options options;
    std::string error;
    ParseOptions({"--cameras", "1"}, options, error);
    server_ = std::make_unique<Server>(options, "secret1", RenderSnapshot);
    server_->Start(error);
    thread_ = std::thread([this] { server_->Run(); });
    port_ = server_->Addresses()[0].port;
  }
  // Stop has to come before join, which waits for Run to return; a thread still joinable at its
  // destruction would end the program.
  ~Running() {
    server_->Stop();
    thread_.join();
  }
  int Port() const { return port_; }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// One request on a connection of its own, as the simulator closes each.
bool RoundTrip(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // A short send counts as failure, and MSG_NOSIGNAL turns a connection closed by the peer into an
  // error return instead of a SIGPIPE.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  char buf[8192];
  std::string reply;
  ssize_t n;
  while (ok && (n = ::recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // The reply is complete when recv reports the server's close; Content-Length is not read. rfind
  // from position 0 matches only at the very start of the reply.
  return ok && reply.rfind("HTTP/1.1 200", 0) == 0;
}

std::string Post(int port, const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/soap+xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void BM_LoopbackUnsignedClock(benchmark::State& state) {
  Running sim;
  std::string request = Post(sim.Port(), "/onvif/device_service",
                             "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
                             "<GetSystemDateAndTime xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body></s:Envelope>");
  for (auto _ : state)
    if (!RoundTrip(sim.Port(), request)) state.SkipWithError("no reply");
  state.SetItemsProcessed(state.iterations());
}
// Much of the work runs on the server's thread, which the calling thread's CPU time would miss, so
// elapsed time is used.
BENCHMARK(BM_LoopbackUnsignedClock)->UseRealTime();

void BM_LoopbackSignedGetStatus(benchmark::State& state) {
  Running sim;
  for (auto _ : state) {
    state.PauseTiming();
    // Signed anew for each request, unlike the unsigned benchmark's single prepared text, and kept
    // out of the timing.
    std::string request = Post(sim.Port(), "/onvif/ptz_service",
                               SignedBody("GetStatus", ns::kPtz, "<ProfileToken>Profile_1</ProfileToken>", Wall()));
    state.ResumeTiming();
    if (!RoundTrip(sim.Port(), request)) state.SkipWithError("no reply");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoopbackSignedGetStatus)->UseRealTime();

void BM_PelcoDecode1000Frames(benchmark::State& state) {
  std::string stream;
  // Addresses cycle through 1 to 8: i = 0 gives 1, i = 7 gives 8, i = 8 gives 1 again.
  for (int i = 0; i < 1000; ++i) stream += EncodePelcoFrame({static_cast<uint8_t>(1 + i % 8), 0, 0x04, 0x20, 0});
  for (auto _ : state) {
    PelcoStreamDecoder decoder;
    int moves = 0;
    // Pelco-D frames are 7 bytes, so a 1024-byte piece holds 146 frames and 2 bytes of the next.
    // The decoder must carry such a rest over to the following Feed. The last piece is shorter, as
    // substr stops at the end.
    for (size_t at = 0; at < stream.size(); at += 1024)
      for (const auto& item : decoder.Feed(std::string_view(stream).substr(at, 1024)))
        moves += DecodePelcoFrame(item.frame).action == PelcoAction::Move;
    benchmark::DoNotOptimize(moves);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PelcoDecode1000Frames);

void BM_DrawAndEncodePicture(benchmark::State& state) {
  CameraView v;
  v.index = 1;
  v.code = "CAM0101001";
  int i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    // Runs from -1 (i = 0) through 0 (i = 100) to 0.99 (i = 199), then starts over at -1.
    v.pan = -1 + (i++ % 200) * 0.01;  // a new position each time: the kept picture is not reused
    bytes = RenderSnapshot(v).size();
  }
  // The size of the last picture drawn, not an average.
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DrawAndEncodePicture);

}  // namespace

BENCHMARK_MAIN();
