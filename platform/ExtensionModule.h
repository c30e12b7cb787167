// Extension-module registry of the window framework and its debug trace.
#pragma once

#include <string>
#include <vector>

// Registers a module under its name; returns 0 when the record cannot be set up
// (null handle or empty name), which makes the module load fail.
int AfxInitExtensionModule(const char* moduleName, void* moduleHandle);
// Removes a module from the registry (the "all" flag of the framework is false).
void AfxTermExtensionModule(const char* moduleName);
// Names of the modules registered now, in registration order.
std::vector<std::string> AfxRegisteredModules();

// Trace line to standard error in debug builds, or when QX_TRACE=1.
void TRACE(const char* format, ...) __attribute__((format(printf, 1, 2)));
