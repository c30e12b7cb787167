// The simulated camera's ONVIF operations and their replies.
#include "tools/zevra-camsim/Onvif.h"

#include "tools/zevra-camsim/Snapshot.h"
#include "tools/zevra-camsim/Soap.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

namespace camsim {
namespace {

// Answers a simulated camera's web requests: SOAP operations on four service addresses, and
// pictures on a snapshot address. Handle picks the route by path. HandleSoap parses the envelope,
// checks the sign-in, counts the operation and applies the simulated fault before Dispatch picks a
// service by XML namespace; the service methods then read or move the shared Camera and return a
// complete SOAP body. Errors travel the same way, as a fault body with the HTTP status set through
// a reference. Movement runs on the monotonic clock, while sign-in and reported times use the wall
// clock.
const char kPanTiltPositionSpace[] = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
const char kZoomPositionSpace[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";
const char kPanTiltVelocitySpace[] = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
const char kZoomVelocitySpace[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
const char kPanTiltSpeedSpace[] = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";
const char kZoomSpeedSpace[] = "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace";

std::string Num(double v) {
  char buf[512];
  // Values that would round to zero are printed as plain zero, so -0.00003 gives "0.0000" and not
  // "-0.0000". The buffer has room for the largest double, which takes 309 digits before the
  // point.
  std::snprintf(buf, sizeof buf, "%.4f", std::fabs(v) < 5e-5 ? 0.0 : v);
  return buf;
}

std::string Range(const char* tag, double min, double max) {
  return std::string("<tt:") + tag + "><tt:Min>" + Num(min) + "</tt:Min><tt:Max>" + Num(max) + "</tt:Max></tt:" + tag +
         ">";
}

// Both axes get the same limits. Speed spaces are described with one axis, since a speed has only
// an X range.
std::string SpaceRange(const char* tag, const char* uri, double min, double max, bool twoAxes) {
  std::string out = std::string("<tt:") + tag + "><tt:URI>" + uri + "</tt:URI>" + Range("XRange", min, max);
  if (twoAxes) out += Range("YRange", min, max);
  return out + "</tt:" + tag + ">";
}

// Sets the status and returns the body in one step, so that an operation can refuse with a single
// return statement. Success paths leave `status` as the caller set it.
std::string FaultReply(int& status, int httpStatus, const char* code, const char* sub, const char* subsub,
                  const std::string& reason) {
  status = httpStatus;
  return SoapFault(code, sub, subsub, reason);
}

std::string BadArg(int& status, const char* subsub, const std::string& reason) {
  return FaultReply(status, 400, "env:Sender", "ter:InvalidArgVal", subsub, reason);
}

// A missing child and an empty one both read as "", so a required token that is absent simply
// fails its comparison, and an absent PresetToken asks SetPreset for a new preset.
std::string Text(const XmlElement& body, std::string_view child) {
  const XmlElement* e = body.Child(child);
  return e ? e->text : std::string();
}

// Takes the two XML Schema spellings of true; other text is false. `absent` is the default for an
// element that was not sent.
bool TrueText(const XmlElement* e, bool absent) {
  if (!e) return absent;
  return e->text == "true" || e->text == "1";
}

// The element name is a parameter because the same content appears under a tt name inside media
// profiles and under a tptz name in PTZ replies. The limits repeat the Camera axes' ranges: -1 to
// 1 for pan and tilt, 0 to 1 for zoom. PT10S is written out here, while ContinuousMove applies
// kDefaultPtzTimeoutSeconds, so change the two together.
std::string PtzConfiguration(const char* element) {
  return std::string("<") + element + " token=\"" + kPtzConfigToken + "\"><tt:Name>" + kPtzConfigToken +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:NodeToken>" + kPtzNodeToken +
         "</tt:NodeToken><tt:DefaultContinuousPanTiltVelocitySpace>" + kPanTiltVelocitySpace +
         "</tt:DefaultContinuousPanTiltVelocitySpace><tt:DefaultContinuousZoomVelocitySpace>" + kZoomVelocitySpace +
         "</tt:DefaultContinuousZoomVelocitySpace><tt:DefaultPTZSpeed><tt:PanTilt x=\"1\" y=\"1\" space=\"" +
         kPanTiltSpeedSpace + "\"/><tt:Zoom x=\"1\" space=\"" + kZoomSpeedSpace +
         "\"/></tt:DefaultPTZSpeed><tt:DefaultPTZTimeout>PT10S</tt:DefaultPTZTimeout><tt:PanTiltLimits>" +
         SpaceRange("Range", kPanTiltPositionSpace, -1, 1, true) + "</tt:PanTiltLimits><tt:ZoomLimits>" +
         SpaceRange("Range", kZoomPositionSpace, 0, 1, false) + "</tt:ZoomLimits></" + element + ">";
}

// Lists velocity and speed spaces only, in keeping with PtzOp, which has no absolute or relative
// move. The preset limit comes from kMaxPresets, the same constant Camera enforces.
std::string PtzNode(const char* element) {
  return std::string("<") + element + " token=\"" + kPtzNodeToken +
         "\" FixedHomePosition=\"false\" GeoMove=\"false\"><tt:Name>" + kPtzNodeToken +
         "</tt:Name><tt:SupportedPTZSpaces>" +
         SpaceRange("ContinuousPanTiltVelocitySpace", kPanTiltVelocitySpace, -1, 1, true) +
         SpaceRange("ContinuousZoomVelocitySpace", kZoomVelocitySpace, -1, 1, false) +
         SpaceRange("PanTiltSpeedSpace", kPanTiltSpeedSpace, 0, 1, false) +
         SpaceRange("ZoomSpeedSpace", kZoomSpeedSpace, 0, 1, false) +
         "</tt:SupportedPTZSpaces><tt:MaximumNumberOfPresets>" + std::to_string(kMaxPresets) +
         "</tt:MaximumNumberOfPresets><tt:HomeSupported>false</tt:HomeSupported></" + element + ">";
}

std::string PtzVector(const char* element, double pan, double tilt, double zoom) {
  return std::string("<") + element + "><tt:PanTilt x=\"" + Num(pan) + "\" y=\"" + Num(tilt) + "\" space=\"" +
         kPanTiltPositionSpace + "\"/><tt:Zoom x=\"" + Num(zoom) + "\" space=\"" + kZoomPositionSpace + "\"/></" +
         element + ">";
}

}  // namespace

// Keeps imaging's Stop and GetStatus apart from the PTZ operations of the same names. Operations
// of the other services share a counter when their names are equal.
std::string CountedOperation(const std::string& ns, const std::string& name) {
  return ns == ns::kImaging ? "imaging." + name : name;
}

// A client needs the device's time to make a valid username token, and the service addresses to
// know where to go, so these are answered before sign-in. The namespace counts too:
// GetServiceCapabilities of the media service still needs a sign-in.
bool IsPreAuthOperation(const std::string& ns, const std::string& name) {
  static const std::set<std::string> ops = {"GetSystemDateAndTime", "GetCapabilities", "GetServices",
                                            "GetServiceCapabilities", "GetWsdlUrl", "GetEndpointReference"};
  return ns == ns::kDevice && ops.count(name) > 0;
}

// Camera cannot be copied, as it holds a mutex; the caller's object is used directly and must
// outlive this device.
OnvifDevice::OnvifDevice(Camera& camera, DeviceConfig config, NonceCache& nonces)
    : camera_(camera), config_(std::move(config)), nonces_(nonces) {}

std::string OnvifDevice::BaseAddress() const { return "http://127.0.0.1:" + std::to_string(config_.port); }

AuthResult OnvifDevice::Authenticate(const HttpRequest& request, const UsernameToken& token, const Clock& clock,
                                     bool& stale, bool& byToken) {
  stale = false;
  byToken = false;
  const std::string* header = request.Header("authorization");
  if (camera_.GetFault().mode == FaultMode::NoAuth) {
    byToken = token.present && !header;
    return token.present || header ? AuthResult::WrongPassword : AuthResult::Missing;
  }
  if (!header && !token.present) return AuthResult::Missing;
  if (header) {
    DigestCheck check{request.method, request.target, config_.user, config_.password, config_.realm,
                      config_.nonceSecret, clock.wall};
    AuthResult r = CheckDigestAuthorization(*header, check, stale);
    if (r != AuthResult::Ok) return r;
  }
  if (token.present) {
    byToken = true;
    return CheckUsernameToken(token, config_.user, config_.password, clock.wall, &nonces_);
  }
  return AuthResult::Ok;
}

// A WS-Security token that does not pass is a SOAP fault in an HTTP 400, as
// ONVIF devices answer it; no HTTP challenge goes with it.
Reply OnvifDevice::TokenRefused(AuthResult result) {
  Reply r;
  r.status = 400;
  r.authFailed = true;
  r.contentType = "application/soap+xml; charset=utf-8";
  r.body = SoapFault("env:Sender", "ter:NotAuthorized", "", std::string("Sender not authorized: ") + AuthResultText(result));
  return r;
}

// Shared by both routes: SOAP callers get a fault envelope, snapshot callers plain text. Each
// refusal carries a new challenge made from the current wall time, which the client can answer in
// its next request.
Reply OnvifDevice::Unauthorized(AuthResult result, bool stale, const Clock& clock, bool soap) {
  Reply r;
  r.status = 401;
  // A digest client normally sends its first request without credentials to obtain the challenge,
  // so Missing is not marked as a failure.
  r.authFailed = result != AuthResult::Missing;
  r.headers.emplace_back("WWW-Authenticate",
                         DigestChallenge(config_.realm, MakeDigestNonce(config_.nonceSecret, clock.wall), stale));
  if (soap) {
    r.contentType = "application/soap+xml; charset=utf-8";
    r.body = SoapFault("env:Sender", "ter:NotAuthorized", "",
                       std::string("Sender not authorized: ") + AuthResultText(result));
  } else {
    r.contentType = "text/plain; charset=utf-8";
    r.body = std::string("not authorized: ") + AuthResultText(result) + "\n";
  }
  return r;
}

Reply OnvifDevice::Handle(const HttpRequest& request, const Clock& clock,
                          const std::function<std::string(const CameraView&)>& render) {
  std::string path = request.Path();
  if (path == kSnapshotPath) return HandleSnapshot(request, clock, render);
  // All four addresses lead to the same handler and the operation's namespace decides the service,
  // so a PTZ operation posted to the device address works as well.
  if (path == "/onvif/device_service" || path == "/onvif/media_service" || path == "/onvif/ptz_service" ||
      path == "/onvif/imaging_service")
    return HandleSoap(request, clock);
  Reply r;
  r.status = 404;
  r.contentType = "text/plain; charset=utf-8";
  r.body = "no such address\n";
  return r;
}

Reply OnvifDevice::HandleSoap(const HttpRequest& request, const Clock& clock) {
  Reply r;
  r.contentType = "application/soap+xml; charset=utf-8";
  if (request.method != "POST") {
    r.status = 405;
    r.headers.emplace_back("Allow", "POST");
    r.contentType = "text/plain; charset=utf-8";
    r.body = "SOAP requests are POSTed\n";
    return r;
  }
  SoapRequest soap;
  std::string error;
  if (!ParseSoapRequest(request.body, SoapLimits{}, soap, error)) {
    r.status = 400;
    r.body = SoapFault("env:Sender", "ter:WellFormed", "", error);
    return r;
  }
  if (!IsPreAuthOperation(soap.operationNs, soap.operation)) {
    bool stale = false, byToken = false;
    AuthResult auth = Authenticate(request, soap.token, clock, stale, byToken);
    if (auth != AuthResult::Ok) {
      Reply denied = byToken ? TokenRefused(auth) : Unauthorized(auth, stale, clock, true);
      if (denied.authFailed) camera_.CountAuthFailure();
      return denied;
    }
  }
  r.operation = CountedOperation(soap.operationNs, soap.operation);
  camera_.CountRequest(r.operation);
  if (camera_.GetFault().mode == FaultMode::SoapFault && !IsPreAuthOperation(soap.operationNs, soap.operation)) {
    // the device takes the request and refuses it, as a camera in trouble does
    r.status = 500;
    r.body = SoapFault("env:Receiver", "ter:Action", "", "the camera cannot carry this out now (simulated fault)");
    return r;
  }
  r.body = Dispatch(soap.operationNs, soap.body, clock, r.status);
  return r;
}

Reply OnvifDevice::HandleSnapshot(const HttpRequest& request, const Clock& clock,
                                  const std::function<std::string(const CameraView&)>& render) {
  Reply r;
  if (request.method != "GET" && request.method != "HEAD") {
    r.status = 405;
    r.headers.emplace_back("Allow", "GET, HEAD");
    r.contentType = "text/plain; charset=utf-8";
    r.body = "pictures are fetched with GET\n";
    return r;
  }
  bool stale = false;
  AuthResult auth = camera_.GetFault().mode == FaultMode::NoAuth
                        ? (request.Header("authorization") ? AuthResult::WrongPassword : AuthResult::Missing)
                        : AuthResult::Missing;
  if (camera_.GetFault().mode != FaultMode::NoAuth && request.Header("authorization")) {
    DigestCheck check{request.method, request.target, config_.user, config_.password, config_.realm,
                      config_.nonceSecret, clock.wall};
    auth = CheckDigestAuthorization(*request.Header("authorization"), check, stale);
  }
  if (auth != AuthResult::Ok) {
    Reply denied = Unauthorized(auth, stale, clock, false);
    if (denied.authFailed) camera_.CountAuthFailure();
    return denied;
  }
  r.operation = "snapshot";
  if (camera_.GetFault().mode == FaultMode::SoapFault) {
    r.status = 500;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "the camera cannot take a picture now (simulated fault)\n";
    return r;
  }
  camera_.CountSnapshot();
  r.contentType = "image/jpeg";
  r.headers.emplace_back("Cache-Control", "no-store");
  r.body = render(camera_.View(clock.mono));
  if (camera_.GetFault().mode == FaultMode::Oversize && !r.body.empty()) {
    // the picture with filler after its end: a JPEG far larger than a camera's
    r.body.resize(kOversizeSnapshotBytes, '\0');
  }
  if (r.body.empty()) {
    r.status = 500;
    r.contentType = "text/plain; charset=utf-8";
    r.body = "the picture could not be drawn\n";
  }
  if (request.method == "HEAD") r.body.clear();
  return r;
}

// The operation is the name of the body's first element as parsed, and the same element is handed
// on for its arguments. A namespace outside the four gets a 400 fault.
std::string OnvifDevice::Dispatch(const std::string& opNs, const XmlElement& body, const Clock& clock, int& status) {
  const std::string& op = body.name;
  if (opNs == ns::kDevice) return DeviceOp(op, body, clock, status);
  if (opNs == ns::kMedia) return MediaOp(op, body, status);
  if (opNs == ns::kPtz) return PtzOp(op, body, clock, status);
  if (opNs == ns::kImaging) return ImagingOp(op, body, clock, status);
  return FaultReply(status, 400, "env:Sender", "ter:ActionNotSupported", "", "this device has no service for " + op);
}

std::string OnvifDevice::DeviceOp(const std::string& op, const XmlElement& body, const Clock& clock, int& status) {
  std::string base = BaseAddress();
  if (op == "GetSystemDateAndTime") {
    std::time_t t = static_cast<std::time_t>(clock.wall);
    // Fractions of a second are cut off. The tm fields need adjusting below: years count from 1900
    // and months from 0, so a tm_year of 100 with tm_mon 0 is written as 2000 and 1.
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The filled text comes to roughly 450 characters. Lengthening the template much calls for a
    // larger buffer, as snprintf would cut off the closing tags without an error.
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>NTP</tt:DateTimeType>"
                  "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
                  "<tt:UTCDateTime><tt:Time><tt:Hour>%d</tt:Hour><tt:Minute>%d</tt:Minute><tt:Second>%d</tt:Second>"
                  "</tt:Time><tt:Date><tt:Year>%d</tt:Year><tt:Month>%d</tt:Month><tt:Day>%d</tt:Day></tt:Date>"
                  "</tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>",
                  tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return SoapEnvelope(buf);
  }
  // Gives the service addresses as one tree, where GetServices gives them as a list. Both build on
  // BaseAddress, and their paths must match the ones Handle accepts.
  if (op == "GetCapabilities") {
    return SoapEnvelope(
        "<tds:GetCapabilitiesResponse><tds:Capabilities>"
        "<tt:Device><tt:XAddr>" + base + "/onvif/device_service</tt:XAddr>"
        "<tt:Network><tt:IPFilter>false</tt:IPFilter><tt:ZeroConfiguration>false</tt:ZeroConfiguration>"
        "<tt:IPVersion6>false</tt:IPVersion6><tt:DynDNS>false</tt:DynDNS></tt:Network>"
        "<tt:System><tt:DiscoveryResolve>false</tt:DiscoveryResolve><tt:DiscoveryBye>false</tt:DiscoveryBye>"
        "<tt:RemoteDiscovery>false</tt:RemoteDiscovery><tt:SystemBackup>false</tt:SystemBackup>"
        "<tt:SystemLogging>false</tt:SystemLogging><tt:FirmwareUpgrade>false</tt:FirmwareUpgrade>"
        "<tt:SupportedVersions><tt:Major>2</tt:Major><tt:Minor>60</tt:Minor></tt:SupportedVersions></tt:System>"
        "<tt:Security><tt:TLS1.1>false</tt:TLS1.1><tt:TLS1.2>false</tt:TLS1.2>"
        "<tt:OnboardKeyGeneration>false</tt:OnboardKeyGeneration><tt:AccessPolicyConfig>false</tt:AccessPolicyConfig>"
        "<tt:X.509Token>false</tt:X.509Token><tt:SAMLToken>false</tt:SAMLToken>"
        "<tt:KerberosToken>false</tt:KerberosToken><tt:RELToken>false</tt:RELToken></tt:Security></tt:Device>"
        "<tt:Imaging><tt:XAddr>" + base + "/onvif/imaging_service</tt:XAddr></tt:Imaging>"
        "<tt:Media><tt:XAddr>" + base + "/onvif/media_service</tt:XAddr><tt:StreamingCapabilities>"
        "<tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>true</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP>"
        "</tt:StreamingCapabilities></tt:Media>"
        "<tt:PTZ><tt:XAddr>" + base + "/onvif/ptz_service</tt:XAddr></tt:PTZ>"
        "</tds:Capabilities></tds:GetCapabilitiesResponse>");
  }
  if (op == "GetServices") {
    // Capabilities are sent only on request; leaving the element out counts as false.
    bool withCaps = TrueText(body.Child("IncludeCapability"), false);
    // One row per service. The capability text uses the service's own namespace prefix and is
    // wrapped in a common element in the loop below.
    struct Svc { const char* ns; const char* path; const char* caps; };
    const Svc services[] = {
        {ns::kDevice, "/onvif/device_service",
         "<tds:Capabilities><tds:Network IPFilter=\"false\" ZeroConfiguration=\"false\" IPVersion6=\"false\""
         " DynDNS=\"false\"/><tds:Security UsernameToken=\"true\" HttpDigest=\"true\"/>"
         "<tds:System DiscoveryResolve=\"false\" DiscoveryBye=\"false\" RemoteDiscovery=\"false\"/>"
         "</tds:Capabilities>"},
        {ns::kMedia, "/onvif/media_service",
         "<trt:Capabilities SnapshotUri=\"true\"><trt:ProfileCapabilities MaximumNumberOfProfiles=\"1\"/>"
         "<trt:StreamingCapabilities RTPMulticast=\"false\" RTP_TCP=\"true\" RTP_RTSP_TCP=\"true\"/>"
         "</trt:Capabilities>"},
        {ns::kPtz, "/onvif/ptz_service", "<tptz:Capabilities EFlip=\"false\" Reverse=\"false\"/>"},
        {ns::kImaging, "/onvif/imaging_service", "<timg:Capabilities ImageStabilization=\"false\"/>"},
    };
    std::string out = "<tds:GetServicesResponse>";
    for (const Svc& s : services) {
      out += std::string("<tds:Service><tds:Namespace>") + s.ns + "</tds:Namespace><tds:XAddr>" + base + s.path +
             "</tds:XAddr>";
      if (withCaps) out += std::string("<tds:Capabilities>") + s.caps + "</tds:Capabilities>";
      out += "<tds:Version><tt:Major>2</tt:Major><tt:Minor>60</tt:Minor></tds:Version></tds:Service>";
    }
    return SoapEnvelope(out + "</tds:GetServicesResponse>");
  }
  // States the same values as the device row in GetServices, so a change belongs in both. The two
  // security entries are the two ways of signing in that Authenticate takes.
  if (op == "GetServiceCapabilities") {
    return SoapEnvelope(
        "<tds:GetServiceCapabilitiesResponse><tds:Capabilities><tds:Network IPFilter=\"false\" "
        "ZeroConfiguration=\"false\" IPVersion6=\"false\" DynDNS=\"false\"/><tds:Security UsernameToken=\"true\" "
        "HttpDigest=\"true\"/><tds:System DiscoveryResolve=\"false\" DiscoveryBye=\"false\" "
        "RemoteDiscovery=\"false\"/></tds:Capabilities></tds:GetServiceCapabilitiesResponse>");
  }
  if (op == "GetDeviceInformation") {
    return SoapEnvelope("<tds:GetDeviceInformationResponse><tds:Manufacturer>Zevra</tds:Manufacturer>"
                        "<tds:Model>camsim</tds:Model><tds:FirmwareVersion>1.0</tds:FirmwareVersion>"
                        "<tds:SerialNumber>" + XmlEscape(camera_.Code()) + "</tds:SerialNumber>"
                        "<tds:HardwareId>camsim-" + std::to_string(camera_.Index()) +
                        "</tds:HardwareId></tds:GetDeviceInformationResponse>");
  }
  // The name is built from the camera's index, as the hardware id above is, which keeps simulated
  // cameras with different indexes apart.
  if (op == "GetHostname") {
    return SoapEnvelope("<tds:GetHostnameResponse><tds:HostnameInformation><tt:FromDHCP>false</tt:FromDHCP>"
                        "<tt:Name>camsim-" + std::to_string(camera_.Index()) +
                        "</tt:Name></tds:HostnameInformation></tds:GetHostnameResponse>");
  }
  if (op == "GetScopes") {
    return SoapEnvelope("<tds:GetScopesResponse><tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef>"
                        "<tt:ScopeItem>onvif://www.onvif.org/type/ptz</tt:ScopeItem></tds:Scopes>"
                        "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>onvif://www.onvif.org/name/" +
                        XmlEscape(camera_.Code()) + "</tt:ScopeItem></tds:Scopes></tds:GetScopesResponse>");
  }
  return FaultReply(status, 400, "env:Sender", "ter:ActionNotSupported", "", "the device service has no " + op);
}

std::string OnvifDevice::MediaOp(const std::string& op, const XmlElement& body, int& status) {
  std::string base = BaseAddress();
  auto profile = [&](const char* element) {
    return std::string("<") + element + " token=\"" + kProfileToken + "\" fixed=\"true\"><tt:Name>" + kProfileToken +
           "</tt:Name><tt:VideoSourceConfiguration token=\"VideoSourceConfig_1\"><tt:Name>VideoSourceConfig_1"
           "</tt:Name><tt:UseCount>1</tt:UseCount><tt:SourceToken>" + kVideoSourceToken +
           "</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"640\" height=\"360\"/></tt:VideoSourceConfiguration>"
           "<tt:VideoEncoderConfiguration token=\"VideoEncoderConfig_1\"><tt:Name>VideoEncoderConfig_1</tt:Name>"
           "<tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>640</tt:Width>"
           "<tt:Height>360</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality><tt:RateControl>"
           "<tt:FrameRateLimit>15</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval>"
           "<tt:BitrateLimit>1000</tt:BitrateLimit></tt:RateControl><tt:H264><tt:GovLength>15</tt:GovLength>"
           "<tt:H264Profile>Baseline</tt:H264Profile></tt:H264><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>"
           "<tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>0</tt:TTL>"
           "<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>"
           "</tt:VideoEncoderConfiguration>" + PtzConfiguration("tt:PTZConfiguration") + "</" + element + ">";
  };
  auto checkProfile = [&](std::string& fault) {
    if (Text(body, "ProfileToken") == kProfileToken) return true;
    fault = BadArg(status, "ter:NoProfile", "no profile with that token");
    return false;
  };
  std::string fault;
  if (op == "GetProfiles") return SoapEnvelope("<trt:GetProfilesResponse>" + profile("trt:Profiles") +
                                               "</trt:GetProfilesResponse>");
  if (op == "GetProfile") {
    if (!checkProfile(fault)) return fault;
    return SoapEnvelope("<trt:GetProfileResponse>" + profile("trt:Profile") + "</trt:GetProfileResponse>");
  }
  if (op == "GetVideoSources") {
    return SoapEnvelope(std::string("<trt:GetVideoSourcesResponse><trt:VideoSources token=\"") + kVideoSourceToken +
                        "\"><tt:Framerate>15</tt:Framerate><tt:Resolution><tt:Width>640</tt:Width><tt:Height>360"
                        "</tt:Height></tt:Resolution></trt:VideoSources></trt:GetVideoSourcesResponse>");
  }
  if (op == "GetStreamUri") {
    if (!checkProfile(fault)) return fault;
    return SoapEnvelope("<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://127.0.0.1:" +
                        std::to_string(config_.port) + kStreamPath + "</tt:Uri><tt:InvalidAfterConnect>false"
                        "</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false</tt:InvalidAfterReboot>"
                        "<tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>");
  }
  if (op == "GetSnapshotUri") {
    if (!checkProfile(fault)) return fault;
    return SoapEnvelope("<trt:GetSnapshotUriResponse><trt:MediaUri><tt:Uri>" + base + kSnapshotPath +
                        "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false"
                        "</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri>"
                        "</trt:GetSnapshotUriResponse>");
  }
  if (op == "GetServiceCapabilities") {
    return SoapEnvelope("<trt:GetServiceCapabilitiesResponse><trt:Capabilities SnapshotUri=\"true\">"
                        "<trt:ProfileCapabilities MaximumNumberOfProfiles=\"1\"/><trt:StreamingCapabilities "
                        "RTPMulticast=\"false\" RTP_TCP=\"true\" RTP_RTSP_TCP=\"true\"/></trt:Capabilities>"
                        "</trt:GetServiceCapabilitiesResponse>");
  }
  return FaultReply(status, 400, "env:Sender", "ter:ActionNotSupported", "", "the media service has no " + op);
}

std::string OnvifDevice::PtzOp(const std::string& op, const XmlElement& body, const Clock& clock, int& status) {
  bool needsProfile = op == "ContinuousMove" || op == "Stop" || op == "GetStatus" || op == "GetPresets" ||
                      op == "GotoPreset" || op == "SetPreset" || op == "RemovePreset" || op == "GetPresetTours" ||
                      op == "OperatePresetTour";
  if (needsProfile && Text(body, "ProfileToken") != kProfileToken)
    return BadArg(status, "ter:NoProfile", "no profile with that token");
  if (op == "GetNodes") return SoapEnvelope("<tptz:GetNodesResponse>" + PtzNode("tptz:PTZNode") + "</tptz:GetNodesResponse>");
  if (op == "GetNode") {
    if (Text(body, "NodeToken") != kPtzNodeToken) return BadArg(status, "ter:NoEntity", "no PTZ node with that token");
    return SoapEnvelope("<tptz:GetNodeResponse>" + PtzNode("tptz:PTZNode") + "</tptz:GetNodeResponse>");
  }
  if (op == "GetConfigurations")
    return SoapEnvelope("<tptz:GetConfigurationsResponse>" + PtzConfiguration("tptz:PTZConfiguration") +
                        "</tptz:GetConfigurationsResponse>");
  if (op == "GetConfiguration") {
    if (Text(body, "PTZConfigurationToken") != kPtzConfigToken)
      return BadArg(status, "ter:NoConfig", "no PTZ configuration with that token");
    return SoapEnvelope("<tptz:GetConfigurationResponse>" + PtzConfiguration("tptz:PTZConfiguration") +
                        "</tptz:GetConfigurationResponse>");
  }
  if (op == "GetConfigurationOptions") {
    return SoapEnvelope("<tptz:GetConfigurationOptionsResponse><tptz:PTZConfigurationOptions><tt:Spaces>" +
                        SpaceRange("ContinuousPanTiltVelocitySpace", kPanTiltVelocitySpace, -1, 1, true) +
                        SpaceRange("ContinuousZoomVelocitySpace", kZoomVelocitySpace, -1, 1, false) +
                        SpaceRange("PanTiltSpeedSpace", kPanTiltSpeedSpace, 0, 1, false) +
                        SpaceRange("ZoomSpeedSpace", kZoomSpeedSpace, 0, 1, false) +
                        "</tt:Spaces><tt:PTZTimeout><tt:Min>PT0S</tt:Min><tt:Max>PT60S</tt:Max></tt:PTZTimeout>"
                        "</tptz:PTZConfigurationOptions></tptz:GetConfigurationOptionsResponse>");
  }
  if (op == "GetServiceCapabilities")
    return SoapEnvelope("<tptz:GetServiceCapabilitiesResponse><tptz:Capabilities EFlip=\"false\" Reverse=\"false\" "
                        "GetCompatibleConfigurations=\"false\" MoveStatus=\"true\" StatusPosition=\"true\"/>"
                        "</tptz:GetServiceCapabilitiesResponse>");
  if (op == "ContinuousMove") {
    const XmlElement* velocity = body.Child("Velocity");
    if (!velocity) return BadArg(status, "ter:InvalidVelocity", "ContinuousMove needs a Velocity");
    std::optional<double> pan, tilt, zoom;
    if (const XmlElement* pt = velocity->Child("PanTilt")) {
      double x, y;
      if (!ParseNumber(pt->Attribute("x"), x) || !ParseNumber(pt->Attribute("y"), y) || std::fabs(x) > 1 ||
          std::fabs(y) > 1)
        return BadArg(status, "ter:InvalidVelocity", "pan and tilt velocities lie in [-1, 1]");
      pan = x;
      tilt = y;
    }
    if (const XmlElement* z = velocity->Child("Zoom")) {
      double x;
      if (!ParseNumber(z->Attribute("x"), x) || std::fabs(x) > 1)
        return BadArg(status, "ter:InvalidVelocity", "the zoom velocity lies in [-1, 1]");
      zoom = x;
    }
    double timeout = kDefaultPtzTimeoutSeconds;
    if (const XmlElement* t = body.Child("Timeout")) {
      if (!ParseXsDuration(t->text, timeout) || timeout <= 0 || timeout > 3600)
        return BadArg(status, "ter:InvalidTimeout", "Timeout is a positive xs:duration up to an hour");
    }
    camera_.ContinuousMove(pan, tilt, zoom, timeout, clock.mono);
    return SoapEnvelope("<tptz:ContinuousMoveResponse/>");
  }
  if (op == "Stop") {
    camera_.Stop(TrueText(body.Child("PanTilt"), true), TrueText(body.Child("Zoom"), true), clock.mono);
    return SoapEnvelope("<tptz:StopResponse/>");
  }
  if (op == "GetStatus") {
    CameraView v = camera_.View(clock.mono);
    return SoapEnvelope("<tptz:GetStatusResponse><tptz:PTZStatus>" + PtzVector("tt:Position", v.pan, v.tilt, v.zoom) +
                        "<tt:MoveStatus><tt:PanTilt>" + (v.panTiltMoving ? "MOVING" : "IDLE") +
                        "</tt:PanTilt><tt:Zoom>" + (v.zoomMoving ? "MOVING" : "IDLE") +
                        "</tt:Zoom></tt:MoveStatus><tt:UtcTime>" + XsDateTime(clock.wall) +
                        "</tt:UtcTime></tptz:PTZStatus></tptz:GetStatusResponse>");
  }
  if (op == "GetPresets") {
    CameraView v = camera_.View(clock.mono);
    std::string out = "<tptz:GetPresetsResponse>";
    for (const Preset& p : v.presets)
      out += "<tptz:Preset token=\"" + XmlEscape(p.token) + "\"><tt:Name>" + XmlEscape(p.name) + "</tt:Name>" +
             PtzVector("tt:PTZPosition", p.pan, p.tilt, p.zoom) + "</tptz:Preset>";
    return SoapEnvelope(out + "</tptz:GetPresetsResponse>");
  }
  if (op == "GotoPreset") {
    if (!camera_.GotoPreset(Text(body, "PresetToken"), clock.mono))
      return BadArg(status, "ter:NoToken", "no preset with that token");
    return SoapEnvelope("<tptz:GotoPresetResponse/>");
  }
  if (op == "SetPreset") {
    std::string token;
    switch (camera_.SetPreset(Text(body, "PresetToken"), Text(body, "PresetName"), token, clock.mono)) {
      case PresetError::None: break;
      case PresetError::NoToken: return BadArg(status, "ter:NoToken", "no preset with that token");
      case PresetError::NameTaken: return BadArg(status, "ter:PresetExist", "another preset has that name");
      case PresetError::BadName: return BadArg(status, "ter:InvalidPresetName", "a preset name is up to 64 printable bytes");
      case PresetError::TooMany:
        return FaultReply(status, 500, "env:Receiver", "ter:Action", "ter:TooManyPresets", "every preset place is taken");
    }
    return SoapEnvelope("<tptz:SetPresetResponse><tptz:PresetToken>" + XmlEscape(token) +
                        "</tptz:PresetToken></tptz:SetPresetResponse>");
  }
  if (op == "RemovePreset") {
    if (!camera_.RemovePreset(Text(body, "PresetToken"))) return BadArg(status, "ter:NoToken", "no preset with that token");
    return SoapEnvelope("<tptz:RemovePresetResponse/>");
  }
  if (op == "GetPresetTours" || op == "OperatePresetTour") return PresetTourOp(op, body, clock, status);
  return FaultReply(status, 400, "env:Sender", "ter:ActionNotSupported", "", "the PTZ service has no " + op);
}

// Two preset tours, "1" and "2": a started tour goes to the camera's first
// preset and runs (the status's patternRunning) until it is stopped.
std::string OnvifDevice::PresetTourOp(const std::string& op, const XmlElement& body, const Clock& clock, int& status) {
  static const char* const kTours[] = {"1", "2"};
  if (op == "GetPresetTours") {
    bool running = camera_.View(clock.mono).patternRunning;
    std::string out = "<tptz:GetPresetToursResponse>";
    for (const char* t : kTours) {
      out += std::string("<tptz:PresetTour token=\"") + t + "\"><tt:Name>Tour " + t + "</tt:Name><tt:Status><tt:State>" +
             (running ? "Touring" : "Idle") + "</tt:State></tt:Status><tt:AutoStart>false</tt:AutoStart></tptz:PresetTour>";
    }
    return SoapEnvelope(out + "</tptz:GetPresetToursResponse>");
  }
  std::string tour = Text(body, "PresetTourToken");
  if (tour != kTours[0] && tour != kTours[1]) return BadArg(status, "ter:NoEntity", "no preset tour with that token");
  std::string operation = Text(body, "Operation");
  if (operation == "Start") {
    CameraView v = camera_.View(clock.mono);
    if (!v.presets.empty()) camera_.GotoPreset(v.presets.front().token, clock.mono);
    camera_.SetPatternRunning(true);
  } else if (operation == "Stop" || operation == "Pause") {
    camera_.SetPatternRunning(false);
  } else {
    return BadArg(status, "ter:InvalidOperation", "Operation is Start, Stop or Pause");
  }
  return SoapEnvelope("<tptz:OperatePresetTourResponse/>");
}

std::string OnvifDevice::ImagingOp(const std::string& op, const XmlElement& body, const Clock& clock, int& status) {
  // Comes before the source check because this request carries no video source token. Everything
  // after that check needs one, including operations that turn out to be unknown.
  if (op == "GetServiceCapabilities")
    return SoapEnvelope("<timg:GetServiceCapabilitiesResponse><timg:Capabilities ImageStabilization=\"false\"/>"
                        "</timg:GetServiceCapabilitiesResponse>");
  if (Text(body, "VideoSourceToken") != kVideoSourceToken)
    return BadArg(status, "ter:NoSource", "no video source with that token");
  if (op == "GetImagingSettings") {
    // View advances the iris first, so the value is current even while the iris is moving.
    CameraView v = camera_.View(clock.mono);
    return SoapEnvelope("<timg:GetImagingSettingsResponse><timg:ImagingSettings><tt:Exposure><tt:Mode>MANUAL"
                        "</tt:Mode><tt:Iris>" + Num(v.iris) + "</tt:Iris></tt:Exposure><tt:Focus><tt:AutoFocusMode>"
                        "MANUAL</tt:AutoFocusMode><tt:DefaultSpeed>1</tt:DefaultSpeed></tt:Focus>"
                        "</timg:ImagingSettings></timg:GetImagingSettingsResponse>");
  }
  if (op == "SetImagingSettings") {
    const XmlElement* settings = body.Child("ImagingSettings");
    if (!settings) return BadArg(status, "ter:SettingsInvalid", "SetImagingSettings needs ImagingSettings");
    // The iris is the only setting applied. Without one, the request succeeds and changes nothing.
    if (const XmlElement* iris = settings->Path({"Exposure", "Iris"})) {
      double value;
      if (!ParseNumber(&iris->text, value) || value < 0 || value > 1)
        return BadArg(status, "ter:SettingsInvalid", "the iris lies in [0, 1]");
      camera_.SetIris(value, clock.mono);
    }
    return SoapEnvelope("<timg:SetImagingSettingsResponse/>");
  }
  // The iris range offered is the one SetImagingSettings accepts and the one the Camera axis is
  // clamped to.
  if (op == "GetOptions") {
    return SoapEnvelope("<timg:GetOptionsResponse><timg:ImagingOptions><tt:Exposure><tt:Mode>MANUAL</tt:Mode>" +
                        Range("Iris", 0, 1) + "</tt:Exposure><tt:Focus><tt:AutoFocusModes>MANUAL</tt:AutoFocusModes>" +
                        Range("DefaultSpeed", 0, 1) + "</tt:Focus></timg:ImagingOptions></timg:GetOptionsResponse>");
  }
  // The position and continuous speed ranges are those Move checks below, so the two places must
  // change together.
  if (op == "GetMoveOptions") {
    return SoapEnvelope("<timg:GetMoveOptionsResponse><timg:MoveOptions><tt:Absolute>" + Range("Position", 0, 1) +
                        Range("Speed", 0, 1) + "</tt:Absolute><tt:Continuous>" + Range("Speed", -1, 1) +
                        "</tt:Continuous></timg:MoveOptions></timg:GetMoveOptionsResponse>");
  }
  if (op == "Move") {
    const XmlElement* focus = body.Child("Focus");
    if (!focus) return BadArg(status, "ter:NoFocus", "Move needs a Focus");
    double value;
    // Continuous is looked for first, so it wins when a request holds both forms. In either form
    // the value is checked before the camera is touched.
    if (const XmlElement* c = focus->Child("Continuous")) {
      const XmlElement* speed = c->Child("Speed");
      if (!speed || !ParseNumber(&speed->text, value) || std::fabs(value) > 1)
        return BadArg(status, "ter:InvalidMove", "the continuous focus speed lies in [-1, 1]");
      // A timeout of 0 means no deadline: the focus runs until Stop, a new move or a set position,
      // and its position holds at 0 or 1 once it gets there.
      camera_.MoveFocus(value, 0, clock.mono);
    } else if (const XmlElement* a = focus->Child("Absolute")) {
      const XmlElement* position = a->Child("Position");
      if (!position || !ParseNumber(&position->text, value) || value < 0 || value > 1)
        return BadArg(status, "ter:InvalidMove", "the focus position lies in [0, 1]");
      // The focus jumps straight to the position and any continuous movement ends; a speed sent
      // along is not read.
      camera_.SetFocus(value, clock.mono);
    } else {
      return BadArg(status, "ter:InvalidMove", "this focus moves continuously or to a position");
    }
    return SoapEnvelope("<timg:MoveResponse/>");
  }
  if (op == "Stop") {
    // Halts the iris together with the focus, while pan, tilt and zoom keep moving; those belong
    // to the PTZ service's Stop.
    camera_.StopLens(clock.mono);
    return SoapEnvelope("<timg:StopResponse/>");
  }
  if (op == "GetStatus") {
    // As in the PTZ status, the position and the moving flag come from one View. A focus held at
    // its limit still reports MOVING until it is stopped.
    CameraView v = camera_.View(clock.mono);
    return SoapEnvelope("<timg:GetStatusResponse><timg:Status><tt:FocusStatus20><tt:Position>" + Num(v.focus) +
                        "</tt:Position><tt:MoveStatus>" + (v.focusMoving ? "MOVING" : "IDLE") +
                        "</tt:MoveStatus></tt:FocusStatus20></timg:Status></timg:GetStatusResponse>");
  }
  return FaultReply(status, 400, "env:Sender", "ter:ActionNotSupported", "", "the imaging service has no " + op);
}

}  // namespace camsim
