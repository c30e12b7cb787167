// Settings reader CReadConf: parses an INI file once per reader object and
// answers section/key look-ups from that parse. A file that cannot be read,
// or is no regular file of at most 1 MiB, behaves as an empty one, so every
// read gives its default.
#include "platform/ReadConf.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/FileSystem.h"
#include "platform/posix/TextScan.h"

namespace {

std::string Lower(const std::string& text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// One line on standard error per file and process: the log re-reads its
// settings for every line, which must not repeat the line each time.
void ReportRefusedFile(const std::string& path, const std::string& refusal) {
    static std::mutex* guard = new std::mutex();
    static auto* reported = new std::set<std::string>();
    std::lock_guard<std::mutex> hold(*guard);
    if (!reported->insert(path).second) return;
    std::fprintf(stderr, "settings file %s %s: read as missing\n", path.c_str(), refusal.c_str());
}

}  // namespace

struct CReadConf::Parsed {
    std::vector<std::string> sectionOrder;  // as written, first occurrence
    std::map<std::string, std::map<std::string, std::string>> values;  // lower-case names

    const std::string* Find(const char* section, const char* key) const {
        if (section == nullptr || key == nullptr) return nullptr;
        auto s = values.find(Lower(Trim(section)));
        if (s == values.end()) return nullptr;
        auto k = s->second.find(Lower(Trim(key)));
        return k == s->second.end() ? nullptr : &k->second;
    }

    void Parse(const std::string& text) {
        size_t pos = 0;
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
        std::map<std::string, std::string>* current = nullptr;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string line = Trim(text.substr(pos, end - pos));
            pos = end + 1;
            if (line.empty() || line[0] == ';' || line[0] == '#') continue;
            if (line[0] == '[') {
                size_t close = line.find(']');
                if (close == std::string::npos) continue;
                std::string name = Trim(line.substr(1, close - 1));
                std::string lower = Lower(name);
                if (values.find(lower) == values.end()) sectionOrder.push_back(name);
                current = &values[lower];
                continue;
            }
            size_t equals = line.find('=');
            if (current == nullptr || equals == std::string::npos) continue;
            std::string key = Lower(Trim(line.substr(0, equals)));
            if (key.empty()) continue;
            // The first occurrence of a key wins, as with the Windows reader.
            current->emplace(key, Trim(line.substr(equals + 1)));
        }
    }
};

CReadConf::CReadConf() = default;
CReadConf::~CReadConf() = default;

const CReadConf::Parsed* CReadConf::Load(const char* path) {
    std::string key = path == nullptr ? std::string() : std::string(path);
    auto found = m_files.find(key);
    if (found != m_files.end()) return found->second.get();
    auto parsed = std::make_unique<Parsed>();
    std::string text;
    std::string refusal;
    if (path != nullptr && *path != '\0') {
        if (QX_ReadFile(path, &text, kQxReadFileLimit, &refusal)) {
            parsed->Parse(text);
        } else if (!refusal.empty()) {
            ReportRefusedFile(path, refusal);
        }
    }
    const Parsed* result = parsed.get();
    m_files.emplace(key, std::move(parsed));
    return result;
}

int32_t CReadConf::ReadLong(const char* section, const char* key, const char* path, const char* def) {
    const std::string* value = Load(path)->Find(section, key);
    return LeadingInteger(value != nullptr ? value->c_str() : def);
}

int CReadConf::ReadBool(const char* section, const char* key, const char* path, const char* def) {
    const std::string* value = Load(path)->Find(section, key);
    std::string text = value != nullptr ? *value : Trim(def != nullptr ? def : "");
    std::string lower = Lower(text);
    if (lower == "true" || lower == "yes" || lower == "on") return 1;
    return LeadingInteger(text.c_str()) != 0 ? 1 : 0;
}

void CReadConf::ReadString(const char* section, const char* key, char* dest, size_t destSize, const char* path,
                           const char* def) {
    if (dest == nullptr || destSize == 0) return;
    const std::string* value = Load(path)->Find(section, key);
    const char* text = value != nullptr ? value->c_str() : (def != nullptr ? def : "");
    size_t length = value != nullptr ? value->size() : std::strlen(text);
    if (length > destSize - 1) length = destSize - 1;
    std::memcpy(dest, text, length);
    dest[length] = '\0';
}

std::vector<std::string> CReadConf::Sections(const char* path) { return Load(path)->sectionOrder; }

bool CReadConf::HasSection(const char* section, const char* path) {
    if (section == nullptr) return false;
    const Parsed* parsed = Load(path);
    return parsed->values.find(Lower(Trim(section))) != parsed->values.end();
}
