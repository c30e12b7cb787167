// The module as the host sees it: its dynamic symbol table, registration with
// the extension-module list on load and unload, and the factory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "platform/ExtensionModule.h"
#include "platform/PlugInBase.h"
#include "tests/support/Fixture.h"

namespace {

const std::string kModule = std::string(ZEVRA_BIN_DIR) + "/in_zevra.so";

std::set<std::string> DefinedDynamicSymbols(const std::string& file) {
    std::set<std::string> names;
    std::string command = "nm -D --defined-only '" + file + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) != 3) continue;
        std::string symbol = name;
        // version nodes of the version script are not symbols of the code
        if (type[0] == 'A') continue;
        names.insert(symbol.substr(0, symbol.find('@')));
    }
    ::pclose(pipe);
    return names;
}

bool Registered(const char* name) {
    std::vector<std::string> modules = AfxRegisteredModules();
    return std::find(modules.begin(), modules.end(), name) != modules.end();
}

TEST(ModuleEntry, ExportsExactlyTheFactoryAndTheCallbacks) {
    const std::set<std::string> expected = {
        "CreatePlugIn",      "UpdateCamerasByGroup", "UpdateScreenInfo",   "AddDisplayMode",
        "ModifyDisplayMode", "RemoveDisplayMode",    "UpdateCurDisplayInfo", "AddFavorite",
        "UpdateFavorite",    "RemoveFavorite",       "OperateOnCamera",    "ScanRoundMode",
        "UpdateScreenInfoByDevNumber", "UpdateUiState"};
    std::set<std::string> symbols = DefinedDynamicSymbols(kModule);
    // the sanitizer runtime may add its own entry points to every object
    for (auto it = symbols.begin(); it != symbols.end();) {
        it = (it->rfind("__asan", 0) == 0 || it->rfind("__ubsan", 0) == 0 || it->rfind("__sanitizer", 0) == 0)
                 ? symbols.erase(it)
                 : std::next(it);
    }
    EXPECT_EQ(symbols, expected);
}

TEST(ModuleEntry, LoadRegistersAndUnloadUnregisters) {
    zevra_test::TempQxRoot root;
    EXPECT_FALSE(Registered("in_zevra"));
    void* module = ::dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    EXPECT_TRUE(Registered("in_zevra"));

    auto create = reinterpret_cast<PFN_CreatePlugIn>(::dlsym(module, "CreatePlugIn"));
    ASSERT_NE(create, nullptr);
    for (int arg : {0, 42}) {
        CPlugInBase* plugin = create(arg);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->HostCallB(1, 2, 3, 4), 1);
        EXPECT_EQ(plugin->HostCallE(), 0);
        EXPECT_EQ(plugin->HostCallI(), 0);
        delete plugin;  // the virtual destructor is the only way to end an instance
    }
    EXPECT_EQ(::dlclose(module), 0);
    EXPECT_FALSE(Registered("in_zevra"));
}

TEST(ModuleEntry, UnloadWithoutAnyObjectUnregisters) {
    void* module = ::dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    EXPECT_TRUE(Registered("in_zevra"));
    ::dlclose(module);
    EXPECT_FALSE(Registered("in_zevra"));
}

}  // namespace
