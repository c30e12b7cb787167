// The simulated camera's ONVIF services driven without a socket, on a
// clock the test moves: sign-in in front of each operation, movement with
// velocity and time limit, presets, focus and iris, and the faults.
#include <gtest/gtest.h>

#include "tools/zevra-camsim/Crypto.h"
#include "tools/zevra-camsim/Onvif.h"
#include "tools/zevra-camsim/Snapshot.h"

namespace camsim {
namespace {

// Exercises the simulated camera's ONVIF device by building whole HTTP requests in memory and
// checking the status, headers and body of each reply. The fixture holds one camera, one device
// and a clock of its own. Requests go through the device, while most effects are read back from
// the camera, both at the time the test's clock shows. Time stands still until a test advances it,
// so positions can be compared with exact figures. Googletest builds a new fixture for each test,
// so no position, preset or used nonce carries over.
const char kUser[] = "admin";
const char kPassword[] = "secret1";
const double kWall = 1798171200;  // 2026-12-25T04:00:00Z

// The device works on the same camera object the tests hold, which is why a fault set on camera_
// shows in the next reply and a movement asked of device_ shows in View().
class CamsimOnvifDeviceTest : public ::testing::Test {
 protected:
  // device_ is given camera_ and nonces_, so both must stay declared before it: members are built
  // in the order of declaration, not in the order of this list.
  CamsimOnvifDeviceTest() : camera_(1, "CAM0101001"), device_(camera_, Config(), nonces_) {}

  static DeviceConfig Config() {
    DeviceConfig c;
    c.user = kUser;
    c.password = kPassword;
    c.nonceSecret = "test secret";
    c.port = 8081;
    return c;
  }

  // A SOAP request with a UsernameToken made now (or none with `password` null).
  HttpRequest Soap(const std::string& path, const std::string& operation, const char* ns,
                   const std::string& params = "", const char* password = kPassword) {
    std::string header;
    if (password) {
      // A fresh nonce for each call keeps two requests made at the same clock reading apart; a
      // token sent twice is refused, as the last test shows.
      std::string nonce = RandomBytes(16);
      std::string created = XsDateTime(clock_.wall);
      // The digest covers the raw nonce bytes, the creation time exactly as sent, and the
      // password; only the transmitted nonce is in Base64. The parameter ns does not hide the
      // namespace in ns::kWsse, because a name before :: is looked up among namespaces, types and
      // templates only.
      header = "<s:Header><wsse:Security xmlns:wsse=\"" + std::string(ns::kWsse) +
               "\"><wsse:UsernameToken><wsse:Username>" + kUser +
               "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
               Base64Encode(Sha1(nonce + created + password)) + "</wsse:Password><wsse:Nonce>" + Base64Encode(nonce) +
               "</wsse:Nonce><wsu:Created xmlns:wsu=\"" + ns::kWsu + "\">" + created +
               "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
    }
    HttpRequest r;
    r.method = "POST";
    r.target = path;
    // The service namespace becomes the default one of the operation element, so parameters
    // without a prefix, such as ProfileToken, inherit it. The tt prefix is declared on the
    // envelope and can be used in params without further declaration.
    r.body = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:tt=\"" + std::string(ns::kSchema) +
             "\">" + header + "<s:Body><" + operation + " xmlns=\"" + ns + "\">" + params + "</" + operation +
             "></s:Body></s:Envelope>";
    return r;
  }

  // The profile token is always put in front, so a test that needs a different profile has to call
  // Soap itself.
  Reply Ptz(const std::string& op, const std::string& params = "") {
    return device_.HandleSoap(Soap("/onvif/ptz_service", op, ns::kPtz, "<ProfileToken>Profile_1</ProfileToken>" + params),
                              clock_);
  }
  Reply Imaging(const std::string& op, const std::string& params = "") {
    return device_.HandleSoap(
        Soap("/onvif/imaging_service", op, ns::kImaging, "<VideoSourceToken>VideoSource_1</VideoSourceToken>" + params),
        clock_);
  }
  // Both readings move together: mono is the time at which the camera is viewed, and wall dates
  // the next token. Moving only one would let the token time drift away from the movement time.
  void Advance(double seconds) {
    clock_.mono += seconds;
    clock_.wall += seconds;
  }
  CameraView View() { return camera_.View(clock_.mono); }

