// The UI bridge on a plug-in object without the module: the callback table,
// refreshes before a show, ShowPanel's failures (no parent, a library that
// cannot be loaded), the built-in name, and the desk contexts left after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/Exports.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"
#include "tests/support/PlugInAccess.h"
#include "tests/support/UiModel.h"

using zevra_test::TempQxRoot;
using Access = CCctvPlugInTestAccess;

namespace {

// Each test builds a temporary root first and then a plug-in object on it, so the root outlives
// the object that works from it. The tests write settings where they matter, call a refresh or
// ShowPanel, and compare the outcome with the public getters, the log and the private state that
// the access class opens. The window handle is a made-up value with bits set above the low 32: cut
// to 32 bits it would become 0x56780000, and the host window check would fail.
const HWND kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234000056780000ull));

// Calling rfind with position 0 tests the start of the line only, so a message may go on after the
// part a test checks. LogLines has already taken the time stamps off, which lets the prefix begin
// with the message itself.
bool HasLinePrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

// The recording UI library by a full path inside the root (31 characters at
// most): a sanitizer build hides the module's runpath from bare names.
std::string RecordingUiPath(const TempQxRoot& root) {
    // The link keeps the path short wherever the build directory lies: a root such as
    // /tmp/zevra-test-XXXXXX has 22 characters and "/ui.so" adds 6, which makes 28 of the 31
    // allowed.
    std::string link = root.Path("ui.so");
    EXPECT_EQ(::symlink(ZEVRA_BIN_DIR "/zevra-recordui.so", link.c_str()), 0);
    return link;
}

// Counts are checked along with the pointers, so a context with a null array but a count left over
// does not pass as empty.
bool ContextIsEmpty(const UiDeskContext& desk) {
    return desk.callbacks == nullptr && desk.groupNames == nullptr && desk.dispatchers == nullptr &&
           desk.curDisplay == nullptr && desk.modeCount == 0 && desk.modes == nullptr && desk.favoriteCount == 0 &&
           desk.favorites == nullptr;
}

TEST(UiBridge, CallbackTableHoldsTheExportsInTableOrder) {
    TempQxRoot root;
    CCctvPlugIn plugin(0);
    plugin.FillCallbackTable();
    const UiCallbackTable& t = Access::callbacks(plugin);
    // Comparing member by member with the function of the same name catches two entries that were
    // swapped, which the compiler accepts when their signatures agree.
    EXPECT_EQ(t.UpdateCamerasByGroup, &UpdateCamerasByGroup);
    EXPECT_EQ(t.UpdateScreenInfo, &UpdateScreenInfo);
    EXPECT_EQ(t.AddDisplayMode, &AddDisplayMode);
    EXPECT_EQ(t.ModifyDisplayMode, &ModifyDisplayMode);
    EXPECT_EQ(t.RemoveDisplayMode, &RemoveDisplayMode);
    EXPECT_EQ(t.UpdateCurDisplayInfo, &UpdateCurDisplayInfo);
    EXPECT_EQ(t.AddFavorite, &AddFavorite);
    EXPECT_EQ(t.UpdateFavorite, &UpdateFavorite);
    EXPECT_EQ(t.RemoveFavorite, &RemoveFavorite);
    EXPECT_EQ(t.OperateOnCamera, &OperateOnCamera);
    EXPECT_EQ(t.ScanRoundMode, &ScanRoundMode);
    EXPECT_EQ(t.UpdateScreenInfoByDevNumber, &UpdateScreenInfoByDevNumber);
    EXPECT_EQ(t.UpdateUiState, &UpdateUiState);
}

TEST(UiBridge, RefreshBeforeTheShowOnlyReadsTheOtherDesks) {
    TempQxRoot root;
    zevra_test::StandardRoot(root);
    root.WriteSettings(zevra_test::Settings(1, "zevra-recordui.so"));
    CCctvPlugIn plugin(0);
    plugin.UpdateUiState();
    // The standard root's other desk, number 2 with 4 screens, lands in slot 0, although no panel
    // has been shown yet.
    EXPECT_EQ(plugin.otherLayout(0).monitor.no, 2);
    EXPECT_EQ(plugin.otherLayout(0).monitor.screenNum, 4);
    // no group is loaded before the show, so no screen names a known group
    EXPECT_EQ(plugin.otherLayout(0).monitor.screens[1].groupIndex, -1);
    // A slot without a desk keeps the number 0, which is how a filled slot is told from an unused
    // one.
    EXPECT_EQ(plugin.otherLayout(1).monitor.no, 0);
    EXPECT_FALSE(plugin.uiLibraryLoaded());
    for (const UiDeskContext& desk : Access::deskContexts(plugin)) EXPECT_TRUE(ContextIsEmpty(desk));
}

