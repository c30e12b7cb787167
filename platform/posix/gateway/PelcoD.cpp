// Pelco-D frames and the Pelco-D driver. A serial device server forwards the
// bytes to the domes on its line; the domes do not answer, so an action is
// done once its frame is written. A dropped connection is made again once
// per action before the action counts as not reachable.
#include "platform/posix/gateway/PelcoD.h"

#include <cmath>

#include "platform/posix/gateway/CctvSocket.h"

namespace {

// command 2 bits
constexpr uint8_t kRight = 0x02, kLeft = 0x04, kUp = 0x08, kDown = 0x10, kTele = 0x20, kWide = 0x40, kFar = 0x80;
// command 1 bits
constexpr uint8_t kNear = 0x01, kIrisOpen = 0x02, kIrisClose = 0x04;
// extended commands (command 2 with command 1 = 0)
constexpr uint8_t kCallPreset = 0x07, kRunPattern = 0x23;

// Command types 1 to 14: the frame bits, and which speeds they carry.
struct PelcoMove {
    uint8_t cmd1, cmd2;
    bool pan, tilt;
};
const PelcoMove kMoves[15] = {
    {0, 0, false, false},                  // 0: none
    {0, kUp, false, true},                 // 1 tilt up
    {0, kDown, false, true},               // 2 tilt down
    {0, kLeft, true, false},               // 3 pan left
    {0, kRight, true, false},              // 4 pan right
    {0, kTele, false, false},              // 5 zoom in
    {0, kWide, false, false},              // 6 zoom out
    {0, kFar, false, false},               // 7 focus + (far)
    {kNear, 0, false, false},              // 8 focus - (near)
    {kIrisOpen, 0, false, false},          // 9 iris open
    {kIrisClose, 0, false, false},         // 10 iris close
    {0, kUp | kLeft, true, true},          // 11 up and left
    {0, kDown | kLeft, true, true},        // 12 down and left
    {0, kUp | kRight, true, true},         // 13 up and right
    {0, kDown | kRight, true, true},       // 14 down and right
};

class CPelcoDriver : public CCctvDriver {
public:
    explicit CPelcoDriver(const CctvDevice& device) : m_device(device) {}

    CctvActionResult Perform(const CctvAction& action, const CctvCancel& cancel) override {
        PelcoFrame frame;
        std::string why;
        if (!PelcoFrameFor(action, &frame, &why)) return CctvActionResult{CctvResult::NotSupported, why, 0};
        const CctvDevice& d = action.device != nullptr ? *action.device : m_device;
        CctvClock::time_point start = CctvClock::now();
        CctvNetStatus s;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!m_socket.IsOpen() || m_socket.PeerGone()) {
                s = m_socket.Connect(d.host, d.port, d.connectMs, cancel);
                if (!s.ok) break;
            }
            s = m_socket.SendAll(frame.data(), frame.size(), CctvClock::now() + std::chrono::milliseconds(d.replyMs),
                                 cancel);
            if (s.ok || s.result != CctvResult::NotReachable) break;
            m_socket.Close();  // dropped while idle: once more on a new connection
        }
        if (!s.ok) {
            if (s.result == CctvResult::TimedOut) m_socket.Close();  // a half-written frame must not stay
            return CctvActionResult{s.result, s.reason, 0};
        }
        int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(CctvClock::now() - start).count());
        return CctvActionResult{CctvResult::Done, "", ms};
    }

    CctvActionResult Probe(const CctvDevice& device, const CctvCancel& cancel) override {
        CCctvSocket socket;
        CctvClock::time_point start = CctvClock::now();
        CctvNetStatus s = socket.Connect(device.host, device.port, device.connectMs, cancel);
        if (!s.ok) return CctvActionResult{s.result, s.reason, 0};
        int ms = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(CctvClock::now() - start).count());
        return CctvActionResult{CctvResult::Done, "serial device server reachable", ms};
    }

private:
    CctvDevice m_device;
    CCctvSocket m_socket;
};

}  // namespace

PelcoFrame PelcoEncode(uint8_t address, uint8_t cmd1, uint8_t cmd2, uint8_t data1, uint8_t data2) {
    uint8_t sum = static_cast<uint8_t>(address + cmd1 + cmd2 + data1 + data2);
    return PelcoFrame{0xFF, address, cmd1, cmd2, data1, data2, sum};
}

bool PelcoValid(const uint8_t* frame, size_t size) {
    if (frame == nullptr || size != 7 || frame[0] != 0xFF) return false;
    return static_cast<uint8_t>(frame[1] + frame[2] + frame[3] + frame[4] + frame[5]) == frame[6];
}

uint8_t PelcoSpeed(int step, double scale) {
    int s = step < 1 ? 1 : step > 10 ? 10 : step;
    long v = std::lround(s / 10.0 * 0x3F * scale);
    return static_cast<uint8_t>(v < 1 ? 1 : v > 0x3F ? 0x3F : v);
}

bool PelcoFrameFor(const CctvAction& action, PelcoFrame* frame, std::string* why) {
    uint8_t address = static_cast<uint8_t>(action.device != nullptr ? action.device->pelcoAddress : 1);
    double scale = action.device != nullptr ? action.device->speedScale : 1.0;
    switch (action.kind) {
        case CctvAction::Move: {
            if (action.type < 1 || action.type > 14) {
                *why = "PTZ type " + std::to_string(action.type);
                return false;
            }
            const PelcoMove& m = kMoves[action.type];
            uint8_t speed = PelcoSpeed(action.step, scale);
            *frame = PelcoEncode(address, m.cmd1, m.cmd2, m.pan ? speed : 0, m.tilt ? speed : 0);
            return true;
        }
        case CctvAction::Stop:
            *frame = PelcoEncode(address, 0, 0, 0, 0);
            return true;
        case CctvAction::Preset:
            if (action.preset < 1 || action.preset > 255) {
                *why = "preset " + std::to_string(action.preset) + " (Pelco-D presets are 1 to 255)";
                return false;
            }
            *frame = PelcoEncode(address, 0, kCallPreset, 0, static_cast<uint8_t>(action.preset));
            return true;
        case CctvAction::Scan:
            // a scan round is the dome's pattern of that number; 0 stops it
            *frame = action.scan == 0 ? PelcoEncode(address, 0, 0, 0, 0)
                                      : PelcoEncode(address, 0, kRunPattern, 0, static_cast<uint8_t>(action.scan));
            return true;
        case CctvAction::Switch:
            break;
    }
    *why = "Pelco-D does not switch pictures";
    return false;
}

std::unique_ptr<CCctvDriver> PelcoMakeDriver(const CctvDevice& device) {
    return std::make_unique<CPelcoDriver>(device);
}
