// Pelco-D over TCP: the 7-byte frame, the table from command types to
// frames, and the driver that sends them through one connection per serial
// device server.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/posix/gateway/CctvDriver.h"

using PelcoFrame = std::array<uint8_t, 7>;

// 0xFF, address, command 1, command 2, data 1 (pan speed), data 2 (tilt
// speed or preset), checksum = sum of bytes 2 to 6 modulo 256.
PelcoFrame PelcoEncode(uint8_t address, uint8_t cmd1, uint8_t cmd2, uint8_t data1, uint8_t data2);
// True for a frame with the sync byte and a correct checksum.
bool PelcoValid(const uint8_t* frame, size_t size);
// The pan or tilt speed 0x01 to 0x3F of a step length: steps 1 to 10 give
// a tenth to the whole of full speed (0 counts as 1, above 10 as 10), times
// the device's speed scale.
uint8_t PelcoSpeed(int step, double scale);

// The frame of an action; false (with *why) for what Pelco-D cannot do.
bool PelcoFrameFor(const CctvAction& action, PelcoFrame* frame, std::string* why);

std::unique_ptr<CCctvDriver> PelcoMakeDriver(const CctvDevice& device);
