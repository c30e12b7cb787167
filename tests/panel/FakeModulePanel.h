// The real zevrauid.so shown on a hand-built module: the fixture of the
// tests that drive the panel over HTTP and read the module's calls.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/panel/FakeModule.h"
#include "tests/panel/PanelSupport.h"

namespace zevra_panel {

class FakeModulePanel : public testing::Test {
protected:
    void SetUp() override {
        root.WriteFile("cfg/zevraweb.ini", "[web]\nport = 0\n");
        library.reset(LoadLibraryA(BinPath("zevrauid.so").c_str()));
        ASSERT_TRUE(static_cast<bool>(library)) << DynLibLastError();
        showDialog = library.entry<PFN_ShowDialog>("ShowDialog");
        closeDialog = library.entry<PFN_CloseDialog>("CloseDialog");
        ASSERT_NE(showDialog, nullptr);
        ASSERT_NE(closeDialog, nullptr);
    }
    void TearDown() override {
        if (closeDialog != nullptr) closeDialog(nullptr);
    }

    // Shows the panel and reads the address it prints.
    void Show() {
        testing::internal::CaptureStdout();
        EXPECT_EQ(showDialog(&module.params, &module.operatorDesk, &module.stations, module.deskContexts,
                             kOtherDesks, &module),
                  1);
        printed = testing::internal::GetCapturedStdout();
        address = ParseAddress(printed);
        ASSERT_GT(address.port, 0) << printed;
        ASSERT_EQ(address.token.size(), 32u) << printed;
    }

    // A browser that has exchanged the token for its cookie.
    CBrowser SignedIn() {
        CBrowser browser(address.port);
        EXPECT_EQ(browser.Login(address.token), 303);
        return browser;
    }

    zevra_test::TempQxRoot root;
    CFakeModule module;
    CLibraryHandle library;
    PFN_ShowDialog showDialog = nullptr;
    PFN_CloseDialog closeDialog = nullptr;
    std::string printed;
    PanelAddress address;
};

}  // namespace zevra_panel
