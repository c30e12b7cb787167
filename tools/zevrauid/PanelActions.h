// The page's actions: each checks its JSON body against the records' ranges,
// builds the module's record, makes one (or two) callbacks and keeps the
// panel's copies in step. Everything here runs on the executor thread.
#pragma once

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
    Json FavoriteAdd(const Json& body);
    Json FavoriteRename(const Json& body);
    Json FavoriteRemove(const Json& body);
    Json ModeAdd(const Json& body);
    Json ModeRename(const Json& body);
    Json ModeRemove(const Json& body);
    Json ModeRecall(const Json& body);
    Json DevNo(const Json& body);
    Json RefreshAction(const Json& body);

    Json ClearScreen(int32_t screen);
    Json ApplyLayout(CurDisplayInfo layout, const char* what);
    Json CameraCommandOn(const CommandRequest& request, const char* what);
    int32_t GroupIndex(const Json& body, const char* field) const;
    CameraInfo FindCamera(int32_t group, const std::string& code);
    std::vector<CameraInfo> LoadCameras(int32_t group);
    CurDisplayInfo CurrentLayout() const;
    // Takes the module's current layout after an action that asked for
    // `asked` (null: nothing of it came from another desk).
    void SyncCurrentLayout(const CurDisplayInfo* asked = nullptr);

    CPanelModel& m_model;
    const ModuleLink& m_link;
};

}  // namespace zevrauid
