// Construction and destruction of the plug-in object, and the constant host
// operations.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"
#include "tests/support/PlugInAccess.h"

#ifdef __SANITIZE_ADDRESS__
// the sanitizer runtime's count of the bytes it has handed out
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using zevra_test::TempQxRoot;
using Access = CCctvPlugInTestAccess;

namespace {

// The match is on the whole line, so a line that only contains the text does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line == text) return true;
    return false;
}

TEST(Lifecycle, ConstructionLogsTheRolesPtzLevel) {
    TempQxRoot root;
    root.EnableLog(2);
    root.SetRoleLevel(17);
    { CCctvPlugIn plugin(0); EXPECT_EQ(plugin.currentPtzLevel(), 17); }
    // The plug-in above lived in its own block, so its destructor has already run when the log is
    // read back.
    EXPECT_TRUE(Contains(root.LogLines(), "Current ptz level: 17"));
}

TEST(Lifecycle, RoleFromEnvironmentWins) {
    TempQxRoot root;
    root.WriteFile("cfg/rbac.ini", "[session]\nrole = a\n[roles]\na = 3\nb = 8\n");
    setenv("QX_ROLE", "b", 1);
    CCctvPlugIn plugin(0);
    // The level is expected to be settled during construction, so the variable can go before the
    // check. Left set, it would choose role b for later tests in this process as well.
    unsetenv("QX_ROLE");
    EXPECT_EQ(plugin.currentPtzLevel(), 8);
}

TEST(Lifecycle, UnknownRoleLevelIsTakenAsItComes) {
    TempQxRoot root;
    root.WriteFile("cfg/rbac.ini", "[session]\nrole = nobody\n[roles]\nother = 3\n");
    CCctvPlugIn plugin(0);
    // The session's role is not listed under [roles]. The level must then be -1, neither 0 nor the
    // 3 of the other role.
    EXPECT_EQ(plugin.currentPtzLevel(), -1);
}

TEST(Lifecycle, FreshObjectHoldsEmptyState) {
    TempQxRoot root;
    root.SetRoleLevel(1);
    // The constructor argument must not influence the starting state, so zero, a negative number
    // and the largest int all face the same checks.
    for (int arg : {0, 1, -7, 0x7fffffff}) {
        CCctvPlugIn plugin(arg);
        EXPECT_EQ(plugin.groupTable().count, 0);
        EXPECT_EQ(plugin.stationTable().count, 0);
        EXPECT_EQ(plugin.currentCameraCount(), 0);
        EXPECT_EQ(plugin.currentCameras(), nullptr);
        EXPECT_TRUE(plugin.favorites().empty());
        EXPECT_TRUE(plugin.displayModes().empty());
        EXPECT_FALSE(plugin.uiLibraryLoaded());
        EXPECT_EQ(plugin.currentLayout().no, 0);
        // An empty slot is marked by groupIndex -1. Zero is an ordinary index, so a constructor
        // that merely zeroed its memory would fail here.
        for (const ScreenSlot& slot : plugin.currentLayout().monitor.screens) EXPECT_EQ(slot.groupIndex, -1);
        for (int p = 0; p < kOtherDesks; ++p) {
            for (const ScreenSlot& slot : plugin.otherLayout(p).monitor.screens) EXPECT_EQ(slot.groupIndex, -1);
        }
    }
}

TEST(Lifecycle, HostOperationsAnswerTheirConstants) {
    TempQxRoot root;
    CCctvPlugIn plugin(0);
    CPlugInBase& base = plugin;
    HostCallHArgs args{};
    // The answers must not depend on the arguments. HostCallC and HostCallJ have no result
    // compared; for them the test only shows that the calls return.
    for (int v : {0, 1, -1, 12345}) {
        EXPECT_EQ(base.HostCallB(v, v, v, v), 1);
        base.HostCallC(v, v, v, v, v);
        EXPECT_EQ(base.HostCallD(v, v), 1);
        EXPECT_EQ(base.HostCallE(), 0);
        EXPECT_EQ(base.HostCallF(), 0);
        EXPECT_EQ(base.HostCallG(v), 0);
        EXPECT_EQ(base.HostCallH(args), 0);
        EXPECT_EQ(base.HostCallI(), 0);
        base.HostCallJ(v, v);
    }
}

TEST(Lifecycle, BrokenModelDatabaseStillConstructs) {
    const std::vector<std::string> databases = {"", "this is not a database file at all, just text\n"};
    for (const std::string& contents : databases) {
        TempQxRoot root;
        root.EnableLog(3);
        root.SetRoleLevel(2);
        root.WriteFile("cfg/qxdb.ini", "[database]\npath = data/qxmodel.db\n");
        // An empty entry writes no file, which leaves qxdb.ini naming a database this test never
        // created; the other entry gives it a file of the wrong format.
        if (!contents.empty()) root.WriteFile("data/qxmodel.db", contents);
        CCctvPlugIn plugin(0);
        plugin.getGroupInfo();
        EXPECT_EQ(plugin.stationTable().count, 0);
        EXPECT_EQ(plugin.groupTable().count, 0);
    }
}

// Bytes the process holds from the allocator now: the sanitizer's own count
// in the sanitizer build, the C library's arena and mapped chunks otherwise.
size_t AllocatedBytes() {
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    // Large blocks may be mapped on their own and are then counted in hblkhd, not in uordblks.
    // Both are needed to see the camera list wherever the allocator put it.
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A camera list far larger than the object itself: destroying the object
// through the host's base class gives at least the list's bytes back.
TEST(Lifecycle, DestroyingThroughTheBaseReleasesTheCameraList) {
    TempQxRoot root;
    CPlugInBase* base = new CCctvPlugIn(0);
    CCctvPlugIn* plugin = static_cast<CCctvPlugIn*>(base);
    const size_t count = 32768;
    const size_t listBytes = count * sizeof(CameraPointInfo);
    // The list must dwarf the object, or the memory of the object itself could hide a list that
    // was never released.
    ASSERT_GT(listBytes, 8 * sizeof(CCctvPlugIn));
    // Ownership passes to the plug-in here: the test never deletes the array, and the destructor
    // is expected to do so.
    Access::cameras(*plugin) = new CameraPointInfo[count]();
    Access::cameraCount(*plugin) = static_cast<int>(count);
    size_t withList = AllocatedBytes();

    delete base;

    size_t after = AllocatedBytes();
    // Both counts are unsigned. If memory had grown, the subtraction below would wrap to a huge
    // number and pass, so this check has to stop the test first.
    ASSERT_LT(after, withList);
    EXPECT_GE(withList - after, listBytes);
}

}  // namespace
