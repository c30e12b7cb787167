// A simulated camera's movement and counters.
#include "tools/zevra-camsim/Camera.h"

#include <algorithm>

namespace camsim {

const char* FaultModeName(FaultMode mode) {
  switch (mode) {
    case FaultMode::None: return "none";
    case FaultMode::Delay: return "delay";
    case FaultMode::Drop: return "drop";
    case FaultMode::NoAuth: return "noauth";
    case FaultMode::Garbage: return "garbage";
    case FaultMode::Reset: return "reset";
    case FaultMode::Down: return "down";
    case FaultMode::SoapFault: return "soapfault";
    case FaultMode::Oversize: return "oversize";
    case FaultMode::Stall: return "stall";
    case FaultMode::Hangup: return "hangup";
    case FaultMode::Damage: return "damage";
  }
  return "none";
}

const char* FaultModeList() {
  return "none, delay=MS, drop, noauth, garbage, reset, down, soapfault, oversize, stall, hangup[=MS], damage";
}

bool ParseFaultMode(const std::string& name, FaultMode& mode) {
  for (FaultMode m : {FaultMode::None, FaultMode::Delay, FaultMode::Drop, FaultMode::NoAuth, FaultMode::Garbage,
                      FaultMode::Reset, FaultMode::Down, FaultMode::SoapFault, FaultMode::Oversize, FaultMode::Stall,
                      FaultMode::Hangup, FaultMode::Damage})
    if (name == FaultModeName(m)) {
      mode = m;
      return true;
    }
  return false;
}

Camera::Camera(int index, std::string code) : index_(index), code_(std::move(code)) {
  // Axis defaults to [-1, 1], which suits pan and tilt; zoom, focus and iris run from 0 to 1.
  zoom_.min = 0;
  focus_.min = 0;
  iris_.min = 0;
  focus_.position = 0.5;
  iris_.position = 0.5;
  // presets 1 to 8 spread over the pan range, alternately above and below
  // the horizon, each with a zoom of its own
  for (int i = 1; i <= 8; ++i) {
    Preset p;
    p.token = std::to_string(i);
    p.name = "Preset " + std::to_string(i);
    p.pan = -0.875 + 0.25 * (i - 1);
    // The integer division gives 0 for presets 1 to 4 and 1 for 5 to 8, so tilt is 0.25 either way
    // first, then 0.5. Preset 5 lands at pan 0.125, tilt 0.5.
    p.tilt = (i % 2 ? 0.25 : -0.25) * (1 + (i - 1) / 4);
    p.zoom = 0.1 * i;
    presets_.push_back(p);
  }
}

// Moves one axis over the span from `from` to `to`, cut short at its deadline. With velocity 0.5,
// deadline 2 and a span of 0 to 5, it travels 0.5 * 0.5 * 2 = 0.5 and then stops.
void Camera::Advance(Axis& a, double from, double to) {
  if (a.velocity == 0 || to <= from) return;
  double until = a.deadline > 0 ? std::min(to, a.deadline) : to;
  // A deadline at or before `from` must not move the axis backwards. Clamping leaves the velocity
  // alone, so an axis held at its limit still counts as moving.
  if (until > from) a.position = std::clamp(a.position + a.velocity * kFullSpeedPerSecond * (until - from), a.min, a.max);
  if (a.deadline > 0 && to >= a.deadline) {
    a.velocity = 0;
    a.deadline = 0;
  }
}

// The caller holds mutex_. A time at or before last_ changes nothing, so no span is played twice,
// and all axes advance together because they share last_.
void Camera::AdvanceLocked(double now) {
  if (now <= last_) return;
  for (Axis* a : {&pan_, &tilt_, &zoom_, &focus_, &iris_}) Advance(*a, last_, now);
  last_ = now;
}

// Call after AdvanceLocked, or the time already elapsed would be played at the new velocity.
// Velocity 0 also clears the deadline, which makes this the way to stop an axis.
void Camera::Start(Axis& a, double velocity, double timeout, double now) {
  a.velocity = std::clamp(velocity, -1.0, 1.0);
  a.deadline = a.velocity != 0 && timeout > 0 ? now + timeout : 0;
}

// An axis given as 0 stops, while an empty one keeps its velocity and its own earlier deadline.
void Camera::ContinuousMove(std::optional<double> pan, std::optional<double> tilt, std::optional<double> zoom,
                            double timeout, double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  if (pan) Start(pan_, *pan, timeout, now);
  if (tilt) Start(tilt_, *tilt, timeout, now);
  if (zoom) Start(zoom_, *zoom, timeout, now);
  patternRunning_ = false;
}

void Camera::Stop(bool panTilt, bool zoom, double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  if (panTilt) {
    Start(pan_, 0, 0, now);
    Start(tilt_, 0, 0, now);
  }
  if (zoom) Start(zoom_, 0, 0, now);
  patternRunning_ = false;
}

void Camera::MoveFocus(double speed, double timeout, double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  Start(focus_, speed, timeout, now);
}

void Camera::MoveIris(double speed, double timeout, double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  Start(iris_, speed, timeout, now);
}

void Camera::StopLens(double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  Start(focus_, 0, 0, now);
  Start(iris_, 0, 0, now);
}

void Camera::SetIris(double value, double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  // Ends any running movement first; otherwise the next advance would carry the iris away from the
  // value set here.
  Start(iris_, 0, 0, now);
  iris_.position = std::clamp(value, iris_.min, iris_.max);
}

void Camera::SetFocus(double value, double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  Start(focus_, 0, 0, now);
  focus_.position = std::clamp(value, focus_.min, focus_.max);
}

// An unknown token leaves running movement, lastPreset_ and the pattern flag as they were.
bool Camera::GotoPreset(const std::string& token, double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  for (const Preset& p : presets_)
    if (p.token == token) {
      for (Axis* a : {&pan_, &tilt_, &zoom_}) Start(*a, 0, 0, now);
      pan_.position = p.pan;
      tilt_.position = p.tilt;
      zoom_.position = p.zoom;
      lastPreset_ = p.token;
      patternRunning_ = false;
      return true;
    }
  return false;
}

// All checks come before the first change to presets_, so an error leaves the list untouched.
PresetError Camera::SetPreset(const std::string& wantedToken, const std::string& name, std::string& token, double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  if (name.size() > kMaxPresetNameBytes) return PresetError::BadName;
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for negative values and
  // refused.
  for (unsigned char c : name)
    if (c < 0x20) return PresetError::BadName;
  Preset* target = nullptr;
  for (Preset& p : presets_) {
    if (!wantedToken.empty() && p.token == wantedToken) target = &p;
    // The preset being overwritten may keep its own name; only another preset's name is a clash.
    if (!name.empty() && p.name == name && p.token != wantedToken) return PresetError::NameTaken;
  }
  if (!wantedToken.empty() && !target) return PresetError::NoToken;
  if (!target) {
    if (presets_.size() >= kMaxPresets) return PresetError::TooMany;
    int next = 1;
    // Finds the lowest free number: with 1 to 8 in use it stops at 9, but with 3 removed it stops
    // at 3. The break skips the increment, so `next` is still the free number afterwards.
    for (bool taken = true; taken; ++next) {
      taken = false;
      for (const Preset& p : presets_) taken = taken || p.token == std::to_string(next);
      if (!taken) break;
    }
    presets_.push_back(Preset{std::to_string(next), name.empty() ? "Preset " + std::to_string(next) : name});
    target = &presets_.back();
  } else if (!name.empty()) {
    target->name = name;
  }
  target->pan = pan_.position;
  target->tilt = tilt_.position;
  target->zoom = zoom_.position;
  token = target->token;
  return PresetError::None;
}

bool Camera::RemovePreset(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(presets_.begin(), presets_.end(), [&](const Preset& p) { return p.token == token; });
  if (it == presets_.end()) return false;
  presets_.erase(it);
  return true;
}

bool Camera::StorePresetAt(const std::string& token, double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  auto it = std::find_if(presets_.begin(), presets_.end(), [&](const Preset& p) { return p.token == token; });
  if (it == presets_.end()) {
    if (presets_.size() >= kMaxPresets) return false;
    presets_.push_back(Preset{token, "Preset " + token});
    // push_back may move the elements, so the iterator is taken afresh.
    it = presets_.end() - 1;
  }
  it->pan = pan_.position;
  it->tilt = tilt_.position;
  it->zoom = zoom_.position;
  return true;
}

void Camera::SetPatternRunning(bool running) {
  std::lock_guard<std::mutex> lock(mutex_);
  patternRunning_ = running;
}

void Camera::CountRequest(const std::string& operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = requests_.find(operation);
  if (it != requests_.end()) {
    ++it->second;
  } else if (requests_.size() < kMaxCountedOperations) {
    requests_[operation] = 1;
  } else {
    ++requests_["other"];  // a client naming ever new operations cannot grow the map
  }
}

void Camera::CountAuthFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++authFailures_;
}

