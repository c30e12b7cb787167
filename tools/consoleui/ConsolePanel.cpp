// A console panel for headless use: "ShowDialog" prints a readable
// summary of the stations, desks, groups, current layout, favorites and
// display modes and lists the first group's cameras; "AutoRefresh" prints the
// other desks' layouts in one line each; "CloseDialog" prints a line.
// Descriptions arrive in GBK and are shown in UTF-8.
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plugin_sys/in_zevra/CctvRecords.h"

// Exports three C entry points that a plug-in host can call in place of a graphical panel, and
// writes what they are handed to standard output. ShowDialog walks the structures from the outside
// in: stations, then the operator desk with its lists, then one call back into the plug-in for
// cameras. AutoRefresh prints the other desks and CloseDialog one line. The file keeps no state
// between calls. Text goes through Field, which bounds it and converts it, and each entry point
// flushes before it returns 1, so output sent to a pipe appears straight away.
#define ZEVRAUID_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// GBK text as UTF-8; the bytes as they are when they do not convert.
std::string Utf8FromGbk(const std::string& gbk) {
    iconv_t cd = ::iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return gbk;
    // Two GBK bytes become at most three in UTF-8 and ASCII stays one byte, so twice the input is
    // enough: 4 bytes holding two Chinese characters need 6 of the 9 available.
    std::string out(gbk.size() * 2 + 1, '\0');
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* to = &out[0];
    size_t outLeft = out.size();
    size_t done = ::iconv(cd, &in, &inLeft, &to, &outLeft);
    ::iconv_close(cd);
    // iconv reports bad or cut-off input as (size_t)-1; the partly converted text is dropped and
    // the original bytes are returned.
    if (done == static_cast<size_t>(-1)) return gbk;
    // outLeft counts the bytes iconv did not fill, so this cuts the padding off the end.
    out.resize(out.size() - outLeft);
    return out;
}

// A text field printed only up to its size, even if it lacks a terminator.
template <size_t N>
std::string Field(const char (&text)[N]) {
    // N comes from the array type, so the scan stops at the field's end when all its bytes are in
    // use.
    size_t n = 0;
    while (n < N && text[n] != '\0') ++n;
    return Utf8FromGbk(std::string(text, n));
}

// A slot counts as empty when its group index is negative or its camera has no point code; the
// dash keeps the positions in the line countable.
std::string ScreenText(const ScreenSlot& slot) {
    if (slot.groupIndex < 0 || slot.camera.pointCode[0] == '\0') return "-";
    return Field(slot.camera.pointCode);
}

// "code 8: CAM001 - - ..." for the screens a layout code uses.
std::string LayoutLine(const MonitorInfo& monitor) {
    std::string line = "code " + std::to_string(monitor.screenNum) + ":";
    // Codes up to 4 use one half of the screens, higher codes both: code 4 prints kScreensPerHalf
    // slots, while codes 5 and 8 both print kScreenCount.
    int screens = monitor.screenNum > 4 ? kScreenCount : kScreensPerHalf;
    for (int s = 0; s < screens; ++s) line += " " + ScreenText(monitor.screens[s]);
    return line;
}

void PrintStations(const BayAreaTable* stations) {
    int count = stations != nullptr ? stations->count : 0;
    std::printf("stations: %d\n", count);
    // The count is printed as received, but the loop also stops at the table's capacity, so a
    // count that is too large cannot read past the array.
    for (int i = 0; i < count && i < kMaxStations; ++i) {
        const BayAreaInfo& a = stations->areas[i];
        std::printf("  %d %s %s\n", a.no, Field(a.code).c_str(), Field(a.desc).c_str());
    }
}

void PrintDesks(const DispatcherTable* desks) {
    int count = desks != nullptr ? desks->count : 0;
    std::printf("desks: %d\n", count);
    for (int i = 0; i < count && i < kMaxDesks; ++i) {
        const DispatcherInfo& d = desks->items[i];
        std::printf("  [%d] ptz %d %s monitors %s/%s dev %s\n", i, d.ptzLevel, Field(d.desc).c_str(),
                    Field(d.code).c_str(), Field(d.code2).c_str(), Field(d.devNo).c_str());
    }
}

void PrintGroups(const GroupNameList* groups) {
    // A missing names array counts as no groups. The list carries no capacity, so the loop relies
    // on count matching the array.
    int count = groups != nullptr && groups->names != nullptr ? groups->count : 0;
    std::printf("groups: %d\n", count);
    for (int i = 0; i < count; ++i) std::printf("  %d %s\n", i, Field(groups->names[i]).c_str());
}

