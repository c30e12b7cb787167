// Showing the panel through the real module: what "ShowDialog" receives, the
// arrays that live only during the call, SDK mode and the built-in library,
// UI libraries that cannot be loaded or lack an entry point, and the close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/E2eSupport.h"

namespace zevra_e2e {
namespace {

// The UI library loaded here writes down the arguments it gets, and the test reads them back as
// text after Show() has returned. The arrays themselves are no longer needed by then.
TEST(UiShow, ShowDialogReceivesTheModelInOrder) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    ModuleHost host;
    ASSERT_EQ(host.Show(), 1);

    std::vector<Record> shows = RecordsOf(ReadRecords(root), "ShowDialog");
    // This has to be an ASSERT: with no record, shows[0] below would read past the end of the
    // vector.
    ASSERT_EQ(shows.size(), 1u);
    const Record& show = shows[0];
    EXPECT_EQ(show["plugin"], Hex(host.object()));
    EXPECT_EQ(show.num("deskCount"), 4);
    EXPECT_EQ(show.num("autoRefreshSecond"), 5);
    EXPECT_EQ(show.num("red"), 10);
    EXPECT_EQ(show.num("green"), 20);
    EXPECT_EQ(show.num("blue"), 30);

    // stations by assignment, GBK text unchanged
    std::vector<std::string> stations = Split(show["stations"], '|');
    // Lists are recorded as their count followed by their elements, with '|' between them. Two
    // stations therefore split into three parts, "2" and the two stations.
    ASSERT_EQ(stations.size(), 3u);
    EXPECT_EQ(stations[0], "2");
    // The field is split out first and decoded second, so a separator inside the decoded text
    // cannot cut it. ST2 comes before ST1 because the order is that of the assignment and not of
    // the codes.
    EXPECT_EQ(Dec(Split(stations[1], ';')[1]), "ST2");
    EXPECT_EQ(Dec(Split(stations[1], ';')[2]), kGbkStation);
    EXPECT_EQ(Dec(Split(stations[2], ';')[1]), "ST1");

    // the operator's desk first, with its monitor's device number
    std::vector<std::string> desks = Split(show["dispatcherList"], '|');
    ASSERT_EQ(desks.size(), 3u);
    // Desk 20 is the operator's own. The last field, 201, is the device number, where desk 30 has
    // 203.
    EXPECT_EQ(desks[1], "20;MON01;MON02;Main;201");
    EXPECT_EQ(desks[2], "30;MON03;MON04;Second;203");

    EXPECT_EQ(show.num("op.groupCount"), 2);
    // Spaces are recorded as %20, which keeps a name in one piece within the '|' list. The
    // position in this list is the group index used by the callbacks: 0 is "Platform cameras", 1
    // is "Concourse".
    EXPECT_EQ(show["op.groups"], "Platform%20cameras|Concourse");

    // favorites in list order, completed from the camera points
    EXPECT_EQ(show.num("op.favoriteCount"), 2);
    std::vector<std::string> favs = Split(show["op.favoriteList"], '|');
    ASSERT_EQ(favs.size(), 2u);
    // The camera part has five fields with ':' between them. It begins with the group index: 0 for
    // CAM002 here, and 1 for CAM003 below, the same index that screens[3] gives for that camera.
    EXPECT_EQ(favs[0], "1;Fav%20south;0:CAM002:102:11:Platform%20south");
    EXPECT_EQ(favs[1], "2;Fav%20gate;1:CAM003:103:12:Concourse%20gate");
    EXPECT_EQ(show.num("op.modeCount"), 0);
    // A count of zero comes with a null pointer, not with the address of an empty array.
    EXPECT_EQ(show["op.modes"], "null");

    LayoutView mine = ParseLayout(show["op.cur"]);
    EXPECT_EQ(mine.no, 1);
    EXPECT_EQ(mine.monitorNo, 1);
    EXPECT_EQ(mine.screenNum, 8);
    EXPECT_EQ(mine.split, 8);
    // The checks below index up to screens[3], so the size must hold before they run.
    ASSERT_EQ(mine.screens.size(), 8u);
    EXPECT_EQ(mine.screens[0].code, "CAM001");
    EXPECT_EQ(mine.screens[0].devNo, "101");
    EXPECT_EQ(mine.screens[3].group, 1);
    EXPECT_EQ(mine.screens[3].code, "CAM003");
    // An empty screen has group -1. Zero could not mark it, since index 0 is a real group.
    EXPECT_EQ(mine.screens[1].group, -1);