  Clock clock_{kWall, 100};
  NonceCache nonces_;
  Camera camera_;
  OnvifDevice device_;
};

TEST_F(CamsimOnvifDeviceTest, AnswersTheClockAndAddressesBeforeSignIn) {
  struct Case { const char* op; const char* expect; } cases[] = {
      {"GetSystemDateAndTime", "<tt:Year>2026</tt:Year>"},
      {"GetCapabilities", "<tt:XAddr>http://127.0.0.1:8081/onvif/ptz_service</tt:XAddr>"},
      {"GetServices", "<tds:XAddr>http://127.0.0.1:8081/onvif/imaging_service</tds:XAddr>"},
  };
  // A null password leaves the security header out altogether, so a 200 here proves that these
  // three operations need no sign-in. A client needs the device's time before it can make a valid
  // token.
  for (const Case& c : cases) {
    Reply r = device_.HandleSoap(Soap("/onvif/device_service", c.op, ns::kDevice, "", nullptr), clock_);
    EXPECT_EQ(r.status, 200) << c.op;
    EXPECT_NE(r.body.find(c.expect), std::string::npos) << c.op << "\n" << r.body;
  }
}

// No credentials: HTTP 401 with a digest challenge. A WS-Security token
// that does not pass: HTTP 400 with env:Sender / ter:NotAuthorized, as
// ONVIF devices answer it, and no challenge.
TEST_F(CamsimOnvifDeviceTest, RefusesEveryOtherOperationWithoutTheRightCredentials) {
  // The counted column says whether the attempt adds to authFailures: a wrong password does, a
  // request without credentials does not, since that is the normal first step of HTTP digest.
  struct Case { const char* name; const char* password; bool counted; int status; } cases[] = {
      {"no credentials", nullptr, false, 401},
      {"wrong password", "wrong", true, 400},
  };
  for (const Case& c : cases) {
    // One operation from each of the four services, so that a service which skips the sign-in
    // check is noticed.
    for (auto [path, op, ns] : {std::tuple{"/onvif/device_service", "GetDeviceInformation", ns::kDevice},
                                std::tuple{"/onvif/media_service", "GetProfiles", ns::kMedia},
                                std::tuple{"/onvif/ptz_service", "GetNodes", ns::kPtz},
                                std::tuple{"/onvif/imaging_service", "GetOptions", ns::kImaging}}) {
      // The counter keeps growing across the eight requests on this one camera, so each step
      // compares the difference and not the total.
      uint64_t failuresBefore = View().authFailures;
      Reply r = device_.HandleSoap(Soap(path, op, ns, "", c.password), clock_);
      EXPECT_EQ(r.status, c.status) << c.name << " " << op;
      EXPECT_NE(r.body.find("<env:Value>env:Sender</env:Value><env:Subcode><env:Value>ter:NotAuthorized</env:Value>"),
                std::string::npos)
          << c.name << " " << op;
      if (c.status == 401) {
        ASSERT_FALSE(r.headers.empty());
        EXPECT_EQ(r.headers[0].first, "WWW-Authenticate");
        // rfind with start position 0 can match only at the beginning, so a result of 0 means
        // "starts with".
        EXPECT_EQ(r.headers[0].second.rfind("Digest realm=\"zevra-camsim\"", 0), 0u);
      } else {
        EXPECT_TRUE(r.headers.empty());
      }
      EXPECT_EQ(View().authFailures - failuresBefore, c.counted ? 1u : 0u) << c.name;
    }
  }
  // Refused requests must not enter the per-operation counters: after eight refusals the map is
  // still empty.
  EXPECT_TRUE(View().requests.empty());
}

TEST_F(CamsimOnvifDeviceTest, TakesHttpDigestInsteadOfAToken) {
  HttpRequest r = Soap("/onvif/media_service", "GetProfiles", ns::kMedia, "", nullptr);
  // The first attempt carries no credentials and serves only to obtain the nonce that the digest
  // must be computed with.
  Reply challenge = device_.HandleSoap(r, clock_);
  ASSERT_EQ(challenge.status, 401);
  std::map<std::string, std::string> fields;
  // The parser for the client's Authorization header also reads the server's challenge, as both
  // are lists of name and value pairs after the word Digest.
  ASSERT_TRUE(ParseDigestAuthorization(challenge.headers[0].second, fields));
  for (const char* password : {kPassword, "wrong"}) {
    std::string response =
        DigestResponse(kUser, "zevra-camsim", password, "POST", r.target, fields["nonce"], "00000001", "abcd");
    r.headers = {{"authorization", "Digest username=\"admin\", realm=\"zevra-camsim\", nonce=\"" + fields["nonce"] +
                                       "\", uri=\"" + r.target + "\", qop=auth, nc=00000001, cnonce=\"abcd\", response=\"" +
                                       response + "\""}};
    Reply answer = device_.HandleSoap(r, clock_);
    // This compares pointers, not text. It works because the loop list holds the address of
    // kPassword itself; a copy of the same password would be taken for the wrong one.
    EXPECT_EQ(answer.status, password == kPassword ? 200 : 401) << password;
  }
  // Three requests were sent, but the challenge and the wrong password do not count, which leaves
  // one.
  EXPECT_EQ(View().requests["GetProfiles"], 1u);
}

TEST_F(CamsimOnvifDeviceTest, NoAuthFaultRefusesTheRightPasswordToo) {
  camera_.SetFault(Fault{FaultMode::NoAuth, 0});
  // The token is correct, yet the answer is the 400 of a bad token and the attempt counts as a
  // failure. The clock request below still passes, because it needs no sign-in.
  EXPECT_EQ(Ptz("GetStatus").status, 400);
  EXPECT_EQ(View().authFailures, 1u);
  EXPECT_EQ(device_.HandleSoap(Soap("/onvif/device_service", "GetSystemDateAndTime", ns::kDevice, "", nullptr), clock_)
                .status,
            200);
  // A default Fault clears the mode, and the same kind of request is accepted again.
  camera_.SetFault(Fault{});
  EXPECT_EQ(Ptz("GetStatus").status, 200);
}

TEST_F(CamsimOnvifDeviceTest, SoapFaultModeRefusesSignedInRequestsWithoutCarryingThemOut) {
  camera_.SetFault(Fault{FaultMode::SoapFault, 0});
  Reply r = Ptz("ContinuousMove", "<Velocity><tt:PanTilt x=\"1\" y=\"0\"/></Velocity>");
  // Status 500 and env:Receiver put the blame on the device, whereas the sign-in refusals use
  // env:Sender.
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("<env:Value>env:Receiver</env:Value>"), std::string::npos);
  EXPECT_NE(r.body.find("simulated fault"), std::string::npos);
  // Full speed covers 0.5 in a second, so a move that had been carried out despite the fault would
  // show as a pan of 0.5 here.
  Advance(1);
  EXPECT_DOUBLE_EQ(View().pan, 0);
  // The request passed sign-in and is therefore counted, although it was answered with a fault and
  // moved nothing.
  EXPECT_EQ(View().requests["ContinuousMove"], 1u);
  EXPECT_EQ(device_.HandleSoap(Soap("/onvif/device_service", "GetSystemDateAndTime", ns::kDevice, "", nullptr), clock_)
                .status,
            200);
  EXPECT_EQ(Ptz("GetStatus", "").status, 500);
  camera_.SetFault(Fault{});
  EXPECT_EQ(Ptz("GetStatus").status, 200);
}

TEST_F(CamsimOnvifDeviceTest, PresetToursStartAndStop) {
  Reply tours = Ptz("GetPresetTours");
  ASSERT_EQ(tours.status, 200) << tours.body;
  EXPECT_NE(tours.body.find("<tptz:PresetTour token=\"1\"><tt:Name>Tour 1</tt:Name>"), std::string::npos) << tours.body;
  EXPECT_NE(tours.body.find("token=\"2\""), std::string::npos);
  struct Case { const char* tour; const char* operation; int status; bool running; } cases[] = {
      {"1", "Start", 200, true},
      {"1", "Stop", 200, false},
      {"2", "Start", 200, true},
      {"9", "Stop", 400, true},   // no such tour: nothing changes
      {"2", "Sing", 400, true},
      {"2", "Stop", 200, false},
  };
  // The rows depend on their order, since each starts from the state the one before left. Tour 2
  // started in row three must still be running after the unknown tour 9 and the unknown operation
  // "Sing", and only the last row stops it.
  for (const Case& c : cases) {
    Reply r = Ptz("OperatePresetTour", std::string("<PresetTourToken>") + c.tour + "</PresetTourToken><Operation>" +
                                           c.operation + "</Operation>");
    EXPECT_EQ(r.status, c.status) << c.tour << " " << c.operation << r.body;
    EXPECT_EQ(View().patternRunning, c.running) << c.tour << " " << c.operation;
  }
}

TEST_F(CamsimOnvifDeviceTest, ContinuousMoveRunsUntilItsTimeout) {
  Reply r = Ptz("ContinuousMove",
                "<Velocity><tt:PanTilt x=\"-1\" y=\"0.5\"/><tt:Zoom x=\"1\"/></Velocity><Timeout>PT1S</Timeout>");
  ASSERT_EQ(r.status, 200) << r.body;
  Advance(0.5);
  CameraView v = View();
  // Speed 1 moves an axis by 0.5 a second. After half a second pan is -1 x 0.5 x 0.5 = -0.25, and
  // tilt at half speed is 0.125.
  EXPECT_NEAR(v.pan, -0.25, 1e-9);
  EXPECT_NEAR(v.tilt, 0.125, 1e-9);
  EXPECT_NEAR(v.zoom, 0.25, 1e-9);
  EXPECT_TRUE(v.panTiltMoving);
  EXPECT_NE(Ptz("GetStatus").body.find("<tt:PanTilt>MOVING</tt:PanTilt>"), std::string::npos);
  // This passes the one-second limit in a single step, with no call in between, so the camera must
  // work out the stop from the elapsed time. Counting all 2.5 seconds would drive pan to its end
  // at -1 instead of -0.5.
  Advance(2);
  v = View();
  EXPECT_NEAR(v.pan, -0.5, 1e-9);  // stopped at the timeout, one second in
  EXPECT_FALSE(v.panTiltMoving);
  EXPECT_FALSE(v.zoomMoving);
  std::string status = Ptz("GetStatus").body;
  // The reply writes positions with four decimals, so the text compared here has to carry them
  // too.
  EXPECT_NE(status.find("<tt:PanTilt x=\"-0.5000\" y=\"0.2500\""), std::string::npos) << status;
  EXPECT_NE(status.find("<tt:PanTilt>IDLE</tt:PanTilt><tt:Zoom>IDLE</tt:Zoom>"), std::string::npos) << status;
}

TEST_F(CamsimOnvifDeviceTest, StopEndsTheMovementAndTheLimitsHold) {
  Ptz("ContinuousMove", "<Velocity><tt:PanTilt x=\"1\" y=\"0\"/></Velocity><Timeout>PT60S</Timeout>");
  Advance(0.4);
  ASSERT_EQ(Ptz("Stop", "<PanTilt>true</PanTilt><Zoom>true</Zoom>").status, 200);
  Advance(1);
  // 0.4 seconds at 0.5 a second give 0.2, and the second that passes after Stop must add nothing.
  // The 60-second timeout ensures that Stop, and not the time limit, ended the move.
  EXPECT_NEAR(View().pan, 0.2, 1e-9);
  Ptz("ContinuousMove", "<Velocity><tt:PanTilt x=\"1\" y=\"-1\"/></Velocity><Timeout>PT60S</Timeout>");
  Advance(30);
  // Thirty seconds at full speed would cover 15, far past the range, so each axis must rest
  // exactly on its end: 1 for pan and -1 for tilt.
  EXPECT_DOUBLE_EQ(View().pan, 1);
  EXPECT_DOUBLE_EQ(View().tilt, -1);
}

TEST_F(CamsimOnvifDeviceTest, AMoveOfOneAxisLeavesTheOtherMoving) {
  // two desks on one camera: one zooms while the other pans
  Ptz("ContinuousMove", "<Velocity><tt:PanTilt x=\"0.5\" y=\"0\"/></Velocity><Timeout>PT5S</Timeout>");
  // This request names only Zoom. Were the absent PanTilt read as speed 0, the pan started above
  // would stop and stay at 0.
  Ptz("ContinuousMove", "<Velocity><tt:Zoom x=\"0.5\"/></Velocity><Timeout>PT5S</Timeout>");
  Advance(1);
  EXPECT_NEAR(View().pan, 0.25, 1e-9);
  EXPECT_NEAR(View().zoom, 0.25, 1e-9);
  // Only the zoom is stopped. Pan goes on from 0.25 to 0.5 in the next second, still inside its
  // five-second limit, while zoom stays at 0.25.
  Ptz("Stop", "<PanTilt>false</PanTilt><Zoom>true</Zoom>");
  Advance(1);
  EXPECT_NEAR(View().pan, 0.5, 1e-9);
  EXPECT_NEAR(View().zoom, 0.25, 1e-9);
}

TEST_F(CamsimOnvifDeviceTest, RefusesBadMoveArguments) {
  // Each row breaks one argument. A PanTilt with x but no y is refused and not completed with 0,
  // and a malformed timeout is refused even though its velocity is valid.
  struct Case { const char* name; std::string params; const char* subcode; } cases[] = {
      {"no velocity", "", "ter:InvalidVelocity"},
      {"velocity past 1", "<Velocity><tt:PanTilt x=\"1.5\" y=\"0\"/></Velocity>", "ter:InvalidVelocity"},
      {"not a number", "<Velocity><tt:PanTilt x=\"left\" y=\"0\"/></Velocity>", "ter:InvalidVelocity"},
      {"no y", "<Velocity><tt:PanTilt x=\"0.5\"/></Velocity>", "ter:InvalidVelocity"},
      {"bad timeout", "<Velocity><tt:Zoom x=\"1\"/></Velocity><Timeout>soon</Timeout>", "ter:InvalidTimeout"},
  };
  for (const Case& c : cases) {
    Reply r = Ptz("ContinuousMove", c.params);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_NE(r.body.find(c.subcode), std::string::npos) << c.name << "\n" << r.body;
  }
  // Built with Soap directly, because the Ptz helper would put the valid Profile_1 in front.
  Reply other = device_.HandleSoap(
      Soap("/onvif/ptz_service", "GetStatus", ns::kPtz, "<ProfileToken>Profile_9</ProfileToken>"), clock_);
  EXPECT_NE(other.body.find("ter:NoProfile"), std::string::npos);
  EXPECT_FALSE(View().panTiltMoving);
}

TEST_F(CamsimOnvifDeviceTest, PresetsOneToEightAreThereAndCanBeRecalledAndStored) {
  std::string list = Ptz("GetPresets").body;
  for (int i = 1; i <= 8; ++i)
    EXPECT_NE(list.find("token=\"" + std::to_string(i) + "\"><tt:Name>Preset " + std::to_string(i) + "</tt:Name>"),
              std::string::npos)
        << i;
  ASSERT_EQ(Ptz("GotoPreset", "<PresetToken>3</PresetToken>").status, 200);
  // A copy taken at this moment, so it keeps the position of preset 3 when the next recall moves
  // the camera. No time is advanced in between: a recalled position is reached at once.
  CameraView at3 = View();
  EXPECT_EQ(at3.lastPreset, "3");
  ASSERT_EQ(Ptz("GotoPreset", "<PresetToken>6</PresetToken>").status, 200);
  // One differing axis is enough, as two presets may share some of their values.
  EXPECT_TRUE(View().pan != at3.pan || View().tilt != at3.tilt || View().zoom != at3.zoom);
  Reply missing = Ptz("GotoPreset", "<PresetToken>99</PresetToken>");
  EXPECT_EQ(missing.status, 400);
  EXPECT_NE(missing.body.find("ter:NoToken"), std::string::npos);
  // A failed recall leaves the last successful one in place.
  EXPECT_EQ(View().lastPreset, "6");

  // The name travels escaped, and the list below must escape it again; a bare ampersand would make
  // that reply malformed XML.
  Reply set = Ptz("SetPreset", "<PresetName>Gate &amp; ramp</PresetName>");
  ASSERT_EQ(set.status, 200) << set.body;
  // Presets 1 to 8 hold the first tokens, so the new one gets 9.
  EXPECT_NE(set.body.find("<tptz:PresetToken>9</tptz:PresetToken>"), std::string::npos) << set.body;
  EXPECT_NE(Ptz("GetPresets").body.find("<tt:Name>Gate &amp; ramp</tt:Name>"), std::string::npos);
  EXPECT_NE(Ptz("SetPreset", "<PresetName>Preset 1</PresetName>").body.find("ter:PresetExist"), std::string::npos);
  // SetPreset with a token may only overwrite an existing preset; an unknown token is refused and
  // does not create one.
  EXPECT_NE(Ptz("SetPreset", "<PresetToken>42</PresetToken>").body.find("ter:NoToken"), std::string::npos);
  EXPECT_EQ(Ptz("RemovePreset", "<PresetToken>9</PresetToken>").status, 200);
  EXPECT_EQ(Ptz("GotoPreset", "<PresetToken>9</PresetToken>").status, 400);
}

TEST_F(CamsimOnvifDeviceTest, FocusMovesAndIrisIsSet) {
  ASSERT_EQ(Imaging("Move", "<Focus><tt:Continuous><tt:Speed>-1</tt:Speed></tt:Continuous></Focus>").status, 200);
  Advance(0.5);
  EXPECT_NE(Imaging("GetStatus").body.find("<tt:MoveStatus>MOVING</tt:MoveStatus>"), std::string::npos);
  ASSERT_EQ(Imaging("Stop").status, 200);
  // A second passes after Stop, so a focus still moving would have left 0.25 by the time it is
  // read.
  Advance(1);
  EXPECT_NEAR(View().focus, 0.25, 1e-9);
  // Both services have a Stop operation, so the imaging one is counted with a prefix and the plain
  // name stays free for PTZ.
  EXPECT_EQ(View().requests["imaging.Stop"], 1u);
  EXPECT_EQ(View().requests.count("Stop"), 0u);

  ASSERT_EQ(Imaging("SetImagingSettings", "<ImagingSettings><tt:Exposure><tt:Iris>0.8</tt:Iris></tt:Exposure>"
                                          "</ImagingSettings>").status,
            200);
  EXPECT_NE(Imaging("GetImagingSettings").body.find("<tt:Iris>0.8000</tt:Iris>"), std::string::npos);
  // 7 lies outside the 0 to 1 that GetOptions reports. The value is refused, not cut down to 1, so
  // the iris keeps its 0.8.
  Reply bad = Imaging("SetImagingSettings", "<ImagingSettings><tt:Exposure><tt:Iris>7</tt:Iris></tt:Exposure>"
                                            "</ImagingSettings>");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NEAR(View().iris, 0.8, 1e-9);
  EXPECT_NE(Imaging("GetOptions").body.find("<tt:Iris><tt:Min>0.0000</tt:Min><tt:Max>1.0000</tt:Max></tt:Iris>"),
            std::string::npos);
  EXPECT_NE(Imaging("GetMoveOptions").body.find("<tt:Continuous>"), std::string::npos);
}

TEST_F(CamsimOnvifDeviceTest, NamesItsPictureAndServesItWithDigest) {
  Reply uri = device_.HandleSoap(
      Soap("/onvif/media_service", "GetSnapshotUri", ns::kMedia, "<ProfileToken>Profile_1</ProfileToken>"), clock_);
  EXPECT_NE(uri.body.find("<tt:Uri>http://127.0.0.1:8081/snapshot.jpg</tt:Uri>"), std::string::npos) << uri.body;
  // Returns readable text in place of a JPEG, so the test can tell that the view of the right
  // camera reached the renderer.
  auto render = [](const CameraView& v) { return "picture of " + v.code; };
  HttpRequest get;
  get.method = "GET";
  get.target = "/snapshot.jpg";
  Reply challenge = device_.Handle(get, clock_, render);
  ASSERT_EQ(challenge.status, 401);
  std::map<std::string, std::string> f;
  ASSERT_TRUE(ParseDigestAuthorization(challenge.headers[0].second, f));
  // The response is bound to the GET method and this path. The same header is reused for the
  // requests further down, so one nonce and count pass more than once here, unlike a WS-Security
  // token.
  get.headers = {{"authorization", "Digest username=\"admin\", realm=\"zevra-camsim\", nonce=\"" + f["nonce"] +
                                       "\", uri=\"/snapshot.jpg\", qop=auth, nc=00000001, cnonce=\"x\", response=\"" +
                                       DigestResponse(kUser, "zevra-camsim", kPassword, "GET", "/snapshot.jpg",
                                                      f["nonce"], "00000001", "x") +
                                       "\""}};
  Reply picture = device_.Handle(get, clock_, render);
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.contentType, "image/jpeg");
  EXPECT_EQ(picture.body, "picture of CAM0101001");
  // The challenge delivered no picture and is not counted.
  EXPECT_EQ(View().snapshots, 1u);
  // a picture far beyond any camera's, still starting as the picture did
  camera_.SetFault(Fault{FaultMode::Oversize, 0});
  Reply oversize = device_.Handle(get, clock_, render);
  EXPECT_EQ(oversize.status, 200);
  EXPECT_EQ(oversize.body.size(), kOversizeSnapshotBytes);
  // 21 is the length of the rendered text: 11 characters for "picture of " and 10 for the camera
  // code.
  EXPECT_EQ(oversize.body.compare(0, 21, "picture of CAM0101001"), 0);
  EXPECT_GT(oversize.body.size(), kMaxSnapshotBytes);
  camera_.SetFault(Fault{FaultMode::NoAuth, 0});
  // A digest request is refused with 401, where the same fault answers a token with 400.
  EXPECT_EQ(device_.Handle(get, clock_, render).status, 401);
}

