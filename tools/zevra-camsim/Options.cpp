// Command-line parsing and the simulator's JSON texts.
#include "tools/zevra-camsim/Options.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>

#include "tools/zevra-camsim/Onvif.h"

namespace camsim {
namespace {

// Accepts 1 to 9 decimal digits and nothing else, so an empty text is refused. The length limit is
// what rules out overflow: the largest sum, 999999999, still fits a 32-bit int. Leading zeros
// pass, so "007" gives 7. On a false return value may already hold a partial or out-of-range
// number, so callers must not use it then.
bool ParseInt(const std::string& text, int min, int max, int& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    // The cast matters because isalnum and isdigit are undefined for negative values, which a
    // plain char can have for bytes above 127.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return value >= min && value <= max;
}

bool ValidCode(const std::string& code) {
  if (code.empty() || code.size() > 32) return false;
  for (char c : code)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

// Positions to a millionth, so the status reads 0.3 and not 0.30000000000000004.
double Rounded(double v) { return std::round(v * 1e6) / 1e6; }

// %03d is a minimum width, not a limit: index 5 gives CAM0101005 and index 1000 gives CAM01011000.
// The buffer holds the 7 fixed characters plus the longest int.
std::string DefaultCode(int index) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "CAM0101%03d", index);
  return buf;
}

}  // namespace

// The mode names come from FaultModeList, so the help text follows the list the error messages
// also print.
std::string Usage() {
  return "usage: zevra-camsim [--cameras N] [--codes C1,C2,...] [--user NAME] [--password-file FILE]\n"
         "                    [--pelco] [--fault I:MODE[=ARG]]... [--state-file FILE] [--status-port P]\n"
         "                    [--clock-skew SECONDS]\n"
         "  the password comes from --password-file (readable by its owner only) or ZEVRA_CAMSIM_PASSWORD\n"
         "  fault modes: " + std::string(FaultModeList()) + "\n";
}

// Splits at the first colon, then at the first '=' after it: "2:delay=500" becomes camera 2, mode
// "delay" and arg "500". The camera is checked here only against kMaxCameras, as the real count is
// not known yet. When this returns false, out may be partly filled.
bool ParseFaultSetting(const std::string& text, FaultSetting& out, std::string& error) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || !ParseInt(text.substr(0, colon), 1, kMaxCameras, out.camera)) {
    error = "--fault takes I:MODE[=ARG] with a camera number I from 1";
    return false;
  }
  std::string mode = text.substr(colon + 1), arg;
  size_t eq = mode.find('=');
  if (eq != std::string::npos) {
    arg = mode.substr(eq + 1);
    mode = mode.substr(0, eq);
  }
  if (!ParseFaultMode(mode, out.fault.mode)) {
    error = "unknown fault mode '" + mode + "' (" + FaultModeList() + ")";
    return false;
  }
  // Set before the argument is read, so a plain "hangup" keeps the default time and modes without
  // a time end up with 0.
  out.fault.ms = out.fault.mode == FaultMode::Hangup ? kDefaultHangupMs : 0;
  if (out.fault.mode == FaultMode::Delay) {
    // There is no default for delay: a missing argument is an empty text, which ParseInt refuses.
    if (!ParseInt(arg, 0, kMaxDelayMs, out.fault.ms)) {
      error = "delay takes a time in milliseconds, 0 to " + std::to_string(kMaxDelayMs) + ": I:delay=MS";
      return false;
    }
  } else if (out.fault.mode == FaultMode::Hangup) {
    if (!arg.empty() && !ParseInt(arg, kMinHangupMs, kMaxDelayMs, out.fault.ms)) {
      error = "hangup takes a time in milliseconds, " + std::to_string(kMinHangupMs) + " to " +
              std::to_string(kMaxDelayMs) + ": I:hangup=MS";
      return false;
    }
  } else if (!arg.empty()) {
    error = "fault mode '" + mode + "' takes no value";
    return false;
  }
  return true;
}