    // desk0 to desk3 are the contexts for desks other than the operator's. The standard model has
    // one such desk, so desk0 carries its layout and the other three stay empty, with monitor
    // number 0.
    LayoutView second = ParseLayout(show["desk0.cur"]);
    EXPECT_EQ(second.monitorNo, 2);
    EXPECT_EQ(second.screenNum, 4);
    EXPECT_EQ(second.split, 4);
    EXPECT_EQ(second.screens[1].code, "CAM002");
    for (const char* empty : {"desk1.cur", "desk2.cur", "desk3.cur"}) {
        LayoutView l = ParseLayout(show[empty]);
        EXPECT_EQ(l.monitorNo, 0) << empty;
        EXPECT_EQ(l.screens[0].group, -1) << empty;
    }
}

// Pointers are recorded as hex text, so equal text means that two contexts point to the same
// memory. Nothing is dereferenced here, which matters because some of those arrays end with the
// call.
TEST(UiShow, DeskContextsShareTheListsAndTheTable) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    ModuleHost host;
    ASSERT_EQ(host.Show(), 1);
    // at(0) throws when there is no record, which fails the test instead of reading past the end.
    Record show = RecordsOf(ReadRecords(root), "ShowDialog").at(0);

    // the callback table holds the module's exports in table order
    const char* names[] = {"UpdateCamerasByGroup", "UpdateScreenInfo", "AddDisplayMode", "ModifyDisplayMode",
                           "RemoveDisplayMode", "UpdateCurDisplayInfo", "AddFavorite", "UpdateFavorite",
                           "RemoveFavorite", "OperateOnCamera", "ScanRoundMode", "UpdateScreenInfoByDevNumber",
                           "UpdateUiState"};
    std::vector<std::string> table = Split(show["table"], '|');
    // The loop below indexes the table with the 13 names, so a shorter table must stop the test
    // here.
    ASSERT_EQ(table.size(), 13u);
    // Entry i must be the export named names[i]. The table is used by position, so two swapped
    // entries would send a caller to the wrong function even though both addresses are valid.
    for (int i = 0; i < 13; ++i) EXPECT_EQ(table[i], Hex(host.ExportAddress(names[i]))) << names[i];

    std::vector<std::string> curDisplays;
    for (const char* desk : {"desk0", "desk1", "desk2", "desk3"}) {
        std::string d = desk;
        // The suffix is put after "desk0" and after "op", so ".modes" compares "desk0.modes" with
        // "op.modes".
        for (const char* shared : {".callbacks", ".groupNames", ".dispatchers", ".modes", ".favorites",
                                   ".favoriteCount", ".modeCount", ".groupArray"})
            EXPECT_EQ(show[d + shared], show[std::string("op") + shared]) << d << shared;
        // The current layout is the one thing a desk does not share: each context points to a
        // layout of its own, as the desks have different monitors.
        EXPECT_NE(show[d + ".curDisplay"], show["op.curDisplay"]) << d;
        curDisplays.push_back(show[d + ".curDisplay"]);
    }
    for (size_t i = 1; i < curDisplays.size(); ++i) EXPECT_NE(curDisplays[i], curDisplays[i - 1]);
    // Two null pointers would also have passed the equality checks above. These two lines show
    // that the shared pointers lead to real arrays.
    EXPECT_NE(show["op.favorites"], "null");
    EXPECT_NE(show["op.groupArray"], "null");
}

TEST(UiShow, ArraysAreGoneFromTheDeskContextsAfterShowDialog) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    ModuleHost host;
    ASSERT_EQ(host.Show(), 1);
    Record show = RecordsOf(ReadRecords(root), "ShowDialog").at(0);

    // the four desk contexts live in the plug-in object, which is alive here
    const UiDeskContext* desks = AtAddress<UiDeskContext>(show["desks"]);
    ASSERT_NE(desks, nullptr);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(desks[j].groupNames, nullptr) << j;
        EXPECT_EQ(desks[j].modes, nullptr) << j;
        EXPECT_EQ(desks[j].favorites, nullptr) << j;
        // The counts go back to zero together with the pointers, so code that loops up to a count
        // never reaches for an array that has ended.
        EXPECT_EQ(desks[j].modeCount, 0) << j;
        EXPECT_EQ(desks[j].favoriteCount, 0) << j;
        // The callback table and the current layout are not part of the temporary arrays. Their
        // addresses must be the same after the call as during it, since callbacks and refreshes go
        // on using them while the panel is open.
        EXPECT_EQ(Hex(desks[j].callbacks), show["op.callbacks"]) << j;
        EXPECT_EQ(Hex(desks[j].curDisplay), show["desk" + std::to_string(j) + ".curDisplay"]) << j;
    }
}

