// The simulator's listeners over real loopback sockets: each fault mode as
// a client sees it, the status address, and the bounds a hostile client
// meets (head size, slow requests, connection count).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/camsim/LoopbackConnect.h"
#include "tools/zevra-camsim/Pelco.h"
#include "tools/zevra-camsim/Server.h"

namespace camsim {
namespace {

using namespace std::chrono_literals;

using camsim::testing::Connect;

// Runs the whole simulator in a background thread and talks to it as a network client would,
// sending raw bytes over loopback and examining what comes back. Faults are mostly switched
// through the status address and then observed on a camera's port, so a single test uses both
// listeners. The helpers open one connection per request and read until it ends, keeping an
// orderly close apart from a reset. Limits are set very low, so that timeouts and full listeners
// are reached within about a second.
struct Received {
  std::string bytes;
  bool reset = false;
};

// Reads until the peer closes, the connection fails or the time is up. A timeout is not reported
// separately: the caller simply gets the bytes that arrived so far.
Received ReadAll(int fd, int timeoutMs = 5000) {
  Received r;
  char buf[4096];
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 100 ms brings the loop back to its deadline check even when the server
    // stays silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A reset is recorded separately because the reset fault must be told apart from a plain
    // close, for which recv returns 0.
    if (n < 0 && errno == ECONNRESET) {
      r.reset = true;
      break;
    }
    if (n <= 0) break;
    r.bytes.append(buf, static_cast<size_t>(n));
  }
  return r;
}

Received Exchange(int port, const std::string& request) {
  int fd = Connect(port);
  // The word "refused" stands in for a reply, so a failed connection cannot pass for a server that
  // accepted and sent nothing.
  if (fd < 0) return Received{"refused", false};
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // This returns early only when the server closes the connection; one left open would cost the
  // full five seconds.
  Received r = ReadAll(fd);
  ::close(fd);
  return r;
}

// Text in extra goes between the headers, so each line in it must end with its own CRLF.
std::string Post(int port, const std::string& path, const std::string& body, const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

const char kClock[] =
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><GetSystemDateAndTime "
    "xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body></s:Envelope>";

class CamsimServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--cameras", "2", "--pelco"}, options, error));
    ServerLimits limits;
    // One second for a request and four connections per listener are what the test of slow clients
    // counts on; the head limit of 2048 bytes is exceeded there by a path of 4000.
    limits.requestSeconds = 1;
    limits.connectionsPerListener = 4;
    limits.head.maxHeadBytes = 2048;
    server_ = std::make_unique<Server>(options, "secret1", [](const CameraView&) { return std::string("jpeg"); },
                                       limits);
    ASSERT_TRUE(server_->Start(error)) << error;
    // Run occupies its thread until Stop is called. Start comes first, so the ports read below are
    // already known.
    runner_ = std::thread([this] { server_->Run(); });
    camera1_ = server_->Addresses()[0].port;
    status_ = server_->StatusPort();
  }
  void TearDown() override {
    server_->Stop();
    // If Start failed, no thread was launched, and joining it would throw.
    if (runner_.joinable()) runner_.join();
  }

  std::string SetFault(const std::string& body) { return Exchange(status_, Post(status_, "/fault", body)).bytes; }
  nlohmann::json Status() {
    std::string reply = Exchange(status_, "GET /status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(status_) +
                                              "\r\n\r\n")
                            .bytes;
    size_t body = reply.find("\r\n\r\n");
    // The 4 skips the blank line that separates the head from the JSON body.
    return nlohmann::json::parse(reply.substr(body + 4));
  }

  std::unique_ptr<Server> server_;
  std::thread runner_;
  int camera1_ = 0, status_ = 0;
};

