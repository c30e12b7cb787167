// The module's named exports: the factory and the thirteen callbacks that the
// UI library calls with the plug-in object last. Each checks its arguments,
// forwards to one member operation and never lets an exception escape.
#pragma once

#include <cstdint>

#include "platform/PlugInBase.h"
#include "plugin_sys/in_zevra/CctvRecords.h"

#define ZEVRA_EXPORT __attribute__((visibility("default")))

extern "C" {
ZEVRA_EXPORT CPlugInBase* CreatePlugIn(int32_t arg);

ZEVRA_EXPORT void UpdateCamerasByGroup(int32_t groupIndex, CameraList* out, void* plugin);
ZEVRA_EXPORT int32_t UpdateScreenInfo(ScreenRequest* req, void* plugin);
ZEVRA_EXPORT int32_t AddDisplayMode(DisplayModeInfo* mode, void* plugin);
ZEVRA_EXPORT int32_t ModifyDisplayMode(DisplayModeInfo* mode, void* plugin);
ZEVRA_EXPORT int32_t RemoveDisplayMode(int32_t index, void* plugin);
ZEVRA_EXPORT int32_t UpdateCurDisplayInfo(CurDisplayInfo* layout, bool allScreens, bool bothHalves, bool persist,
                                          void* plugin);
ZEVRA_EXPORT int32_t AddFavorite(FavoriteInfo* fav, void* plugin);
ZEVRA_EXPORT int32_t UpdateFavorite(FavoriteInfo* fav, void* plugin);
ZEVRA_EXPORT int32_t RemoveFavorite(int32_t index, void* plugin);
ZEVRA_EXPORT int32_t OperateOnCamera(ScreenRequest* req, int32_t kind, int32_t mouseState, CameraCommand* cmd,
                                     void* plugin);
ZEVRA_EXPORT int32_t ScanRoundMode(ScreenRequest* req, int32_t kind, CameraCommand* cmd, void* plugin);
ZEVRA_EXPORT int32_t UpdateScreenInfoByDevNumber(ScreenSlot* slot, void* plugin);
ZEVRA_EXPORT void UpdateUiState(void* plugin);
}
