// Helpers shared by the log tests: the names of the plug-in's log file and of
// its numbered old files under a TempQxRoot.
#pragma once

#include <cstdio>
#include <string>

namespace zevra_test {

constexpr const char* kLogFile = "log/ZEVRA/plugin_zevra.log";

// The old file with that number, as the log names it ("<log>.007").
inline std::string OldLogFile(int number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03d", number);
    return std::string(kLogFile) + suffix;
}

}  // namespace zevra_test