TEST(UiBridge, RefreshWithoutDesksLeavesTheLayoutsReset) {
    TempQxRoot root;
    zevra_test::StandardRoot(root);
    CCctvPlugIn plugin(0);
    plugin.UpdateUiState();
    // No settings are written here, so each slot must show its reset values: desk number 0 and
    // group index -1, since 0 could be a real index.
    for (int p = 0; p < kOtherDesks; ++p) {
        EXPECT_EQ(plugin.otherLayout(p).monitor.no, 0);
        EXPECT_EQ(plugin.otherLayout(p).monitor.screens[0].groupIndex, -1);
    }
}

TEST(UiBridge, ShowPanelWithoutAParentFails) {
    TempQxRoot root;
    zevra_test::StandardRoot(root);
    CCctvPlugIn plugin(0);
    EXPECT_EQ(plugin.ShowPanel(nullptr, 0, 0, 10, 10, 0, 0, 0), 0);
    EXPECT_FALSE(plugin.uiLibraryLoaded());
    EXPECT_TRUE(HasLinePrefix(root.LogLines(), "[ShowPanel] >>> no parent window"));
}

TEST(UiBridge, LibraryThatCannotBeLoadedKeepsTheModelAndTheWindow) {
    TempQxRoot root;
    zevra_test::StandardRoot(root);
    root.WriteSettings(zevra_test::Settings(1, "no-such-ui.dll"));
    CCctvPlugIn plugin(0);
    // Seeded with a value other than 0, so the 0 expected below proves that ShowPanel reset the
    // field.
    Access::singleScreen1(plugin) = 3;
    CWnd parent(kWindow, 800, 600);
    EXPECT_EQ(plugin.ShowPanel(&parent, 0, 0, 800, 600, 7, 8, 9), 0);
    EXPECT_FALSE(plugin.uiLibraryLoaded());
    // The model is read and the window stored even though the call returns 0; only the library and
    // the desk contexts stay unset.
    EXPECT_EQ(plugin.groupTable().count, 2);
    EXPECT_EQ(plugin.favorites().size(), 2u);
    EXPECT_EQ(plugin.currentLayout().monitor.no, 1);
    EXPECT_EQ(Access::hostWindow(plugin), kWindow);
    EXPECT_EQ(Access::singleScreen1(plugin), 0);
    EXPECT_STREQ(Access::uiLibraryName(plugin), "no-such-ui.dll");
    EXPECT_TRUE(HasLinePrefix(root.LogLines(), "[ShowPanel] >>> failed to load UI library no-such-ui.dll"));
    for (const UiDeskContext& desk : Access::deskContexts(plugin)) EXPECT_TRUE(ContextIsEmpty(desk));
}

TEST(UiBridge, SdkModeOffUsesTheBuiltInName) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's dlopen interceptor hides the module's runpath from bare-name lookups";
#endif
    TempQxRoot root;
    zevra_test::StandardRoot(root);
    // The settings name a different library while the mode is 0, so finding the built-in name
    // afterwards shows that the configured one was passed over.
    root.WriteSettings(zevra_test::Settings(0, "zevra-recordui.so"));
    CCctvPlugIn plugin(0);
    CWnd parent(kWindow, 800, 600);
    // Whatever is printed to standard output during the show is captured and dropped, which keeps
    // it out of the test's own output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(plugin.ShowPanel(&parent, 0, 0, 800, 600, 0, 0, 0), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(Access::uiLibraryName(plugin), "zevrauid.dll");
    EXPECT_TRUE(plugin.uiLibraryLoaded());
}

TEST(UiBridge, DeskContextsAfterTheShowHoldNoTemporaryArray) {
    TempQxRoot root;
    zevra_test::StandardRoot(root);
    root.WriteSettings(zevra_test::Settings(1, RecordingUiPath(root)));
    CCctvPlugIn plugin(0);
    CWnd parent(kWindow, 800, 600);
    // ASSERT ends the test here on failure, as the contexts checked below are filled only by a
    // show that succeeds.
    ASSERT_EQ(plugin.ShowPanel(&parent, 0, 0, 800, 600, 0, 0, 0), 1);
    for (int j = 0; j < kOtherDesks; ++j) {
        const UiDeskContext& desk = Access::deskContexts(plugin)[j];
        // These three pointers lead to objects the plug-in itself holds, so they may stay set
        // after ShowPanel returns.
        EXPECT_EQ(desk.callbacks, &Access::callbacks(plugin));
        EXPECT_EQ(desk.dispatchers, &plugin.dispatcherTable());
        EXPECT_EQ(desk.curDisplay, &plugin.otherLayout(j));
        // The arrays for names, modes and favorites must be gone from the context with their
        // counts at 0, or a later reader could follow a pointer to memory that has been released.
        EXPECT_EQ(desk.groupNames, nullptr);
        EXPECT_EQ(desk.modes, nullptr);
        EXPECT_EQ(desk.favorites, nullptr);
        EXPECT_EQ(desk.modeCount, 0);
        EXPECT_EQ(desk.favoriteCount, 0);
    }
}

}  // namespace
