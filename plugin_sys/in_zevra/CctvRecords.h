// CCTV records shared by the plug-in and the UI library.
// Records marked "crosses" are read by a separately built UI library: their
// field order, types and sizes are fixed and checked below for Linux x86-64.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void* HWND;

// ---- model and layout records --------------------------------------------

// One camera as the UI sees it. Crosses.
struct CameraInfo {
    int32_t bayAreaNo;
    char devNo[48];
    char pointCode[24];
    char pointDesc[40];
};

// One camera of the selected group as the plug-in keeps it. Internal.
struct CameraPointInfo {
    CameraInfo info;
    int32_t aoj;
    uint8_t appSysId;
    int32_t measTypeId;
    int32_t pointNo1;
};

// One screen of a layout; groupIndex -1 means no camera. Crosses.
struct ScreenSlot {
    int32_t groupIndex;
    CameraInfo camera;
    int32_t reserved;
};

enum { kScreenCount = 8, kScreensPerHalf = 4 };

// The layout codes a layout, a screen request or the current layout may carry.
inline bool IsLayoutCode(int32_t code) {
    return code == 1 || code == 4 || code == 5 || code == 6 || code == 7 || code == 8;
}

// One monitor layout, a row of TB5012_CCTVMONITORINFO. Crosses.
struct MonitorInfo {
    int32_t no;
    int32_t screenNum;
    ScreenSlot screens[kScreenCount];
};

// The current layout of one desk. Crosses.
struct CurDisplayInfo {
    int32_t no;
    MonitorInfo monitor;
    int32_t activeScreen1;
    int32_t activeScreen2;
    int32_t curScreenNum;
    int32_t splitScreenNum;
};

// One favorite camera, a row of TB5015_CCTVFAV. Crosses.
struct FavoriteInfo {
    int32_t no;
    char desc[40];
    ScreenSlot slot;
};

// One saved display mode, a row of TB5014_CCTVDISPLAYMODE. Crosses.
struct DisplayModeInfo {
    int32_t no;
    char desc[256];
    MonitorInfo monitor;
};

// One camera group, a row of TB1001_GROUP. Internal.
struct GroupInfo {
    char code[24];
    char desc[40];
    int32_t no;
};

enum { kMaxGroups = 100, kMaxStations = 6, kMaxDesks = 5, kOtherDesks = 4, kMaxSplitCodes = 8 };

// The plug-in's group table; a group's position is its groupIndex. Internal.
struct GroupTable {
    int32_t count;
    GroupInfo items[kMaxGroups];
};

// One station, a row of TB1002_BAYAREA. Crosses.
struct BayAreaInfo {
    int32_t no;
    char code[24];
    char desc[40];
    int32_t assignment;
};

// Crosses.
struct BayAreaTable {
    int32_t count;
    BayAreaInfo areas[kMaxStations];
};

// One dispatcher desk from the settings file. Crosses.
struct DispatcherInfo {
    int32_t ptzLevel;
    char code[24];
    char code2[24];
    char desc[40];
    char devNo[48];
};

// Crosses.
struct DispatcherTable {
    int32_t count;
    DispatcherInfo items[kMaxDesks];
};

typedef char GroupName[40];

// Crosses.
struct GroupNameList {
    int32_t count;
    GroupName* names;
};

// The cameras handed to the UI; the array is malloc'ed and freed by the UI. Crosses.
struct CameraList {
    int32_t count;
    CameraInfo* cameras;
};

// Crosses.
struct ScreenRequest {
    int32_t screenNum;
    int32_t screenIndex;
    ScreenSlot slot;
};

// Crosses.
struct CameraCommand {
    int32_t type;
    int32_t param;
};

// First argument of "ShowDialog". Crosses.
struct UiDisplayParams {
    int32_t hostWindow;
    int32_t autoRefreshSecond;
    int32_t left;
    int32_t bottom;
    int32_t width;
    int32_t height;
    int32_t red;
    int32_t green;
    int32_t blue;
};

