// Which PTZ level counts as higher, from ptz_priority's text.
#include "platform/posix/gateway/PtzSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

bool CctvParsePtzPriority(const std::string& text, CctvPtzSettings* settings) {
    std::string value = Lower(Trim(text));
    if (value == "lower" || value == "higher") {
        settings->higherFirst = value == "higher";
        settings->order.clear();
        return true;
    }
    // Filled apart from *settings, so a bad item further on leaves the caller's settings as they
    // were.
    std::vector<int> order;
    size_t start = 0;
    // The equal sign lets a trailing comma be seen: "10," yields an empty second item and is
    // refused, as is "10,,20".
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string item = Trim(value.substr(start, comma - start));
        char* end = nullptr;
        errno = 0;
        long level = std::strtol(item.c_str(), &end, 10);
        // *end catches "10x" and errno a number too large for long.
        if (item.empty() || *end != '\0' || errno != 0 || level < 0 || level > 255) return false;
        if (std::find(order.begin(), order.end(), static_cast<int>(level)) != order.end()) return false;
        order.push_back(static_cast<int>(level));
        start = comma + 1;
    }
    settings->higherFirst = false;
    settings->order = order;
    return true;
}

// Listed levels rank above 1000, the first highest: with "10,20" level 10 gets 1002 and level 20
// gets 1001. Unlisted levels from 0 to 255 stay at 255 or below, so they never reach a listed one;
// level 30 gets 225.
int CctvPtzRank(const CctvPtzSettings& settings, int level) {
    auto listed = std::find(settings.order.begin(), settings.order.end(), level);
    if (listed != settings.order.end())
        return 1000 + static_cast<int>(settings.order.end() - listed);
    return settings.higherFirst ? level : 255 - level;
}
