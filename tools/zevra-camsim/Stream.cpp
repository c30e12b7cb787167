// A camera's video pipeline: drawing each frame, the stream faults, the
// encoding delay.
#include "tools/zevra-camsim/Stream.h"

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>

#include "tools/zevra-camsim/Snapshot.h"

namespace camsim {
namespace {

constexpr size_t kDelaySamples = 512;
constexpr size_t kMaxFramesInFlight = 64;

double MonoSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Overwrites a run of bytes in the second half of the frame's data: the
// slice decodes wrongly, while its start code and NAL header stay whole, so
// the stream goes on parsing.
void DamageFrame(GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) return;
  if (map.size > 64) {
    size_t at = map.size / 2, n = std::min<size_t>(48, map.size - at - 1);
    for (size_t i = 0; i < n; ++i) map.data[at + i] = static_cast<guint8>(0xA5 ^ (i * 37));
  }
  gst_buffer_unmap(buffer, &map);
}

}  // namespace

int64_t StreamClockUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string StreamLaunchLine() {
  return "( videotestsrc name=source is-live=true pattern=black"
         " ! video/x-raw,format=BGRx,width=" + std::to_string(kStreamWidth) + ",height=" +
         std::to_string(kStreamHeight) + ",framerate=" + std::to_string(kStreamFps) + "/1"
         " ! cairooverlay name=scene ! videoconvert name=convert ! video/x-raw,format=I420"
         " ! x264enc name=encoder tune=zerolatency speed-preset=ultrafast threads=1 bitrate=" +
         std::to_string(kStreamKbps) + " key-int-max=" + std::to_string(kKeyFrameInterval) +
         " ! video/x-h264,profile=constrained-baseline,stream-format=byte-stream"
         " ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
}

// One pipeline's share. Its draw and its probes all run on the pipeline's
// one streaming thread (source, drawing, encoder and payloader are chained
// without a queue), so it needs no lock.
struct CameraStream::Tap {
  CameraStream* stream;
  // The capture times of the frames drawn and not yet encoded, oldest
  // first: the encoder puts out one frame for each it takes, in order (its
  // own timestamps do not name the input's), and the payloader sends each
  // frame as the encoder puts it out.
  std::deque<int64_t> captured;
  int64_t encodedCapture = 0;
  GstClockTime lastPayloaded = GST_CLOCK_TIME_NONE;
  uint64_t sinceKey = 0;
};

bool CameraStream::Attach(GstElement* pipeline) {
  if (!GST_IS_BIN(pipeline)) return false;
  GstElement* scene = gst_bin_get_by_name(GST_BIN(pipeline), "scene");
  GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "encoder");
  GstElement* pay = gst_bin_get_by_name(GST_BIN(pipeline), "pay0");
  bool ok = scene && encoder && pay;
  if (ok) {
    auto* tap = new Tap();
    tap->stream = this;
    g_object_set_data_full(G_OBJECT(pipeline), "camsim-tap", tap, [](gpointer t) { delete static_cast<Tap*>(t); });
    g_signal_connect(scene, "draw", G_CALLBACK(OnDraw), tap);
    GstPad* encoded = gst_element_get_static_pad(encoder, "src");
    gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, OnEncoded, tap, nullptr);
    gst_object_unref(encoded);
    GstPad* payloaded = gst_element_get_static_pad(pay, "src");
    gst_pad_add_probe(payloaded, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      OnPayloaded, tap, nullptr);
    gst_object_unref(payloaded);
  }
  for (GstElement* e : {scene, encoder, pay})
    if (e) gst_object_unref(e);
  return ok;
}

void CameraStream::OnDraw(GstElement*, void* surface, guint64, guint64, gpointer data) {
  auto* tap = static_cast<Tap*>(data);
  auto* cr = static_cast<cairo_t*>(surface);
  // the view at this instant: a camera that moves moves a little every frame
  DrawPicture(cr, tap->stream->camera_.View(MonoSeconds()));
  DrawCaptureTime(cr, CaptureClockMs());
  tap->stream->frames_.fetch_add(1);
  tap->captured.push_back(StreamClockUs());
  if (tap->captured.size() > kMaxFramesInFlight) tap->captured.pop_front();
}

GstPadProbeReturn CameraStream::OnEncoded(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* tap = static_cast<Tap*>(data);
  CameraStream& stream = *tap->stream;
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  tap->encodedCapture = tap->captured.empty() ? 0 : tap->captured.front();
  if (!tap->captured.empty()) tap->captured.pop_front();
  bool key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
  tap->sinceKey = key ? 0 : tap->sinceKey + 1;
  FaultMode mode = stream.camera_.GetFault().mode;
  if (mode == FaultMode::Stall) {
    stream.stalled_.fetch_add(1);
    return GST_PAD_PROBE_DROP;  // the connection stays open, no picture comes
  }
  if (mode == FaultMode::Damage && tap->sinceKey == kKeyFrameInterval / 2) {
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    DamageFrame(buffer);
    stream.damaged_.fetch_add(1);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn CameraStream::OnPayloaded(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* tap = static_cast<Tap*>(data);
  GstBuffer* first = nullptr;
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    if (gst_buffer_list_length(list) > 0) first = gst_buffer_list_get(list, 0);
  } else {
    first = GST_PAD_PROBE_INFO_BUFFER(info);
  }
  // the first packet of each frame
  if (!first || GST_BUFFER_PTS(first) == tap->lastPayloaded || tap->encodedCapture == 0) return GST_PAD_PROBE_OK;
  tap->lastPayloaded = GST_BUFFER_PTS(first);
  tap->stream->AddDelay(static_cast<double>(StreamClockUs() - tap->encodedCapture) / 1000.0);
  return GST_PAD_PROBE_OK;
}

void CameraStream::AddDelay(double ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (delays_.size() < kDelaySamples) delays_.push_back(ms);
  else delays_[delaysNext_] = ms;
  delaysNext_ = (delaysNext_ + 1) % kDelaySamples;
  ++delayCount_;
}

StreamStats CameraStream::Stats() {
  StreamStats s;
  s.clients = clients_.load();
  s.pipelines = pipelines_.load();
  s.frames = frames_.load();
  s.damaged = damaged_.load();
  s.stalled = stalled_.load();
  std::vector<double> delays;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delays = delays_;
    s.encodeSamples = delayCount_;
  }
  if (!delays.empty()) {
    std::sort(delays.begin(), delays.end());
    s.encodeP50Ms = delays[delays.size() / 2];
    s.encodeP99Ms = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
  }
  return s;
}

}  // namespace camsim
