// The page's actions: each checks its JSON body against the records' ranges,
// builds the module's record, makes one (or two) callbacks and keeps the
// panel's copies in step. Everything here runs on the executor thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tools/zevrauid/PanelState.h"
#include "tools/zevrauid/RecordJson.h"

namespace zevrauid {

// What the module handed over for calling back.
struct ModuleLink {
    UiCallbackTable callbacks{};
    void* plugin = nullptr;
    const CurDisplayInfo* current = nullptr;  // the operator's current layout, read in place
};

struct ActionReply {
    int status = 200;
    Json body;
};

class CPanelActions {
public:
    CPanelActions(CPanelModel& model, const ModuleLink& link) : m_model(model), m_link(link) {}

    static bool Has(const std::string& name);
    ActionReply Perform(const std::string& name, const Json& body);
    // UpdateUiState: the module reloads the other desks and calls "AutoRefresh".
    void Refresh();

    // The camera index behind "search": every group's cameras, loaded once
    // through UpdateCamerasByGroup one group at a time. The first "search"
    // calls the starter, which arranges for IndexNextGroup to be run on the
    // executor until it returns false.
    void SetIndexStarter(std::function<void()> starter) { m_startIndex = std::move(starter); }
    // Forgets the index; for a new panel, before the executor runs.
    void ResetIndex();
    // Loads the next group into the index; false once every group is in.
    bool IndexNextGroup();

private:
    using Handler = Json (CPanelActions::*)(const Json&);
    struct Entry {
        const char* name;
        Handler handler;
    };
    static const Entry kActions[];

    Json Cameras(const Json& body);
    Json Screen(const Json& body);
    Json Layout(const Json& body);
    Json Ptz(const Json& body);
    Json Preset(const Json& body);
    Json Scan(const Json& body);
    Json PtzRelease(const Json& body);
    Json FavoriteAdd(const Json& body);
    Json FavoriteRename(const Json& body);
    Json FavoriteRemove(const Json& body);
    Json ModeAdd(const Json& body);
    Json ModeRename(const Json& body);
    Json ModeRemove(const Json& body);
    Json ModeRecall(const Json& body);
    Json DevNo(const Json& body);
    Json RefreshAction(const Json& body);
    Json Search(const Json& body);

    Json ClearScreen(int32_t screen);
    Json ApplyLayout(CurDisplayInfo layout, const char* what, const char* key);
    Json CameraCommandOn(const CommandRequest& request, const char* what, const char* command);
    int32_t GroupIndex(const Json& body, const char* field) const;
    CameraInfo FindCamera(int32_t group, const std::string& code);
    std::vector<CameraInfo> LoadCameras(int32_t group);
    CurDisplayInfo CurrentLayout() const;
    // Reads which desk holds which camera into the snapshot.
    void TakePtzHolds();
    // Takes the module's current layout after an action that asked for
    // `asked` (null: nothing of it came from another desk).
    void SyncCurrentLayout(const CurDisplayInfo* asked = nullptr);

    // One camera of the index, its texts in UTF-8, `match` its code and
    // description in ASCII lower case for the search.
    struct IndexedCamera {
        int32_t group;
        int32_t station;
        std::string code, desc, devNo;
        std::string match;
    };

    CPanelModel& m_model;
    const ModuleLink& m_link;
    // the index is used on the executor thread only
    std::function<void()> m_startIndex;
    bool m_indexStarted = false;
    int32_t m_indexedGroups = 0;
    std::vector<IndexedCamera> m_index;
    std::vector<int32_t> m_groupStations;  // per indexed group: its cameras' station number, or -1 when mixed
};

}  // namespace zevrauid
