// The low byte of a 32-bit value: what the CCTV command interface receives
// for levels, steps, presets, mouse states and scan arguments.
#pragma once

#include <cstdint>

inline uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu); }
