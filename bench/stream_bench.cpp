// The camera simulator's own share of a live picture's delay: from a frame's
// capture (drawn, its time written in it) to its first RTP packet leaving
// the payloader, and the CPU a watched camera costs. Measured on the
// simulator with one camera watched over RTSP by gst-launch-1.0 in a child
// process, against a bare pipeline of plain GStreamer and cairo calls that
// draws, converts, encodes (same x264 settings) and packs a frame with no
// RTSP server and none of the simulator's code. The ratio is in one run.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <gst/gst.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/zevra-camsim/Server.h"
#include "tools/zevra-camsim/Snapshot.h"

// POSIX leaves this declaration to the program. posix_spawnp gets it below, so that the client
// runs with this process's environment.
extern char** environ;

namespace {

using namespace camsim;
using SteadyClock = std::chrono::steady_clock;

constexpr int kFrames = 90;  // six seconds of video

struct Figures {
  double p50 = 0, p99 = 0, cpuMsPerFrame = 0;
};
// Filled by the bare benchmark and read by the simulator's, which leaves out its ratios while p50
// is still 0, for example when a filter runs only the second one.
Figures g_bare;

// RUSAGE_SELF sums user and system time over all threads of this process but not its children, so
// the gst-launch client is not charged to the simulator. 1 s and 250000 us give 1250 ms.
double CpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now().time_since_epoch()).count();
}

// The bare pipeline: the frame is painted with plain cairo calls (sky,
// ground, thirteen blocks with numbers, two bars of text), then the same
// elements as the simulator's stream after its drawing.
struct Bare {
  // Guards the fields below: the callbacks write them on the pipeline's streaming thread while the
  // benchmark's thread polls the number of delays.
  std::mutex mutex;
  std::deque<int64_t> drawn;
  // The draw time of the frame that last left the encoder, not the time of its encoding; 0 until
  // the first one.
  int64_t encodedAt = 0;
  GstClockTime lastPts = GST_CLOCK_TIME_NONE;
  std::vector<double> delays;
};

void BareDraw(GstElement*, cairo_t* cr, guint64, guint64, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  cairo_set_source_rgb(cr, 0.55, 0.72, 0.90);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.36, 0.50, 0.30);
  cairo_rectangle(cr, 0, 180, 640, 180);
  cairo_fill(cr);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 14);
  for (int i = 0; i < 13; ++i) {
    cairo_set_source_rgb(cr, 0.3 + 0.05 * (i % 5), 0.25 + 0.1 * (i % 3), 0.35);
    cairo_rectangle(cr, 10 + i * 48, 100, 36, 80);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 0.8);
    cairo_move_to(cr, 14 + i * 48, 118);
    cairo_show_text(cr, std::to_string(i + 1).c_str());
  }
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_rectangle(cr, 0, 0, 640, 34);
  cairo_rectangle(cr, 0, 326, 640, 34);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, 10, 349);
  cairo_show_text(cr, "PAN +0.000  TILT +0.000  ZOOM 0.000");
  // Stamped after the last stroke, so the delay covers conversion, encoding and packing but not
  // the painting, whose cost shows only in the CPU figure.
  std::lock_guard<std::mutex> lock(bare->mutex);
  bare->drawn.push_back(NowUs());
}

