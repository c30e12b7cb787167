// Fixture of the camera-control tests: a QXROOT with two desks (the operator's
// at level 20, second PTZ level 40), eight decoder channels, two cameras, the
// CCTV journal and the log; helpers that spell the journal lines to expect.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"
#include "tests/support/PlugInAccess.h"

namespace camera_test {

using zevra_test::TempQxRoot;

const int kOperatorLevel = 20;
const int kSecondLevel = 40;
const int kLine = 3;
const int kStation = 3;  // low byte of group number 259
// "角色" in GBK, as the log file carries the role label
const char kRole[] = "\xBD\xC7\xC9\xAB";

// Desk 1 is another desk; desk 2 is the operator's and moves to position 0.
inline std::string Settings(int cctvType) {
    std::string s = "[General]\ndispatchCount = 2\nmetro = 3\nDigAnaCCTVtype = " + std::to_string(cctvType) + "\n";
    s += "[dispatch1]\nptzlevel = 30\nptzlevel2 = 40\ndesc = other\ncode = OTHER1\ncode2 = OTHER2\n"
         "SplitScreenNum = 8\n";
    for (int k = 1; k <= 8; ++k) s += "SplitScreen" + std::to_string(k) + " = XDEC" + std::to_string(k) + "\n";
    s += "[dispatch2]\nptzlevel = 20\ndesc = mine\ncode = MON01\ncode2 = MON02\nSplitScreenNum = 8\n";
    for (int k = 1; k <= 8; ++k) s += "SplitScreen" + std::to_string(k) + " = DEC" + std::to_string(k) + "\n";
    return s;
}

// Decoder channel DEC<k> has device number 1<k>, so window k gives decoder 10 + k;
// the other desk's channels give 9<k>.
inline std::string Model() {
    std::string s =
        "insert into TB4009_DIGPOINT values ('CAM001','Camera 1',1,10,5,1,2,'G1');"
        "insert into TB4009_DIGPOINT values ('CAM002','Camera 2',1,10,5,2,2,'G2');"
        "insert into TB2023_CCTVDEV values ('2001',2,'CAM001');"
        "insert into TB2023_CCTVDEV values ('2002',2,'CAM002');";
    for (int k = 1; k <= 8; ++k) {
        std::string n = std::to_string(k);
        s += "insert into TB2023_CCTVDEV values ('1" + n + "',1,'DEC" + n + "');";
        s += "insert into TB2023_CCTVDEV values ('9" + n + "',1,'XDEC" + n + "');";
    }
    return s;
}

// ---- expected journal lines (leading fields only) ----

inline std::string Login(int level) { return "{\"op\":\"Login\",\"level\":" + std::to_string(level); }
inline std::string SelectCam(const std::string& camera, int split, int pos, int mode, int decoder,
                             int station = kStation) {
    return "{\"op\":\"SelectCam\",\"camera\":\"" + camera + "\",\"line\":" + std::to_string(kLine) +
           ",\"station\":" + std::to_string(station) + ",\"split\":" + std::to_string(split) +
           ",\"pos\":" + std::to_string(pos) + ",\"arg6\":2,\"mode\":" + std::to_string(mode) +
           ",\"decoder\":" + std::to_string(decoder);
}
inline std::string SelectMon(const std::string& monitor) { return "{\"op\":\"SelectMon\",\"monitor\":\"" + monitor + "\""; }
inline std::string Switch() { return "{\"op\":\"Switch\""; }
inline std::string Ptz(int type, int step) {
    return "{\"op\":\"PTZ\",\"type\":" + std::to_string(type) + ",\"step\":" + std::to_string(step);
}
inline std::string View(int preset) { return "{\"op\":\"View\",\"preset\":" + std::to_string(preset); }
inline std::string Scan(int param) { return "{\"op\":\"Scan\",\"param\":" + std::to_string(param); }

// Each journal line must begin with its expected fields; later fields may follow.
inline void ExpectJournal(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << "journal has " << actual.size() << " lines";
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& line = actual[i];
        bool leads = line.compare(0, expected[i].size(), expected[i]) == 0 && line.size() > expected[i].size() &&
                     (line[expected[i].size()] == ',' || line[expected[i].size()] == '}');
        EXPECT_TRUE(leads) << "line " << i << ": " << line << "\n  expected to begin with: " << expected[i];
    }
}

// Log messages with the source line number of "(%d)" replaced by "(N)".
inline std::vector<std::string> WithoutLineNumbers(const std::vector<std::string>& lines) {
    static const std::regex kLineNumber("^\\([0-9]+\\) ");
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(std::regex_replace(line, kLineNumber, "(N) "));
    return out;
}

class CameraTest : public ::testing::Test {
protected:
    // Builds the plug-in on the model with the given CCTV type and log level.
    void MakePlugIn(int cctvType = 0, int logLevel = 3) {
        root.CreateModel();
        root.Sql(Model());
        root.EnableLog(logLevel);
        root.EnableJournal();
        root.SetRoleLevel(kOperatorLevel);
        root.WriteSettings(Settings(cctvType));
        plugin.reset(new CCctvPlugIn(0));
        GroupTable& groups = CCctvPlugInTestAccess::groups(*plugin);
        groups.count = 2;
        std::strcpy(groups.items[0].code, "G1");
        groups.items[0].no = 259;
        std::strcpy(groups.items[1].code, "G2");
        groups.items[1].no = 7;
        logMark = root.LogLines().size();
    }

    static ScreenRequest Request(int screenNum, int screenIndex, const char* camera = "CAM001", int groupIndex = 0) {
        ScreenRequest req;
        std::memset(&req, 0, sizeof req);
        req.screenNum = screenNum;
        req.screenIndex = screenIndex;
        req.slot.groupIndex = groupIndex;
        std::strncpy(req.slot.camera.pointCode, camera, sizeof req.slot.camera.pointCode - 1);
        return req;
    }

    void SetSingleScreens(int first, int second) {
        CCctvPlugInTestAccess::singleScreen1(*plugin) = first;
        CCctvPlugInTestAccess::singleScreen2(*plugin) = second;
    }

    std::vector<std::string> Journal() const { return root.JournalLines(); }
    // The log messages written since the plug-in was built, line numbers masked.
    std::vector<std::string> NewLogLines() const {
        std::vector<std::string> all = root.LogLines();
        if (all.size() < logMark) return {};
        return WithoutLineNumbers(std::vector<std::string>(all.begin() + logMark, all.end()));
    }

    TempQxRoot root;
    std::unique_ptr<CCctvPlugIn> plugin;
    size_t logMark = 0;
};

}  // namespace camera_test
