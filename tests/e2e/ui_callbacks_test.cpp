// The thirteen callbacks driven through the callback table by the recording
// UI library during "ShowDialog", as a real panel calls them: rows written,
// CCTV commands journaled, records handed back, and the bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/E2eSupport.h"

namespace zevra_e2e {
namespace {

using zevra_test::Rows;

// Shows the panel of the standard model with the script run during "ShowDialog".
class UiCallbacks : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for every test, so each test fills a root of its own.
    // The fixed numbers expected below, such as 4 for the next favorite, depend on that fresh
    // start.
    void SetUp() override { StandardRoot(root); }
    // The script must be written before Show(), which runs its steps. The plug-in is destroyed
    // before the log is read, so the records also cover its shutdown. Show() is checked with
    // EXPECT because a fatal ASSERT can't be used in a function that returns a value.
    std::vector<Record> ShowWith(const std::string& script) {
        UseRecordingUi(root, script);
        ModuleHost host;
        EXPECT_EQ(host.Show(), 1);
        host.Destroy();
        return ReadRecords(root);
    }
    // Keeps the log order, so a test can compare the whole list with its script line by line. It
    // suits scripts whose callbacks report a result; NullPlugInChangesNothing mixes in others and
    // tests has("result") instead.
    std::vector<int> Results(const std::vector<Record>& all) {
        std::vector<int> results;
        for (const Record& rec : all)
            if (rec.entry == "Call") results.push_back(rec.num("result"));
        return results;
    }
    // SELECT * means the tests address columns by position: 1 is the screen count, and screen i
    // has its group code at 2+2i and its camera code at 3+2i. Screen 3 is therefore at 8 and 9.
    // Reordering the table's columns would break these indexes.
    Rows Layout(int no) {
        return root.Query("SELECT * FROM TB5012_CCTVMONITORINFO WHERE F5012_NO=" + std::to_string(no));
    }
    TempQxRoot root;
};

TEST_F(UiCallbacks, CameraOnAScreenIsStoredAndSeenInPlace) {
    std::vector<Record> all = ShowWith("show UpdateScreenInfo screenNum=8 screenIndex=3 group=0 camera=CAM002\n");
    std::vector<Record> calls = CallsOf(all, "UpdateScreenInfo");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].num("result"), 1);
    // The layout handed back must show the new camera at index 3 and still hold CAM001 on screen
    // 0, so the call changes one slot and does not rebuild the layout.
    LayoutView cur = ParseLayout(calls[0]["cur"]);
    EXPECT_EQ(cur.monitorNo, 1);
    EXPECT_EQ(cur.screens.at(3).code, "CAM002");
    EXPECT_EQ(cur.screens.at(3).group, 0);
    EXPECT_EQ(cur.screens.at(0).code, "CAM001");

    Rows row = Layout(1);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][1], "8");
    EXPECT_EQ(row[0][2], "G1");
    EXPECT_EQ(row[0][3], "CAM001");
    // The script passes a zero-based group index, while the row holds the group's code: index 0 is
    // stored as G1, and index 1 as G2 in the next test.
    EXPECT_EQ(row[0][8], "G1");
    EXPECT_EQ(row[0][9], "CAM002");
    // Still two current rows: the level's existing row was used and none was added.
    EXPECT_EQ(root.Query("SELECT count(*) FROM TB5016_CCTVCURINFO")[0][0], "2");
    // in SDK mode the panel switches a single camera itself
    EXPECT_TRUE(JournalOps(root.JournalLines()).empty());
}