TEST(UiShow, EmptyModelGivesZeroCountsAndNullArrays) {
    TempQxRoot root;
    // StandardRoot is left out on purpose: the tables exist, but they hold no groups, modes,
    // favorites or stations.
    root.CreateModel();
    root.SetRoleLevel(20);
    UseRecordingUi(root);
    ModuleHost host;
    ASSERT_EQ(host.Show(), 1);
    std::vector<Record> shows = RecordsOf(ReadRecords(root), "ShowDialog");
    ASSERT_EQ(shows.size(), 1u);
    const Record& show = shows[0];
    EXPECT_EQ(show.num("op.groupCount"), 0);
    // With no groups the array pointer is null while the list that holds it is not, so a library
    // has to look at the count before it touches the array.
    EXPECT_EQ(show["op.groupArray"], "null");
    EXPECT_NE(show["op.groupNames"], "null");  // the list itself is there, with no names
    EXPECT_EQ(show.num("op.modeCount"), 0);
    EXPECT_EQ(show["op.modes"], "null");
    EXPECT_EQ(show.num("op.favoriteCount"), 0);
    EXPECT_EQ(show["op.favorites"], "null");
    // An empty list is recorded as its count alone, so the only part is "0".
    EXPECT_EQ(Split(show["stations"], '|').at(0), "0");
    LayoutView mine = ParseLayout(show["op.cur"]);
    // Without a monitor the layout is still passed and still has screens to read. It is recognised
    // by monitor number 0 and group -1.
    EXPECT_EQ(mine.monitorNo, 0);
    EXPECT_EQ(mine.screens.at(0).group, -1);
}

// Covers the two limits on what is passed on: group names are cut to a fixed length, and only the
// modes of the operator's own desk are sent.
TEST(UiShow, DisplayModesAndLongGroupNamesReachTheLibrary) {
    TempQxRoot root;
    StandardRoot(root);
    // 39 characters are the most that arrive. The name of 39 'a' must come through whole, while
    // the one of 50 'b' must be cut to 39.
    const std::string name39(39, 'a');
    // The second value of a mode is its desk and the third its monitor. Modes 5 and 7 belong to
    // desk 20, the operator's; mode 8 belongs to desk 30 and must not arrive, which is why two
    // modes are expected from three rows.
    root.Sql("UPDATE TB1001_GROUP SET F1001_GROUPDESC='" + name39 + "' WHERE F1001_GROUPCODE='G1';"
             "UPDATE TB1001_GROUP SET F1001_GROUPDESC='" + std::string(50, 'b') + "' WHERE F1001_GROUPCODE='G2';"
             "INSERT INTO TB5014_CCTVDISPLAYMODE VALUES (5,20,2,'Mode A'),(7,20,1,'Mode B'),(8,30,1,'Not mine');");
    UseRecordingUi(root);
    ModuleHost host;
    ASSERT_EQ(host.Show(), 1);
    Record show = RecordsOf(ReadRecords(root), "ShowDialog").at(0);
    EXPECT_EQ(show["op.groups"], name39 + "|" + std::string(39, 'b'));
    EXPECT_EQ(show.num("op.modeCount"), 2);
    std::vector<std::string> modes = Split(show["op.modeList"], '|');
    ASSERT_EQ(modes.size(), 2u);
    std::vector<std::string> first = Split(modes[0], ';');
    ASSERT_EQ(first.size(), 5u);
    // The last two numbers are the monitor and its count of screens: monitor 2 has 4, monitor 1
    // has 8. The inserted rows name no cameras, yet CAM002 at index 1 and CAM003 at index 3 are
    // found, the same places as in the current layouts of those monitors.
    EXPECT_EQ(first[0] + ";" + first[1] + ";" + first[2] + ";" + first[3], "5;Mode%20A;2;4");
    EXPECT_EQ(ParseSlot(Split(first[4], ',').at(1)).code, "CAM002");
    std::vector<std::string> second = Split(modes[1], ';');
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[0] + ";" + second[1] + ";" + second[2] + ";" + second[3], "7;Mode%20B;1;8");
    EXPECT_EQ(ParseSlot(Split(second[4], ',').at(3)).code, "CAM003");
    for (const char* desk : {"desk0", "desk3"}) EXPECT_EQ(show[std::string(desk) + ".modeList"], show["op.modeList"]);
}

