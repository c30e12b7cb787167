// Camera operation: PTZ, focus and iris steps and presets on the camera of a
// screen, selected as switching selects it, with a log-in for the screen's half.
#include "plugin_sys/in_zevra/camera/LowByte.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

const int kCameraOperationKind = 1;
const int32_t kFirstPtzType = 1;
const int32_t kLastPtzType = 14;
const int32_t kGoToPreset = 16;

bool IsCameraOperation(int32_t type) {
    return (type >= kFirstPtzType && type <= kLastPtzType) || type == kGoToPreset;
}

}  // namespace

int CCctvPlugIn::Operate_Camera(const ScreenRequest* req, int kind, int mouseState, const CameraCommand* cmd) {
    if (cmd == nullptr || kind == 0) return 0;
    CameraCommand command;
    Copy(command, *cmd);
    if (kind != kCameraOperationKind) return 0;
    if (!IsCameraOperation(command.type)) return 0;
    return controlCamera(req, mouseState, &command);
}

int CCctvPlugIn::controlCamera(const ScreenRequest* req, int mouseState, const CameraCommand* cmd) {
    if (req == nullptr || cmd == nullptr) return 0;
    CameraPointInfo camera;
    if (!findRequestCamera(*req, camera)) return -1;
    if (!prepareSelection("controlCamera", *req, LowByte(mouseState), true)) return 0;

    // the CCTV system wants the operator's level first, then the half's level
    m_csi.CCTV_Login(LowByte(m_ptzLevel));
    loginByHalf(*req);
    uint8_t decoder = decoderNumberOfWindow();
    const char* monitor = monitorOfWindow();
    // "\xBD\xC7\xC9\xAB" is the role label in GBK, as the log file carries it
    LogLevel2(log(),
              "(%d) control camera >>> camera: %s, line: %d, station: %d, div: %d, win: %d,MouseState: %d, "
              "monitor: %s, decode: %d,\xBD\xC7\xC9\xAB%d",
              __LINE__, camera.info.pointCode, m_lineNo, m_selection.station, m_selection.split, windowPosition(),
              m_selection.mode, monitor, decoder, loggedRoleLevel());
    sendSelection(camera.info.pointCode, monitor, decoder);

    if (cmd->type == kGoToPreset) {
        LogLevel2(log(), "(%d) go to preset place %d", __LINE__, cmd->param);
        m_csi.CCTV_View(LowByte(cmd->param));
    } else {
        LogLevel2(log(), "(%d) PTZ: type = %d, steplen = %d", __LINE__, cmd->type, cmd->param);
        m_csi.CCTV_PTZ(LowByte(cmd->type), LowByte(cmd->param));
    }
    return 1;
}
