// Model rows for the model tests: inserts into the fixture database, a
// settings file for a few desks, a plug-in fixture, and a backend that
// records the statements that reach the database.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/QxDbOption.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"
#include "tests/support/PlugInAccess.h"

namespace model_test {

using zevra_test::TempQxRoot;
using Access = CCctvPlugInTestAccess;

// SQL literal of a test value; nullptr is NULL.
inline std::string Lit(const char* text) {
    // The null test comes before the loop, which would read through the pointer. NULL is returned
    // without quotes, so a missing text stays distinct from an empty one, which gives ''.
    if (text == nullptr) return "NULL";
    std::string out = "'";
    for (const char* p = text; *p != '\0'; ++p) {
        out += *p;
        // A quote inside the text is written twice, as SQL asks: CAM'Q becomes 'CAM''Q' and is
        // stored with a single quote again.
        if (*p == '\'') out += '\'';
    }
    return out + "'";
}
// This overload cannot give NULL, since c_str() is not null; an empty string becomes ''. Text
// after an embedded NUL character would be dropped.
inline std::string Lit(const std::string& text) { return Lit(text.c_str()); }

inline void AddStation(const TempQxRoot& r, int no, const char* code, const char* desc, int assignment,
                       int kind = 5) {
    r.Sql("insert into TB1002_BAYAREA (F1002_BAYAREANO,F1002_BAYAREACODE,F1002_BAYAREADESC,F1002_ASSIGNMENT,"
          "F1002_BAYAREA) values (" + std::to_string(no) + "," + Lit(code) + "," + Lit(desc) + "," +
          std::to_string(assignment) + "," + std::to_string(kind) + ")");
}

inline void AddGroup(const TempQxRoot& r, const char* code, const char* desc, int no, int devType = 200) {
    r.Sql("insert into TB1001_GROUP (F1001_GROUPCODE,F1001_GROUPDESC,F1001_GROUPNO,F1005_DEVTYPEID) values (" +
          Lit(code) + "," + Lit(desc) + "," + std::to_string(no) + "," + std::to_string(devType) + ")");
}

// Tests fill this with a brace list, so the field order is part of its use: {"CAM_B", "hall west",
// "G1", 3, 20, 10, 7, 2} sets area 3, point number 20, system 10, aoj 7 and measurement type 2.
// The pointers are borrowed and have to stay valid until AddCamera() has built its statement.
struct Camera {
    const char* code;
    const char* desc;
    const char* group;
    int bayAreaNo = 1;
    int pointNo1 = 1;
    // Group lists hold only points of system 10, so a row that leaves this default counts as a
    // camera. Tests give another value to make a point that the lists must skip.
    int appSysId = 10;
    int aoj = 0;
    int measTypeId = 0;
};

inline void AddCamera(const TempQxRoot& r, const Camera& c) {
    r.Sql("insert into TB4009_DIGPOINT (F4009_POINTCODE,F4009_POINTDESC,F4009_AOJ,F1010_APPSYSID,F4004_MEASTYPEID,"
          "F4009_POINTNO1,F1002_BAYAREANO,F1001_GROUPCODE) values (" + Lit(c.code) + "," + Lit(c.desc) + "," +
          std::to_string(c.aoj) + "," + std::to_string(c.appSysId) + "," + std::to_string(c.measTypeId) + "," +
          std::to_string(c.pointNo1) + "," + std::to_string(c.bayAreaNo) + "," + Lit(c.group) + ")");
}

// Nothing here keeps a point from having several device rows. Tests use that to give one camera a
// row of each type, or two rows of the same type.
inline void AddDevice(const TempQxRoot& r, const char* devNo, int type, const char* pointCode) {
    r.Sql("insert into TB2023_CCTVDEV (F2023_DEVNO,F2023_TYPE,F4009_POINTCODE) values (" + Lit(devNo) + "," +
          std::to_string(type) + "," + Lit(pointCode) + ")");
}

// Screens as (group code, camera code) pairs; nullptr is NULL.
using Screens = std::vector<std::pair<const char*, const char*>>;

// The screen count is pasted in as it is, without quotes, so a test can pass "NULL" or "-3" as
// well as a plain number. The column list and the value list grow side by side and have to keep
// the same order.
inline void AddLayout(const TempQxRoot& r, int no, const char* screenCount, const Screens& screens) {
    std::string columns = "F5012_NO,F5012_SCREENCOUNT";
    std::string values = std::to_string(no) + "," + screenCount;
    // The table has columns for eight screens, so further pairs are ignored. With fewer pairs the
    // remaining columns are not named in the insert at all.
    for (size_t i = 0; i < screens.size() && i < 8; ++i) {
        // Column names count from 1 while the vector counts from 0: screens[0] goes to
        // F5012_SCR1GROUPCODE and F5012_SCR1CAMERACODE.
        std::string n = std::to_string(i + 1);
        columns += ",F5012_SCR" + n + "GROUPCODE,F5012_SCR" + n + "CAMERACODE";
        values += "," + Lit(screens[i].first) + "," + Lit(screens[i].second);
    }
    r.Sql("insert into TB5012_CCTVMONITORINFO (" + columns + ") values (" + values + ")");
}

// The layout number is text that goes in unquoted, so it has to be a valid SQL value such as "5"
// or "NULL".
inline void AddCurrentLayout(const TempQxRoot& r, int no, int ptzLevel, const char* layoutNo) {
    r.Sql("insert into TB5016_CCTVCURINFO (F5016_NO,F0101_PTZPLEVEL,F5012_NO) values (" + std::to_string(no) + "," +
          std::to_string(ptzLevel) + "," + layoutNo + ")");
}

inline void AddDisplayMode(const TempQxRoot& r, int no, int ptzLevel, const char* layoutNo, const char* desc) {
    r.Sql("insert into TB5014_CCTVDISPLAYMODE (F5014_NO,F0101_PTZPLEVEL,F5012_NO,F5014_DESC) values (" +
          std::to_string(no) + "," + std::to_string(ptzLevel) + "," + layoutNo + "," + Lit(desc) + ")");
}

inline void AddFavorite(const TempQxRoot& r, int no, int ptzLevel, const char* pointCode, const char* desc) {
    r.Sql("insert into TB5015_CCTVFAV (F5015_NO,F4009_POINTCODE,F5015_DESC,F0101_PTZPLEVEL) values (" +
          std::to_string(no) + "," + Lit(pointCode) + "," + Lit(desc) + "," + std::to_string(ptzLevel) + ")");
}

struct Desk {
    int ptzLevel;
    const char* code;
    const char* desc;
    int splitScreenNum = 4;
};

// zevraUi.ini for the desks, in section order.
inline std::string DeskSettings(const std::vector<Desk>& desks) {
    // The count is taken from the same vector as the sections below, so the two cannot disagree.
    std::string ini = "[General]\ndispatchCount = " + std::to_string(desks.size()) + "\n";
    for (size_t i = 0; i < desks.size(); ++i) {
        // Sections are numbered from 1, so desks[0] becomes [dispatch1]. The second code is
        // derived from the first: MON1 gives MON1_2.
        ini += "[dispatch" + std::to_string(i + 1) + "]\nptzlevel = " + std::to_string(desks[i].ptzLevel) +
               "\ncode = " + desks[i].code + "\ncode2 = " + desks[i].code + "_2\ndesc = " + desks[i].desc +
               "\nSplitScreenNum = " + std::to_string(desks[i].splitScreenNum) + "\n";
    }
    return ini;
}

// Puts groups straight into the group table, in order.
inline void SetGroups(CCctvPlugIn& p, const std::vector<const char*>& codes) {
    // The test access reaches the plug-in's own table, so a test can choose the group positions
    // without group rows in the database.
    GroupTable& table = Access::groups(p);
    // Tests call this again on the same plug-in with a shorter list, so the table is reset before
    // it is filled.
    Reset(table);
    for (size_t i = 0; i < codes.size() && i < kMaxGroups; ++i) CopyText(table.items[i].code, codes[i]);
    // The count is limited in the same way as the loop above, so it does not reach past the
    // entries that were filled.
    table.count = static_cast<int32_t>(std::min<size_t>(codes.size(), kMaxGroups));
}

// A temporary QXROOT with the model schema, the log at level 3 and the
// operator at PTZ level 10. Rows and settings go in before MakePlugIn().
class ModelTest : public ::testing::Test {
protected:
    // This constructor runs before that of a derived fixture, so the schema already exists when
    // the derived one inserts its rows.
    ModelTest() {
        root.CreateModel();
        root.EnableLog(3);
        root.SetRoleLevel(10);
    }
    // The caller owns the plug-in. Held in a local variable of a test, it is destroyed before the
    // fixture and its root.
    std::unique_ptr<CCctvPlugIn> MakePlugIn() { return std::unique_ptr<CCctvPlugIn>(new CCctvPlugIn(0)); }
    // Log lines that start with the text.
    std::vector<std::string> LinesStartingWith(const std::string& start) const {
        std::vector<std::string> found;
        for (const std::string& line : root.LogLines())
            if (line.compare(0, start.size(), start) == 0) found.push_back(line);
        return found;
    }
    // The whole line has to match, not just its start, so the expected text must include the key
    // and the table name.
    bool Logged(const std::string& line) const {
        for (const std::string& l : root.LogLines())
            if (l == line) return true;
        return false;
    }

    TempQxRoot root;
};

// Forwards to the real backend and keeps the statements that reached it.
class RecordingBackend : public IDbBackend {
public:
    // Recording lasts as long as the object lives. Made after the plug-in, it misses the
    // statements of the plug-in's constructor, and as a later local it is also destroyed first,
    // which puts the backend back.
    RecordingBackend() { QX_SetDbBackend(this); }
    ~RecordingBackend() override { QX_SetDbBackend(nullptr); }
    bool Query(const std::string& sql, DbRows* rows, std::string* error) override {
        // The statement is noted before it is forwarded, so one that fails in the database is
        // counted too.
        statements.push_back(sql);
        return QX_DefaultDbBackend().Query(sql, rows, error);
    }
    int Execute(const std::string& sql, std::string* error) override {
        statements.push_back(sql);
        return QX_DefaultDbBackend().Execute(sql, error);
    }
    int Insert(const std::string& sql, const std::string& keyColumn, int64_t* key, std::string* error) override {
        statements.push_back(sql);
        return QX_DefaultDbBackend().Insert(sql, keyColumn, key, error);
    }
    // Kept in the order of the calls, with all three kinds in one list. Tests clear it between two
    // measurements.
    std::vector<std::string> statements;
};

}  // namespace model_test