// An area as the host gives it, with y growing downwards, and the values ShowDialog should get,
// where the bottom is measured upwards from the client's lower edge. In the first case the bottom
// is 600 - 320 = 280, the width 410 - 10 = 400 and the height 320 - 20 = 300. In the third it is
// 120 - 150 = -30, which is passed on as a negative number and not raised to 0.
struct AreaCase {
    int32_t left, top, right, bottom, clientHeight;
    int32_t wantLeft, wantBottom, wantWidth, wantHeight;
};

TEST(UiShow, DisplayParamsFollowTheAreaAndTheClientHeight) {
    const AreaCase cases[] = {
        {10, 20, 410, 320, 600, 10, 280, 400, 300},
        {0, 0, 1280, 800, 800, 0, 0, 1280, 800},
        {5, 100, 105, 150, 120, 5, -30, 100, 50},  // an area below the client's bottom
    };
    for (const AreaCase& c : cases) {
        TempQxRoot root;
        StandardRoot(root);
        UseRecordingUi(root);
        ModuleHost host;
        // The argument 1000 stays the same throughout. The second case still expects a width of
        // 1280, so the width comes from the area alone.
        ASSERT_EQ(host.Show(c.left, c.top, c.right, c.bottom, 1000, c.clientHeight), 1);
        Record show = RecordsOf(ReadRecords(root), "ShowDialog").at(0);
        EXPECT_EQ(show.num("left"), c.wantLeft);
        EXPECT_EQ(show.num("bottom"), c.wantBottom);
        EXPECT_EQ(show.num("width"), c.wantWidth);
        EXPECT_EQ(show.num("height"), c.wantHeight);
        // The display parameters carry only the low 32 bits of the window handle. CloseDialog gets
        // the full handle, which the next test checks.
        EXPECT_EQ(show.num("hostWindow"), kHandleLow32);
    }
}

TEST(UiShow, CloseDialogAtDestructionGetsTheWholeHandle) {
    TempQxRoot root;
    StandardRoot(root);
    // The script makes the library call UpdateCamerasByGroup for group 0 from inside its
    // CloseDialog, the latest moment at which a callback can arrive.
    UseRecordingUi(root, "close UpdateCamerasByGroup group=0\n");
    {
        ModuleHost host;
        ASSERT_EQ(host.Show(), 1);
        EXPECT_TRUE(RecordsOf(ReadRecords(root), "CloseDialog").empty());
        // Destroyed by hand, so that the records can be read while the host is still in scope. The
        // check after the block then shows that the end of the host does not close the panel a
        // second time.
        host.Destroy();
        std::vector<Record> all = ReadRecords(root);
        std::vector<Record> closes = RecordsOf(all, "CloseDialog");
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0]["hostWindow"], HandleHex());
        // a callback made while the panel closes still acts on the object
        std::vector<Record> calls = CallsOf(all, "UpdateCamerasByGroup");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0]["phase"], "close");
        // Group 0 still gives its two cameras, so the object must close the panel before it lets
        // go of its own model.
        EXPECT_EQ(calls[0].num("count"), 2);
    }
    EXPECT_EQ(RecordsOf(ReadRecords(root), "CloseDialog").size(), 1u);
}

TEST(UiShow, SdkModeOffLoadsTheBuiltInLibraryAndIgnoresTheSetting) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    // This comes after UseRecordingUi so that it replaces the setting made there. SDK mode is 0,
    // but the recording library is still named, which shows that the name is ignored.
    root.WriteSettings(Settings(0, "zevra-recordui.so"));
    // The capture begins before the panel is shown, because the address is printed during Show().
    // The check inside the block is an EXPECT: an ASSERT would leave the test with the capture
    // still running.
    testing::internal::CaptureStdout();
    {
        ModuleHost host;
        EXPECT_EQ(host.Show(), 1);
    }
    // the built-in library is the web panel: it printed its address
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CCTV panel: http://127.0.0.1:"), std::string::npos) << out;
    EXPECT_NE(out.find("/?token="), std::string::npos) << out;
    // No ui.log means that the recording library was never called.
    EXPECT_FALSE(root.Exists("ui.log"));
}

TEST(UiShow, SdkModeLoadsTheConfiguredNameAsWritten) {
    // a full path (the other tests) and a bare name, found beside the module
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root);
    root.WriteSettings(Settings(1, "zevra-recordui.so"));
    ModuleHost host;
    EXPECT_EQ(host.Show(), 1);
    // The return value would not tell which library was loaded. The record can only come from the
    // one named in the setting.
    EXPECT_EQ(RecordsOf(ReadRecords(root), "ShowDialog").size(), 1u);
}

