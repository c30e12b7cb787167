// The simulator's live video, read by public clients: Debian's ffprobe and
// ffmpeg, GStreamer's rtspsrc (gst-launch-1.0 and the GStreamer API) over
// RTSP with RTP over TCP and over UDP. They check the codec, size, frame
// rate and key frames, the digest sign-in, the capture time in the picture,
// that a camera encodes only while watched, the stream fault modes and the
// bounds a hostile RTSP client meets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gst/gst.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/camsim/LoopbackConnect.h"
#include "tools/zevra-camsim/Server.h"
#include "tools/zevra-camsim/Snapshot.h"

// Each test talks to a simulator that runs on its own thread inside the test process. Its streams
// are read from outside in three ways: by child processes whose exit status and output files are
// inspected, by a GStreamer pipeline in this process, and by plain sockets. Tests move a camera
// with Pelco-D frames, set faults directly on the server and compare what a client saw with the
// server's own counters. As the server acts on another thread, effects are awaited by polling
// against a deadline, and a fresh baseline is taken only after the awaited state is reached.
extern char** environ;

namespace camsim {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Grey video has one byte per pixel, so a 640x360 picture is 230400 bytes and picture i of a raw
// dump starts at i * kFrameBytes.
constexpr int kFrameBytes = kStreamWidth * kStreamHeight;  // one grey picture

// A child process of a public client, its output in files.
class Tool {
 public:
  // Takes the arguments by value because argv needs writable pointers into strings that outlive
  // the spawn call. When no directory can be made, pid_ stays -1 and Wait reports -2.
  explicit Tool(std::vector<std::string> args) {
    char tmpl[] = "/tmp/camsim-stream-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawnp looks the tool up on PATH and returns an error number on failure. pid_ is then
    // put back to -1, the mark for "no child" that Wait and Kill test before they use it.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // The child must be gone before its directory is removed, as it may still be writing its output
  // there.
  ~Tool() {
    Kill();
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  // The exit status once it ended within `timeout`; -1 when it had to be
  // killed, -2 when it never started.
  int Wait(std::chrono::milliseconds timeout) {
    // pid_ is also negative once the child has been reaped, so done_ tells that case apart and a
    // repeated call returns the stored status.
    if (pid_ < 0) return done_ ? status_ : -2;
    auto until = SteadyClock::now() + timeout;
    while (true) {
      int st = 0;
      // WNOHANG keeps the call from blocking, so the deadline below is still looked at. Asking for
      // the child first means one that ended just at the deadline is reported with its real
      // status.
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        done_ = true;
        // A child ended by a signal gets 128 plus the signal number, as in a shell: signal 11
        // gives 139, which no test takes for success.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      if (SteadyClock::now() >= until) {
        Kill();
        return -1;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  // Does nothing when no child is left, so tests may call it early and the destructor again. The
  // blocking waitpid reaps the child, and clearing pid_ afterwards keeps a later call from
  // signalling a process that has been given the same number.
  void Kill() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  std::string Out() const { return Read("out"); }
  std::string Err() const { return Read("err"); }

 private:
  // Returns the whole file as it is at this moment, so call Wait first to get the complete output.
  // A file that can't be opened reads as an empty string. Binary mode and a string with a length
  // keep raw video intact, zero bytes included.
  std::string Read(const char* name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
  pid_t pid_ = -1;
  bool done_ = false;
  int status_ = -2;
};

// `command -v` is part of the shell and exits with 0 when it finds the name. The name goes into
// the shell line unquoted, so pass plain words like the ones in SetUp.
bool OnPath(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

using camsim::testing::Connect;

// What arrives on `fd` until it closes or `timeout` passes; `closed` says
// which.
std::string ReadUntilClosed(int fd, std::chrono::milliseconds timeout, bool& closed) {
  std::string bytes;
  char buf[4096];
  closed = false;
  // The timeout covers the whole read, not each piece: a peer that keeps sending does not extend
  // it.
  auto until = SteadyClock::now() + timeout;
  while (SteadyClock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Short waits of 50 ms bring the loop back to its deadline even when the peer stays silent.
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed.
    if (n <= 0) {
      closed = true;
      break;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

// Waits for `condition`, checking every 20 ms; false when it did not come.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto until = SteadyClock::now() + timeout;
  // The condition is checked before the deadline, so it runs at least once. Its own running time
  // is not cut short: a condition that grabs a frame can overrun `timeout`.
  while (!condition()) {
    if (SteadyClock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Mean absolute difference of two grey pictures over the scene rows.
double MeanDifference(const std::string& a, const std::string& b) {
  double sum = 0;
  int n = 0;
  // Leaves out 40 rows at the top and bottom, which leaves 280 rows of 640 pixels. Both strings
  // must hold a full picture, as nothing here checks their length.
  for (int y = 40; y < kStreamHeight - 40; ++y)
    for (int x = 0; x < kStreamWidth; ++x, ++n) {
      size_t i = static_cast<size_t>(y) * kStreamWidth + x;
      // Plain char may be signed: without the casts the neighbouring greys 0x7F and 0x80 would
      // differ by 255 instead of 1.
      sum += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
    }
  return sum / n;
}

// A GStreamer client in this process: rtspsrc, depayloader, parser, a sink
// that counts the frames, and the bus's first error or end of stream.
class GstClient {
 public:
  // Builds the pipeline from a launch line and starts it. The two timeouts are in microseconds, so
  // 3 s each. signal-handoffs makes the sink report each buffer, and sync=false lets it take
  // buffers at once instead of waiting for their play time.
  GstClient(const std::string& url, const std::string& protocols) {
    std::string line = "rtspsrc name=src location=" + url + " user-id=admin user-pw=secret1 protocols=" + protocols +
                       " latency=0 tcp-timeout=3000000 timeout=3000000 ! rtph264depay ! h264parse"
                       " ! fakesink name=sink signal-handoffs=true sync=false";
    GError* error = nullptr;
    // The parser can set an error and still return a pipeline, so the error is freed on its own
    // and only a null pipeline counts as not started.
    pipeline_ = gst_parse_launch(line.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline_) return;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    // The callback runs on a GStreamer streaming thread, which is why frames_ is atomic. The
    // leading + turns the lambda into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer self) {
                       static_cast<GstClient*>(self)->frames_.fetch_add(1);
                     }),
                     this);
    // gst_bin_get_by_name handed out a reference of its own; the pipeline keeps the sink alive
    // after this.
    gst_object_unref(sink);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~GstClient() {
    if (!pipeline_) return;
    // Going to the NULL state stops the streaming threads, so no callback touches this object
    // after it is gone. It must come before the last reference is dropped.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  GstClient(const GstClient&) = delete;
  GstClient& operator=(const GstClient&) = delete;

  bool Started() const { return pipeline_ != nullptr; }
  int Frames() const { return frames_.load(); }
  // True when the bus reported an error or the end of the stream.
  bool Ended() {
    // Needs a started pipeline. Popping takes the message off the bus, so ended_ remembers it and
    // later calls keep returning true. Messages of other kinds are thrown away on the way.
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* m = gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    gst_object_unref(bus);
    if (m) {
      ended_ = true;
      gst_message_unref(m);
    }
    return ended_;
  }

 private:
  GstElement* pipeline_ = nullptr;
  std::atomic<int> frames_{0};
  bool ended_ = false;
};

// Gives each test its own server with two cameras, so faults, counters and camera positions never
// carry over from one test to the next.
class CamsimStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffprobe", "ffmpeg", "gst-launch-1.0"})
      if (!OnPath(tool)) {
        // On a build machine with CI=true a missing tool is a failure, so the tests can't silently
        // stop running there; elsewhere they are skipped. Both ways leave SetUp before server_
        // exists.
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << tool << " is missing";
        GTEST_SKIP() << tool << " is missing (Debian packages ffmpeg, gstreamer1.0-tools)";
      }
    gst_init(nullptr, nullptr);
    Options options;
    std::string error;
    ASSERT_TRUE(ParseOptions({"--cameras", "2", "--pelco"}, options, error));
    ServerLimits limits;
    // The bounds test is built on these two limits: four idle connections fill a camera, the fifth
    // is refused, and the idle ones are closed after about 2 s.
    limits.requestSeconds = 2;
    limits.connectionsPerListener = 4;
    server_ = std::make_unique<Server>(options, "secret1", [](const CameraView&) { return std::string("jpeg"); },
                                       limits);
    // Started on the test's thread, so a failure ends the setup with its error text before runner_
    // exists.
    ASSERT_TRUE(server_->Start(error)) << error;
    runner_ = std::thread([this] { server_->Run(); });
    // Camera n is found at ports_[n - 1], which relies on the addresses coming in camera order.
    for (const CameraAddress& a : server_->Addresses()) ports_.push_back(a.port);
  }
  void TearDown() override {
    // Null when SetUp stopped early, since TearDown runs even then.
    if (!server_) return;
    server_->Stop();
    // Run has to be told to stop first, or the join would wait on. Destroying a thread that is
    // still joinable would end the whole test program.
    if (runner_.joinable()) runner_.join();
  }

  // `camera` counts from 1. `credentials` includes the closing @, so an empty string gives an
  // address without a sign-in, for clients that take user and password separately.
  std::string Url(int camera, const std::string& credentials = "admin:secret1@") const {
    return "rtsp://" + credentials + "127.0.0.1:" + std::to_string(ports_[static_cast<size_t>(camera - 1)]) +
           kStreamPath;
  }
  StreamStats Stream(int camera) { return server_->StreamStatsOf(camera); }
  void SetFault(int camera, FaultMode mode, int ms = 0) { server_->SetFaultOf(camera, Fault{mode, ms}); }

  // One decoded grey picture of camera 1, by ffmpeg.
  std::string GrabFrame() {
    Tool ffmpeg({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", Url(1), "-frames:v", "1", "-f", "rawvideo",
                 "-pix_fmt", "gray", "-"});
    EXPECT_EQ(ffmpeg.Wait(20s), 0) << ffmpeg.Err();
    std::string frame = ffmpeg.Out();
    EXPECT_EQ(frame.size(), static_cast<size_t>(kFrameBytes));
    // A wrong size has already failed the test; a black picture of full length keeps
    // MeanDifference within bounds.
    return frame.size() == static_cast<size_t>(kFrameBytes) ? frame : std::string(kFrameBytes, '\0');
  }

  // Sends a Pelco-D frame (command 2, data 1, data 2) to camera 1.
  void SendPelco(int command, int data1, int data2) {
    int fd = Connect(server_->PelcoPort());
    // A failed ASSERT leaves only this helper: the calling test is marked as failed but goes on.
    ASSERT_GE(fd, 0);
    unsigned char frame[7] = {0xFF, 0x01, 0x00, static_cast<unsigned char>(command), static_cast<unsigned char>(data1),
                              static_cast<unsigned char>(data2), 0};
    // The checksum is the sum of bytes 1 to 5 modulo 256, without the leading 0xFF. Calling preset
    // 1 sums 01+00+07+00+01 to 0x09.
    frame[6] = static_cast<unsigned char>((frame[1] + frame[2] + frame[3] + frame[4] + frame[5]) & 0xFF);
    ::send(fd, frame, sizeof frame, MSG_NOSIGNAL);
    ::close(fd);
  }
  void CallPreset(int preset) { SendPelco(0x07, 0, preset); }

  std::unique_ptr<Server> server_;
  std::thread runner_;
  std::vector<int> ports_;
};

TEST_F(CamsimStreamTest, FfprobeReadsH264OfTheAdvertisedShapeOverTcpAndUdp) {
  for (const char* transport : {"tcp", "udp"}) {
    Tool probe({"ffprobe", "-v", "error", "-rtsp_transport", transport, "-select_streams", "v", "-show_entries",
                "stream=codec_name,profile,width,height,r_frame_rate", "-of", "default=noprint_wrappers=1", Url(1)});
    ASSERT_EQ(probe.Wait(20s), 0) << transport << ": " << probe.Err();
    std::string out = probe.Out();
    // The newline at the end of each expected text pins the whole value: "width=640" alone would
    // also match 6400.
    for (const char* line : {"codec_name=h264\n", "profile=Constrained Baseline\n", "width=640\n", "height=360\n",
                             "r_frame_rate=15/1\n"})
      EXPECT_NE(out.find(line), std::string::npos) << transport << ": no " << line << " in\n" << out;
  }
}

TEST_F(CamsimStreamTest, AKeyFrameComesEverySecond) {
  // "%+#50" reads 50 packets from the start. With a key frame every 15 frames these hold at least
  // three, even if the first came as late as frame 14 (14, 29, 44).
  Tool probe({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v", "-show_entries",
              "frame=key_frame", "-read_intervals", "%+#50", "-of", "csv=p=0", Url(1)});
  ASSERT_EQ(probe.Wait(30s), 0) << probe.Err();
  std::vector<int> keys;
  std::istringstream lines(probe.Out());
  std::string line;
  // `i` numbers frames, not lines: it advances only when a line is a frame's flag, so skipped
  // lines don't stretch the distance between key frames.
  for (int i = 0; std::getline(lines, line);) {
    if (line.empty() || (line[0] != '0' && line[0] != '1')) continue;  // a frame's side data
    if (line[0] == '1') keys.push_back(i);
    ++i;
  }
  ASSERT_GE(keys.size(), 3u) << probe.Out();
  for (size_t k = 1; k < keys.size(); ++k) EXPECT_EQ(keys[k] - keys[k - 1], kStreamFps) << probe.Out();
}

TEST_F(CamsimStreamTest, GstreamerRtspsrcPlaysOverTcpAndUdp) {
  for (const char* protocols : {"tcp", "udp"}) {
    // The caps after h264parse work as a check: a stream of another size or profile can't be
    // linked and the tool exits with an error. After 20 buffers the sink ends the stream, which
    // gives exit status 0.
    Tool gst({"gst-launch-1.0", "-q", "rtspsrc", "location=" + Url(1, ""), "user-id=admin", "user-pw=secret1",
              std::string("protocols=") + protocols, "!", "rtph264depay", "!", "h264parse", "!",
              "video/x-h264,width=640,height=360,profile=constrained-baseline", "!", "fakesink", "num-buffers=20"});
    EXPECT_EQ(gst.Wait(30s), 0) << protocols << ": " << gst.Err();
  }
}

TEST_F(CamsimStreamTest, DigestSignInTakesOnlyTheCamerasCredentials) {
  struct Case {
    const char* name;
    std::string credentials;
    bool plays;
  } cases[] = {
      {"right", "admin:secret1@", true},
      {"wrong password", "admin:secret2@", false},
      {"wrong user", "root:secret1@", false},
      {"none", "", false},
  };
  for (const Case& c : cases) {
    Tool probe({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries", "stream=codec_name", Url(2, c.credentials)});
    int status = probe.Wait(20s);
    if (c.plays) {
      EXPECT_EQ(status, 0) << c.name << ": " << probe.Err();
    } else {
      EXPECT_NE(status, 0) << c.name;
      // A non-zero status alone could come from any failure, such as a refused connection; the 401
      // shows that the sign-in was the reason.
      EXPECT_NE(probe.Err().find("401"), std::string::npos) << c.name << ": " << probe.Err();
    }
  }
  // GStreamer's client is turned away the same way
  Tool gst({"gst-launch-1.0", "-q", "rtspsrc", "location=" + Url(2, ""), "user-id=admin", "user-pw=nope", "!",
            "rtph264depay", "!", "fakesink", "num-buffers=1"});
  EXPECT_NE(gst.Wait(20s), 0);
  EXPECT_NE(gst.Err().find("Unauthorized"), std::string::npos) << gst.Err();
}

TEST_F(CamsimStreamTest, ACameraEncodesOnlyWhileWatched) {
  // nobody watches: no encoder, no frame
  EXPECT_EQ(Stream(1).pipelines, 0);
  EXPECT_EQ(Stream(1).frames, 0u);
  // Without num-buffers this viewer plays until it is killed, so the test decides when each one
  // leaves.
  auto viewer = [&] {
    return std::make_unique<Tool>(std::vector<std::string>{"gst-launch-1.0", "-q", "rtspsrc", "location=" + Url(1, ""),
                                                           "user-id=admin", "user-pw=secret1", "protocols=tcp", "!",
                                                           "rtph264depay", "!", "fakesink"});
  };
  auto first = viewer();
  ASSERT_TRUE(Eventually([&] { return Stream(1).pipelines == 1 && Stream(1).frames > 0; }, 15s));
  auto second = viewer();
  // Two viewers of one camera mean two pipelines, one for each connection.
  ASSERT_TRUE(Eventually([&] { return Stream(1).clients == 2 && Stream(1).pipelines == 2; }, 15s));
  EXPECT_EQ(Stream(2).pipelines, 0);
  EXPECT_EQ(Stream(2).frames, 0u) << "a camera nobody watches draws nothing";
  // SIGKILL gives the viewer no chance to say goodbye over RTSP, so the server has to notice the
  // lost connection by itself.
  first->Kill();
  EXPECT_TRUE(Eventually([&] { return Stream(1).pipelines == 1; }, 5s)) << "the other viewer's encoder ends too";
  // Sampled after the first pipeline has gone, so any further growth comes from the second viewer.
  uint64_t frames = Stream(1).frames;
  EXPECT_TRUE(Eventually([&] { return Stream(1).frames > frames + 3; }, 5s)) << "the other viewer's encoder ended";
  second->Kill();
  ASSERT_TRUE(Eventually([&] { return Stream(1).pipelines == 0 && Stream(1).clients == 0; }, 5s))
      << "the encoder ends with its last viewer";
  frames = Stream(1).frames;
  // At 15 frames a second, 300 ms would bring about four more frames if an encoder were still
  // running.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Stream(1).frames, frames);
}

TEST_F(CamsimStreamTest, EachFrameCarriesItsCaptureTimeAndFollowsTheCamera) {
  std::string still = GrabFrame();
  uint32_t captured = 0;
  ASSERT_TRUE(ReadCaptureTime(reinterpret_cast<const uint8_t*>(still.data()), kStreamWidth, kStreamWidth,
                              kStreamHeight, captured));
  uint32_t now = CaptureClockMs();
  // The unsigned difference stays right when the 32-bit millisecond clock wraps: captured
  // 4294967196 and now 100 give 200. A capture time ahead of now turns into a huge number and
  // fails.
  EXPECT_LT(static_cast<uint32_t>(now - captured), 5000u) << "captured " << captured << ", now " << now;

  std::string again = GrabFrame();
  uint32_t later = 0;
  ASSERT_TRUE(ReadCaptureTime(reinterpret_cast<const uint8_t*>(again.data()), kStreamWidth, kStreamWidth,
                              kStreamHeight, later));
  // Read as signed, the difference is positive only if the second picture is newer, also across a
  // wrap.
  EXPECT_GT(static_cast<int32_t>(later - captured), 0);
  EXPECT_LT(MeanDifference(still, again), 4) << "a camera that stands still shows the same scene";

  // a camera that pans moves a little with every frame
  SendPelco(0x04, 0x08, 0);  // left, slowly
  // All four pictures come from one run, so they are neighbours in one stream; separate grabs
  // would lie too far apart to judge a single step.
  Tool ffmpeg({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", Url(1), "-frames:v", "4", "-f", "rawvideo",
               "-pix_fmt", "gray", "-"});
  ASSERT_EQ(ffmpeg.Wait(20s), 0) << ffmpeg.Err();
  std::string frames = ffmpeg.Out();
  ASSERT_EQ(frames.size(), 4u * kFrameBytes);
  for (int i = 1; i < 4; ++i) {
    double step = MeanDifference(frames.substr(static_cast<size_t>(i - 1) * kFrameBytes, kFrameBytes),
                                 frames.substr(static_cast<size_t>(i) * kFrameBytes, kFrameBytes));
    // The scale runs from 0 to 255. The lower bound catches a scene that stands still between
    // frames, the upper one a scene that leaps.
    EXPECT_GT(step, 0.3) << "frame " << i << " did not move";
    EXPECT_LT(step, 15) << "frame " << i << " jumped";
  }
  SendPelco(0, 0, 0);  // stop

  CallPreset(1);  // far to the left
  // The camera may need time to get there, so pictures are grabbed until one differs enough. Each
  // check starts a new ffmpeg and connection.
  EXPECT_TRUE(Eventually([&] { return MeanDifference(still, GrabFrame()) > 15; }, 10s))
      << "the picture did not follow the camera";
}

TEST_F(CamsimStreamTest, StreamFaultModesReachTheClient) {
  // stall: the connection stays, no frame comes, then the stream goes on
  {
    GstClient client(Url(1, ""), "tcp");
    ASSERT_TRUE(client.Started());
    ASSERT_TRUE(Eventually([&] { return client.Frames() > 5; }, 15s));
    SetFault(1, FaultMode::Stall);
    // The server's counter proves that the stall has taken hold; without this wait the silence
    // could be measured too early.
    ASSERT_TRUE(Eventually([&] { return Stream(1).stalled > 2; }, 5s));
    std::this_thread::sleep_for(300ms);  // what was sent before the stall has arrived
    int frames = client.Frames();
    std::this_thread::sleep_for(600ms);
    // Allows one straggler. At 15 frames a second a running stream would have added about nine in
    // 600 ms.
    EXPECT_LE(client.Frames(), frames + 1) << "frames came through a stalled stream";
    EXPECT_FALSE(client.Ended());
    EXPECT_EQ(Stream(1).clients, 1);
    SetFault(1, FaultMode::None);
    EXPECT_TRUE(Eventually([&] { return client.Frames() > frames + 5; }, 5s));
  }
  // hangup and down: the stream's connection is cut mid-stream
  for (FaultMode mode : {FaultMode::Hangup, FaultMode::Down}) {
    // Clears the previous round's fault, so that the new client can get its first frames before
    // its own fault is set.
    SetFault(1, FaultMode::None);
    GstClient client(Url(1, ""), "tcp");
    ASSERT_TRUE(Eventually([&] { return client.Frames() > 5; }, 15s)) << FaultModeName(mode);
    SetFault(1, mode, 300);
    EXPECT_TRUE(Eventually([&] { return client.Ended(); }, 5s)) << FaultModeName(mode);
    EXPECT_TRUE(Eventually([&] { return Stream(1).clients == 0; }, 5s)) << FaultModeName(mode);
  }
  SetFault(1, FaultMode::Hangup, 2000);
  {
    // a camera that hangs up keeps taking new connections, and cuts each
    GstClient client(Url(1, ""), "tcp");
    // Frames must arrive before the cut, which shows that the connection was accepted and served.
    EXPECT_TRUE(Eventually([&] { return client.Frames() > 0; }, 10s));
    EXPECT_TRUE(Eventually([&] { return client.Ended(); }, 5s));
  }
  // noauth: the right credentials are refused too
  SetFault(1, FaultMode::NoAuth);
  {
    Tool probe({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries", "stream=codec_name", Url(1)});
    EXPECT_NE(probe.Wait(20s), 0);
    EXPECT_NE(probe.Err().find("401"), std::string::npos) << probe.Err();
  }
  // damage: ffmpeg decodes on and reports the broken frames
  SetFault(1, FaultMode::Damage);
  // Decoding errors don't stop ffmpeg, so it still exits with 0 after 40 frames, and "-v error"
  // leaves just the error lines to search.
  Tool ffmpeg({"ffmpeg", "-v", "error", "-rtsp_transport", "tcp", "-i", Url(1), "-frames:v", "40", "-f", "null", "-"});
  EXPECT_EQ(ffmpeg.Wait(30s), 0) << ffmpeg.Err();
  EXPECT_NE(ffmpeg.Err().find("error while decoding"), std::string::npos) << ffmpeg.Err();
  EXPECT_GE(Stream(1).damaged, 1u);
}

TEST_F(CamsimStreamTest, AHostileRtspClientMeetsItsBounds) {
  // Carries no credentials. The CSeq of 7 lets the refusal be matched to this request.
  const std::string options = "OPTIONS " + Url(2, "") + " RTSP/1.0\r\nCSeq: 7\r\n\r\n";
  // connections that never set up a session are closed after the sign-in time
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) {
    int fd = Connect(ports_[1]);
    ASSERT_GE(fd, 0);
    ::send(fd, options.data(), options.size(), MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  // The server must have counted all four before the next connection opens, or that one could
  // still find a free place.
  ASSERT_TRUE(Eventually([&] { return Stream(2).clients == 4; }, 5s));
  // one more than the camera takes: a refusal at once
  int extra = Connect(ports_[1]);
  ::send(extra, options.data(), options.size(), MSG_NOSIGNAL);
  bool closed = false;
  std::string refused = ReadUntilClosed(extra, 3s, closed);
  // rfind with position 0 looks only at the start of the text, so this asks whether the answer
  // begins with the status line.
  EXPECT_EQ(refused.rfind("RTSP/1.0 503", 0), 0u) << refused;
  EXPECT_NE(refused.find("CSeq: 7\r\n"), std::string::npos) << refused;
  EXPECT_TRUE(closed);
  ::close(extra);
  for (int fd : idle) {
    // The 6 s leave ample room over the 2 s limit. The answer to OPTIONS is there already, and the
    // close must follow it.
    std::string answer = ReadUntilClosed(fd, 6s, closed);
    EXPECT_EQ(answer.rfind("RTSP/1.0 200 OK", 0), 0u) << answer;
    EXPECT_TRUE(closed) << "an idle connection stayed open";
    ::close(fd);
  }
  // The places must be free again, or the flood below would meet the 503 instead of the header
  // limit.
  EXPECT_TRUE(Eventually([&] { return Stream(2).clients == 0; }, 3s));
  // endless header lines: the server takes a bounded amount and ends it,
  // and the other camera still answers
  int flood = Connect(ports_[1]);
  // The blank line that ends the headers is left out, so the request stays unfinished however much
  // follows.
  std::string start = "OPTIONS " + Url(2, "") + " RTSP/1.0\r\nCSeq: 1\r\n";
  ::send(flood, start.data(), start.size(), MSG_NOSIGNAL);
  // Each line is 1010 bytes, so 64 KiB is passed with the 65th.
  const std::string line = "X-Junk: " + std::string(1000, 'a') + "\r\n";
  size_t sent = 0;
  auto floodStart = SteadyClock::now(), lastProgress = floodStart;
  // Gives up after 64 MiB or after one second in which no byte was taken, so a server that merely
  // stops reading ends the loop too.
  while (sent < (64u << 20) && SteadyClock::now() - lastProgress < 1s) {
    pollfd p{flood, POLLOUT, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) break;
    // MSG_DONTWAIT returns instead of blocking on a full buffer, and MSG_NOSIGNAL turns a write to
    // a closed connection into an error instead of a fatal SIGPIPE. A partly sent line is not
    // resumed, which doesn't matter for junk.
    ssize_t n = ::send(flood, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN) break;
    if (n > 0) {
      sent += static_cast<size_t>(n);
      lastProgress = SteadyClock::now();
    }
  }
  // `sent` counts what the kernel accepted, including bytes still in socket buffers, so the bound
  // lies far above the server's own limit.
  EXPECT_LT(sent, 16u << 20) << "the server took every header line";
  // cut after its first 64 KiB, well before the sign-in time of 2 s
  EXPECT_LT(lastProgress - floodStart, 1200ms) << sent << " bytes taken";
  // Runs while the flooding socket is still open on this side, and asks the other camera.
  Tool probe({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries", "stream=codec_name", Url(1)});
  EXPECT_EQ(probe.Wait(20s), 0) << probe.Err();
  ::close(flood);
  EXPECT_TRUE(Eventually([&] { return Stream(2).clients == 0; }, 5s));
  // a first line without its end is the HTTP side's to refuse
  int endless = Connect(ports_[1]);
  // 20000 bytes without a line end, so the server never sees a request line it could tell apart as
  // RTSP.
  std::string junk(20000, 'A');
  ::send(endless, junk.data(), junk.size(), MSG_NOSIGNAL);
  std::string reply = ReadUntilClosed(endless, 5s, closed);
  EXPECT_EQ(reply.rfind("HTTP/1.1 431", 0), 0u) << reply.substr(0, 80);
  ::close(endless);
}

}  // namespace
}  // namespace camsim
