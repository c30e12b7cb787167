// Dynamic libraries over dlopen/dlsym/dlclose. A Windows name "x.dll" loads
// "x.so"; the loader's own search order applies to names without "/", and
// the calling module's own directory stands for its $ORIGIN runpath.
#include "platform/DynLib.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

thread_local std::string t_lastError;

void RecordLoaderError() {
    const char* text = ::dlerror();
    t_lastError = text != nullptr ? text : "";
}

std::string SharedObjectName(const char* name) {
    std::string file(name);
    size_t n = file.size();
    if (n >= 4 && file[n - 4] == '.' && (file[n - 3] | 0x20) == 'd' && (file[n - 2] | 0x20) == 'l' &&
        (file[n - 1] | 0x20) == 'l') {
        file.replace(n - 4, 4, ".so");
    }
    return file;
}

// Directory of the object that holds code address (with its trailing "/"),
// or "" when it cannot be told. The object's own file counts, as for
// $ORIGIN: a program started through a link (an installed command in bin/)
// is looked up where the link leads.
std::string DirectoryOfObjectAt(const void* address) {
    Dl_info info;
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
    std::string file = info.dli_fname;
    char resolved[PATH_MAX];
    if (file.find('/') == std::string::npos) {
        // the main program, named as it was started (found on PATH)
        ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
        file = n > 0 ? std::string(resolved, static_cast<size_t>(n)) : std::string();
    } else if (::realpath(file.c_str(), resolved) != nullptr) {
        file = resolved;
    }
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? "" : file.substr(0, slash + 1);
}

}  // namespace

std::string QX_LibraryFileName(const char* name) { return SharedObjectName(name != nullptr ? name : ""); }

__attribute__((noinline)) HMODULE LoadLibraryA(const char* name) {
    if (name == nullptr || *name == '\0') {
        t_lastError = "no library name";
        return nullptr;
    }
    const std::string file = SharedObjectName(name);
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && file.find('/') == std::string::npos) {
        // A loader wrapper (a sanitizer's, for one) hides the caller's
        // $ORIGIN runpath from dlopen: look beside the calling module too.
        RecordLoaderError();
        std::string caller = DirectoryOfObjectAt(__builtin_return_address(0));
        if (!caller.empty()) handle = ::dlopen((caller + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return nullptr;  // keep the first error, which names the bare file
    }
    if (handle == nullptr) {
        RecordLoaderError();
    } else {
        t_lastError.clear();
    }
    return handle;
}

void* GetProcAddress(HMODULE module, const char* entryName) {
    if (module == nullptr || entryName == nullptr) {
        t_lastError = "no library or entry name";
        return nullptr;
    }
    ::dlerror();
    void* entry = ::dlsym(module, entryName);
    if (entry == nullptr) RecordLoaderError();
    return entry;
}

int FreeLibrary(HMODULE module) {
    if (module == nullptr) return 0;
    if (::dlclose(module) != 0) {
        RecordLoaderError();
        return 0;
    }
    return 1;
}

const char* DynLibLastError() { return t_lastError.c_str(); }
