// Scan rounds: starts or stops the CCTV system's scan round on one screen,
// selected as switching selects it but always with the operator's level.
#include "plugin_sys/in_zevra/camera/LowByte.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

const int kScanRoundKind = 2;
const int32_t kScanStart = 17;
const int32_t kScanStop = 18;
const uint8_t kScanMode = 3;

}  // namespace

int CCctvPlugIn::Scan_Round(const ScreenRequest* req, int kind, const CameraCommand* cmd) {
    if (cmd == nullptr || kind == 0) return 0;
    CameraCommand command;
    Copy(command, *cmd);
    if (kind != kScanRoundKind) return 0;
    if (command.type != kScanStart && command.type != kScanStop) return 0;
    if (req == nullptr) return 0;

    CameraPointInfo camera;
    if (!findRequestCamera(*req, camera)) return -1;
    // the window always follows the screen: no single-screen rule here
    if (!prepareSelection("Scan_Round", *req, kScanMode, false)) return 0;

    // one level for every screen; the second-half flag is left as it is
    m_csi.CCTV_Login(LowByte(m_ptzLevel));
    uint8_t decoder = decoderNumberOfWindow();
    sendSelection(camera.info.pointCode, monitorOfWindow(), decoder);
    // the type only decides acceptance: param carries what the system is to do
    m_csi.CCTV_Scan(LowByte(command.param));
    return 1;
}
