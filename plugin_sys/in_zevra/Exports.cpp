// The thirteen exported callbacks. Each checks its plug-in pointer and the
// few arguments it must, forwards to one member operation of CCctvPlugIn and
// turns any C++ exception into a log line and its failure value.
#include "plugin_sys/in_zevra/Exports.h"

#include <cstdlib>
#include <exception>

#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

CCctvPlugIn* PlugIn(void* plugin) { return static_cast<CCctvPlugIn*>(plugin); }

// Logs an exception that reached an export; logging itself must not throw out.
void LogEscaped(CCctvPlugIn& p, const char* exportName, const char* what) noexcept {
    try {
        LogLevel1(p.log(), "[%s] >>> exception: %s", exportName, what);
    } catch (...) {
    }
}

// Runs one forwarding call; an exception yields failure (0, or nothing).
template <typename Call>
auto Guarded(CCctvPlugIn& p, const char* exportName, Call call) noexcept -> decltype(call()) {
    try {
        return call();
    } catch (const std::exception& e) {
        LogEscaped(p, exportName, e.what());
    } catch (...) {
        LogEscaped(p, exportName, "unknown");
    }
    return decltype(call())();
}

// The current camera list as a malloc'ed CameraInfo array for the caller.
void HandOutCurrentCameras(const CCctvPlugIn& p, CameraList& out) {
    int count = p.currentCameraCount();
    const CameraPointInfo* cameras = p.currentCameras();
    if (count <= 0 || cameras == nullptr) return;
    void* memory = std::malloc(sizeof(CameraInfo) * static_cast<size_t>(count));
    if (memory == nullptr) return;  // no array: the caller sees no cameras
    CameraInfo* array = static_cast<CameraInfo*>(memory);
    for (int i = 0; i < count; ++i) {
        Reset(array[i]);
        Copy(array[i], cameras[i].info);
    }
    out.count = count;
    out.cameras = array;
}

// The UI's records may hold texts without a terminator. A request or slot is
// copied field by field, each text cut to its field, before anything reads
// it; the other records are copied the same way by the operation they reach
// before it reads a text.
ScreenRequest BoundedCopy(const ScreenRequest& req) {
    ScreenRequest copy;
    copy.screenNum = req.screenNum;
    copy.screenIndex = req.screenIndex;
    Copy(copy.slot, req.slot);
    return copy;
}

// What a device-number lookup fills into the caller's slot.
void GiveBackLookedUp(const ScreenSlot& found, ScreenSlot& slot) {
    slot.groupIndex = found.groupIndex;
    slot.camera.bayAreaNo = found.camera.bayAreaNo;
    CopyText(slot.camera.pointCode, found.camera.pointCode);
    CopyText(slot.camera.pointDesc, found.camera.pointDesc);
}

}  // namespace

extern "C" {

void UpdateCamerasByGroup(int32_t groupIndex, CameraList* out, void* plugin) {
    if (out == nullptr || groupIndex < 0) return;
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return;
    Guarded(*p, "UpdateCamerasByGroup", [&] {
        Reset(*out);
        // an index past the table names no group and yields no cameras
        const GroupInfo* group = p->groupAt(groupIndex);
        if (group == nullptr) return;
        p->loadGroupCameras(group->code);
        HandOutCurrentCameras(*p, *out);
    });
}

int32_t UpdateScreenInfo(ScreenRequest* req, void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr || req == nullptr) return 0;
    return Guarded(*p, "UpdateScreenInfo", [&]() -> int32_t {
        LogLevel3(p->log(), "[UpdateScreenInfo] >>> screenNum: %d, screenIndex: %d groupIndex: %d",
                  req->screenNum, req->screenIndex, req->slot.groupIndex);
        if (!IsLayoutCode(req->screenNum)) return 0;
        if (req->slot.groupIndex < 0) return 0;
        if (req->screenIndex < 0 || req->screenIndex >= kScreenCount) return 0;
        // a group past the table has no code to store: the screen would be
        // stored empty while the layout in memory shows the camera
        int groupCount = p->groupTable().count;
        if (req->slot.groupIndex >= groupCount) {
            LogLevel1(p->log(), "[UpdateScreenInfo] >>> refused, group index %d is not below the group count %d",
                      req->slot.groupIndex, groupCount);
            return 0;
        }
        ScreenRequest bounded = BoundedCopy(*req);
        return p->Update_Screen(bounded);
    });
}

int32_t AddDisplayMode(DisplayModeInfo* mode, void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "AddDisplayMode", [&]() -> int32_t { return p->Add_DisplayMode(mode); });
}

int32_t ModifyDisplayMode(DisplayModeInfo* mode, void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "ModifyDisplayMode", [&]() -> int32_t { return p->Modify_DisplayMode(mode); });
}

int32_t RemoveDisplayMode(int32_t index, void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "RemoveDisplayMode", [&]() -> int32_t { return p->Remove_DisplayMode(index); });
}

int32_t UpdateCurDisplayInfo(CurDisplayInfo* layout, bool allScreens, bool bothHalves, bool persist,
                             void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "UpdateCurDisplayInfo", [&]() -> int32_t {
        return p->Update_CurDisplayInfo(layout, allScreens, bothHalves, persist);
    });
}

int32_t AddFavorite(FavoriteInfo* fav, void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "AddFavorite", [&]() -> int32_t { return p->Add_Favorite(fav); });
}

int32_t UpdateFavorite(FavoriteInfo* fav, void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "UpdateFavorite", [&]() -> int32_t { return p->Update_Favorite(fav); });
}

int32_t RemoveFavorite(int32_t index, void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "RemoveFavorite", [&]() -> int32_t { return p->Remove_Favorite(index); });
}

int32_t OperateOnCamera(ScreenRequest* req, int32_t kind, int32_t mouseState, CameraCommand* cmd,
                        void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "OperateOnCamera", [&]() -> int32_t {
        if (req == nullptr) return p->Operate_Camera(nullptr, kind, mouseState, cmd);
        ScreenRequest bounded = BoundedCopy(*req);
        return p->Operate_Camera(&bounded, kind, mouseState, cmd);
    });
}

int32_t ScanRoundMode(ScreenRequest* req, int32_t kind, CameraCommand* cmd, void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "ScanRoundMode", [&]() -> int32_t {
        if (req == nullptr) return p->Scan_Round(nullptr, kind, cmd);
        ScreenRequest bounded = BoundedCopy(*req);
        return p->Scan_Round(&bounded, kind, cmd);
    });
}

int32_t UpdateScreenInfoByDevNumber(ScreenSlot* slot, void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return 0;
    return Guarded(*p, "UpdateScreenInfoByDevNumber", [&]() -> int32_t {
        if (slot == nullptr) return p->getScreenInfoByDevNumber(nullptr);
        ScreenSlot bounded;
        Copy(bounded, *slot);
        int32_t result = p->getScreenInfoByDevNumber(&bounded);
        if (result == 1) GiveBackLookedUp(bounded, *slot);
        return result;
    });
}

void UpdateUiState(void* plugin) {
    CCctvPlugIn* p = PlugIn(plugin);
    if (p == nullptr) return;
    Guarded(*p, "UpdateUiState", [&] { p->UpdateUiState(); });
}

}  // extern "C"