// The thirteen callbacks; the plug-in object comes last. Crosses.
extern "C" {
typedef void (*PFN_UpdateCamerasByGroup)(int32_t groupIndex, CameraList* out, void* plugin);
typedef int32_t (*PFN_UpdateScreenInfo)(ScreenRequest* req, void* plugin);
typedef int32_t (*PFN_AddDisplayMode)(DisplayModeInfo* mode, void* plugin);
typedef int32_t (*PFN_ModifyDisplayMode)(DisplayModeInfo* mode, void* plugin);
typedef int32_t (*PFN_RemoveDisplayMode)(int32_t index, void* plugin);
typedef int32_t (*PFN_UpdateCurDisplayInfo)(CurDisplayInfo* layout, bool allScreens, bool bothHalves,
                                            bool persist, void* plugin);
typedef int32_t (*PFN_AddFavorite)(FavoriteInfo* fav, void* plugin);
typedef int32_t (*PFN_UpdateFavorite)(FavoriteInfo* fav, void* plugin);
typedef int32_t (*PFN_RemoveFavorite)(int32_t index, void* plugin);
typedef int32_t (*PFN_OperateOnCamera)(ScreenRequest* req, int32_t kind, int32_t mouseState,
                                       CameraCommand* cmd, void* plugin);
typedef int32_t (*PFN_ScanRoundMode)(ScreenRequest* req, int32_t kind, CameraCommand* cmd, void* plugin);
typedef int32_t (*PFN_UpdateScreenInfoByDevNumber)(ScreenSlot* slot, void* plugin);
typedef void (*PFN_UpdateUiState)(void* plugin);
}

struct UiCallbackTable {
    PFN_UpdateCamerasByGroup UpdateCamerasByGroup;
    PFN_UpdateScreenInfo UpdateScreenInfo;
    PFN_AddDisplayMode AddDisplayMode;
    PFN_ModifyDisplayMode ModifyDisplayMode;
    PFN_RemoveDisplayMode RemoveDisplayMode;
    PFN_UpdateCurDisplayInfo UpdateCurDisplayInfo;
    PFN_AddFavorite AddFavorite;
    PFN_UpdateFavorite UpdateFavorite;
    PFN_RemoveFavorite RemoveFavorite;
    PFN_OperateOnCamera OperateOnCamera;
    PFN_ScanRoundMode ScanRoundMode;
    PFN_UpdateScreenInfoByDevNumber UpdateScreenInfoByDevNumber;
    PFN_UpdateUiState UpdateUiState;
};

// What the UI library works with for one desk. Crosses.
struct UiDeskContext {
    UiCallbackTable* callbacks;
    GroupNameList* groupNames;
    DispatcherTable* dispatchers;
    CurDisplayInfo* curDisplay;
    int32_t modeCount;
    DisplayModeInfo* modes;
    int32_t favoriteCount;
    FavoriteInfo* favorites;
};

// UI library entry points, looked up by name.
extern "C" {
typedef int (*PFN_ShowDialog)(UiDisplayParams* params, UiDeskContext* operatorDesk, BayAreaTable* stations,
                              UiDeskContext* desks, int deskCount, void* plugin);
typedef int (*PFN_CloseDialog)(HWND hostWindow);
typedef int (*PFN_AutoRefresh)(UiDeskContext* desks, int deskCount, HWND hostWindow);
}

// ---- Reset and Copy -------------------------------------------------------

void Reset(CameraInfo& rec);
void Reset(CameraPointInfo& rec);
void Reset(ScreenSlot& rec);
void Reset(MonitorInfo& rec);
void Reset(CurDisplayInfo& rec);
void Reset(FavoriteInfo& rec);
void Reset(DisplayModeInfo& rec);
void Reset(CameraCommand& rec);
void Reset(CameraList& rec);
void Reset(GroupTable& rec);
void Reset(BayAreaTable& rec);
void Reset(DispatcherTable& rec);

// Each Copy resets the destination first, then copies field by field.
void Copy(CameraInfo& dst, const CameraInfo& src);
void Copy(ScreenSlot& dst, const ScreenSlot& src);
void Copy(MonitorInfo& dst, const MonitorInfo& src);
void Copy(CurDisplayInfo& dst, const CurDisplayInfo& src);
void Copy(FavoriteInfo& dst, const FavoriteInfo& src);
void Copy(DisplayModeInfo& dst, const DisplayModeInfo& src);
void Copy(CameraCommand& dst, const CameraCommand& src);

// ---- layout checks for the records that cross ----------------------------

#define ZEVRA_CHECK_LAYOUT(T, size) static_assert(sizeof(T) == (size), #T " size")
#define ZEVRA_CHECK_OFFSET(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f " offset")

