// CCctvPlugIn: the one object through which the host, the UI library and every
// operation reach the CCTV state. Member operations are implemented by
// subsystem: model/ (loaders), layout/ (writers, screen assignment),
// camera/ (CCTV commands), UiBridge.cpp, ZevraSettings.cpp, zevraplug.cpp.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/DynLib.h"
#include "platform/PlugInBase.h"
#include "platform/ScdCsi.h"
#include "plugin_sys/in_zevra/CctvRecords.h"

class CDebugLog;
class CModelLookAhead;
struct LayoutRowValues;
struct StoredCurrentLayout;

// Device types of TB2023_CCTVDEV.
enum { kDevTypeSetting = 1, kDevTypeCamera = 2 };

// The five bytes that follow the line number in a camera selection.
struct CameraSelection {
    uint8_t station;
    uint8_t split;
    uint8_t window;  // window number 1 to 8 (the position is derived from it)
    uint8_t arg6;
    uint8_t mode;
};

class CCctvPlugIn : public CPlugInBase {
public:
    explicit CCctvPlugIn(int32_t arg);
    ~CCctvPlugIn() override;

    // ---- host operations 1 to 6 ----
    int32_t ShowPanel(CWnd* parent, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t a,
                      int32_t b, int32_t c) override;
    int32_t HostCallB(int32_t a, int32_t b, int32_t c, int32_t d) override;
    void HostCallC(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;
    int32_t HostCallD(int32_t a, int32_t b) override;
    int32_t HostCallE() override;
    int32_t HostCallF() override;

    // ---- settings (ZevraSettings.cpp) ----
    void ReadSettings();

    // ---- UI bridge (UiBridge.cpp) ----
    void FillCallbackTable();
    void UpdateUiState();
    void CloseUiLibrary();

    // ---- stations and groups (model/StationsAndGroups.cpp) ----
    void getBayAreaInfo();
    void getGroupInfo();
    void getDispatcherDevNumbers();

    // ---- camera lookups (model/CameraLookup.cpp) ----
    int loadGroupCameras(const char* groupCode);
    int getGroupCameras(CameraPointInfo** cameras, int* count, const char* groupCode);
    int getCameraInfoByCode(CameraPointInfo* rec);
    int getCameraInfoByCode(CameraInfo* rec, int* groupIndex = nullptr);
    void getScreenInfo(ScreenSlot* slot);
    void getDevNumberByCode(CameraInfo* rec, int devType);
    int getCodeByDevNumber(CameraInfo* rec, int* groupIndex = nullptr);
    int getScreenInfoByDevNumber(ScreenSlot* slot);
    // Position of the first group whose code equals groupCode; -1 when none.
    int findGroupIndex(const char* groupCode) const;
    // The group at groupIndex, or null when it is not a position of the table.
    const GroupInfo* groupAt(int groupIndex) const;

    // ---- dispatcher data (model/DispatcherData.cpp) ----
    void getDispatherFavorites();
    void getDispatherDisplayMode();
    void getDispatherMonitorInfo();
    void getOtherDispatcherMonitorInfo();
    void getMonitorInfoItem(MonitorInfo* rec);

    // ---- monitor layout records (layout/MonitorLayoutStore.cpp) ----
    int updateDispatherMonitorInfo(CurDisplayInfo& rec);
    int insertItem_MonitorInfo(MonitorInfo& layout);
    int updateItem_MonitorInfo(const MonitorInfo& layout);
    int insertItem_CurDisplayInfo(int ptzLevel, CurDisplayInfo& rec);
    int deleteItem_MonitorInfo(const MonitorInfo& layout);

    // ---- screen assignment (layout/ScreenAssignment.cpp) ----
    int Update_Screen(const ScreenRequest& req);
    int Update_CurDisplayInfo(CurDisplayInfo* layout, bool allScreens, bool bothHalves, bool persist);

    // ---- display modes (layout/DisplayModes.cpp) ----
    int Add_DisplayMode(DisplayModeInfo* mode);
    int Modify_DisplayMode(const DisplayModeInfo* mode);
    int Remove_DisplayMode(int index);
    int insertItem_DisplayMode(int ptzLevel, DisplayModeInfo& mode);
    int deleteItem_DisplayMode(const DisplayModeInfo& mode);

    // ---- favorites (layout/Favorites.cpp) ----
    int Add_Favorite(FavoriteInfo* fav);
    int Update_Favorite(const FavoriteInfo* fav);
    int Remove_Favorite(int index);

    // ---- camera control (camera/) ----
    int switchCamera(const ScreenRequest& req);
    int Operate_Camera(const ScreenRequest* req, int kind, int mouseState, const CameraCommand* cmd);
    int controlCamera(const ScreenRequest* req, int mouseState, const CameraCommand* cmd);
    int Scan_Round(const ScreenRequest* req, int kind, const CameraCommand* cmd);

    // ---- read access for the exports, the UI bridge and tests ----
    CDebugLog& log() { return *m_log; }
    const GroupTable& groupTable() const { return m_groups; }
    const DispatcherTable& dispatcherTable() const { return m_dispatchers; }
    const BayAreaTable& stationTable() const { return m_stations; }
    const CurDisplayInfo& currentLayout() const { return m_curDisplay; }
    const CurDisplayInfo& otherLayout(int position) const { return m_otherDisplays[position]; }
    const std::list<FavoriteInfo>& favorites() const { return m_favorites; }
    const std::list<DisplayModeInfo>& displayModes() const { return m_displayModes; }
    int currentCameraCount() const { return m_cameraCount; }
    const CameraPointInfo* currentCameras() const { return m_cameras; }
    int32_t currentPtzLevel() const { return m_ptzLevel; }
    int32_t secondPtzLevel() const { return m_ptzLevel2; }
    bool sdkMode() const { return m_sdkMode != 0; }
    int32_t refreshPeriod() const { return m_refreshPeriod; }
    // The UI library ShowPanel loads: uiLibrary in SDK mode, else the built-in name.
    const char* uiLibraryToLoad() const;
    bool uiLibraryLoaded() const { return static_cast<bool>(m_uiLibrary); }

private:
    friend struct CCctvPlugInTestAccess;  // tests read and set state directly
    friend class CLookAheadScope;         // sets m_lookAhead for a loader's run

    // ---- camera selection (camera/CameraSelection.cpp) ----
    // Looks up the request's camera into `camera`; false when it is not in
    // the model (the lookup logs its own line; an empty code is not looked up).
    bool findRequestCamera(const ScreenRequest& req, CameraPointInfo& camera);
    // Fills m_selection (station, split flag, window number, 2, mode) from the
    // request; the single-screen numbers give the window when asked and the
    // CCTV type is 2 on a one-screen half. False, with one level-1 line naming
    // `operation`, when the group index or the window is not in the tables.
    bool prepareSelection(const char* operation, const ScreenRequest& req, uint8_t mode, bool singleScreenRule);
    int64_t singleScreenWindow(int32_t screenIndex) const;
    // CCTV_Login with the level of the screen's half; sets m_secondHalf.
    void loginByHalf(const ScreenRequest& req);
    // Low byte of the leading decimal number of the window's decoder device number.
    uint8_t decoderNumberOfWindow();
    // The desk's code for windows 1 to 4, code2 for windows 5 to 8.
    const char* monitorOfWindow() const;
    uint8_t windowPosition() const;
    // The level shown after the role label: the second PTZ level while a
    // second-half command is prepared, else 0.
    int32_t loggedRoleLevel() const;
    // CCTV_SelectCam with the prepared selection, then CCTV_SelectMon.
    void sendSelection(const char* pointCode, const char* monitor, uint8_t decoder);

    // ---- monitor layout records (layout/MonitorLayoutStore.cpp) ----
    // Updates the current layout's own layout row, or inserts one when it
    // has none; 0 after the writer's failure line.
    int storeLayoutRow(CurDisplayInfo& rec);
    bool layoutRowExists(int monitorNo);
    // Reads the level's current-layout row and the layout row it names
    // (or, when the level has none, the layout row numbered monitorNo when
    // above 0): 1 read, -1 a query failed (logged under `operation`).
    int readStoredCurrentLayout(int monitorNo, StoredCurrentLayout* stored, const char* operation);
    // Rewrites layout row monitorNo with the values; 0 when the statement failed.
    int updateLayoutRow(int monitorNo, const LayoutRowValues& row);
    // Puts the stored texts of one screen into a slot as the loader reads
    // them: the group's position, and the camera only when the group is known.
    void takeStoredScreen(ScreenSlot& slot, const std::string& groupCode, const std::string& cameraCode);

    // ---- refresh (UiBridge.cpp) ----
    // Reads the level's stored current layout again when it is no longer the
    // one this desk last read or wrote, keeping the active screens.
    void reloadOwnLayoutIfChanged();

    // ---- dispatcher data (model/DispatcherData.cpp) ----
    // Completes the rows read (cameras, layouts) and appends them to the list.
    void appendFavorites(std::vector<FavoriteInfo>& loaded);
    void appendDisplayModes(std::vector<DisplayModeInfo>& loaded);
    // On a refresh: when the level's rows are no longer those of the list
    // (another desk of the level added, renamed or removed one), the list is
    // loaded anew from them; true then. Nothing happens before the lists
    // were loaded, or when the query fails.
    bool reloadFavoritesIfChanged();
    bool reloadDisplayModesIfChanged();

    void resetUiContexts();
    // Frees the current camera list; the list is then empty.
    void releaseCameraList();

    // Declared first so that it is destroyed last.
    CScdCsi m_csi;

    std::unique_ptr<CDebugLog> m_log;
    int32_t m_ptzLevel = 0;
    int32_t m_ptzLevel2 = -1;

    GroupTable m_groups;
    int m_cameraCount = 0;
    CameraPointInfo* m_cameras = nullptr;  // new[]-allocated, owned

    // settings
    char m_splitCodes[kMaxDesks][kMaxSplitCodes][48];
    int32_t m_refreshPeriod = 0;
    char m_uiLibraryName[32];
    uint32_t m_bgColour = 0;
    int32_t m_bgConsistent = 0;
    int32_t m_sdkMode = 0;
    int32_t m_cctvType = 0;
    uint8_t m_lineNo = 0;
    int32_t m_deskPtzLevels[kMaxDesks];
    int32_t m_splitScreenNum0 = 0;
    int32_t m_deskSplitScreenNum[kMaxDesks];

    // UI
    CLibraryHandle m_uiLibrary;
    HWND m_hostWindow = nullptr;
    UiCallbackTable m_callbacks;
    UiDeskContext m_deskContexts[kOtherDesks];
    CurDisplayInfo m_otherDisplays[kOtherDesks];

    DispatcherTable m_dispatchers;
    BayAreaTable m_stations;
    CurDisplayInfo m_curDisplay;
    // The level's current layout as this desk last read or stored it; null
    // until the current layout is loaded.
    std::unique_ptr<StoredCurrentLayout> m_ownStored;
    std::list<FavoriteInfo> m_favorites;
    std::list<DisplayModeInfo> m_displayModes;
    bool m_listsLoaded = false;  // the loaders of the two lists ran
    // Rows read ahead by the loader that is running, or null (model/LookAhead.h).
    const CModelLookAhead* m_lookAhead = nullptr;

    // camera control
    CameraSelection m_selection;
    uint8_t m_secondHalf = 0;
    int32_t m_singleScreen1 = 0;
    int32_t m_singleScreen2 = 0;
};
