// Files of the demo QXROOT: directories, the cfg template copied with its
// texts converted to GBK, and reading the schema.
#pragma once

#include <string>

// Creates a directory and every missing parent; false when it cannot.
bool MakeDirectories(const std::string& path);
// Copies every regular file of fromDir into toDir, UTF-8 converted to GBK.
bool CopyConfigFiles(const std::string& fromDir, const std::string& toDir, std::string* error);
// The whole file, false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* contents);