TEST_F(CamsimServerTest, EachFaultModeReachesTheClient) {
  std::string request = Post(camera1_, "/onvif/device_service", kClock);
  Received normal = Exchange(camera1_, request);
  // The undisturbed answer is the yardstick for the fault modes below, so the test ends here if it
  // is not right.
  ASSERT_EQ(normal.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << normal.bytes;

  EXPECT_NE(SetFault(R"({"camera":1,"mode":"drop"})").find("\"ok\":true"), std::string::npos);
  Received dropped = Exchange(camera1_, request);
  EXPECT_TRUE(dropped.bytes.empty());

  SetFault(R"({"camera":1,"mode":"garbage"})");
  Received garbage = Exchange(camera1_, request);
  EXPECT_FALSE(garbage.bytes.empty());
  EXPECT_NE(garbage.bytes.rfind("HTTP/", 0), 0u);

  // the picture address takes the same faults
  Received garbledPicture = Exchange(camera1_, "GET /snapshot.jpg HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(garbledPicture.bytes.rfind("HTTP/", 0), 0u);

  SetFault(R"({"camera":1,"mode":"reset"})");
  Received reset = Exchange(camera1_, request);
  EXPECT_TRUE(reset.reset);
  // The reset strikes before the reply is complete, so fewer bytes arrive than in the normal case.
  EXPECT_LT(reset.bytes.size(), normal.bytes.size());

  SetFault(R"({"camera":1,"mode":"delay","ms":300})");
  // Taken before connecting, so the measured time covers the whole exchange and cannot be shorter
  // than the delay.
  auto start = std::chrono::steady_clock::now();
  Received late = Exchange(camera1_, request);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(late.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

  SetFault(R"({"camera":1,"mode":"down"})");
  // In this mode the port refuses connections altogether. The status address is a separate
  // listener and still answers, which is how the fault can be lifted again.
  EXPECT_EQ(Connect(camera1_), -1);
  EXPECT_EQ(Status()["cameras"][0]["fault"], "down");
  SetFault(R"({"camera":1,"mode":"none"})");
  EXPECT_EQ(Exchange(camera1_, request).bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  // the other camera never noticed
  EXPECT_EQ(Status()["cameras"][1]["fault"], "none");
}

TEST_F(CamsimServerTest, StatusAddressAnswersOnlyItsOwnRequests) {
  // The status address accepts only requests naming itself as host, so valid rows need the actual
  // port, known only at run time.
  std::string host = "Host: 127.0.0.1:" + std::to_string(status_) + "\r\n";
  struct Case { const char* name; std::string request; const char* statusLine; } cases[] = {
      {"status", "GET /status HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200"},
      {"other host", "GET /status HTTP/1.1\r\nHost: evil.example:80\r\n\r\n", "HTTP/1.1 403"},
      {"from a web page", "GET /status HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n\r\n", "HTTP/1.1 403"},
      {"fault as a form", "POST /fault HTTP/1.1\r\n" + host +
                              "Content-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}", "HTTP/1.1 415"},
      {"fault not JSON", Post(status_, "/fault", "camera=1"), "HTTP/1.1 400"},
      {"fault too large", Post(status_, "/fault", std::string(5000, ' ')), "HTTP/1.1 413"},
      {"unknown path", "GET /admin HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 404"},
      {"wrong method", "DELETE /status HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 405"},
  };
  for (const Case& c : cases) {
    std::string reply = Exchange(status_, c.request).bytes;
    EXPECT_EQ(reply.rfind(c.statusLine, 0), 0u) << c.name << ": " << reply.substr(0, 60);
  }
  // None of the refused requests may have changed a fault.
  EXPECT_EQ(Status()["cameras"][0]["fault"], "none");
}

TEST_F(CamsimServerTest, BoundsHeadsSlowClientsAndConnections) {
  Received big = Exchange(camera1_, "GET /" + std::string(4000, 'a') + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(big.bytes.rfind("HTTP/1.1 431", 0), 0u) << big.bytes.substr(0, 40);
  // The server wants a Content-Length and answers a chunked body with 411 instead of reading it.
  Received chunked = Exchange(camera1_, "POST /onvif/device_service HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(chunked.bytes.rfind("HTTP/1.1 411", 0), 0u);

  // four clients that send nothing hold every place; the fifth is turned away at once
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(Connect(camera1_));
  // they hold their places once the accept loop has taken them, which a
  // loaded machine may leave for a while: until then a client is served
  Received turnedAway;
  // The 900 ms stay below the one-second request limit. Any longer, and the idle clients would be
  // closed and give up the places this loop expects to be taken.
  for (auto until = std::chrono::steady_clock::now() + 900ms; std::chrono::steady_clock::now() < until;) {
    turnedAway = Exchange(camera1_, Post(camera1_, "/onvif/device_service", kClock));
    if (turnedAway.bytes.rfind("HTTP/1.1 200", 0) != 0) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(turnedAway.bytes.rfind("HTTP/1.1 503", 0), 0u) << turnedAway.bytes.substr(0, 40);
  // the idle ones are closed after the request time limit, and the places come back
  for (int fd : idle) {
    Received r = ReadAll(fd, 3000);
    // A client that sent nothing is closed without any reply, not even an error status.
    EXPECT_TRUE(r.bytes.empty());
    ::close(fd);
  }
  // Gives the server a moment to release the places after the closes have been seen.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Exchange(camera1_, Post(camera1_, "/onvif/device_service", kClock)).bytes.rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(CamsimServerTest, AClientWaitingForLeaveToSendItsBodyGetsIt) {
  int fd = Connect(camera1_);
  ASSERT_GE(fd, 0);
  // Only the head is sent. The server must answer with the interim 100 before the body follows, or
  // both sides would wait for each other. The minus 1 leaves out the terminating zero of the
  // string.
  std::string head = "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
                     std::to_string(sizeof kClock - 1) + "\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  char buf[64] = {};
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "HTTP/1.1 100 Continue\r\n\r\n");
  ::send(fd, kClock, sizeof kClock - 1, MSG_NOSIGNAL);
  EXPECT_EQ(ReadAll(fd).bytes.rfind("HTTP/1.1 200 OK", 0), 0u);
  ::close(fd);
}

TEST_F(CamsimServerTest, PelcoFramesDriveTheirCameraAndBadOnesAreCounted) {
  int fd = Connect(server_->PelcoPort());
  ASSERT_GE(fd, 0);
  std::string frames = EncodePelcoFrame({2, 0, 0x07, 0, 4}) + std::string("\x01\x02", 2) +
                       EncodePelcoFrame({2, 0, 0x04, 0x3F, 0}).substr(0, 6) + "\x00" +
                       EncodePelcoFrame({9, 0, 0, 0, 0}) + EncodePelcoFrame({2, 0, 0x02, 0x3F, 0});
  ::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL);
  // The pan needs real time to run before the stop frame arrives; sent together, they would leave
  // hardly any movement to measure.
  std::this_thread::sleep_for(200ms);
  // In Pelco-D a frame with both command bytes and both data bytes zero means stop.
  std::string stop = EncodePelcoFrame({2, 0, 0, 0, 0});
  ::send(fd, stop.data(), stop.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(100ms);
  ::close(fd);
  nlohmann::json s = Status();
  const auto& cam2 = s["cameras"][1];
  EXPECT_EQ(cam2["lastPreset"], "4");
  // Only a lower bound is tested, because the pan lasted for real time, which varies with the load
  // of the machine.
  EXPECT_GT(cam2["pan"].get<double>(), -0.125 + 0.05);  // preset 4 is at pan -0.125, then it panned right
  EXPECT_FALSE(cam2["moving"].get<bool>());
  // The three are the preset recall, the pan to the right and the stop.
  EXPECT_EQ(cam2["pelco"]["frames"], 3);
  EXPECT_EQ(cam2["pelco"]["badFrames"], 1);
  EXPECT_EQ(s["cameras"][0]["pelco"]["frames"], 0);
  EXPECT_EQ(s["pelco"]["unaddressed"], 2);  // the stray bytes and the frame to camera 9
}

TEST(CamsimServerStart, FaultsFromTheCommandLineHoldFromTheStart) {
  Options options;
  std::string error;
  // Needs a server of its own, since the fixture's options contain no faults.
  ASSERT_TRUE(ParseOptions({"--cameras", "2", "--fault", "2:down", "--fault", "1:noauth"}, options, error));
  Server server(options, "secret1", [](const CameraView&) { return std::string(); });
  ASSERT_TRUE(server.Start(error)) << error;
  // Below this point only EXPECT is used. A failing ASSERT would return with the thread still
  // joinable, and destroying it in that state ends the whole program.
  std::thread runner([&] { server.Run(); });
  EXPECT_EQ(Connect(server.Addresses()[1].port), -1);
  int port = server.Addresses()[0].port;
  std::string getProfiles =
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><GetProfiles "
      "xmlns=\"http://www.onvif.org/ver10/media/wsdl\"/></s:Body></s:Envelope>";
  Received refused = Exchange(port, "POST /onvif/media_service HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                        std::to_string(getProfiles.size()) + "\r\n\r\n" + getProfiles);
  EXPECT_EQ(refused.bytes.rfind("HTTP/1.1 401", 0), 0u);
  EXPECT_NE(refused.bytes.find("ter:NotAuthorized"), std::string::npos);
  // Stop has to come before join, as Run would otherwise not return.
  server.Stop();
  runner.join();
}

}  // namespace
}  // namespace camsim
