// Camera switching: puts the camera of a request on its screen with one
// command sequence (log-in, camera selection, monitor selection, switch).
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {
const uint8_t kSwitchMode = 3;
}  // namespace

int CCctvPlugIn::switchCamera(const ScreenRequest& req) {
    CameraPointInfo camera;
    if (!findRequestCamera(req, camera)) return -1;
    if (!prepareSelection("switchCamera", req, kSwitchMode, true)) return 0;

    loginByHalf(req);
    uint8_t decoder = decoderNumberOfWindow();
    const char* monitor = monitorOfWindow();
    // "\xBD\xC7\xC9\xAB" is the role label in GBK, as the log file carries it
    LogLevel2(log(),
              "(%d) switch camera >>> camera: %s, line: %d, station: %d, div: %d, win: %d, monitor: %s, "
              "decode: %d,\xBD\xC7\xC9\xAB%d",
              __LINE__, camera.info.pointCode, m_lineNo, m_selection.station, m_selection.split,
              m_selection.window, monitor, decoder, loggedRoleLevel());

    sendSelection(camera.info.pointCode, monitor, decoder);
    m_csi.CCTV_Switch();
    return 1;
}
