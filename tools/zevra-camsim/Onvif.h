// The ONVIF services of one simulated camera (device, media, PTZ, imaging)
// and its picture address: an HTTP request in, a reply out, with the
// sign-in checks in front. No sockets here; the listener calls these.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/zevra-camsim/Auth.h"
#include "tools/zevra-camsim/Camera.h"
#include "tools/zevra-camsim/Http.h"
#include "tools/zevra-camsim/Soap.h"

namespace camsim {

struct DeviceConfig {
  std::string user, password;
  std::string realm = "zevra-camsim";
  std::string nonceSecret;  // the HMAC key of the HTTP digest nonces
  int port = 0;             // the camera's own port, for the addresses it hands out
};

struct Clock {
  double wall = 0;  // seconds since 1970, for credentials and replies
  double mono = 0;  // monotonic seconds, for movement
};

struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string operation;  // what was counted, empty when nothing was
  bool authFailed = false;
};

constexpr const char* kProfileToken = "Profile_1";
constexpr const char* kVideoSourceToken = "VideoSource_1";
constexpr const char* kPtzNodeToken = "PTZNode_1";
constexpr const char* kPtzConfigToken = "PTZConfig_1";
constexpr double kDefaultPtzTimeoutSeconds = 10;
constexpr const char* kSnapshotPath = "/snapshot.jpg";
constexpr const char* kStreamPath = "/stream1";  // RTSP, on the camera's own port

class OnvifDevice {
 public:
  OnvifDevice(Camera& camera, DeviceConfig config, NonceCache& nonces);

  // A SOAP request to one of the service addresses (/onvif/..._service).
  Reply HandleSoap(const HttpRequest& request, const Clock& clock);
  // GET /snapshot.jpg: HTTP digest, then the picture `render` makes.
  Reply HandleSnapshot(const HttpRequest& request, const Clock& clock,
                       const std::function<std::string(const CameraView&)>& render);
  // Any request on the camera's port: routes to the two above, 404 otherwise.
  Reply Handle(const HttpRequest& request, const Clock& clock,
               const std::function<std::string(const CameraView&)>& render);

  std::string BaseAddress() const;

 private:
  // byToken: the WS-Security token decided (a refusal is then an HTTP 400).
  AuthResult Authenticate(const HttpRequest& request, const UsernameToken& token, const Clock& clock, bool& stale,
                          bool& byToken);
  Reply TokenRefused(AuthResult result);
  Reply Unauthorized(AuthResult result, bool stale, const Clock& clock, bool soap);
  std::string Dispatch(const std::string& op, const XmlElement& body, const Clock& clock, int& status);

  std::string DeviceOp(const std::string& op, const XmlElement& body, const Clock& clock, int& status);
  std::string MediaOp(const std::string& op, const XmlElement& body, int& status);
  std::string PtzOp(const std::string& op, const XmlElement& body, const Clock& clock, int& status);
  std::string PresetTourOp(const std::string& op, const XmlElement& body, const Clock& clock, int& status);
  std::string ImagingOp(const std::string& op, const XmlElement& body, const Clock& clock, int& status);

  Camera& camera_;
  DeviceConfig config_;
  NonceCache& nonces_;
};

// The operation a request names, as counted in the status: the local name,
// with "imaging." before the imaging service's operations.
std::string CountedOperation(const std::string& ns, const std::string& name);
// True for the operations a device answers before sign-in (clock,
// capabilities and service addresses).
bool IsPreAuthOperation(const std::string& ns, const std::string& name);

}  // namespace camsim