TEST(UiShow, LibraryThatCannotBeLoadedKeepsTheModel) {
    TempQxRoot root;
    StandardRoot(root);
    UseRecordingUi(root, "", "/nonexistent/ui.so");
    ModuleHost host;
    EXPECT_EQ(host.Show(), 0);

    // the model stays loaded: the group table still serves the callbacks
    auto cameras = host.Export<PFN_UpdateCamerasByGroup>("UpdateCamerasByGroup");
    // The callback allocates the camera array and hands it to the caller, who releases it with
    // free(), as done below.
    CameraList list{0, nullptr};
    cameras(1, &list, host.object());
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.cameras[0].pointCode, "CAM003");
    std::free(list.cameras);

    // refreshes reload the other desks' layouts but call nothing
    host.Export<PFN_UpdateUiState>("UpdateUiState")(host.object());
    // The object is destroyed before ui.log is looked for, so the check covers the close as well
    // as the show and the refresh.
    host.Destroy();
    EXPECT_FALSE(root.Exists("ui.log"));
    // The message must stand at the start of a log line, since find() has to return 0. Other lines
    // may come before or after it.
    bool logged = false;
    for (const std::string& line : root.LogLines())
        logged = logged || line.find("[ShowPanel] >>> failed to load UI library /nonexistent/ui.so") == 0;
    EXPECT_TRUE(logged);
}

TEST(UiShow, ShowDialogThatFailsIsNoShownPanel) {
    TempQxRoot root;
    StandardRoot(root);
    root.EnableLog(1);
    UseRecordingUi(root);
    ::setenv("ZEVRA_RECORDUI_SHOW_RESULT", "0", 1);
    {
        ModuleHost host;
        // The library looks at the environment variable while Show() runs. The variable belongs to
        // the whole process, so it is removed right after the call and cannot change a later show.
        EXPECT_EQ(host.Show(), 0);
        ::unsetenv("ZEVRA_RECORDUI_SHOW_RESULT");
        // the arrays of the show are gone from the desk contexts all the same
        Record show = RecordsOf(ReadRecords(root), "ShowDialog").at(0);
        const UiDeskContext* desks = AtAddress<UiDeskContext>(show["desks"]);
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(desks[j].groupNames, nullptr);
            EXPECT_EQ(desks[j].favorites, nullptr);
        }
    }
    ::unsetenv("ZEVRA_RECORDUI_SHOW_RESULT");
    // the library stayed loaded: it is closed and unloaded with the object
    EXPECT_EQ(RecordsOf(ReadRecords(root), "CloseDialog").size(), 1u);
    // The matching lines are counted and not just looked for, so a message logged twice fails too.
    int lines = 0;
    for (const std::string& line : root.LogLines())
        lines += line.rfind("[ShowPanel] >>> ShowDialog of UI library ", 0) == 0 &&
                 line.find("returned 0: the panel is not shown") != std::string::npos;
    EXPECT_EQ(lines, 1) << root.LogText();
}

// A variant of the recording library and, for each entry point, whether it has it. The flags
// decide which records are expected.
struct MissingEntryCase {
    const char* library;
    bool showDialog, autoRefresh, closeDialog;
};

TEST(UiShow, MissingEntryPointsAreSkipped) {
    const MissingEntryCase cases[] = {
        {"zevra-recordui-noshow.so", false, true, true},
        {"zevra-recordui-norefresh.so", true, false, true},
        {"zevra-recordui-noclose.so", true, true, false},
    };
    for (const MissingEntryCase& c : cases) {
        SCOPED_TRACE(c.library);
        TempQxRoot root;
        StandardRoot(root);
        UseRecordingUi(root, "", c.library);
        {
            ModuleHost host;
            // loaded is success, with or without "ShowDialog"
            EXPECT_EQ(host.Show(), 1);
            // Two refreshes are made, so a library with "AutoRefresh" must have exactly two such
            // records. The variant without "ShowDialog" still expects both: a refresh depends on
            // the loaded library and not on a shown panel.
            host.Export<PFN_UpdateUiState>("UpdateUiState")(host.object());
            host.Export<PFN_UpdateUiState>("UpdateUiState")(host.object());
        }
        // Read after the block, when the host is gone, as the CloseDialog record is only written
        // at the object's destruction.
        std::vector<Record> all = ReadRecords(root);
        EXPECT_EQ(RecordsOf(all, "ShowDialog").size(), c.showDialog ? 1u : 0u);
        EXPECT_EQ(RecordsOf(all, "AutoRefresh").size(), c.autoRefresh ? 2u : 0u);
        EXPECT_EQ(RecordsOf(all, "CloseDialog").size(), c.closeDialog ? 1u : 0u);
    }
}

}  // namespace
}  // namespace zevra_e2e
