// Pelco-D as the simulated domes read it: 7-byte frames (0xFF, address,
// command 1, command 2, data 1, data 2, checksum = sum of bytes 2 to 6 mod
// 256) cut from a byte stream, and each frame decoded into what it asks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace camsim {

struct PelcoFrame {
  uint8_t address = 0, command1 = 0, command2 = 0, data1 = 0, data2 = 0;
};

uint8_t PelcoChecksum(const uint8_t* frame7);  // over bytes 2 to 6 of a frame

// Cuts frames out of a TCP byte stream. Bytes before a 0xFF sync byte and a
// frame whose checksum does not match each count as one bad frame; after a
// bad checksum the search for the next sync byte starts one byte on.
class PelcoStreamDecoder {
 public:
  struct Item {
    bool bad = false;
    PelcoFrame frame;  // the frame; for a bad checksum the bytes as received
    std::string why;   // when bad
  };
  std::vector<Item> Feed(std::string_view bytes);

 private:
  std::string pending_;
  bool skipping_ = false;  // inside a run of bytes with no sync byte, already counted
};

enum class PelcoAction { Stop, Move, CallPreset, SetPreset, ClearPreset, RecordPatternStart, RecordPatternStop,
                         RunPattern, Unknown };

struct PelcoCommand {
  PelcoAction action = PelcoAction::Unknown;
  // For Move, each axis -1, 0 or +1 times its speed in [0, 1]: pan right and
  // tilt up are positive, zoom tele, focus far and iris open are positive.
  double pan = 0, tilt = 0, zoom = 0, focus = 0, iris = 0;
  int preset = 0;  // for the preset actions
};

// What a frame asks of its camera. Data bytes out of range and reserved
// extended commands give Unknown.
PelcoCommand DecodePelcoFrame(const PelcoFrame& frame);

// Builds a frame with its checksum, for the tests and the tools.
std::string EncodePelcoFrame(const PelcoFrame& frame);

}  // namespace camsim
