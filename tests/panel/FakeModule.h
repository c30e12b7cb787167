// A hand-built module for the panel: the records "ShowDialog" receives and a
// callback table whose calls are recorded. Like the real module, its
// UpdateUiState changes the other desks' layouts and calls the panel's
// "AutoRefresh" from inside the callback.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin_sys/in_zevra/CctvRecords.h"

namespace zevra_panel {

// GBK bytes: "东门" and "站台".
const char kGbkEastGate[] = "\xB6\xAB\xC3\xC5";
const char kGbkPlatform[] = "\xD5\xBE\xCC\xA8";

// One recorded callback. What a to d hold depends on the callback; each static function below
// chooses its own mapping, and numbers it does not pass stay 0.
struct FakeCall {
    std::string name;
    std::string text;  // a record's text field as received (GBK)
    int32_t a = 0, b = 0, c = 0, d = 0;
};

// The callbacks are plain static functions that ignore their context argument and reach the object
// through Instance(). So one object serves at a time, and it must outlive every callback.
class CFakeModule {
public:
    CFakeModule() {
        // Table entries that are not assigned below stay null.
        std::memset(&callbacks, 0, sizeof callbacks);
        callbacks.UpdateCamerasByGroup = &Cameras;
        callbacks.UpdateScreenInfo = &Screen;
        callbacks.AddDisplayMode = &AddMode;
        callbacks.ModifyDisplayMode = &ModifyMode;
        callbacks.RemoveDisplayMode = &RemoveMode;
        callbacks.UpdateCurDisplayInfo = &CurDisplay;
        callbacks.AddFavorite = &AddFavorite;
        callbacks.UpdateFavorite = &UpdateFavorite;
        callbacks.RemoveFavorite = &RemoveFavorite;
        callbacks.OperateOnCamera = &Operate;
        callbacks.ScanRoundMode = &ScanRound;
        callbacks.UpdateScreenInfoByDevNumber = &ByDevNumber;
        callbacks.UpdateUiState = &UiState;

        params = UiDisplayParams{1, 0, 0, 0, 800, 600, 32, 48, 64};
        std::memset(&stations, 0, sizeof stations);
        stations.count = 1;
        // The cameras that UpdateCamerasByGroup returns carry this same area number, 11, so they
        // belong to this one station.
        stations.areas[0].no = 11;
        std::strcpy(stations.areas[0].code, "ST1");
        std::strcpy(stations.areas[0].desc, kGbkPlatform);
        std::memset(names, 0, sizeof names);
        std::strcpy(names[0], kGbkEastGate);
        std::strcpy(names[1], "Concourse");
        // The list points at the names member and does not copy it, so a later change to names
        // shows through groups.
        groups = GroupNameList{2, names};
        std::memset(&desks, 0, sizeof desks);
        desks.count = 2;
        desks.items[0].ptzLevel = 20;
        std::strcpy(desks.items[0].desc, "Main");
        desks.items[1].ptzLevel = 30;
        std::strcpy(desks.items[1].desc, "Second");
        Reset(current);
        current.no = 1;
        current.monitor.no = 1;
        current.monitor.screenNum = 8;
        current.activeScreen2 = 4;
        PutCamera(current.monitor.screens[0], 0, "CAM1");
        for (CurDisplayInfo& other : others) Reset(other);
        others[0].monitor.screenNum = 4;
        Reset(favorite);
        favorite.no = 5;
        std::strcpy(favorite.desc, "Fav");
        PutCamera(favorite.slot, 0, "CAM2");
        Reset(mode);
        mode.no = 9;
        mode.monitor.no = 40;
        mode.monitor.screenNum = 4;
        std::strcpy(mode.desc, "Mode");
        PutCamera(mode.monitor.screens[2], 0, "CAM2");
        // The context holds addresses of members. A change that a callback makes to current is
        // therefore visible through operatorDesk without rebuilding it.
        operatorDesk = UiDeskContext{&callbacks, &groups, &desks, &current, 1, &mode, 1, &favorite};
        // The other desks differ from the operator's context only in their layout; the mode, the
        // favorite and the lists are the same shared objects.
        for (int j = 0; j < kOtherDesks; ++j)
            deskContexts[j] = UiDeskContext{&callbacks, &groups, &desks, &others[j], 1, &mode, 1, &favorite};
        Instance() = this;
    }
    ~CFakeModule() { Instance() = nullptr; }
    // A copy would keep contexts that point into the source object, and Instance() would not know
    // about it.
    CFakeModule(const CFakeModule&) = delete;
    CFakeModule& operator=(const CFakeModule&) = delete;

