// Pelco-D framing and command decoding.
#include "tools/zevra-camsim/Pelco.h"

namespace camsim {
namespace {

constexpr uint8_t kSync = 0xFF;
constexpr double kLensSpeed = 1.0;  // zoom, focus and iris have no speed byte

double AxisSpeed(uint8_t data) {
  if (data >= 0x40) return 1.0;  // 0x40 and up: the dome's turbo speed
  return data / 63.0;
}

}  // namespace

uint8_t PelcoChecksum(const uint8_t* f) {
  return static_cast<uint8_t>((f[1] + f[2] + f[3] + f[4] + f[5]) & 0xFF);
}

std::vector<PelcoStreamDecoder::Item> PelcoStreamDecoder::Feed(std::string_view bytes) {
  std::vector<Item> out;
  pending_.append(bytes.data(), bytes.size());
  size_t pos = 0;
  while (pos < pending_.size()) {
    if (static_cast<uint8_t>(pending_[pos]) != kSync) {
      if (!skipping_) {
        skipping_ = true;
        out.push_back(Item{true, {}, "bytes before a sync byte"});
      }
      ++pos;
      continue;
    }
    skipping_ = false;
    if (pending_.size() - pos < 7) break;
    const uint8_t* f = reinterpret_cast<const uint8_t*>(pending_.data() + pos);
    if (PelcoChecksum(f) != f[6]) {
      out.push_back(Item{true, PelcoFrame{f[1], f[2], f[3], f[4], f[5]}, "checksum does not match"});
      skipping_ = true;  // the rest of this frame is not a new bad frame of its own
      ++pos;
      continue;
    }
    out.push_back(Item{false, PelcoFrame{f[1], f[2], f[3], f[4], f[5]}, {}});
    pos += 7;
  }
  pending_.erase(0, pos);
  return out;
}

PelcoCommand DecodePelcoFrame(const PelcoFrame& f) {
  PelcoCommand c;
  if (f.command2 & 0x01) {
    // extended commands: command 1 is zero, command 2 names the command
    if (f.command1 != 0) return c;
    switch (f.command2) {
      case 0x03: c.action = PelcoAction::SetPreset; break;
      case 0x05: c.action = PelcoAction::ClearPreset; break;
      case 0x07: c.action = PelcoAction::CallPreset; break;
      case 0x1F: c.action = PelcoAction::RecordPatternStart; break;
      case 0x21: c.action = PelcoAction::RecordPatternStop; break;
      case 0x23: c.action = PelcoAction::RunPattern; break;
      default: return c;
    }
    if (c.action == PelcoAction::SetPreset || c.action == PelcoAction::ClearPreset ||
        c.action == PelcoAction::CallPreset) {
      if (f.data1 != 0 || f.data2 == 0) {
        c.action = PelcoAction::Unknown;
        return c;
      }
      c.preset = f.data2;
    }
    return c;
  }
  // command 1: bit 4 scan, bit 3 camera on/off, bit 2 iris close, bit 1 iris
  // open, bit 0 focus near; command 2: bit 7 focus far, bit 6 zoom wide,
  // bit 5 zoom tele, bit 4 down, bit 3 up, bit 2 left, bit 1 right
  if (f.command1 & 0xE0 || (f.command1 & 0x18)) return c;  // sense, scan and power are not simulated
  bool left = f.command2 & 0x04, right = f.command2 & 0x02;
  bool up = f.command2 & 0x08, down = f.command2 & 0x10;
  bool tele = f.command2 & 0x20, wide = f.command2 & 0x40;
  bool far = f.command2 & 0x80, near = f.command1 & 0x01;
  bool open = f.command1 & 0x02, close = f.command1 & 0x04;
  if ((left && right) || (up && down) || (tele && wide) || (far && near) || (open && close)) return c;
  if (f.data1 > 0x40 || f.data2 > 0x3F) return c;
  if (!(left || right || up || down || tele || wide || far || near || open || close)) {
    c.action = PelcoAction::Stop;
    return c;
  }
  c.action = PelcoAction::Move;
  c.pan = right ? AxisSpeed(f.data1) : left ? -AxisSpeed(f.data1) : 0;
  c.tilt = up ? AxisSpeed(f.data2) : down ? -AxisSpeed(f.data2) : 0;
  c.zoom = tele ? kLensSpeed : wide ? -kLensSpeed : 0;
  c.focus = far ? kLensSpeed : near ? -kLensSpeed : 0;
  c.iris = open ? kLensSpeed : close ? -kLensSpeed : 0;
  return c;
}

std::string EncodePelcoFrame(const PelcoFrame& f) {
  uint8_t b[7] = {kSync, f.address, f.command1, f.command2, f.data1, f.data2, 0};
  b[6] = PelcoChecksum(b);
  return std::string(reinterpret_cast<char*>(b), 7);
}

}  // namespace camsim
