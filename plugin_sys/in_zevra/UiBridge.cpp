// The plug-in's side of the UI library boundary: ShowPanel (model, arrays,
// library, "ShowDialog", whose 0 means the panel is not shown), the callback table, the refresh behind UpdateUiState
// ("AutoRefresh") and the closing at destruction ("CloseDialog", unload).
#include <cstdint>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <new>

#include "plugin_sys/in_zevra/Exports.h"
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/layout/StoredLayout.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

// The UI library loaded whenever SDK mode is off.
const char kBuiltInUiLibrary[] = "zevraui" "d.dll";

// Copies list position i into array element i, for positions below count.
template <typename Record>
void CopyListForUi(const std::list<Record>& list, Record* array, int count) {
    int i = 0;
    for (const Record& rec : list) {
        if (i >= count) break;
        Copy(array[i], rec);
        ++i;
    }
}

// Zero-filled array of count records, or null when count is 0.
template <typename Record>
std::unique_ptr<Record[]> ZeroedArray(int count) {
    if (count <= 0) return nullptr;
    std::unique_ptr<Record[]> array(new Record[count]);
    std::memset(static_cast<void*>(array.get()), 0, sizeof(Record) * static_cast<size_t>(count));
    return array;
}

// The temporary arrays handed to "ShowDialog"; they are released when this
// goes out of scope, right after the call returns.
struct ShowDialogArrays {
    std::unique_ptr<GroupName[]> names;
    GroupNameList groupNames{0, nullptr};
    std::unique_ptr<DisplayModeInfo[]> modes;
    int32_t modeCount = 0;
    std::unique_ptr<FavoriteInfo[]> favorites;
    int32_t favoriteCount = 0;
};

void BuildGroupNames(const GroupTable& groups, ShowDialogArrays& arrays) {
    int count = groups.count;
    if (count > kMaxGroups) count = kMaxGroups;
    arrays.groupNames.count = count;
    arrays.names = ZeroedArray<GroupName>(count);
    for (int i = 0; i < count; ++i) CopyText(arrays.names[i], groups.items[i].desc);
    arrays.groupNames.names = arrays.names.get();
}

// Group names, display modes and favorites in list order.
void BuildShowDialogArrays(const GroupTable& groups, const std::list<DisplayModeInfo>& modes,
                           const std::list<FavoriteInfo>& favorites, ShowDialogArrays& arrays) {
    BuildGroupNames(groups, arrays);
    arrays.modeCount = static_cast<int32_t>(modes.size());
    arrays.modes = ZeroedArray<DisplayModeInfo>(arrays.modeCount);
    CopyListForUi(modes, arrays.modes.get(), arrays.modeCount);
    arrays.favoriteCount = static_cast<int32_t>(favorites.size());
    arrays.favorites = ZeroedArray<FavoriteInfo>(arrays.favoriteCount);
    CopyListForUi(favorites, arrays.favorites.get(), arrays.favoriteCount);
}

// The host window handle as the 32-bit field of UiDisplayParams (its low bits).
int32_t LowHandleBits(HWND window) {
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
}

// Where and how to show the panel; bottom is measured up from the client's bottom.
UiDisplayParams BuildDisplayParams(const CWnd& parent, int32_t refreshPeriod, uint32_t colour, int32_t left,
                                   int32_t top, int32_t right, int32_t bottom) {
    CRect client;
    parent.GetClientRect(&client);
    UiDisplayParams params;
    params.hostWindow = LowHandleBits(parent.GetSafeHwnd());
    params.autoRefreshSecond = refreshPeriod;
    params.left = left;
    params.bottom = client.Height() - bottom;
    params.width = right - left;
    params.height = bottom - top;
    params.red = static_cast<int32_t>(colour & 0xFF);
    params.green = static_cast<int32_t>((colour >> 8) & 0xFF);
    params.blue = static_cast<int32_t>((colour >> 16) & 0xFF);
    return params;
}