ZEVRA_CHECK_LAYOUT(CameraInfo, 116);
ZEVRA_CHECK_OFFSET(CameraInfo, devNo, 4);
ZEVRA_CHECK_OFFSET(CameraInfo, pointCode, 52);
ZEVRA_CHECK_OFFSET(CameraInfo, pointDesc, 76);
ZEVRA_CHECK_LAYOUT(ScreenSlot, 124);
ZEVRA_CHECK_OFFSET(ScreenSlot, camera, 4);
ZEVRA_CHECK_OFFSET(ScreenSlot, reserved, 120);
ZEVRA_CHECK_LAYOUT(MonitorInfo, 1000);
ZEVRA_CHECK_OFFSET(MonitorInfo, screenNum, 4);
ZEVRA_CHECK_OFFSET(MonitorInfo, screens, 8);
ZEVRA_CHECK_LAYOUT(CurDisplayInfo, 1020);
ZEVRA_CHECK_OFFSET(CurDisplayInfo, monitor, 4);
ZEVRA_CHECK_OFFSET(CurDisplayInfo, activeScreen1, 1004);
ZEVRA_CHECK_OFFSET(CurDisplayInfo, activeScreen2, 1008);
ZEVRA_CHECK_OFFSET(CurDisplayInfo, curScreenNum, 1012);
ZEVRA_CHECK_OFFSET(CurDisplayInfo, splitScreenNum, 1016);
ZEVRA_CHECK_LAYOUT(FavoriteInfo, 168);
ZEVRA_CHECK_OFFSET(FavoriteInfo, desc, 4);
ZEVRA_CHECK_OFFSET(FavoriteInfo, slot, 44);
ZEVRA_CHECK_LAYOUT(DisplayModeInfo, 1260);
ZEVRA_CHECK_OFFSET(DisplayModeInfo, desc, 4);
ZEVRA_CHECK_OFFSET(DisplayModeInfo, monitor, 260);
ZEVRA_CHECK_LAYOUT(BayAreaInfo, 72);
ZEVRA_CHECK_OFFSET(BayAreaInfo, code, 4);
ZEVRA_CHECK_OFFSET(BayAreaInfo, desc, 28);
ZEVRA_CHECK_OFFSET(BayAreaInfo, assignment, 68);
ZEVRA_CHECK_LAYOUT(BayAreaTable, 436);
ZEVRA_CHECK_OFFSET(BayAreaTable, areas, 4);
ZEVRA_CHECK_LAYOUT(DispatcherInfo, 140);
ZEVRA_CHECK_OFFSET(DispatcherInfo, code, 4);
ZEVRA_CHECK_OFFSET(DispatcherInfo, code2, 28);
ZEVRA_CHECK_OFFSET(DispatcherInfo, desc, 52);
ZEVRA_CHECK_OFFSET(DispatcherInfo, devNo, 92);
ZEVRA_CHECK_LAYOUT(DispatcherTable, 704);
ZEVRA_CHECK_OFFSET(DispatcherTable, items, 4);
ZEVRA_CHECK_LAYOUT(GroupNameList, 16);
ZEVRA_CHECK_OFFSET(GroupNameList, names, 8);
ZEVRA_CHECK_LAYOUT(CameraList, 16);
ZEVRA_CHECK_OFFSET(CameraList, cameras, 8);
ZEVRA_CHECK_LAYOUT(ScreenRequest, 132);
ZEVRA_CHECK_OFFSET(ScreenRequest, screenIndex, 4);
ZEVRA_CHECK_OFFSET(ScreenRequest, slot, 8);
ZEVRA_CHECK_LAYOUT(CameraCommand, 8);
ZEVRA_CHECK_LAYOUT(UiDisplayParams, 36);
ZEVRA_CHECK_OFFSET(UiDisplayParams, bottom, 12);
ZEVRA_CHECK_OFFSET(UiDisplayParams, blue, 32);
ZEVRA_CHECK_LAYOUT(UiCallbackTable, 13 * 8);
ZEVRA_CHECK_OFFSET(UiCallbackTable, UpdateUiState, 12 * 8);
ZEVRA_CHECK_LAYOUT(UiDeskContext, 64);
ZEVRA_CHECK_OFFSET(UiDeskContext, curDisplay, 24);
ZEVRA_CHECK_OFFSET(UiDeskContext, modeCount, 32);
ZEVRA_CHECK_OFFSET(UiDeskContext, modes, 40);
ZEVRA_CHECK_OFFSET(UiDeskContext, favoriteCount, 48);
ZEVRA_CHECK_OFFSET(UiDeskContext, favorites, 56);

#undef ZEVRA_CHECK_LAYOUT
#undef ZEVRA_CHECK_OFFSET
