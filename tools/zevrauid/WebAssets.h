// The files of web/, compiled into the library (WebAssets.cpp is generated
// at build time from every file of that folder).
#pragma once

#include <cstddef>
#include <string>

namespace zevrauid {

struct WebAsset {
    const char* path;  // relative to web/, "/"-separated
    const unsigned char* data;
    size_t size;
};

// The file at path, or null.
const WebAsset* FindWebAsset(const std::string& path);
// The Content-Type for a file name, by its extension.
const char* ContentTypeOf(const std::string& path);

}  // namespace zevrauid