// A bad frame counts only as bad, whatever `unknown` says; an unknown one counts among the good
// frames too.
void Camera::CountPelcoFrame(bool bad, bool unknown) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bad) {
    ++pelcoBadFrames_;
    return;
  }
  ++pelcoFrames_;
  if (unknown) ++pelcoUnknown_;
}

void Camera::CountSnapshot() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++snapshots_;
}

Fault Camera::GetFault() {
  std::lock_guard<std::mutex> lock(mutex_);
  return fault_;
}

void Camera::SetFault(Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  fault_ = fault;
}

CameraView Camera::View(double now) {
  std::lock_guard<std::mutex> lock(mutex_);
  AdvanceLocked(now);
  CameraView v;
  v.index = index_;
  v.code = code_;
  v.pan = pan_.position;
  v.tilt = tilt_.position;
  v.zoom = zoom_.position;
  v.focus = focus_.position;
  v.iris = iris_.position;
  v.panTiltMoving = pan_.velocity != 0 || tilt_.velocity != 0;
  v.zoomMoving = zoom_.velocity != 0;
  v.focusMoving = focus_.velocity != 0;
  v.irisMoving = iris_.velocity != 0;
  v.lastPreset = lastPreset_;
  v.requests = requests_;
  v.authFailures = authFailures_;
  v.pelcoFrames = pelcoFrames_;
  v.pelcoBadFrames = pelcoBadFrames_;
  v.pelcoUnknown = pelcoUnknown_;
  v.snapshots = snapshots_;
  v.patternRunning = patternRunning_;
  v.fault = fault_;
  v.presets = presets_;
  return v;
}

}  // namespace camsim