void PrintOperatorDesk(const UiDeskContext& desk) {
    PrintDesks(desk.dispatchers);
    PrintGroups(desk.groupNames);
    if (desk.curDisplay != nullptr)
        std::printf("current layout %d: %s\n", desk.curDisplay->monitor.no,
                    LayoutLine(desk.curDisplay->monitor).c_str());
    // A null array prints as 0 whatever its count says, and the loop below makes the same test.
    std::printf("favorites: %d\n", desk.favorites != nullptr ? desk.favoriteCount : 0);
    for (int i = 0; desk.favorites != nullptr && i < desk.favoriteCount; ++i)
        std::printf("  %d %s %s\n", desk.favorites[i].no, Field(desk.favorites[i].desc).c_str(),
                    Field(desk.favorites[i].slot.camera.pointCode).c_str());
    std::printf("display modes: %d\n", desk.modes != nullptr ? desk.modeCount : 0);
    for (int i = 0; desk.modes != nullptr && i < desk.modeCount; ++i)
        std::printf("  %d %s %s\n", desk.modes[i].no, Field(desk.modes[i].desc).c_str(),
                    LayoutLine(desk.modes[i].monitor).c_str());
}

// One harmless callback: list the first group's cameras, then free the array.
void ListFirstGroupCameras(const UiDeskContext& desk, void* plugin) {
    // Both the callback and a first group must exist, since index 0 is passed on as the group.
    if (desk.callbacks == nullptr || desk.callbacks->UpdateCamerasByGroup == nullptr) return;
    if (desk.groupNames == nullptr || desk.groupNames->count <= 0) return;
    CameraList list{0, nullptr};
    // The list starts empty and the callback fills it in; if it leaves the pointer null, the lines
    // below print 0 and list nothing.
    desk.callbacks->UpdateCamerasByGroup(0, &list, plugin);
    std::printf("cameras of group 0: %d\n", list.cameras != nullptr ? list.count : 0);
    for (int i = 0; list.cameras != nullptr && i < list.count; ++i)
        std::printf("  %s %s dev %s\n", Field(list.cameras[i].pointCode).c_str(),
                    Field(list.cameras[i].pointDesc).c_str(), Field(list.cameras[i].devNo).c_str());
    // The array belongs to this function after the call and is released with free, so the callback
    // has to allocate it with malloc or a relative. Freeing null does nothing.
    std::free(list.cameras);
}

}  // namespace

// Params, stations and operatorDesk may each be null and are then skipped or shown as zero. For
// the other desks only the count is printed here; their layouts come with AutoRefresh.
ZEVRAUID_EXPORT int ShowDialog(UiDisplayParams* params, UiDeskContext* operatorDesk, BayAreaTable* stations,
                               UiDeskContext* /*desks*/, int deskCount, void* plugin) {
    std::printf("consoleui: ShowDialog\n");
    if (params != nullptr)
        std::printf("panel: left %d bottom %d width %d height %d colour %d,%d,%d refresh %ds\n", params->left,
                    params->bottom, params->width, params->height, params->red, params->green, params->blue,
                    params->autoRefreshSecond);
    PrintStations(stations);
    if (operatorDesk != nullptr) {
        PrintOperatorDesk(*operatorDesk);
        ListFirstGroupCameras(*operatorDesk, plugin);
    }
    std::printf("other desks: %d\n", deskCount);
    std::fflush(stdout);
    return 1;
}

ZEVRAUID_EXPORT int AutoRefresh(UiDeskContext* desks, int deskCount, HWND /*hostWindow*/) {
    std::printf("consoleui: AutoRefresh");
    // Stops at kOtherDesks even if deskCount is larger. Desks are printed from 1, so index 0
    // appears as "desk 1", with a dash when it has no layout.
    for (int j = 0; desks != nullptr && j < deskCount && j < kOtherDesks; ++j) {
        const CurDisplayInfo* layout = desks[j].curDisplay;
        std::printf(" | desk %d %s", j + 1, layout != nullptr ? LayoutLine(layout->monitor).c_str() : "-");
    }
    std::printf("\n");
    std::fflush(stdout);
    return 1;
}

ZEVRAUID_EXPORT int CloseDialog(HWND hostWindow) {
    std::printf("consoleui: CloseDialog %p\n", static_cast<void*>(hostWindow));
    std::fflush(stdout);
    return 1;
}
