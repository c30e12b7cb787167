// Content types of the panel's files, by extension.
#include <cstring>

#include "tools/zevrauid/WebAssets.h"

namespace zevrauid {

// Maps a file name to its Content-Type by comparing its ending with a small table, falling back to
// a generic binary type. The comparison is case-sensitive.
const char* ContentTypeOf(const std::string& path) {
    static const struct {
        const char* extension;
        const char* type;
    } kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
        {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".txt", "text/plain; charset=utf-8"},
    };
    for (const auto& t : kTypes) {
        size_t n = std::strlen(t.extension);
        // The size test comes first because path.size() - n would wrap around for a shorter name.
        // The dot is part of the match, so "app.mjs" does not match ".js".
        if (path.size() >= n && path.compare(path.size() - n, n, t.extension) == 0) return t.type;
    }
    return "application/octet-stream";
}

}  // namespace zevrauid
