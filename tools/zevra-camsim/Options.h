// The simulator's command line and the JSON it writes and reads: the state
// file, the status reply and the fault requests. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "tools/zevra-camsim/Camera.h"

namespace camsim {

struct FaultSetting {
  int camera = 0;  // 1-based
  Fault fault;
};

struct Options {
  int cameras = 0;  // 0: as many as --codes names, or 4
  std::vector<std::string> codes;
  std::string user = "admin";
  std::string passwordFile;
  bool pelco = false;
  std::vector<FaultSetting> faults;
  std::string stateFile;
  int statusPort = 0;
  int clockSkewSeconds = 0;  // the cameras' clock ahead of the machine's (behind when negative)
};

constexpr int kMaxCameras = 64;
constexpr int kMaxDelayMs = 600000;
// "hangup": the stream connections are cut this often (ms), 1 s unless given
constexpr int kDefaultHangupMs = 1000;
constexpr int kMinHangupMs = 50;

// Parses argv[1..]; false with `error` for an unknown option, a missing or
// bad value, codes that do not match the camera count, or a fault naming a
// camera that does not exist. Fills the default codes CAM0101001, ....
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error);
std::string Usage();

// "I:MODE[=ARG]" as given to --fault.
bool ParseFaultSetting(const std::string& text, FaultSetting& out, std::string& error);
// The body of POST /fault: {"camera":i,"mode":"...","ms":N}.
bool ParseFaultRequest(const std::string& body, int cameraCount, FaultSetting& out, std::string& error);

struct CameraAddress {
  int index = 0;
  std::string code;
  int port = 0;
};
struct ListenerCounts {
  uint64_t frames = 0, badFrames = 0, unaddressed = 0;  // Pelco-D frames no camera took
};

std::string StateFileJson(int pid, int statusPort, int pelcoPort, const std::vector<CameraAddress>& cameras);
std::string StatusJson(const std::vector<CameraView>& cameras, int pelcoPort, const ListenerCounts& pelco);

}  // namespace camsim