    static CFakeModule*& Instance() {
        static CFakeModule* instance = nullptr;
        return instance;
    }

    // Returns a copy made under the lock, so a test can walk it while callbacks on another thread
    // go on recording.
    std::vector<FakeCall> Calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    // Counts callbacks that have got past the delay and the hold. One that is still waiting is in
    // Entered() but not yet here.
    int CallCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_calls.size());
    }
    // Callbacks of that name that have started, those held by `hold` too.
    int Entered(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(std::count(m_entered.begin(), m_entered.end(), name));
    }

    UiCallbackTable callbacks;
    UiDisplayParams params;
    BayAreaTable stations;
    GroupName names[2];
    GroupNameList groups;
    DispatcherTable desks;
    CurDisplayInfo current;
    CurDisplayInfo others[kOtherDesks];
    FavoriteInfo favorite;
    DisplayModeInfo mode;
    UiDeskContext operatorDesk;
    UiDeskContext deskContexts[kOtherDesks];
    // While this is null, UpdateUiState still changes the layout but refreshes nothing.
    PFN_AutoRefresh autoRefresh = nullptr;  // the panel's entry, for UpdateUiState
    std::atomic<int> overlapping{0};        // callbacks that found another one running
    std::atomic<int> callMicros{0};         // how long each callback takes
    std::atomic<bool> hold{false};          // callbacks wait while it is set
    // With a value other than 1, UpdateScreenInfo and UpdateCurDisplayInfo return it and leave
    // current as it was. It is not atomic, unlike the fields above, so set it while no callback is
    // running.
    int32_t result = 1;                     // what the operations return

    // Resets the slot first, so whatever it held before, the device number included, has to be set
    // again by the caller.
    static void PutCamera(ScreenSlot& slot, int32_t group, const char* code) {
        Reset(slot);
        slot.groupIndex = group;
        std::strcpy(slot.camera.pointCode, code);
        std::strcpy(slot.camera.pointDesc, kGbkEastGate);
    }