TEST_F(UiCallbacks, FirstScreenOfALevelInsertsItsLayoutAndCurrentRow) {
    // Removes both the level's current row and the layout it pointed to, so the callback finds
    // nothing to update and has to insert the two rows.
    root.Sql("DELETE FROM TB5016_CCTVCURINFO WHERE F0101_PTZPLEVEL=20;"
             "DELETE FROM TB5012_CCTVMONITORINFO WHERE F5012_NO=1;");
    std::vector<Record> all = ShowWith("show UpdateScreenInfo screenNum=4 screenIndex=0 group=1 camera=CAM003\n");
    std::vector<Record> calls = CallsOf(all, "UpdateScreenInfo");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].num("result"), 1);
    LayoutView cur = ParseLayout(calls[0]["cur"]);
    Rows current = root.Query("SELECT F5016_NO, F5012_NO FROM TB5016_CCTVCURINFO WHERE F0101_PTZPLEVEL=20");
    ASSERT_EQ(current.size(), 1u);
    // The new numbers are not fixed here. What counts is that the record handed back and the
    // stored rows agree, and that the current row leads to the layout checked next.
    EXPECT_EQ(std::to_string(cur.no), current[0][0]);
    EXPECT_EQ(std::to_string(cur.monitorNo), current[0][1]);
    Rows row = Layout(cur.monitorNo);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][1], "4");
    EXPECT_EQ(row[0][2], "G2");
    EXPECT_EQ(row[0][3], "CAM003");
}

TEST_F(UiCallbacks, RefusedScreenRequestsAreLoggedAndChangeNothing) {
    // The cases are two screen counts that are refused, 2 and 3, then an index just past the end
    // (8 of 8, where 7 is the last), a negative index and a negative group.
    const char* refused[] = {
        "screenNum=2 screenIndex=0 group=0", "screenNum=3 screenIndex=0 group=0",
        "screenNum=8 screenIndex=8 group=0", "screenNum=8 screenIndex=-1 group=0",
        "screenNum=8 screenIndex=1 group=-1",
    };
    std::string script;
    for (const char* args : refused) script += std::string("show UpdateScreenInfo ") + args + " camera=CAM002\n";
    // Taken before the panel is shown, so the comparison after the run covers the complete row and
    // not just the slots named in the script.
    Rows before = Layout(1);
    std::vector<Record> all = ShowWith(script);
    // The parentheses matter: this is a vector of five zeros, one for each refused request,
    // whereas braces would give the two elements 5 and 0.
    EXPECT_EQ(Results(all), std::vector<int>(5, 0));
    EXPECT_EQ(Layout(1), before);
    std::vector<std::string> lines = root.LogLines();
    for (const char* line : {"[UpdateScreenInfo] >>> screenNum: 2, screenIndex: 0 groupIndex: 0",
                             "[UpdateScreenInfo] >>> screenNum: 8, screenIndex: -1 groupIndex: 0",
                             "[UpdateScreenInfo] >>> screenNum: 8, screenIndex: 1 groupIndex: -1"})
        EXPECT_TRUE(JournalHas(lines, line)) << line;
}

