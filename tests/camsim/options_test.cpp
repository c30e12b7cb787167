// The simulator's command line, its fault requests and the JSON it writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/zevra-camsim/Options.h"

namespace camsim {
namespace {

// Checks the simulator's text interfaces without starting any listener: command-line parsing, the
// JSON body that sets a fault, and the state and status documents it writes. Most cases are tables
// in which a row holds an input and the outcome expected, and refused command lines must also
// leave an error message. The last test covers the limit on how many operation names a camera
// counts separately.
TEST(CamsimOptions, ReadsTheCommandLine) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--cameras", "3", "--pelco", "--user", "op", "--password-file", "/tmp/pw", "--fault",
                            "2:delay=5000", "--fault", "3:down", "--state-file", "/tmp/s.json", "--status-port", "0"},
                           o, error))
      << error;
  EXPECT_EQ(o.cameras, 3);
  // No codes were given, so they are generated from the camera count.
  EXPECT_EQ(o.codes, (std::vector<std::string>{"CAM0101001", "CAM0101002", "CAM0101003"}));
  EXPECT_TRUE(o.pelco);
  EXPECT_EQ(o.user, "op");
  ASSERT_EQ(o.faults.size(), 2u);
  EXPECT_EQ(o.faults[0].camera, 2);
  EXPECT_EQ(o.faults[0].fault.mode, FaultMode::Delay);
  EXPECT_EQ(o.faults[0].fault.ms, 5000);
  EXPECT_EQ(o.faults[1].fault.mode, FaultMode::Down);

  // The same Options object is passed in again on purpose. The list of codes alone sets the number
  // of cameras, here 2, replacing the earlier 3.
  ASSERT_TRUE(ParseOptions({"--codes", "CAM0201001,CAM0201002"}, o, error)) << error;
  EXPECT_EQ(o.cameras, 2);
  EXPECT_EQ(o.codes[1], "CAM0201002");
  // An empty command line must restore the defaults, four cameras and user admin, so nothing from
  // the earlier parses may remain in the object.
  ASSERT_TRUE(ParseOptions({}, o, error));
  EXPECT_EQ(o.cameras, 4);
  EXPECT_EQ(o.user, "admin");
}