TEST_F(CamsimOnvifDeviceTest, AnswersUnknownRequestsWithFaults) {
  HttpRequest junk;
  junk.method = "POST";
  junk.target = "/onvif/device_service";
  junk.body = "<not soap";
  EXPECT_EQ(device_.HandleSoap(junk, clock_).status, 400);
  // The token is valid, so the 400 comes from the operation not being supported and not from the
  // sign-in; the subcode tells the two apart.
  Reply unknown = device_.HandleSoap(Soap("/onvif/ptz_service", "AbsoluteMove", ns::kPtz), clock_);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_NE(unknown.body.find("ter:ActionNotSupported"), std::string::npos);
  HttpRequest get;
  get.method = "GET";
  get.target = "/onvif/device_service";
  EXPECT_EQ(device_.HandleSoap(get, clock_).status, 405);
  get.target = "/etc/passwd";
  // An unknown path is answered before any picture is wanted, so no renderer needs to be supplied.
  EXPECT_EQ(device_.Handle(get, clock_, nullptr).status, 404);
}

TEST_F(CamsimOnvifDeviceTest, ARequestCaughtOnTheWayCannotBeSentAgain) {
  // Built once and sent twice, so nonce, time and digest are identical. Calling Soap again would
  // make a new nonce and defeat the test.
  HttpRequest r = Soap("/onvif/ptz_service", "Stop", ns::kPtz, "<ProfileToken>Profile_1</ProfileToken>");
  EXPECT_EQ(device_.HandleSoap(r, clock_).status, 200);
  EXPECT_EQ(device_.HandleSoap(r, clock_).status, 400);
}

}  // namespace
}  // namespace camsim
