// Placeholder until the exported callbacks are written.
#include "plugin_sys/in_zevra/Exports.h"

extern "C" {
void UpdateCamerasByGroup(int32_t, CameraList*, void*) {}
int32_t UpdateScreenInfo(ScreenRequest*, void*) { return 0; }
int32_t AddDisplayMode(DisplayModeInfo*, void*) { return 0; }
int32_t ModifyDisplayMode(DisplayModeInfo*, void*) { return 0; }
int32_t RemoveDisplayMode(int32_t, void*) { return 0; }
int32_t UpdateCurDisplayInfo(CurDisplayInfo*, bool, bool, bool, void*) { return 0; }
int32_t AddFavorite(FavoriteInfo*, void*) { return 0; }
int32_t UpdateFavorite(FavoriteInfo*, void*) { return 0; }
int32_t RemoveFavorite(int32_t, void*) { return 0; }
int32_t OperateOnCamera(ScreenRequest*, int32_t, int32_t, CameraCommand*, void*) { return 0; }
int32_t ScanRoundMode(ScreenRequest*, int32_t, CameraCommand*, void*) { return 0; }
int32_t UpdateScreenInfoByDevNumber(ScreenSlot*, void*) { return 0; }
void UpdateUiState(void*) {}
}
