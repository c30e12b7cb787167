// Dynamic libraries: LoadLibraryA, GetProcAddress and FreeLibrary over dlopen.
#pragma once

#include <string>

typedef void* HMODULE;

// A name ending in ".dll" (any case) loads the ".so" of the same stem; a name
// without "/" follows the loader's search order, one with "/" is a path.
HMODULE LoadLibraryA(const char* name);
// The file name LoadLibraryA hands to the loader for name.
std::string QX_LibraryFileName(const char* name);
void* GetProcAddress(HMODULE module, const char* entryName);
int FreeLibrary(HMODULE module);
// Last loader error text, for diagnostics ("" when none).
const char* DynLibLastError();

// Owns one loaded library; unloads it when reset or destroyed.
class CLibraryHandle {
public:
    CLibraryHandle() = default;
    explicit CLibraryHandle(HMODULE module) : m_module(module) {}
    ~CLibraryHandle() { reset(); }
    CLibraryHandle(const CLibraryHandle&) = delete;
    CLibraryHandle& operator=(const CLibraryHandle&) = delete;

    HMODULE get() const { return m_module; }
    explicit operator bool() const { return m_module != nullptr; }
    void reset(HMODULE module = nullptr) {
        if (m_module != nullptr) FreeLibrary(m_module);
        m_module = module;
    }
    template <typename Fn>
    Fn entry(const char* name) const {
        return m_module == nullptr ? nullptr : reinterpret_cast<Fn>(GetProcAddress(m_module, name));
    }

private:
    HMODULE m_module = nullptr;
};