TEST_F(UiCallbacks, WholeLayoutReplacedIsStoredAndSwitched) {
    // A slot reads screen:group:camera, so 2:1:CAM003 puts CAM003 of group index 1 on screen 2.
    // Screen 3 is left out on purpose, to show that a replaced layout also clears what it doesn't
    // name.
    std::vector<Record> all = ShowWith(
        "show UpdateCurDisplayInfo screenNum=4 active1=0 curScreenNum=0 monitorNo=1 "
        "slots=0:0:CAM001,1:0:CAM002,2:1:CAM003 allScreens=1 persist=1\n");
    std::vector<Record> calls = CallsOf(all, "UpdateCurDisplayInfo");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].num("result"), 1);
    EXPECT_EQ(calls[0].num("no"), 1);
    EXPECT_EQ(calls[0].num("monitorNo"), 1);
    EXPECT_EQ(ParseLayout(calls[0]["cur"]).screenNum, 4);

    Rows row = Layout(1);
    ASSERT_EQ(row.size(), 1u);
    // By the column rule of Layout(), screen 1 has its camera at 5, and screen 2 has its group at
    // 6 and its camera at 7.
    EXPECT_EQ(row[0][1], "4");
    EXPECT_EQ(row[0][3], "CAM001");
    EXPECT_EQ(row[0][5], "CAM002");
    EXPECT_EQ(row[0][6], "G2");
    EXPECT_EQ(row[0][7], "CAM003");
    EXPECT_EQ(row[0][9], "NULL");  // screen 3 was CAM003 before

    // screens 0 to 2 switched in order; the empty screen 3 sends nothing
    std::vector<std::string> journal = root.JournalLines();
    // Each filled screen is switched by these four operations. Three screens give twelve entries,
    // and comparing the complete list also proves that nothing extra was sent.
    std::vector<std::string> sequence = {"Login", "SelectCam", "SelectMon", "Switch"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), sequence.begin(), sequence.end());
    EXPECT_EQ(JournalOps(journal), expected);
    EXPECT_TRUE(JournalHas(journal, "\"op\":\"Login\",\"level\":20"));
    // On a four-screen layout the position is the screen index plus one and the decoder is 11 plus
    // the index: screen 0 gives 1 and 11, screen 2 gives 3 and 13. JournalHas looks for an entry
    // anywhere; the order was checked above.
    EXPECT_TRUE(JournalHas(journal, "\"camera\":\"CAM001\",\"line\":1,\"station\":3,\"split\":1,\"pos\":1,"
                                    "\"arg6\":2,\"mode\":3,\"decoder\":11"));
    EXPECT_TRUE(JournalHas(journal, "\"camera\":\"CAM002\",\"line\":1,\"station\":3,\"split\":1,\"pos\":2,"
                                    "\"arg6\":2,\"mode\":3,\"decoder\":12"));
    EXPECT_TRUE(JournalHas(journal, "\"camera\":\"CAM003\",\"line\":1,\"station\":4,\"split\":1,\"pos\":3,"
                                    "\"arg6\":2,\"mode\":3,\"decoder\":13"));
    EXPECT_TRUE(JournalHas(journal, "\"op\":\"SelectMon\",\"monitor\":\"MON01\""));
}

TEST_F(UiCallbacks, DisplayModesAreAddedRenamedAndRemoved) {
    // The callbacks name a mode in different ways: renaming takes the number of its layout (3),
    // removing takes its index in the list. The apostrophe in the second description checks that
    // such text reaches the table intact.
    std::vector<Record> all = ShowWith(
        "show AddDisplayMode desc=\"Morning view\" screenNum=8 slots=0:0:CAM001,7:1:CAM003\n"
        "show AddDisplayMode desc=\"O'Brien's\" screenNum=4 slots=1:0:CAM002\n"
        "show ModifyDisplayMode desc=\"Evening view\" monitorNo=3\n"
        "show RemoveDisplayMode index=0\n"
        "show RemoveDisplayMode index=1\n");
    // Once index 0 is removed a single mode is left, so index 1 is past the end and the last call
    // returns 0.
    EXPECT_EQ(Results(all), (std::vector<int>{1, 1, 1, 1, 0}));
    std::vector<Record> adds = CallsOf(all, "AddDisplayMode");
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].num("no"), 1);
    // The standard model already holds layouts 1 and 2, so the two new modes get layouts 3 and 4,
    // while the modes themselves are numbered from 1.
    EXPECT_EQ(adds[0].num("monitorNo"), 3);
    EXPECT_EQ(adds[1].num("no"), 2);
    EXPECT_EQ(adds[1].num("monitorNo"), 4);

    Rows modes = root.Query("SELECT F5014_NO, F0101_PTZPLEVEL, F5012_NO, F5014_DESC FROM TB5014_CCTVDISPLAYMODE");
    EXPECT_EQ(modes, (Rows{{"2", "20", "4", "O'Brien's"}}));
    EXPECT_TRUE(Layout(3).empty());  // the removed mode's own layout row
    // The other mode keeps its layout. Its slot 1:0:CAM002 fills screen 1, whose camera is in
    // column 5.
    Rows kept = Layout(4);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0][1], "4");
    EXPECT_EQ(kept[0][5], "CAM002");
}

