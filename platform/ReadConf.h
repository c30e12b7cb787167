// Settings reader for INI text: [section], key = value; names match without
// regard to case; blanks around names and values dropped; ";" and "#" start
// comments; CRLF or LF; a leading UTF-8 BOM skipped; values are bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CReadConf {
public:
    CReadConf();
    ~CReadConf();
    CReadConf(const CReadConf&) = delete;
    CReadConf& operator=(const CReadConf&) = delete;

    // The leading decimal integer (optional sign) of the value, or of the
    // default when the key or section is missing; 0 when there is none.
    int32_t ReadLong(const char* section, const char* key, const char* path, const char* def);
    // Non-zero for a non-zero number or "true", "yes", "on" (any case).
    int ReadBool(const char* section, const char* key, const char* path, const char* def);
    // The value or the default, cut to destSize - 1 bytes and NUL-terminated.
    void ReadString(const char* section, const char* key, char* dest, size_t destSize, const char* path,
                    const char* def);
    // Section names of the file in file order (as written).
    std::vector<std::string> Sections(const char* path);
    bool HasSection(const char* section, const char* path);

private:
    struct Parsed;
    const Parsed* Load(const char* path);
    std::map<std::string, std::unique_ptr<Parsed>> m_files;  // one parse per file and reader
};
