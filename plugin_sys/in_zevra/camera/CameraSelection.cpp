// The camera selection shared by switching, camera operation and scan rounds:
// how a screen of a request becomes the station, split flag, window, decoder
// number and monitor of one CCTV_SelectCam / CCTV_SelectMon pair.
#include "plugin_sys/in_zevra/TextCopy.h"
#include "plugin_sys/in_zevra/camera/LowByte.h"
#include "plugin_sys/in_zevra/log/DebugLog.h"
#include "plugin_sys/in_zevra/zevraplug.h"

namespace {

const int kFirstWindow = 1;
const int kLastWindow = kScreenCount;
const uint8_t kArg6 = 2;

bool IsFirstHalf(int32_t screenIndex) { return screenIndex < kScreensPerHalf; }

// 1 when the half that holds the screen shows all four of its screens. The
// flag follows the layout code alone, whatever the current layout says.
uint8_t SplitFlagOf(int32_t screenNum, int32_t screenIndex) {
    bool first = IsFirstHalf(screenIndex);
    switch (screenNum) {
        case 1: return 0;
        case 4: return 1;
        case 5: return first ? 0 : 1;
        case 6: return first ? 1 : 0;
        case 7: return 0;
        case 8: return 1;
        default: return first ? 1 : 0;
    }
}

// Low byte of the decimal integer at the start of text (0 when there is none).
// Only the low byte is kept while reading, so a long number cannot overflow.
uint8_t LowByteOfLeadingNumber(const char* text) {
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint32_t low = 0;
    for (; *p >= '0' && *p <= '9'; ++p) low = (low * 10u + static_cast<uint32_t>(*p - '0')) & 0xFFu;
    if (negative) low = (0x100u - low) & 0xFFu;
    return static_cast<uint8_t>(low);
}

}  // namespace

bool CCctvPlugIn::findRequestCamera(const ScreenRequest& req, CameraPointInfo& camera) {
    Reset(camera);
    // the request's field may come unterminated from the UI: the copy is bounded
    CopyText(camera.info.pointCode, req.slot.camera.pointCode);
    return getCameraInfoByCode(&camera) > 0;
}

bool CCctvPlugIn::prepareSelection(const char* operation, const ScreenRequest& req, uint8_t mode,
                                   bool singleScreenRule) {
    const GroupInfo* group = groupAt(req.slot.groupIndex);
    if (group == nullptr) {
        LogLevel1(log(), "[%s] : refused, group index %d is not in the group table (%d groups)", operation,
                  req.slot.groupIndex, m_groups.count);
        return false;
    }
    if (req.screenIndex < 0 || req.screenIndex >= kScreenCount) {
        LogLevel1(log(), "[%s] : refused, screen %d is outside 0 to 7", operation, req.screenIndex);
        return false;
    }

    uint8_t split = SplitFlagOf(req.screenNum, req.screenIndex);
    int64_t window = req.screenIndex + 1;
    if (singleScreenRule && m_cctvType == 2 && split == 0) window = singleScreenWindow(req.screenIndex);
    if (window < kFirstWindow || window > kLastWindow) {
        LogLevel1(log(), "[%s] : refused, window %lld of screen %d is outside 1 to 8", operation,
                  static_cast<long long>(window), req.screenIndex);
        return false;
    }

    m_selection.station = LowByte(group->no);
    m_selection.split = split;
    m_selection.window = static_cast<uint8_t>(window);
    m_selection.arg6 = kArg6;
    m_selection.mode = mode;
    return true;
}

int64_t CCctvPlugIn::singleScreenWindow(int32_t screenIndex) const {
    // widened before adding, so no single-screen value can overflow
    int64_t single = IsFirstHalf(screenIndex) ? m_singleScreen1 : m_singleScreen2;
    return single + 1;
}

void CCctvPlugIn::loginByHalf(const ScreenRequest& req) {
    if (IsFirstHalf(req.screenIndex)) {
        m_csi.CCTV_Login(LowByte(m_ptzLevel));
        m_secondHalf = 0;
    } else {
        m_csi.CCTV_Login(LowByte(m_ptzLevel2));
        m_secondHalf = 1;
    }
}

uint8_t CCctvPlugIn::decoderNumberOfWindow() {
    CameraInfo decoder;
    Reset(decoder);
    CopyText(decoder.pointCode, m_splitCodes[0][m_selection.window - 1]);
    getDevNumberByCode(&decoder, kDevTypeSetting);
    return LowByteOfLeadingNumber(decoder.devNo);
}

const char* CCctvPlugIn::monitorOfWindow() const {
    const DispatcherInfo& desk = m_dispatchers.items[0];
    return m_selection.window <= kScreensPerHalf ? desk.code : desk.code2;
}

uint8_t CCctvPlugIn::windowPosition() const {
    return static_cast<uint8_t>((m_selection.window - 1) % kScreensPerHalf + 1);
}

int32_t CCctvPlugIn::loggedRoleLevel() const { return m_secondHalf == 1 ? m_ptzLevel2 : 0; }

void CCctvPlugIn::sendSelection(const char* pointCode, const char* monitor, uint8_t decoder) {
    m_csi.CCTV_SelectCam(pointCode, static_cast<char>(m_lineNo), static_cast<char>(m_selection.station),
                         static_cast<char>(m_selection.split), static_cast<char>(windowPosition()),
                         static_cast<char>(m_selection.arg6), static_cast<char>(m_selection.mode),
                         static_cast<char>(decoder));
    m_csi.CCTV_SelectMon(monitor);
}
