// Extension-module registry of the window framework and its debug trace.
// The registry is process-wide and guarded, since modules load on any thread.
#include "platform/ExtensionModule.h"

#include <stdarg.h>
#include <stdio.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/FileSystem.h"

namespace {

// Keeps a list of module names with their handles, in order of first registration, and formats
// trace lines for standard error. Registering, removing and listing each hold the mutex for the
// whole scan, so a lookup and the change based on it are one step. Tracing uses none of this
// state.
struct Registry {
    std::mutex mutex;
    std::vector<std::pair<std::string, void*>> modules;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();  // used from module destructors at exit
    return *registry;
}

bool TraceEnabled() {
#ifndef NDEBUG
    return true;
#else
    // With NDEBUG defined, only the exact value "1" turns tracing on; it is looked up at each
    // call.
    const char* flag = QX_GetEnv("QX_TRACE");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
#endif
}

}  // namespace

int AfxInitExtensionModule(const char* moduleName, void* moduleHandle) {
    if (moduleName == nullptr || *moduleName == '\0' || moduleHandle == nullptr) return 0;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.mutex);
    // A name registered again gets the new handle in place, so each name occurs once and removal
    // can stop at its first match.
    for (auto& entry : registry.modules) {
        if (entry.first == moduleName) {
            entry.second = moduleHandle;
            return 1;
        }
    }
    registry.modules.emplace_back(moduleName, moduleHandle);
    return 1;
}

void AfxTermExtensionModule(const char* moduleName) {
    if (moduleName == nullptr) return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.mutex);
    for (auto it = registry.modules.begin(); it != registry.modules.end(); ++it) {
        if (it->first == moduleName) {
            // Erasing invalidates the iterator, so the loop must not advance it afterwards.
            registry.modules.erase(it);
            return;
        }
    }
}

std::vector<std::string> AfxRegisteredModules() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.mutex);
    std::vector<std::string> names;
    for (const auto& entry : registry.modules) names.push_back(entry.first);
    return names;
}

void TRACE(const char* format, ...) {
    if (format == nullptr || !TraceEnabled()) return;
    char line[4096];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the untruncated length: for 5000 only the 4095 stored bytes are written,
    // without the NUL.
    size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    fwrite(line, 1, length, stderr);  // one write, so lines of two threads do not mix
}
