// The small model of the UI tests: two stations, two camera groups, three
// cameras, two desks with favorites and current layouts, and the settings
// that name the desks and the UI library.
#pragma once

#include <string>

#include "tests/support/Fixture.h"

namespace zevra_test {

// GBK bytes of a station name, passed through unchanged.
const char kGbkStation[] = "\xB6\xAB\xD5\xBE";

// Stations ST2 (assignment 1) and ST1; groups G1 (index 0, no 3) and G2
// (index 1, no 4); cameras CAM002 and CAM001 in G1 (by point number), CAM003
// in G2; device numbers 101..103, desk monitors MON01 201 and MON02 202,
// decoder channels DEC1..DEC8 11..18. Level 20 (the operator) has two
// favorites and the current layout 1 (code 8: CAM001 on screen 0, CAM003 on
// screen 3); level 30 (the second desk) has layout 2 (code 4: CAM002 on 1).
inline void WriteStandardModel(const TempQxRoot& root) {
    root.CreateModel();
    root.Sql(
        "INSERT INTO TB1002_BAYAREA VALUES (11,'ST1','East',2,5),(12,'ST2','" + std::string(kGbkStation) +
        "',1,5),(13,'ST3','Depot',3,7);"
        "INSERT INTO TB1001_GROUP VALUES ('G1','Platform cameras',3,200),('G2','Concourse',4,201),"
        "('GX','Not a camera group',9,300);"
        "INSERT INTO TB4009_DIGPOINT VALUES ('CAM001','Platform north',1,10,0,2,11,'G1'),"
        "('CAM002','Platform south',1,10,0,1,11,'G1'),('CAM003','Concourse gate',1,10,0,1,12,'G2');"
        "INSERT INTO TB2023_CCTVDEV VALUES ('101',2,'CAM001'),('102',2,'CAM002'),('103',2,'CAM003'),"
        "('201',1,'MON01'),('202',1,'MON02'),('203',1,'MON03'),"
        "('11',1,'DEC1'),('12',1,'DEC2'),('13',1,'DEC3'),('14',1,'DEC4'),"
        "('15',1,'DEC5'),('16',1,'DEC6'),('17',1,'DEC7'),('18',1,'DEC8');"
        "INSERT INTO TB5015_CCTVFAV VALUES (1,'CAM002','Fav south',20),(2,'CAM003','Fav gate',20),"
        "(3,'CAM001','Other desk fav',30);"
        "INSERT INTO TB5012_CCTVMONITORINFO (F5012_NO,F5012_SCREENCOUNT,F5012_SCR1GROUPCODE,F5012_SCR1CAMERACODE,"
        "F5012_SCR4GROUPCODE,F5012_SCR4CAMERACODE) VALUES (1,8,'G1','CAM001','G2','CAM003');"
        "INSERT INTO TB5012_CCTVMONITORINFO (F5012_NO,F5012_SCREENCOUNT,F5012_SCR2GROUPCODE,F5012_SCR2CAMERACODE)"
        " VALUES (2,4,'G1','CAM002');"
        "INSERT INTO TB5016_CCTVCURINFO VALUES (1,20,1),(2,30,2);");
}

// Settings of the two desks (operator at level 20 first) and the UI library.
inline std::string Settings(int useSdk, const std::string& uiLibrary) {
    std::string text =
        "[General]\ndispatchCount=2\nmetro=1\nbackground_red=10\nbackground_green=20\nbackground_blue=30\n"
        "autoRefreshSecond=5\nDigAnaCCTVtype=0\nuseSDK=" +
        std::to_string(useSdk) + "\nuiLibrary=" + uiLibrary +
        "\n[dispatch1]\nptzlevel=30\ndesc=Second\ncode=MON03\ncode2=MON04\nSplitScreenNum=4\n"
        "[dispatch2]\nptzlevel=20\ndesc=Main\ncode=MON01\ncode2=MON02\nSplitScreenNum=8\n";
    for (int k = 1; k <= 8; ++k) text += "SplitScreen" + std::to_string(k) + "=DEC" + std::to_string(k) + "\n";
    return text;
}

// The standard model, the operator's role, the journal, the log at level 3.
inline void StandardRoot(const TempQxRoot& root) {
    WriteStandardModel(root);
    root.SetRoleLevel(20);
    root.EnableJournal();
    root.EnableLog(3);
    // the built-in web panel listens on a free port, so tests can run side by side
    root.WriteFile("cfg/zevraweb.ini", "[web]\nport = 0\n");
}

}  // namespace zevra_test