UiDeskContext ShownDeskContext(UiCallbackTable* callbacks, DispatcherTable* dispatchers, CurDisplayInfo* layout,
                               ShowDialogArrays& arrays) {
    UiDeskContext desk;
    desk.callbacks = callbacks;
    desk.groupNames = &arrays.groupNames;
    desk.dispatchers = dispatchers;
    desk.curDisplay = layout;
    desk.modeCount = arrays.modeCount;
    desk.modes = arrays.modes.get();
    desk.favoriteCount = arrays.favoriteCount;
    desk.favorites = arrays.favorites.get();
    return desk;
}

UiDeskContext RefreshDeskContext(UiCallbackTable* callbacks, DispatcherTable* dispatchers, CurDisplayInfo* layout) {
    UiDeskContext desk;
    desk.callbacks = callbacks;
    desk.groupNames = nullptr;
    desk.dispatchers = dispatchers;
    desk.curDisplay = layout;
    desk.modeCount = 0;
    desk.modes = nullptr;
    desk.favoriteCount = 0;
    desk.favorites = nullptr;
    return desk;
}

// A list that a refresh reloaded, as an array for "AutoRefresh" that lives
// for the call. Never null, also for an empty list: a null array means the
// list did not change (and none is handed over, as before).
template <typename Record>
struct RefreshedList {
    std::unique_ptr<Record[]> array;
    int32_t count = 0;

    void From(const std::list<Record>& list) {
        count = static_cast<int32_t>(list.size());
        array.reset(new Record[list.empty() ? 1 : list.size()]);
        std::memset(static_cast<void*>(array.get()), 0, sizeof(Record) * (list.empty() ? 1 : list.size()));
        CopyListForUi(list, array.get(), count);
    }
};

// The arrays die with the call they were made for ("ShowDialog",
// "AutoRefresh"): no desk context may point at them later.
void ForgetHandedArrays(UiDeskContext (&desks)[kOtherDesks]) {
    for (UiDeskContext& desk : desks) {
        desk.groupNames = nullptr;
        desk.modeCount = 0;
        desk.modes = nullptr;
        desk.favoriteCount = 0;
        desk.favorites = nullptr;
    }
}

}  // namespace

const char* CCctvPlugIn::uiLibraryToLoad() const { return m_sdkMode ? m_uiLibraryName : kBuiltInUiLibrary; }

int32_t CCctvPlugIn::ShowPanel(CWnd* parent, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               int32_t /*a*/, int32_t /*b*/, int32_t /*c*/) {
    if (parent == nullptr) {
        LogLevel1(*m_log, "[ShowPanel] >>> no parent window");
        return 0;
    }
    // the host gets 0 rather than an exception across the module boundary
    try {
        m_hostWindow = parent->GetSafeHwnd();
        m_singleScreen1 = 0;
        m_singleScreen2 = 0;
        FillCallbackTable();
        getGroupInfo();

        // released when this scope ends, right after "ShowDialog" returns
        ShowDialogArrays arrays;
        BuildShowDialogArrays(m_groups, m_displayModes, m_favorites, arrays);

        if (!m_sdkMode) CopyText(m_uiLibraryName, kBuiltInUiLibrary);
        HMODULE library = LoadLibraryA(m_uiLibraryName);
        if (library == nullptr) {
            LogLevel1(*m_log, "[ShowPanel] >>> failed to load UI library %s: %s", m_uiLibraryName,
                      DynLibLastError());
            return 0;
        }
        m_uiLibrary.reset(library);

        PFN_ShowDialog showDialog = m_uiLibrary.entry<PFN_ShowDialog>("ShowDialog");
        if (showDialog != nullptr) {
            UiDisplayParams params =
                BuildDisplayParams(*parent, m_refreshPeriod, m_bgColour, left, top, right, bottom);
            UiDeskContext operatorDesk = ShownDeskContext(&m_callbacks, &m_dispatchers, &m_curDisplay, arrays);
            for (int j = 0; j < kOtherDesks; ++j)
                m_deskContexts[j] = ShownDeskContext(&m_callbacks, &m_dispatchers, &m_otherDisplays[j], arrays);
            int shown =
                showDialog(&params, &operatorDesk, &m_stations, m_deskContexts, kOtherDesks, static_cast<void*>(this));
            if (shown == 0) {
                // the library stays loaded: the destructor still closes and unloads it
                ForgetHandedArrays(m_deskContexts);
                LogLevel1(*m_log, "[ShowPanel] >>> ShowDialog of UI library %s returned 0: the panel is not shown",
                          m_uiLibraryName);
                return 0;
            }
        }
        ForgetHandedArrays(m_deskContexts);
        return 1;
    } catch (const std::exception& e) {
        ForgetHandedArrays(m_deskContexts);
        LogLevel1(*m_log, "[ShowPanel] >>> %s", e.what());
        return 0;
    }
}

