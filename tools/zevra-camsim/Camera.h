// One simulated camera's state: pan, tilt and zoom with their velocities and
// time limits, focus and iris, presets, request counters and fault mode.
// Every member takes the monotonic time in seconds, so tests can drive the
// clock; movement is worked out from the velocity when the state is read.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace camsim {

constexpr double kFullSpeedPerSecond = 0.5;  // a position change per second at velocity 1
constexpr size_t kMaxPresets = 32;
constexpr size_t kMaxPresetNameBytes = 64;
constexpr size_t kMaxCountedOperations = 64;

// The first eight act on the HTTP requests (and "down" on everything); the
// last three on the video stream: it stops sending, its connections are cut
// every `ms`, or one frame a second is damaged.
enum class FaultMode { None, Delay, Drop, NoAuth, Garbage, Reset, Down, SoapFault, Oversize, Stall, Hangup, Damage };
const char* FaultModeName(FaultMode mode);
// "none, delay=MS, drop, ...": the modes as the usage and the errors name them.
const char* FaultModeList();
bool ParseFaultMode(const std::string& name, FaultMode& mode);

struct Fault {
  FaultMode mode = FaultMode::None;
  int ms = 0;  // for Delay and Hangup
};

struct Preset {
  std::string token, name;
  double pan = 0, tilt = 0, zoom = 0;
};

// A camera's video stream as the status shows it (filled by the RTSP side).
struct StreamStats {
  int clients = 0;       // RTSP connections open
  int pipelines = 0;     // encoders running: one for each client that plays the stream
  uint64_t frames = 0;   // frames drawn since start
  uint64_t damaged = 0;  // frames damaged by the "damage" fault
  uint64_t stalled = 0;  // frames held back by the "stall" fault
  // capture to the payloader's output, over the last frames (ms)
  double encodeP50Ms = 0, encodeP99Ms = 0;
  uint64_t encodeSamples = 0;
};

struct CameraView {
  int index = 0;
  std::string code;
  double pan = 0, tilt = 0, zoom = 0, focus = 0, iris = 0;
  bool panTiltMoving = false, zoomMoving = false, focusMoving = false, irisMoving = false;
  std::string lastPreset;  // empty when none was recalled
  std::map<std::string, uint64_t> requests;
  uint64_t authFailures = 0, pelcoFrames = 0, pelcoBadFrames = 0, pelcoUnknown = 0, snapshots = 0;
  bool patternRunning = false;
  Fault fault;
  std::vector<Preset> presets;
  StreamStats stream;
};

enum class PresetError { None, NoToken, NameTaken, TooMany, BadName };

class Camera {
 public:
  Camera(int index, std::string code);

  int Index() const { return index_; }
  const std::string& Code() const { return code_; }

  // Velocities in [-1, 1]; an axis left empty keeps what it was doing.
  // `timeout` <= 0 moves until Stop.
  void ContinuousMove(std::optional<double> pan, std::optional<double> tilt, std::optional<double> zoom,
                      double timeout, double now);
  void Stop(bool panTilt, bool zoom, double now);
  void MoveFocus(double speed, double timeout, double now);
  void MoveIris(double speed, double timeout, double now);
  void StopLens(double now);  // focus and iris
  void SetIris(double value, double now);
  void SetFocus(double value, double now);
  // Puts the camera at the preset at once; false when the token is unknown.
  bool GotoPreset(const std::string& token, double now);
  // With a token it overwrites that preset's position (and name if given),
  // without it adds a preset; `token` gets the preset's token.
  PresetError SetPreset(const std::string& wantedToken, const std::string& name, std::string& token, double now);
  bool RemovePreset(const std::string& token);
  // Stores the current position under `token`, adding the preset when it is
  // new (a dome's "set preset N"); false when every preset place is taken.
  bool StorePresetAt(const std::string& token, double now);
  void SetPatternRunning(bool running);

  void CountRequest(const std::string& operation);
  void CountAuthFailure();
  void CountPelcoFrame(bool bad, bool unknown);
  void CountSnapshot();

  Fault GetFault();
  void SetFault(Fault fault);

  CameraView View(double now);

 private:
  struct Axis {
    double position = 0, velocity = 0, deadline = 0;  // deadline 0: none
    double min = -1, max = 1;
  };
  void AdvanceLocked(double now);
  static void Advance(Axis& axis, double from, double to);
  static void Start(Axis& axis, double velocity, double timeout, double now);

  const int index_;
  const std::string code_;
  std::mutex mutex_;
  double last_ = 0;
  Axis pan_, tilt_, zoom_, focus_, iris_;
  std::vector<Preset> presets_;
  std::string lastPreset_;
  bool patternRunning_ = false;
  std::map<std::string, uint64_t> requests_;
  uint64_t authFailures_ = 0, pelcoFrames_ = 0, pelcoBadFrames_ = 0, pelcoUnknown_ = 0, snapshots_ = 0;
  Fault fault_;
};

}  // namespace camsim