private:
    // One callback: recorded, with a check that no other one runs meanwhile.
    struct CInCall {
        // Lives for the length of a callback's scope. The constructor does the recording and the
        // waiting, so the body after it runs only once the hold is released.
        explicit CInCall(FakeCall call) : m(*Instance()) {
            // fetch_add returns the count before this call: the first callback gets 0, and a
            // second one that starts meanwhile gets 1 and is counted as overlapping.
            if (m.m_inCall.fetch_add(1) > 0) ++m.overlapping;
            {
                // The lock ends with this block, before the waits. Held any longer, it would block
                // Entered() and Calls() while a test is holding the callback.
                std::lock_guard<std::mutex> lock(m.m_mutex);
                m.m_entered.push_back(call.name);
            }
            if (m.callMicros > 0) std::this_thread::sleep_for(std::chrono::microseconds(m.callMicros.load()));
            while (m.hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The call is listed before the callback's body runs, so seeing it in Calls() does not
            // yet mean that its changes to the records are done.
            std::lock_guard<std::mutex> lock(m.m_mutex);
            m.m_calls.push_back(std::move(call));
        }
        ~CInCall() { m.m_inCall.fetch_sub(1); }
        CFakeModule& m;
    };

    static FakeCall Call(const char* name, std::string text = "", int32_t a = 0, int32_t b = 0, int32_t c = 0,
                         int32_t d = 0) {
        FakeCall call;
        call.name = name;
        call.text = std::move(text);
        call.a = a;
        call.b = b;
        call.c = c;
        call.d = d;
        return call;
    }

    static void Cameras(int32_t group, CameraList* out, void*) {
        CInCall in(Call("UpdateCamerasByGroup", "", group));
        out->count = 2;
        // Allocated with calloc and not freed by this class, so the receiver has to release it
        // with free.
        out->cameras = static_cast<CameraInfo*>(std::calloc(2, sizeof(CameraInfo)));
        for (int i = 0; i < 2; ++i) {
            out->cameras[i].bayAreaNo = 11;
            std::snprintf(out->cameras[i].pointCode, sizeof out->cameras[i].pointCode, "CAM%d", i + 1);
            std::strcpy(out->cameras[i].pointDesc, kGbkEastGate);
            std::snprintf(out->cameras[i].devNo, sizeof out->cameras[i].devNo, "10%d", i + 1);
        }
    }
    static int32_t Screen(ScreenRequest* req, void*) {
        CInCall in(Call("UpdateScreenInfo", req->slot.camera.pointCode, req->screenNum, req->screenIndex,
                        req->slot.groupIndex));
        CFakeModule& m = *Instance();
        if (m.result != 1) return m.result;
        m.current.monitor.screenNum = req->screenNum;
        Copy(m.current.monitor.screens[req->screenIndex], req->slot);
        return 1;
    }
    static int32_t CurDisplay(CurDisplayInfo* layout, bool all, bool both, bool persist, void*) {
        // The three flags are packed into d: all is 4, both is 2, persist is 1. A call with all
        // and persist but not both records 5.
        CInCall in(Call("UpdateCurDisplayInfo", layout->monitor.screens[0].camera.pointCode,
                        layout->monitor.screenNum, layout->activeScreen1, layout->activeScreen2,
                        (all ? 4 : 0) | (both ? 2 : 0) | (persist ? 1 : 0)));
        CFakeModule& m = *Instance();
        if (m.result != 1) return m.result;
        // The layout passed in may carry another number; the record keeps its own across the copy.
        int32_t no = m.current.no;
        Copy(m.current, *layout);
        m.current.no = no;
        return 1;
    }
    static int32_t AddMode(DisplayModeInfo* mode, void*) {
        CInCall in(Call("AddDisplayMode", mode->desc, mode->monitor.screenNum));
        // These numbers differ from the prepared mode's 9 and 40, so a test can tell the added
        // record. They are written even when result reports a failure.
        mode->no = 10;
        mode->monitor.no = 41;
        return Instance()->result;
    }
    static int32_t ModifyMode(DisplayModeInfo* mode, void*) {
        CInCall in(Call("ModifyDisplayMode", mode->desc, mode->monitor.no));
        return Instance()->result;
    }
    static int32_t RemoveMode(int32_t index, void*) {
        CInCall in(Call("RemoveDisplayMode", "", index));
        return Instance()->result;
    }
    static int32_t AddFavorite(FavoriteInfo* fav, void*) {
        CInCall in(Call("AddFavorite", fav->desc, fav->slot.groupIndex));
        fav->no = 77;
        return Instance()->result;
    }
    static int32_t UpdateFavorite(FavoriteInfo* fav, void*) {
        CInCall in(Call("UpdateFavorite", fav->desc, fav->no));
        return Instance()->result;
    }
    static int32_t RemoveFavorite(int32_t index, void*) {
        CInCall in(Call("RemoveFavorite", "", index));
        return Instance()->result;
    }
    static int32_t Operate(ScreenRequest* req, int32_t kind, int32_t mouseState, CameraCommand* cmd, void*) {
        CInCall in(Call("OperateOnCamera", req->slot.camera.pointCode, kind, mouseState, cmd->type, cmd->param));
        return Instance()->result;
    }
    static int32_t ScanRound(ScreenRequest* req, int32_t kind, CameraCommand* cmd, void*) {
        CInCall in(Call("ScanRoundMode", req->slot.camera.pointCode, kind, cmd->type, cmd->param));
        return Instance()->result;
    }
    static int32_t ByDevNumber(ScreenSlot* slot, void*) {
        CInCall in(Call("UpdateScreenInfoByDevNumber", slot->camera.devNo));
        // Only 102, the number UpdateCamerasByGroup gives CAM2, is found. For others the slot
        // stays untouched and the answer is 0, whatever result holds.
        if (std::strcmp(slot->camera.devNo, "102") != 0) return 0;
        PutCamera(*slot, 1, "CAM2");
        // PutCamera has just reset the slot, so the number is written back.
        std::strcpy(slot->camera.devNo, "102");
        return 1;
    }
    static void UiState(void*) {
        CFakeModule& m = *Instance();
        {
            // The inner block ends the recorded call before AutoRefresh runs. Otherwise a callback
            // that the panel makes during the refresh would count as overlapping.
            CInCall in(Call("UpdateUiState"));
            PutCamera(m.others[0].monitor.screens[1], 1, "CAM9");
        }
        // as the module does: "AutoRefresh" from inside the callback, with
        // the layouts and no lists (no other desk changed them)
        UiDeskContext refreshed[kOtherDesks];
        // The array lives on the stack, so these contexts are valid only until AutoRefresh
        // returns; the layouts they point to are members and last longer.
        for (int j = 0; j < kOtherDesks; ++j)
            refreshed[j] = UiDeskContext{&m.callbacks, nullptr, &m.desks, &m.others[j], 0, nullptr, 0, nullptr};
        if (m.autoRefresh != nullptr) m.autoRefresh(refreshed, kOtherDesks, nullptr);
    }

    std::mutex m_mutex;
    std::vector<FakeCall> m_calls;
    std::vector<std::string> m_entered;  // the names of the callbacks started
    std::atomic<int> m_inCall{0};
};

}  // namespace zevra_panel