// With zerolatency the encoder gives frames out in the order they came, so the oldest draw time
// belongs to the buffer leaving now. No queue element stands between encoder and payloader, so
// this runs before BarePayloaded sees the same frame's packets.
GstPadProbeReturn BareEncoded(GstPad*, GstPadProbeInfo*, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  std::lock_guard<std::mutex> lock(bare->mutex);
  if (!bare->drawn.empty()) {
    bare->encodedAt = bare->drawn.front();
    bare->drawn.pop_front();
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn BarePayloaded(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  // The payloader may push a frame's packets singly or as a list; the first one stands for the
  // frame either way. Both getters lend the buffer without a reference, so nothing is released
  // here.
  GstBuffer* first = (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                         ? gst_buffer_list_get(GST_PAD_PROBE_INFO_BUFFER_LIST(info), 0)
                         : GST_PAD_PROBE_INFO_BUFFER(info);
  // Read before the lock is taken, so that waiting for the lock does not count as delay.
  int64_t now = NowUs();
  std::lock_guard<std::mutex> lock(bare->mutex);
  // All packets of a frame carry its PTS, so a frame split into five packets gives one delay, not
  // five.
  if (!first || GST_BUFFER_PTS(first) == bare->lastPts || bare->encodedAt == 0) return GST_PAD_PROBE_OK;
  bare->lastPts = GST_BUFFER_PTS(first);
  bare->delays.push_back(static_cast<double>(now - bare->encodedAt) / 1000.0);
  return GST_PAD_PROBE_OK;
}

void AddProbe(GstElement* pipeline, const char* element, GstPadProbeType type, GstPadProbeCallback callback,
              Bare* bare) {
  // Both lookups return a new reference, released below; the probe stays with the pad. It does not
  // own the Bare, which the caller must keep until the pipeline has stopped.
  GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), element);
  GstPad* pad = gst_element_get_static_pad(e, "src");
  gst_pad_add_probe(pad, type, callback, bare, nullptr);
  gst_object_unref(pad);
  gst_object_unref(e);
}

// Takes a copy because it sorts. 90 delays give index 45 for p50 and 90 * 99 / 100 = 89, the
// largest, for p99. No delays leave all figures 0.
Figures Percentiles(std::vector<double> delays) {
  Figures f;
  if (delays.empty()) return f;
  std::sort(delays.begin(), delays.end());
  f.p50 = delays[delays.size() / 2];
  f.p99 = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
  return f;
}

void BM_BarePipelineCaptureToRtp(benchmark::State& state) {
  gst_init(nullptr, nullptr);
  for (auto _ : state) {
    Bare bare;
    GError* error = nullptr;
    // is-live makes the source keep to 15 frames a second; without it the frames would come as
    // fast as the CPU allows and the delays would be those of an overloaded encoder.
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc is-live=true pattern=black ! video/x-raw,format=BGRx,width=640,height=360,framerate=15/1"
        " ! cairooverlay name=scene ! videoconvert ! video/x-raw,format=I420"
        " ! x264enc name=encoder tune=zerolatency speed-preset=ultrafast threads=1 bitrate=1000 key-int-max=15"
        " ! video/x-h264,profile=constrained-baseline ! rtph264pay name=pay config-interval=-1 ! fakesink",
        &error);
    if (!pipeline) {
      state.SkipWithError(error ? error->message : "no pipeline");
      if (error) g_error_free(error);
      return;
    }
    GstElement* scene = gst_bin_get_by_name(GST_BIN(pipeline), "scene");
    g_signal_connect(scene, "draw", G_CALLBACK(BareDraw), &bare);
    gst_object_unref(scene);
    AddProbe(pipeline, "encoder", GST_PAD_PROBE_TYPE_BUFFER, BareEncoded, &bare);
    AddProbe(pipeline, "pay",
             static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), BarePayloaded,
             &bare);
    double cpu0 = CpuMs();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (true) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard<std::mutex> lock(bare.mutex);
      if (bare.delays.size() >= static_cast<size_t>(kFrames)) break;
    }
    double cpu = CpuMs() - cpu0;
    // Going to NULL ends the streaming thread's work, so from here the delays are read without the
    // lock and the Bare may go out of scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_bare = Percentiles(bare.delays);
    g_bare.cpuMsPerFrame = cpu / static_cast<double>(bare.delays.size());
  }
  state.counters["p50_ms"] = g_bare.p50;
  state.counters["p99_ms"] = g_bare.p99;
  state.counters["cpu_ms_per_frame"] = g_bare.cpuMsPerFrame;
}
// Registered ahead of the simulator's benchmark, so in the default order g_bare is filled by the
// time the ratios need it.
BENCHMARK(BM_BarePipelineCaptureToRtp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simulator in this process, one camera watched by a child client.
void BM_SimulatorCaptureToRtp(benchmark::State& state) {
  for (auto _ : state) {
    Options options;
    std::string error;
    ParseOptions({"--cameras", "1"}, options, error);
    Server server(options, "secret1", RenderSnapshot);
    if (!server.Start(error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    // Run has a thread of its own until Stop. From here on every path must reach Stop and join
    // below, since destroying a joinable std::thread ends the program; that is why a failed spawn
    // does not return early.
    std::thread runner([&] { server.Run(); });
    std::string url = "location=rtsp://127.0.0.1:" + std::to_string(server.Addresses()[0].port) + kStreamPath;
    std::vector<std::string> args = {"gst-launch-1.0", "-q", "rtspsrc", url, "user-id=admin", "user-pw=secret1",
                                     "protocols=tcp", "!", "fakesink"};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t client = -1;
    double cpu0 = CpuMs();
    if (posix_spawnp(&client, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("gst-launch-1.0 cannot be started");
    } else {
      auto until = SteadyClock::now() + std::chrono::seconds(30);
      while (server.StreamStatsOf(1).encodeSamples < static_cast<uint64_t>(kFrames) && SteadyClock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      double cpu = CpuMs() - cpu0;
      StreamStats s = server.StreamStatsOf(1);
      ::kill(client, SIGKILL);
      ::waitpid(client, nullptr, 0);
      if (s.encodeSamples < static_cast<uint64_t>(kFrames)) state.SkipWithError("the stream did not play");
      state.counters["p50_ms"] = s.encodeP50Ms;
      state.counters["p99_ms"] = s.encodeP99Ms;
      state.counters["cpu_ms_per_frame"] = s.frames ? cpu / static_cast<double>(s.frames) : 0;
      if (g_bare.p50 > 0) {
        state.counters["p50_vs_bare"] = s.encodeP50Ms / g_bare.p50;
        state.counters["cpu_vs_bare"] = s.frames ? cpu / static_cast<double>(s.frames) / g_bare.cpuMsPerFrame : 0;
      }
    }
    server.Stop();
    runner.join();
  }
}
BENCHMARK(BM_SimulatorCaptureToRtp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
