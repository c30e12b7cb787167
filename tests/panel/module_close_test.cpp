// The plug-in's destructor closes the panel before it releases what a
// request still in progress may use: the current camera list and the log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/DynLib.h"
#include "plugin_sys/in_zevra/Exports.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"
#include "tests/support/Fixture.h"
#include "tests/support/PlugInAccess.h"
#include "tests/support/UiModel.h"

namespace {

using Access = CCctvPlugInTestAccess;

struct CloseSeen {
    CCctvPlugIn* plugin = nullptr;
    bool closed = false;
    int cameraCount = -1;
    bool camerasThere = false;
};

void ProbeWhileClosing(void* arg) {
    CloseSeen& seen = *static_cast<CloseSeen*>(arg);
    seen.closed = true;
    seen.cameraCount = Access::cameraCount(*seen.plugin);
    seen.camerasThere = Access::cameras(*seen.plugin) != nullptr;
    LogLevel1(seen.plugin->log(), "panel closing");
}

TEST(ModuleClose, TheCameraListAndTheLogOutliveCloseDialog) {
    zevra_test::TempQxRoot root;
    zevra_test::StandardRoot(root);
    root.EnableLog(3);
    std::string probe = std::string(ZEVRA_BIN_DIR) + "/zevra-closeprobe.so";
    // the settings' library name holds 31 characters: a short link to it
    std::string link = root.Path("ui.so");
    ASSERT_EQ(::symlink(probe.c_str(), link.c_str()), 0);
    ASSERT_LE(link.size(), 31u);
    root.WriteSettings(zevra_test::Settings(1, link));
    // the module's own handle keeps the library loaded; this one reaches its probe setter
    CLibraryHandle library(LoadLibraryA(probe.c_str()));
    ASSERT_TRUE(static_cast<bool>(library)) << DynLibLastError();
    auto setProbe = library.entry<void (*)(void (*)(void*), void*)>("SetCloseProbe");
    ASSERT_NE(setProbe, nullptr);

    CloseSeen seen;
    {
        CCctvPlugIn plugin(0);
        seen.plugin = &plugin;
        CWnd parent(reinterpret_cast<HWND>(0x1234), 800, 600);
        ASSERT_EQ(plugin.ShowPanel(&parent, 0, 0, 800, 600, 0, 0, 0), 1);
        CameraList list{0, nullptr};
        UpdateCamerasByGroup(0, &list, &plugin);
        std::free(list.cameras);
        ASSERT_EQ(list.count, 2);
        setProbe(&ProbeWhileClosing, &seen);
    }
    setProbe(nullptr, nullptr);
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.cameraCount, 2);
    EXPECT_TRUE(seen.camerasThere);
    EXPECT_NE(root.LogText().find("panel closing"), std::string::npos);
}

}  // namespace