TEST(CamsimOptions, RefusesBadCommandLines) {
  // Some rows are wrong only in combination: 5:drop names a camera beyond the default four, three
  // codes contradict two cameras, delay lacks its milliseconds, and drop takes none. A password is
  // refused as an argument, while --password-file is accepted above.
  std::vector<std::vector<std::string>> cases = {
      {"--cameras"},
      {"--cameras", "0"},
      {"--cameras", "65"},
      {"--cameras", "two"},
      {"--cameras", "2", "--codes", "A,B,C"},
      {"--codes", "A,,B"},
      {"--codes", "A,A"},
      {"--codes", "<script>"},
      {"--fault", "5:drop"},
      {"--fault", "1:explode"},
      {"--fault", "1:delay"},
      {"--fault", "1:delay=-5"},
      {"--fault", "1:drop=3"},
      {"--fault", "drop"},
      {"--status-port", "70000"},
      {"--clock-skew", "90000"},
      {"--clock-skew", "soon"},
      {"--user", "a:b"},
      {"--password", "secret"},
  };
  for (const auto& args : cases) {
    Options o;
    std::string error;
    // The row with a lone --cameras has no second element, hence the size check before printing
    // it.
    EXPECT_FALSE(ParseOptions(args, o, error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(error.empty());
  }
}

TEST(CamsimFaultRequest, ReadsModesAndRefusesTheRest) {
  struct Case { const char* body; bool ok; int camera; FaultMode mode; int ms; } cases[] = {
      {R"({"camera":2,"mode":"delay","ms":5000})", true, 2, FaultMode::Delay, 5000},
      {R"({"camera":1,"mode":"down"})", true, 1, FaultMode::Down, 0},
      {R"({"camera":2,"mode":"soapfault"})", true, 2, FaultMode::SoapFault, 0},
      {R"({"camera":1,"mode":"oversize"})", true, 1, FaultMode::Oversize, 0},
      {R"({"camera":1,"mode":"none","ms":9})", true, 1, FaultMode::None, 0},
      {R"({"camera":3,"mode":"noauth"})", false, 0, FaultMode::None, 0},
      {R"({"camera":0,"mode":"drop"})", false, 0, FaultMode::None, 0},
      {R"({"camera":"1","mode":"drop"})", false, 0, FaultMode::None, 0},
      {R"({"camera":1,"mode":"melt"})", false, 0, FaultMode::None, 0},
      {R"({"camera":1,"mode":"delay"})", false, 0, FaultMode::None, 0},
      {R"({"camera":1,"mode":"delay","ms":700000})", false, 0, FaultMode::None, 0},
      {R"([1,2])", false, 0, FaultMode::None, 0},
      {"not json", false, 0, FaultMode::None, 0},
  };
  for (const Case& c : cases) {
    FaultSetting f;
    std::string error;
    // The 2 is the number of cameras, which is why camera 3 is refused in the table although its
    // mode is valid.
    EXPECT_EQ(ParseFaultRequest(c.body, 2, f, error), c.ok) << c.body;
    // After a refusal the content of f is not checked, so the last three columns of those rows
    // have no meaning.
    if (!c.ok) continue;
    EXPECT_EQ(f.camera, c.camera) << c.body;
    EXPECT_EQ(f.fault.mode, c.mode) << c.body;
    EXPECT_EQ(f.fault.ms, c.ms) << c.body;
  }
}

TEST(CamsimJson, StateFileAndStatusCarryTheAgreedFields) {
  // The third argument is the Pelco port. With 0 the field is null, and with 9100 below it becomes
  // an address.
  nlohmann::json state = nlohmann::json::parse(StateFileJson(77, 9000, 0, {{1, "CAM0101001", 9001}}));
  EXPECT_EQ(state["pid"], 77);
  EXPECT_EQ(state["status"], "http://127.0.0.1:9000/status");
  EXPECT_TRUE(state["pelco"].is_null());
  EXPECT_EQ(state["cameras"][0]["onvif"], "http://127.0.0.1:9001/onvif/device_service");
  EXPECT_EQ(state["cameras"][0]["pelcoAddress"], 1);
  EXPECT_EQ(nlohmann::json::parse(StateFileJson(1, 9000, 9100, {}))["pelco"], "127.0.0.1:9100");

  Camera camera(1, "CAM0101001");
  camera.CountRequest("GotoPreset");
  // Recalling a preset directly on the camera does not count as a request. Only the CountRequest
  // call above does, so the status shows 1 and not 2.
  camera.GotoPreset("2", 0);
  camera.SetFault(Fault{FaultMode::Delay, 250});
  nlohmann::json status = nlohmann::json::parse(StatusJson({camera.View(0)}, 0, {}));
  const auto& c = status["cameras"][0];
  for (const char* key : {"index", "code", "pan", "tilt", "zoom", "focus", "iris", "moving", "lastPreset", "requests",
                          "authFailures", "pelco", "fault", "snapshots"})
    EXPECT_TRUE(c.contains(key)) << key;
  EXPECT_EQ(c["lastPreset"], "2");
  EXPECT_EQ(c["requests"]["GotoPreset"], 1);
  EXPECT_EQ(c["fault"], "delay");
  EXPECT_EQ(c["pelco"]["frames"], 0);
}

TEST(CamsimCamera, CountsAtMostABoundedNumberOfOperationNames) {
  Camera camera(1, "C");
  // Each name is new. The first kMaxCountedOperations get entries of their own and the ten beyond
  // share "other", which gives one entry more than the limit. Without that bound, a client
  // inventing names could grow the map endlessly.
  for (size_t i = 0; i < kMaxCountedOperations + 10; ++i) camera.CountRequest("Op" + std::to_string(i));
  CameraView v = camera.View(0);
  EXPECT_EQ(v.requests.size(), kMaxCountedOperations + 1);
  EXPECT_EQ(v.requests["other"], 10u);
}

}  // namespace
}  // namespace camsim