TEST_F(UiCallbacks, RenamedDisplayModeIsStored) {
    // The previous test removes the mode it renamed, so the stored text is checked here, where the
    // mode stays. No mode has layout 77: that call returns 0 and must leave the description alone.
    std::vector<Record> all = ShowWith(
        "show AddDisplayMode desc=\"Morning view\" screenNum=8 slots=0:0:CAM001\n"
        "show ModifyDisplayMode desc=\"Evening view\" monitorNo=3\n"
        "show ModifyDisplayMode desc=\"Nothing\" monitorNo=77\n");
    EXPECT_EQ(Results(all), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(root.Query("SELECT F5014_DESC FROM TB5014_CCTVDISPLAYMODE"), (Rows{{"Evening view"}}));
}

TEST_F(UiCallbacks, FavoritesAreAddedRenamedAndRemoved) {
    // The model starts with favorites 1 to 3, and number 3 belongs to level 30. The new one gets
    // 4, as numbers are shared between levels. The operator's list is then 1, 2, 4; removing index
    // 0 deletes number 1 and leaves two entries, so index 2 is out of range, as is -1. The empty
    // description is refused too.
    std::vector<Record> all = ShowWith(
        "show AddFavorite desc=\"New fav\" camera=CAM001\n"
        "show UpdateFavorite no=4 desc=\"Renamed fav\"\n"
        "show UpdateFavorite no=4 desc=\"\"\n"
        "show RemoveFavorite index=0\n"
        "show RemoveFavorite index=2\n"
        "show RemoveFavorite index=-1\n");
    EXPECT_EQ(Results(all), (std::vector<int>{1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(CallsOf(all, "AddFavorite").at(0).num("no"), 4);
    Rows favs = root.Query("SELECT F5015_NO, F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL FROM TB5015_CCTVFAV "
                           "ORDER BY F5015_NO");
    // Number 3 of the other level survives, and number 4 keeps the text from before the empty
    // rename.
    EXPECT_EQ(favs, (Rows{{"2", "CAM003", "Fav gate", "20"},
                          {"3", "CAM001", "Other desk fav", "30"},
                          {"4", "CAM001", "Renamed fav", "20"}}));
}

TEST_F(UiCallbacks, PtzAndPresetCommands) {
    // The first two commands are valid. The third has an unaccepted type and the fourth an
    // unaccepted kind, and both return 0. The unknown camera is told apart from them by -1.
    std::vector<Record> all = ShowWith(
        "show OperateOnCamera screenNum=4 screenIndex=2 group=0 camera=CAM001 kind=1 mouseState=1 type=5 param=3\n"
        "show OperateOnCamera screenNum=8 screenIndex=6 group=1 camera=CAM003 kind=1 mouseState=0 type=16 param=7\n"
        "show OperateOnCamera screenNum=4 screenIndex=2 group=0 camera=CAM001 kind=1 type=15 param=3\n"
        "show OperateOnCamera screenNum=4 screenIndex=2 group=0 camera=CAM001 kind=2 type=5 param=3\n"
        "show OperateOnCamera screenNum=4 screenIndex=2 group=0 camera=NOCAM kind=1 type=5 param=3\n");
    EXPECT_EQ(Results(all), (std::vector<int>{1, 1, 0, 0, -1}));
    std::vector<std::string> journal = root.JournalLines();
    // The two valid commands leave five entries each, with two log-ins before the selection. The
    // three failed ones must add nothing, not even a log-in.
    EXPECT_EQ(JournalOps(journal), (std::vector<std::string>{"Login", "Login", "SelectCam", "SelectMon", "PTZ",
                                                             "Login", "Login", "SelectCam", "SelectMon", "View"}));
    // Fatal, because the checks below index the journal directly.
    ASSERT_EQ(journal.size(), 10u);
    EXPECT_NE(journal[2].find("\"camera\":\"CAM001\",\"line\":1,\"station\":3,\"split\":1,\"pos\":3,\"arg6\":2,"
                              "\"mode\":1,\"decoder\":13"),
              std::string::npos);
    EXPECT_NE(journal[3].find("\"monitor\":\"MON01\""), std::string::npos);
    EXPECT_NE(journal[4].find("\"op\":\"PTZ\",\"type\":5,\"step\":3"), std::string::npos);
    // screen 6: the second log-in uses the second desk's level, monitor code2
    EXPECT_NE(journal[5].find("\"level\":20"), std::string::npos);
    EXPECT_NE(journal[6].find("\"level\":30"), std::string::npos);
    // Screen 6 of eight is on the second monitor, where positions start again: 6 - 4 + 1 = 3. The
    // decoder goes on counting across both monitors: 11 + 6 = 17.
    EXPECT_NE(journal[7].find("\"camera\":\"CAM003\",\"line\":1,\"station\":4,\"split\":1,\"pos\":3,\"arg6\":2,"
                              "\"mode\":0,\"decoder\":17"),
              std::string::npos);
    EXPECT_NE(journal[8].find("\"monitor\":\"MON02\""), std::string::npos);
    EXPECT_NE(journal[9].find("\"op\":\"View\",\"preset\":7"), std::string::npos);
}

TEST_F(UiCallbacks, ScanRoundsStartAndStop) {
    // Starting and stopping differ in type and param, 17 with 1 and 18 with 0. The last two lines
    // each change one value of the valid start command, first the kind and then the type, and must
    // be refused.
    std::vector<Record> all = ShowWith(
        "show ScanRoundMode screenNum=4 screenIndex=0 group=0 camera=CAM001 kind=2 type=17 param=1\n"
        "show ScanRoundMode screenNum=8 screenIndex=5 group=0 camera=CAM002 kind=2 type=18 param=0\n"
        "show ScanRoundMode screenNum=4 screenIndex=0 group=0 camera=CAM001 kind=1 type=17 param=1\n"
        "show ScanRoundMode screenNum=4 screenIndex=0 group=0 camera=CAM001 kind=2 type=16 param=1\n");
    EXPECT_EQ(Results(all), (std::vector<int>{1, 1, 0, 0}));
    std::vector<std::string> journal = root.JournalLines();
    // A scan logs in once, unlike the two log-ins of OperateOnCamera.
    EXPECT_EQ(JournalOps(journal), (std::vector<std::string>{"Login", "SelectCam", "SelectMon", "Scan", "Login",
                                                             "SelectCam", "SelectMon", "Scan"}));
    ASSERT_EQ(journal.size(), 8u);
    EXPECT_NE(journal[1].find("\"pos\":1,\"arg6\":2,\"mode\":3,\"decoder\":11"), std::string::npos);
    EXPECT_NE(journal[3].find("\"op\":\"Scan\",\"param\":1"), std::string::npos);
    // Screen 5 is on the second monitor, yet the level stays 20; a camera command on that monitor
    // also logs in with level 30.
    EXPECT_NE(journal[4].find("\"level\":20"), std::string::npos);
    // Screen 5 gives position 5 - 4 + 1 = 2 and decoder 11 + 5 = 16.
    EXPECT_NE(journal[5].find("\"camera\":\"CAM002\",\"line\":1,\"station\":3,\"split\":1,\"pos\":2,\"arg6\":2,"
                              "\"mode\":3,\"decoder\":16"),
              std::string::npos);
    EXPECT_NE(journal[6].find("\"monitor\":\"MON02\""), std::string::npos);
    EXPECT_NE(journal[7].find("\"op\":\"Scan\",\"param\":0"), std::string::npos);
}

TEST_F(UiCallbacks, DeviceNumberLookupFillsTheSlot) {
    std::vector<Record> all = ShowWith(
        "show UpdateScreenInfoByDevNumber devNo=103\n"
        "show UpdateScreenInfoByDevNumber devNo=999\n"
        "show UpdateScreenInfoByDevNumber devNo=\"\"\n");
    EXPECT_EQ(Results(all), (std::vector<int>{1, 0, 0}));
    std::vector<Record> calls = CallsOf(all, "UpdateScreenInfoByDevNumber");
    // The script supplies just the device number; group, code, area and description come from the
    // lookup.
    SlotView found = ParseSlot(calls.at(0)["slot"]);
    EXPECT_EQ(found.group, 1);
    EXPECT_EQ(found.code, "CAM003");
    EXPECT_EQ(found.bayAreaNo, 12);
    EXPECT_EQ(found.desc, "Concourse gate");
    SlotView missing = ParseSlot(calls.at(1)["slot"]);
    // An unknown number leaves an empty slot, marked by group -1 and an empty code, so a caller
    // can tell it from group index 0.
    EXPECT_EQ(missing.group, -1);
    EXPECT_EQ(missing.code, "");
    EXPECT_TRUE(JournalOps(root.JournalLines()).empty());
}

TEST_F(UiCallbacks, CamerasOfAGroupComeInAMallocedArray) {
    // The last line repeats a valid request after the bad ones, to show that they do not disturb
    // later calls.
    std::vector<Record> all = ShowWith(
        "show UpdateCamerasByGroup group=0\n"
        "show UpdateCamerasByGroup group=-1\n"
        "show UpdateCamerasByGroup group=2\n"
        "show UpdateCamerasByGroup group=100\n"
        "show UpdateCamerasByGroup group=1 nullRecord=1\n"
        "show UpdateCamerasByGroup group=1\n");
    std::vector<Record> calls = CallsOf(all, "UpdateCamerasByGroup");
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].num("count"), 2);
    // The order is part of the check: CAM002 comes before CAM001. Spaces in descriptions are
    // logged as %20.
    EXPECT_EQ(calls[0]["list"], "CAM002:102:11:Platform%20south|CAM001:101:11:Platform%20north");
    // Two kinds of bad input differ here. A negative index or a null record returns before
    // anything is written, while an index past the end overwrites the record with a zero count and
    // a null array.
    EXPECT_EQ(calls[1].num("untouched"), 1);
    for (int i : {2, 3}) {  // indexes at or past the table's count name no group
        EXPECT_EQ(calls[i].num("untouched"), 0) << i;
        EXPECT_EQ(calls[i].num("count"), 0) << i;
        EXPECT_EQ(calls[i]["cameras"], "null") << i;
    }
    EXPECT_EQ(calls[4].num("untouched"), 1);
    EXPECT_EQ(calls[5].num("count"), 1);
}

TEST_F(UiCallbacks, NullPlugInChangesNothing) {
    // One step for each of the thirteen callbacks, with arguments that are otherwise filled in, so
    // the null plug-in is what stops them. The indexes used below follow this order.
    const char* steps[] = {
        "UpdateCamerasByGroup group=0",
        "UpdateScreenInfo screenNum=8 screenIndex=1 group=0 camera=CAM002",
        "AddDisplayMode desc=x screenNum=8 slots=0:0:CAM001",
        "ModifyDisplayMode desc=x monitorNo=1",
        "RemoveDisplayMode index=0",
        "UpdateCurDisplayInfo screenNum=4 monitorNo=1 slots=0:0:CAM002 allScreens=1 persist=1",
        "AddFavorite desc=x camera=CAM001",
        "UpdateFavorite no=1 desc=x",
        "RemoveFavorite index=0",
        "OperateOnCamera screenNum=4 screenIndex=0 group=0 camera=CAM001 kind=1 type=5 param=3",
        "ScanRoundMode screenNum=4 screenIndex=0 group=0 camera=CAM001 kind=2 type=17 param=1",
        "UpdateScreenInfoByDevNumber devNo=103",
        "UpdateUiState",
    };
    std::string script;
    for (const char* step : steps) script += std::string("show ") + step + " plugin=null\n";
    std::vector<Record> all = ShowWith(script);

    std::vector<Record> calls = RecordsOf(all, "Call");
    ASSERT_EQ(calls.size(), 13u);
    for (const Record& call : calls) {
        // Some callbacks log no result, so the value is checked only where there is one.
        if (call.has("result")) {
            EXPECT_EQ(call.num("result"), 0) << call["name"];
        }
    }
    // Indexes 0, 2, 6 and 11 are the camera list, the new mode, the new favorite and the device
    // lookup: their output must stay unset.
    EXPECT_EQ(calls[0].num("untouched"), 1);
    EXPECT_EQ(calls[2].num("no"), 0);
    EXPECT_EQ(calls[6].num("no"), 0);
    EXPECT_EQ(ParseSlot(calls[11]["slot"]).code, "");
    EXPECT_TRUE(RecordsOf(all, "AutoRefresh").empty());
    EXPECT_TRUE(JournalOps(root.JournalLines()).empty());
    EXPECT_EQ(root.Query("SELECT count(*) FROM TB5012_CCTVMONITORINFO")[0][0], "2");
    EXPECT_EQ(root.Query("SELECT count(*) FROM TB5014_CCTVDISPLAYMODE")[0][0], "0");
    EXPECT_EQ(root.Query("SELECT count(*) FROM TB5015_CCTVFAV")[0][0], "3");
    // A row count can't reveal a rename, so the description aimed at by UpdateFavorite is read as
    // well.
    EXPECT_EQ(root.Query("SELECT F5015_DESC FROM TB5015_CCTVFAV WHERE F5015_NO=1")[0][0], "Fav south");
}

TEST_F(UiCallbacks, NullRecordsAreRefused) {
    // The camera and scan commands take two pointers, a record and a command, so each is tried
    // with one of them null at a time.
    const char* steps[] = {
        "UpdateScreenInfo screenNum=8 screenIndex=1 group=0 camera=CAM002 nullRecord=1",
        "AddDisplayMode desc=x screenNum=8 nullRecord=1",
        "ModifyDisplayMode desc=x monitorNo=1 nullRecord=1",
        "UpdateCurDisplayInfo screenNum=4 monitorNo=1 allScreens=1 persist=1 nullRecord=1",
        "AddFavorite desc=x camera=CAM001 nullRecord=1",
        "UpdateFavorite no=1 desc=x nullRecord=1",
        "OperateOnCamera screenNum=4 screenIndex=0 group=0 camera=CAM001 kind=1 type=5 param=3 nullRecord=1",
        "OperateOnCamera screenNum=4 screenIndex=0 group=0 camera=CAM001 kind=1 type=5 param=3 nullCommand=1",
        "ScanRoundMode screenNum=4 screenIndex=0 group=0 camera=CAM001 kind=2 type=17 param=1 nullRecord=1",
        "ScanRoundMode screenNum=4 screenIndex=0 group=0 camera=CAM001 kind=2 type=17 param=1 nullCommand=1",
        "UpdateScreenInfoByDevNumber devNo=103 nullRecord=1",
    };
    std::string script;
    for (const char* step : steps) script += std::string("show ") + step + "\n";
    std::vector<Record> all = ShowWith(script);
    // Eleven steps, eleven zeros: a missing record would shorten the list and fail too.
    EXPECT_EQ(Results(all), std::vector<int>(11, 0));
    EXPECT_TRUE(JournalOps(root.JournalLines()).empty());
    EXPECT_EQ(root.Query("SELECT count(*) FROM TB5012_CCTVMONITORINFO")[0][0], "2");
    EXPECT_EQ(root.Query("SELECT count(*) FROM TB5015_CCTVFAV")[0][0], "3");
}

}  // namespace
}  // namespace zevra_e2e