// Reads the options in any order, then checks those that depend on each other once all are known.
// A repeated option replaces its earlier value, except --fault, which adds up. On a false return
// error is set and out holds whatever was read so far.
bool ParseOptions(const std::vector<std::string>& args, Options& out, std::string& error) {
  out = Options{};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. The
    // value is taken as it stands, even if it starts with dashes: "--user --pelco" names a user
    // "--pelco".
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--pelco") {
      out.pelco = true;
    } else if (a == "--cameras") {
      if (!value(v)) return false;
      if (!ParseInt(v, 1, kMaxCameras, out.cameras)) {
        error = "--cameras takes a number from 1 to " + std::to_string(kMaxCameras);
        return false;
      }
    } else if (a == "--codes") {
      if (!value(v)) return false;
      // A second --codes replaces the first list instead of extending it.
      out.codes.clear();
      size_t start = 0;
      while (true) {
        size_t comma = v.find(',', start);
        std::string code = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Empty pieces fail here, so "A,,B" and "A," are both refused. For "A," start equals the
        // length of the text, where substr still validly returns an empty string.
        if (!ValidCode(code)) {
          error = "camera codes are 1 to 32 letters, digits, '-', '_' or '.', separated by commas";
          return false;
        }
        for (const std::string& c : out.codes)
          if (c == code) {
            error = "camera code " + code + " named twice";
            return false;
          }
        out.codes.push_back(code);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a == "--user") {
      if (!value(out.user)) return false;
      // A colon separates the fields of the text that HTTP digest hashes, quotes and backslashes
      // would need escaping in its header, and < > & would in XML.
      if (out.user.empty() || out.user.size() > 64 || out.user.find_first_of(":\"\\<>&\r\n") != std::string::npos) {
        error = "--user takes a name of 1 to 64 characters without : \" \\ < > &";
        return false;
      }
    } else if (a == "--password-file") {
      // Only the path is stored; the file is not opened during parsing.
      if (!value(out.passwordFile)) return false;
    } else if (a == "--fault") {
      if (!value(v)) return false;
      FaultSetting f;
      if (!ParseFaultSetting(v, f, error)) return false;
      out.faults.push_back(f);
    } else if (a == "--state-file") {
      if (!value(out.stateFile)) return false;
    } else if (a == "--clock-skew") {
      if (!value(v)) return false;
      if (!ParseInt(v, -86400, 86400, out.clockSkewSeconds)) {
        error = "--clock-skew takes seconds from -86400 to 86400 (the cameras' clock ahead of the machine's)";
        return false;
      }
    } else if (a == "--status-port") {
      if (!value(v)) return false;
      if (!ParseInt(v, 0, 65535, out.statusPort)) {
        error = "--status-port takes a port number, 0 for any free one";
        return false;
      }
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  // --cameras refuses 0, so 0 here stands for "not given". The count then follows the codes, so
  // "--codes A,B" alone makes two cameras, and with neither option there are four.
  if (out.cameras == 0) out.cameras = out.codes.empty() ? 4 : static_cast<int>(out.codes.size());
  if (!out.codes.empty() && static_cast<int>(out.codes.size()) != out.cameras) {
    error = "--codes names " + std::to_string(out.codes.size()) + " cameras but --cameras says " +
            std::to_string(out.cameras);
    return false;
  }
  // Fills in codes only when --codes was absent; otherwise the check above has made both counts
  // equal and the loop does not run. Afterwards there is one code per camera.
  for (int i = static_cast<int>(out.codes.size()) + 1; i <= out.cameras; ++i) out.codes.push_back(DefaultCode(i));
  // Done after the loop because --cameras or --codes may follow --fault on the command line.
  for (const FaultSetting& f : out.faults)
    if (f.camera > out.cameras) {
      error = "--fault names camera " + std::to_string(f.camera) + " of " + std::to_string(out.cameras);
      return false;
    }
  return true;
}

// The JSON counterpart of ParseFaultSetting, with the actual camera count as the limit. Unlike
// there, a time sent with a mode that takes none is ignored, not refused. On a false return out
// may be partly changed.
bool ParseFaultRequest(const std::string& body, int cameraCount, FaultSetting& out, std::string& error) {
  // The false argument turns exceptions off, so malformed text yields a discarded value that the
  // next line tests.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the body is not a JSON object";
    return false;
  }
  auto camera = j.find("camera");
  // The type test must come before get, which throws on a non-number. The range is compared as
  // long long, before narrowing: 4294967297 cast to int first could pass as camera 1. A fraction
  // such as 1.0 is not an integer here and is refused.
  if (camera == j.end() || !camera->is_number_integer() || camera->get<long long>() < 1 ||
      camera->get<long long>() > cameraCount) {
    error = "\"camera\" is a camera number from 1 to " + std::to_string(cameraCount);
    return false;
  }
  auto mode = j.find("mode");
  if (mode == j.end() || !mode->is_string() || !ParseFaultMode(mode->get<std::string>(), out.fault.mode)) {
    error = std::string("\"mode\" is one of ") + FaultModeList();
    return false;
  }
  out.camera = static_cast<int>(camera->get<long long>());
  out.fault.ms = 0;
  auto ms = j.find("ms");
  if (out.fault.mode == FaultMode::Delay) {
    if (ms == j.end() || !ms->is_number_integer() || ms->get<long long>() < 0 || ms->get<long long>() > kMaxDelayMs) {
      error = "delay needs \"ms\" from 0 to " + std::to_string(kMaxDelayMs);
      return false;
    }
    out.fault.ms = static_cast<int>(ms->get<long long>());
  } else if (out.fault.mode == FaultMode::Hangup) {
    // "ms" is optional for hangup, but if present it must be valid; a bad one is refused, not
    // replaced by the default.
    out.fault.ms = kDefaultHangupMs;
    if (ms != j.end()) {
      if (!ms->is_number_integer() || ms->get<long long>() < kMinHangupMs || ms->get<long long>() > kMaxDelayMs) {
        error = "hangup takes \"ms\" from " + std::to_string(kMinHangupMs) + " to " + std::to_string(kMaxDelayMs);
        return false;
      }
      out.fault.ms = static_cast<int>(ms->get<long long>());
    }
  }
  return true;
}

