// Construction and destruction of CCctvPlugIn, and host operations 2 to 6.
// Construction makes the log, then takes the role and PTZ level, the station
// table and the settings; destruction closes the panel before the log goes.
#include "plugin_sys/in_zevra/zevraplug.h"

#include <cstring>

#include "platform/Rbac.h"
#include "plugin_sys/in_zevra/layout/StoredLayout.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/model/ModelQuery.h"

namespace {
const char kLogModule[] = "ZEVRA";
const char kLogFile[] = "plugin_zevra.log";
}  // namespace

CCctvPlugIn::CCctvPlugIn(int32_t /*arg*/) {
    // The CPlugInBase part and m_csi are built; the lists start empty.
    m_log.reset(new CDebugLog(kLogModule, kLogFile));
    SetModelFailureLog(m_log.get());
    m_cameraCount = 0;
    m_cameras = nullptr;
    m_secondHalf = 0;
    std::memset(&m_selection, 0, sizeof m_selection);
    std::memset(&m_callbacks, 0, sizeof m_callbacks);
    Reset(m_groups);
    Reset(m_dispatchers);
    Reset(m_stations);

    Reset(m_curDisplay);
    resetUiContexts();

    RBAC_Initialize();
    AOJ_Initialize();
    char role[256] = {0};
    RBAC_GetUserRoleDescription(nullptr, nullptr, 0, role);
    int32_t level[2] = {0, 0};
    RBAC_GetRolePLevel(role, level);
    m_ptzLevel = level[1];
    LogLevel2(*m_log, "Current ptz level: %d", m_ptzLevel);

    getBayAreaInfo();
    ReadSettings();
}

void CCctvPlugIn::resetUiContexts() {
    for (int p = 0; p < kOtherDesks; ++p) {
        Reset(m_otherDisplays[p]);
        std::memset(&m_deskContexts[p], 0, sizeof m_deskContexts[p]);
    }
}

void CCctvPlugIn::releaseCameraList() {
    delete[] m_cameras;
    m_cameras = nullptr;
    m_cameraCount = 0;
}

CCctvPlugIn::~CCctvPlugIn() {
    // The panel closes first: a request it still has in progress may use the
    // current camera list and the log, which both exist until it returns.
    CloseUiLibrary();
    releaseCameraList();
    ClearModelFailureLog(m_log.get());
    m_log.reset();
    m_displayModes.clear();
    m_favorites.clear();
    // m_csi is destroyed last, with the object's members.
}

int32_t CCctvPlugIn::HostCallB(int32_t, int32_t, int32_t, int32_t) { return 1; }
void CCctvPlugIn::HostCallC(int32_t, int32_t, int32_t, int32_t, int32_t) {}
int32_t CCctvPlugIn::HostCallD(int32_t, int32_t) { return 1; }
int32_t CCctvPlugIn::HostCallE() { return 0; }
int32_t CCctvPlugIn::HostCallF() { return 0; }
