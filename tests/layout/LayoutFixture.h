// Fixture of the layout tests: a QXROOT with one desk (PTZ level 20, second
// level 40, monitors MON01/MON02, decoders DEC1..DEC8), two camera groups and
// eight cameras CAM1..CAM8, the log at level 3 and the CCTV journal; helpers
// for slots, rows, new log lines and the cameras that the journal shows switched.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"
#include "tests/support/PlugInAccess.h"

namespace layout_test {

using zevra_test::Rows;
using zevra_test::TempQxRoot;

const int kLevel = 20;
const char kQuotedGroup[] = "G'2";

inline std::string Settings(const std::string& general = "") {
    std::string s = "[General]\ndispatchCount = 1\nmetro = 1\n" + general;
    s += "[dispatch1]\nptzlevel = 20\nptzlevel2 = 40\ndesc = desk\ncode = MON01\ncode2 = MON02\nSplitScreenNum = 8\n";
    for (int k = 1; k <= 8; ++k) s += "SplitScreen" + std::to_string(k) + " = DEC" + std::to_string(k) + "\n";
    return s;
}

inline std::string Model() {
    std::string s;
    for (int k = 1; k <= 8; ++k) {
        std::string n = std::to_string(k);
        s += "insert into TB4009_DIGPOINT values ('CAM" + n + "','Camera " + n + "',1,10,5," + n + ",2,'G1');";
        s += "insert into TB2023_CCTVDEV values ('1" + n + "',1,'DEC" + n + "');";
    }
    s += "insert into TB4009_DIGPOINT values ('C''Q','Quoted',1,10,5,9,2,'G''2');";
    return s;
}

inline ScreenSlot Slot(int groupIndex, const char* camera) {
    ScreenSlot slot;
    Reset(slot);
    slot.groupIndex = groupIndex;
    CopyText(slot.camera.pointCode, camera);
    return slot;
}

// A request for one screen of a layout code.
inline ScreenRequest Request(int code, int screenIndex, const char* camera, int groupIndex = 0) {
    ScreenRequest req;
    std::memset(&req, 0, sizeof req);
    req.screenNum = code;
    req.screenIndex = screenIndex;
    req.slot = Slot(groupIndex, camera);
    return req;
}

// A layout with camera CAM<k+1> of group 0 on every screen k.
inline CurDisplayInfo FullLayout(int code, int active1 = 0, int active2 = 4, int curScreenNum = 0) {
    CurDisplayInfo layout;
    Reset(layout);
    layout.monitor.screenNum = code;
    layout.activeScreen1 = active1;
    layout.activeScreen2 = active2;
    layout.curScreenNum = curScreenNum;
    for (int k = 0; k < kScreenCount; ++k) {
        layout.monitor.screens[k] = Slot(0, ("CAM" + std::to_string(k + 1)).c_str());
    }
    return layout;
}

// "NULL" for every screen column but those given.
inline std::vector<std::string> NullRowTail() { return std::vector<std::string>(16, "NULL"); }

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        root.CreateModel();
        root.Sql(Model());
        root.EnableLog(3);
        root.EnableJournal();
        root.SetRoleLevel(kLevel);
        root.WriteSettings(Settings(settingsGeneral));
        plugin.reset(new CCctvPlugIn(0));
        GroupTable& groups = CCctvPlugInTestAccess::groups(*plugin);
        groups.count = 2;
        CopyText(groups.items[0].code, "G1");
        groups.items[0].no = 3;
        CopyText(groups.items[1].code, kQuotedGroup);
        groups.items[1].no = 4;
        MarkLog();
    }

    // Log messages written since the last call (or since SetUp).
    std::vector<std::string> NewLogLines() {
        std::vector<std::string> all = root.LogLines();
        size_t from = logMark < all.size() ? logMark : all.size();
        logMark = all.size();
        return std::vector<std::string>(all.begin() + from, all.end());
    }
    void MarkLog() { logMark = root.LogLines().size(); }

    bool LogHas(const std::vector<std::string>& lines, const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }

    // Cameras of the journal's camera selections since the last call, in order.
    std::vector<std::string> NewSwitchedCameras() {
        static const std::regex kCamera("\"op\":\"SelectCam\",\"camera\":\"([^\"]*)\"");
        std::vector<std::string> lines = root.JournalLines();
        std::vector<std::string> cameras;
        for (size_t i = journalMark < lines.size() ? journalMark : lines.size(); i < lines.size(); ++i) {
            std::smatch m;
            if (std::regex_search(lines[i], m, kCamera)) cameras.push_back(m[1]);
        }
        journalMark = lines.size();
        return cameras;
    }
    size_t NewJournalLineCount() {
        size_t count = root.JournalLines().size();
        size_t added = count - (journalMark < count ? journalMark : count);
        journalMark = count;
        return added;
    }

    Rows MonitorRows() const { return root.Query("select * from TB5012_CCTVMONITORINFO order by F5012_NO"); }
    Rows CurInfoRows() const { return root.Query("select * from TB5016_CCTVCURINFO order by F5016_NO"); }
    Rows ModeRows() const { return root.Query("select * from TB5014_CCTVDISPLAYMODE order by F5014_NO"); }
    Rows FavoriteRows() const { return root.Query("select * from TB5015_CCTVFAV order by F5015_NO"); }

    CurDisplayInfo& current() { return CCctvPlugInTestAccess::curDisplay(*plugin); }

    std::string settingsGeneral;
    TempQxRoot root;
    std::unique_ptr<CCctvPlugIn> plugin;
    size_t logMark = 0;
    size_t journalMark = 0;
};

}  // namespace layout_test