// Each camera's ONVIF and RTSP addresses share one port, and its Pelco address is its index.
// "pelco" is null when pelcoPort is not above 0.
std::string StateFileJson(int pid, int statusPort, int pelcoPort, const std::vector<CameraAddress>& cameras) {
  nlohmann::json j;
  j["pid"] = pid;
  j["status"] = "http://127.0.0.1:" + std::to_string(statusPort) + "/status";
  j["pelco"] = pelcoPort > 0 ? nlohmann::json("127.0.0.1:" + std::to_string(pelcoPort)) : nlohmann::json(nullptr);
  // Made an array explicitly, so that an empty list is written as [] and not as null.
  j["cameras"] = nlohmann::json::array();
  for (const CameraAddress& c : cameras) {
    j["cameras"].push_back({{"index", c.index},
                            {"code", c.code},
                            {"onvif", "http://127.0.0.1:" + std::to_string(c.port) + "/onvif/device_service"},
                            {"rtsp", "rtsp://127.0.0.1:" + std::to_string(c.port) + kStreamPath},
                            {"pelcoAddress", c.index}});
  }
  return j.dump(2) + "\n";
}

// Builds the status as a single line of JSON ending in a newline, whereas the state file is
// indented.
std::string StatusJson(const std::vector<CameraView>& cameras, int pelcoPort, const ListenerCounts& pelco) {
  nlohmann::json j;
  j["cameras"] = nlohmann::json::array();
  for (const CameraView& v : cameras) {
    // Starts as an object so that a camera without counted requests shows {} and not null.
    nlohmann::json requests = nlohmann::json::object();
    for (const auto& [op, n] : v.requests) requests[op] = n;
    nlohmann::json presets = nlohmann::json::array();
    for (const Preset& p : v.presets)
      presets.push_back({{"token", p.token},
                         {"name", p.name},
                         {"pan", Rounded(p.pan)},
                         {"tilt", Rounded(p.tilt)},
                         {"zoom", Rounded(p.zoom)}});
    // "moving" covers pan, tilt and zoom, while focus and iris are reported apart as "lensMoving".
    // "lastPreset" is null, not an empty string, when there is none.
    j["cameras"].push_back({
        {"index", v.index},
        {"code", v.code},
        {"pan", Rounded(v.pan)},
        {"tilt", Rounded(v.tilt)},
        {"zoom", Rounded(v.zoom)},
        {"focus", Rounded(v.focus)},
        {"iris", Rounded(v.iris)},
        {"moving", v.panTiltMoving || v.zoomMoving},
        {"lensMoving", v.focusMoving || v.irisMoving},
        {"lastPreset", v.lastPreset.empty() ? nlohmann::json(nullptr) : nlohmann::json(v.lastPreset)},
        {"requests", requests},
        {"authFailures", v.authFailures},
        {"pelco", {{"frames", v.pelcoFrames}, {"badFrames", v.pelcoBadFrames}, {"unknownCommands", v.pelcoUnknown}}},
        {"patternRunning", v.patternRunning},
        {"fault", FaultModeName(v.fault.mode)},
        {"faultMs", v.fault.ms},
        {"snapshots", v.snapshots},
        {"presets", presets},
        {"stream",
         {{"clients", v.stream.clients},
          {"encoders", v.stream.pipelines},
          {"frames", v.stream.frames},
          {"damagedFrames", v.stream.damaged},
          {"stalledFrames", v.stream.stalled},
          {"encodeMsP50", Rounded(v.stream.encodeP50Ms)},
          {"encodeMsP99", Rounded(v.stream.encodeP99Ms)},
          {"encodeSamples", v.stream.encodeSamples}}},
    });
  }
  // These are the listener's own counts, separate from the "pelco" counts inside each camera. With
  // no port the whole entry is null and the counts are left out.
  j["pelco"] = pelcoPort > 0 ? nlohmann::json({{"address", "127.0.0.1:" + std::to_string(pelcoPort)},
                                               {"frames", pelco.frames},
                                               {"badFrames", pelco.badFrames},
                                               {"unaddressed", pelco.unaddressed}})
                             : nlohmann::json(nullptr);
  return j.dump() + "\n";
}

}  // namespace camsim
