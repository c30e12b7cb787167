// Reading <QXROOT>/cfg/zevraUi.ini into the plug-in's state: the [General]
// keys, then the dispatch<n> desk sections, ordered with the operator's desk
// first and the others by ascending PTZ level. Nothing is written back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ReadConf.h"
#include "plugin_sys/in_zevra/TextEncoding.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

const char kGeneral[] = "General";
const char kSettingsPathTail[] = "/cfg/zevraUi.ini";
const size_t kSettingsPathSize = 256;

// A desk section kept for the table: its number n and its PTZ level.
struct KeptDesk {
    int section;
    int32_t level;
};

std::string DeskSectionName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "dispatch%d", n);
    return name;
}

// n of a section named "dispatch<n>" (any case, n without sign or leading
// zero, 1 to maxN); 0 for any other section.
int DeskSectionNumber(const std::string& name, int maxN) {
    const char prefix[] = "dispatch";
    const size_t prefixLength = sizeof prefix - 1;
    if (name.size() <= prefixLength || name.size() > prefixLength + 10) return 0;
    for (size_t i = 0; i < prefixLength; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return 0;
    }
    if (name[prefixLength] == '0') return 0;
    long long n = 0;
    for (size_t i = prefixLength; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= maxN ? static_cast<int>(n) : 0;
}

// The desk sections of the file numbered 1 to dispatchCount, ascending. A
// section that is not in the file would read as one without keys, so only
// the sections present need to be visited.
std::vector<int> PresentDeskSections(CReadConf& conf, const char* path, int dispatchCount) {
    std::vector<int> numbers;
    for (const std::string& name : conf.Sections(path)) {
        int n = DeskSectionNumber(name, dispatchCount);
        if (n > 0) numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

int32_t RefreshPeriodRule(int32_t seconds) {
    // 1 to 4 and negative periods become 5; 0 (no refresh) and 5 or more stay.
    return (seconds < 0 || (seconds >= 1 && seconds <= 4)) ? 5 : seconds;
}

}  // namespace

void CCctvPlugIn::ReadSettings() {
    m_ptzLevel2 = -1;
    Reset(m_dispatchers);
    m_sdkMode = 0;
    m_uiLibraryName[0] = '\0';
    std::memset(m_splitCodes, 0, sizeof m_splitCodes);
    std::memset(m_deskPtzLevels, 0, sizeof m_deskPtzLevels);
    std::memset(m_deskSplitScreenNum, 0, sizeof m_deskSplitScreenNum);
    m_splitScreenNum0 = 0;
    m_lineNo = 0;
    m_bgColour = 0;
    m_bgConsistent = 0;
    m_refreshPeriod = 0;
    m_cctvType = 0;

    // an empty QXROOT is no installation root (it would name /cfg/zevraUi.ini)
    const char* root = QX_GetEnv("QXROOT");
    if (root == nullptr || *root == '\0') return;
    char path[kSettingsPathSize];
    int length = std::snprintf(path, sizeof path, "%s%s", root, kSettingsPathTail);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        // a cut path names another file
        std::fprintf(stderr, "settings: QXROOT is too long for its cfg/zevraUi.ini (%d of at most %d characters): "
                     "that file is not read\n", length, static_cast<int>(sizeof path - 1));
        return;
    }

    // a file saved as UTF-8 reads all the same, but its texts are taken as
    // GBK and reach the panel garbled
    std::string bytes;
    std::string refusal;
    if (QX_ReadFile(path, &bytes, kQxReadFileLimit, &refusal) && SavedAsUtf8(SniffTextEncoding(bytes))) {
        LogLevel1(log(), "[ReadSettings] : %s looks saved as UTF-8, not GBK: its texts reach the panel garbled; "
                  "convert it with iconv -f UTF-8 -t GBK", path);
    }

    CReadConf conf;
    int32_t dispatchCount = conf.ReadLong(kGeneral, "dispatchCount", path, "0");
    if (dispatchCount <= 0) return;

    m_lineNo = static_cast<uint8_t>(conf.ReadLong(kGeneral, "metro", path, "0") & 0xFF);
    m_bgConsistent = conf.ReadBool(kGeneral, "bgConsistent", path, "0") != 0 ? 1 : 0;
    uint32_t red = static_cast<uint32_t>(conf.ReadLong(kGeneral, "background_red", path, "0")) & 0xFF;
    uint32_t green = static_cast<uint32_t>(conf.ReadLong(kGeneral, "background_green", path, "0")) & 0xFF;
    uint32_t blue = static_cast<uint32_t>(conf.ReadLong(kGeneral, "background_blue", path, "0")) & 0xFF;
    m_bgColour = red | (green << 8) | (blue << 16);
    m_refreshPeriod = RefreshPeriodRule(conf.ReadLong(kGeneral, "autoRefreshSecond", path, "0"));
    m_cctvType = conf.ReadLong(kGeneral, "DigAnaCCTVtype", path, "0") & 0xFF;
    int32_t useSdk = conf.ReadLong(kGeneral, "useSDK", path, "0");
    conf.ReadString(kGeneral, "uiLibrary", m_uiLibraryName, sizeof m_uiLibraryName, path, "");
    m_sdkMode = (useSdk == 1 && m_uiLibraryName[0] != '\0') ? 1 : 0;

    // Desk sections in section order; ptzlevel2 counts in every section,
    // even one that is dropped; at most kMaxDesks sections are kept.
    std::vector<KeptDesk> kept;
    int found = 0;
    for (int n : PresentDeskSections(conf, path, dispatchCount)) {
        std::string section = DeskSectionName(n);
        int32_t level2 = conf.ReadLong(section.c_str(), "ptzlevel2", path, "-1");
        if (level2 >= 0) m_ptzLevel2 = level2;
        int32_t level = conf.ReadLong(section.c_str(), "ptzlevel", path, "-1");
        if (level < 0) continue;
        ++found;
        if (kept.size() < static_cast<size_t>(kMaxDesks)) kept.push_back({n, level});
    }
    if (found > kMaxDesks) {
        LogLevel1(log(), "[ReadSettings] : %d desks found in %s, the first %d kept", found, path, kMaxDesks);
    }
    const int deskCount = static_cast<int>(kept.size());
    m_dispatchers.count = deskCount;

    // The operator's desk first, when a later position has the operator's level.
    for (int s = 1; s < deskCount; ++s) {
        if (kept[s].level == m_ptzLevel) {
            std::swap(kept[0], kept[s]);
            break;
        }
    }
    // The others by ascending level, position 0 untouched.
    for (int s = 1; s + 1 < deskCount; ++s) {
        for (int t = s + 1; t < deskCount; ++t) {
            if (kept[s].level > kept[t].level) std::swap(kept[s], kept[t]);
        }
    }
    if (m_ptzLevel2 == -1) m_ptzLevel2 = deskCount >= 2 ? kept[1].level : m_ptzLevel;

    for (int s = 0; s < deskCount; ++s) {
        m_deskPtzLevels[s] = kept[s].level;
        std::string section = DeskSectionName(kept[s].section);
        DispatcherInfo& desk = m_dispatchers.items[s];
        desk.ptzLevel = kept[s].level;
        conf.ReadString(section.c_str(), "desc", desk.desc, sizeof desk.desc, path, "");
        conf.ReadString(section.c_str(), "code", desk.code, sizeof desk.code, path, "");
        conf.ReadString(section.c_str(), "code2", desk.code2, sizeof desk.code2, path, "");
        int32_t splitCount = conf.ReadLong(section.c_str(), "SplitScreenNum", path, "4");
        if (splitCount > kMaxSplitCodes) splitCount = kMaxSplitCodes;
        m_deskSplitScreenNum[s] = splitCount;
        if (s == 0) m_splitScreenNum0 = splitCount;
        for (int k = 1; k <= splitCount; ++k) {
            char key[32];
            std::snprintf(key, sizeof key, "SplitScreen%d", k);
            conf.ReadString(section.c_str(), key, m_splitCodes[s][k - 1], sizeof m_splitCodes[s][k - 1], path, "");
        }
    }
}
