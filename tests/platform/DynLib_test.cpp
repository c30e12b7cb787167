// Dynamic libraries, the extension-module registry, trace and window stand-ins.
#include <gtest/gtest.h>

#include <string>

#include "platform/DynLib.h"
#include "platform/ExtensionModule.h"
#include "platform/PlugInBase.h"

namespace {

// Each row is loaded on its own, and its flag picks the branch: a failed load has to leave an
// error text, a successful one goes on to the entry lookups. The first four rows show that the
// ending .dll, in lower, upper or mixed case, finds the .so; .dllx does not.
TEST(DynLib, DllNamesLoadTheSharedObject) {
    const std::string dir = ZEVRA_BIN_DIR;
    const struct {
        std::string name;
        bool loads;
    } cases[] = {
        {dir + "/libqxplatform.so", true},
        {dir + "/libqxplatform.dll", true},
        {dir + "/libqxplatform.DLL", true},
        {"libqxplatform.Dll", true},  // found beside the platform library through $ORIGIN
        {dir + "/no-such-library.dll", false},
        {"no-such-library.dll", false},
        {dir + "/libqxplatform.dllx", false},
        {"", false},
    };
    for (const auto& c : cases) {
        CLibraryHandle library(LoadLibraryA(c.name.c_str()));
        EXPECT_EQ(static_cast<bool>(library), c.loads) << c.name << ": " << DynLibLastError();
        if (!c.loads) {
            EXPECT_STRNE(DynLibLastError(), "") << c.name;
            // The name is the mangled form of LoadLibraryA(const char*): 12 is the length of the
            // name, PKc its parameter. Equal addresses mean that no second copy was loaded. A
            // changed signature changes this string too.
            continue;
        }
        // The library loaded is this process's platform library itself.
        EXPECT_EQ(GetProcAddress(library.get(), "_Z12LoadLibraryAPKc"), reinterpret_cast<void*>(&LoadLibraryA));
        EXPECT_EQ(GetProcAddress(library.get(), "NoSuchEntry"), nullptr);
        EXPECT_STRNE(DynLibLastError(), "");
    }
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
    EXPECT_EQ(FreeLibrary(nullptr), 0);
}

// The registry is shared by the whole process, so the test takes out what it put in, and the empty
// list at the end also needs that nothing else in this test program is still registered.
TEST(ExtensionModule, RegistryInRegistrationOrder) {
    int a = 0, b = 0;
    EXPECT_EQ(AfxInitExtensionModule("test_a", &a), 1);
    EXPECT_EQ(AfxInitExtensionModule("test_b", &b), 1);
    // A repeat also answers 1 but adds no entry: the list below still holds two names.
    EXPECT_EQ(AfxInitExtensionModule("test_a", &a), 1);  // once only
    EXPECT_EQ(AfxInitExtensionModule("", &a), 0);
    EXPECT_EQ(AfxInitExtensionModule("test_c", nullptr), 0);
    EXPECT_EQ(AfxInitExtensionModule(nullptr, &a), 0);
    EXPECT_EQ(AfxRegisteredModules(), (std::vector<std::string>{"test_a", "test_b"}));
    AfxTermExtensionModule("test_a");
    AfxTermExtensionModule("never_registered");
    AfxTermExtensionModule(nullptr);
    EXPECT_EQ(AfxRegisteredModules(), (std::vector<std::string>{"test_b"}));
    AfxTermExtensionModule("test_b");
    EXPECT_TRUE(AfxRegisteredModules().empty());
}

TEST(ExtensionModule, TraceGoesToStandardError) {
    ::testing::internal::CaptureStderr();
    TRACE("%s %d\n", "traced", 7);
    std::string text = ::testing::internal::GetCapturedStderr();
#ifndef NDEBUG
    // The text is compared only when NDEBUG is not defined; otherwise it is merely taken, which
    // still ends the capture.
    EXPECT_EQ(text, "traced 7\n");
#else
    (void)text;
#endif
}

// Supplies just these overrides; HostCallG to HostCallJ stay with CPlugInBase, whose defaults the
// test below calls.
class BarePlugIn : public CPlugInBase {
public:
    int32_t ShowPanel(CWnd*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 1; }
    int32_t HostCallB(int32_t, int32_t, int32_t, int32_t) override { return 2; }
    void HostCallC(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    int32_t HostCallD(int32_t, int32_t) override { return 4; }
    int32_t HostCallE() override { return 5; }
    int32_t HostCallF() override { return 6; }
};

TEST(WindowStandIns, ClientRectAndBaseDefaults) {
    int token = 0;
    CWnd parent(&token, 1280, 800);
    CRect rect;
    parent.GetClientRect(&rect);
    EXPECT_EQ(parent.GetSafeHwnd(), &token);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.Width(), 1280);
    EXPECT_EQ(rect.Height(), 800);
    // A null rectangle has to be accepted; there is nothing to compare, the call only has to
    // return.
    parent.GetClientRect(nullptr);

    BarePlugIn plugin;
    CPlugInBase* base = &plugin;
    EXPECT_EQ(base->GetSafeHwnd(), nullptr);
    EXPECT_EQ(base->HostCallG(3), 0);
    EXPECT_EQ(base->HostCallH(HostCallHArgs{}), 0);
    EXPECT_EQ(base->HostCallI(), 0);
    base->HostCallJ(1, 2);
}

}  // namespace