void CCctvPlugIn::FillCallbackTable() {
    m_callbacks.UpdateCamerasByGroup = &::UpdateCamerasByGroup;
    m_callbacks.UpdateScreenInfo = &::UpdateScreenInfo;
    m_callbacks.AddDisplayMode = &::AddDisplayMode;
    m_callbacks.ModifyDisplayMode = &::ModifyDisplayMode;
    m_callbacks.RemoveDisplayMode = &::RemoveDisplayMode;
    m_callbacks.UpdateCurDisplayInfo = &::UpdateCurDisplayInfo;
    m_callbacks.AddFavorite = &::AddFavorite;
    m_callbacks.UpdateFavorite = &::UpdateFavorite;
    m_callbacks.RemoveFavorite = &::RemoveFavorite;
    m_callbacks.OperateOnCamera = &::OperateOnCamera;
    m_callbacks.ScanRoundMode = &::ScanRoundMode;
    m_callbacks.UpdateScreenInfoByDevNumber = &::UpdateScreenInfoByDevNumber;
    m_callbacks.UpdateUiState = &::UpdateUiState;
}

// Besides the other desks' layouts, the desk's own current layout and its
// favorites and display modes are read again when another workstation of
// the level changed them; a list reloaded so is handed to "AutoRefresh" in
// every desk context (as "ShowDialog" gets it), a list that did not change
// is not (count 0, no array).
void CCctvPlugIn::UpdateUiState() {
    getOtherDispatcherMonitorInfo();
    reloadOwnLayoutIfChanged();
    const bool favoritesChanged = reloadFavoritesIfChanged();
    const bool modesChanged = reloadDisplayModesIfChanged();
    if (!m_uiLibrary) return;
    // looked up anew on every call; a library without it is not refreshed
    PFN_AutoRefresh autoRefresh = m_uiLibrary.entry<PFN_AutoRefresh>("AutoRefresh");
    if (autoRefresh == nullptr) return;
    RefreshedList<FavoriteInfo> favorites;
    if (favoritesChanged) favorites.From(m_favorites);
    RefreshedList<DisplayModeInfo> modes;
    if (modesChanged) modes.From(m_displayModes);
    for (int j = 0; j < kOtherDesks; ++j) {
        m_deskContexts[j] = RefreshDeskContext(&m_callbacks, &m_dispatchers, &m_otherDisplays[j]);
        m_deskContexts[j].favoriteCount = favorites.count;
        m_deskContexts[j].favorites = favorites.array.get();
        m_deskContexts[j].modeCount = modes.count;
        m_deskContexts[j].modes = modes.array.get();
    }
    autoRefresh(m_deskContexts, kOtherDesks, m_hostWindow);
    ForgetHandedArrays(m_deskContexts);
}

void CCctvPlugIn::reloadOwnLayoutIfChanged() {
    if (!m_ownStored) return;  // the current layout was never loaded
    StoredCurrentLayout stored;
    if (readStoredCurrentLayout(0, &stored, "UpdateUiState") < 0) return;
    if (SameStoredLayout(stored, *m_ownStored)) return;
    *m_ownStored = stored;
    // a row that went away leaves the layout in memory as it is
    if (stored.no <= 0) return;
    m_curDisplay.no = stored.no;
    m_curDisplay.monitor.no = stored.monitorNo;
    getMonitorInfoItem(&m_curDisplay.monitor);
}

void CCctvPlugIn::CloseUiLibrary() {
    if (!m_uiLibrary) return;
    PFN_CloseDialog closeDialog = m_uiLibrary.entry<PFN_CloseDialog>("CloseDialog");
    if (closeDialog != nullptr) closeDialog(m_hostWindow);
    m_uiLibrary.reset();
}
