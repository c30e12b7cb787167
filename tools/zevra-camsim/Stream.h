// One camera's live video for the RTSP server: the GStreamer pipeline that
// draws the camera's view 15 times a second and encodes it as H.264, the
// stream fault modes applied to its output, and its counters.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/zevra-camsim/Camera.h"

namespace camsim {

constexpr int kStreamWidth = 640;
constexpr int kStreamHeight = 360;
constexpr int kStreamFps = 15;
constexpr int kKeyFrameInterval = kStreamFps;  // frames: one key frame a second
constexpr int kStreamKbps = 1000;

// The pipeline text for the media factory: a live source paced by the
// pipeline clock, the drawing ("scene"), x264 in its low-delay tuning with
// the constrained baseline profile browsers play, and the payloader pay0.
std::string StreamLaunchLine();


// The drawing and the fault probes of one camera's pipelines, one for each
// client that plays the camera, and what they count together.
class CameraStream {
 public:
  explicit CameraStream(Camera& camera) : camera_(camera) {}
  CameraStream(const CameraStream&) = delete;
  CameraStream& operator=(const CameraStream&) = delete;

  // Hooks the drawing and the probes into a pipeline made from
  // StreamLaunchLine(); false when an element is missing. What the hooks
  // keep of that pipeline lives and dies with it.
  bool Attach(GstElement* pipeline);
  void PipelineStarted() { pipelines_.fetch_add(1); }
  void PipelineEnded() { pipelines_.fetch_sub(1); }
  void ClientOpened() { clients_.fetch_add(1); }
  void ClientClosed() { clients_.fetch_sub(1); }
  int Clients() const { return clients_.load(); }
  StreamStats Stats();

 private:
  struct Tap;
  static void OnDraw(GstElement* overlay, void* cr, guint64 timestamp, guint64 duration, gpointer tap);
  static GstPadProbeReturn OnEncoded(GstPad* pad, GstPadProbeInfo* info, gpointer tap);
  static GstPadProbeReturn OnPayloaded(GstPad* pad, GstPadProbeInfo* info, gpointer tap);
  void AddDelay(double ms);

  Camera& camera_;
  std::atomic<int> clients_{0}, pipelines_{0};
  std::atomic<uint64_t> frames_{0}, damaged_{0}, stalled_{0};
  std::mutex mutex_;            // guards the delays
  std::vector<double> delays_;  // the last kDelaySamples, as a ring
  size_t delaysNext_ = 0;
  uint64_t delayCount_ = 0;
};

// Steady microseconds, the clock of the encoding delay.
int64_t StreamClockUs();

}  // namespace camsim
