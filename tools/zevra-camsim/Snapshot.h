// The simulated camera's picture: a JPEG of a scene seen from the camera's
// pan, tilt and zoom, with its code and position written on it.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

#include "tools/zevra-camsim/Camera.h"

namespace camsim {

constexpr int kSnapshotWidth = 640;
constexpr int kSnapshotHeight = 360;
constexpr size_t kMaxSnapshotBytes = 1024 * 1024;
// The size of a picture in the "oversize" fault mode: four times the bound.
constexpr size_t kOversizeSnapshotBytes = 4 * kMaxSnapshotBytes;

// The JPEG for that view, or "" when it cannot be drawn. The last picture
// of each camera is kept and sent again while its position is the same.
std::string RenderSnapshot(const CameraView& view);

// The same drawing as RGB bytes, 3 per pixel, row by row (for the tests).
std::string RenderSnapshotPixels(const CameraView& view);
// Hands back the font caches cairo and fontconfig keep for the pictures;
// call once at exit, when no picture is being drawn.
void ReleasePictureCaches();

// Draws the scene and its text bars for that view on a 640x360 surface;
// the snapshots and the video frames share it.
void DrawPicture(cairo_t* cr, const CameraView& view);

// The capture time in a video frame: a row of 16x16 blocks along the top
// (rows 0 to 15): a white start block at x 48, then 32 blocks from x 64 for
// the bits of the time, most significant first, white for 1 and black for
// 0, then a black end block at x 576. docs/live-video.md gives the reader's
// side.
constexpr int kCaptureBlock = 16;
constexpr int kCaptureStartX = 48;  // the start block; bit k is at 64 + 16 k
constexpr int kCaptureBits = 32;
void DrawCaptureTime(cairo_t* cr, uint32_t ms);
// Reads the time back from a picture's luma plane (one byte a pixel, `stride`
// bytes a row): the centre of each block, light above 128. False when the
// start and end blocks are not there, so it is no frame of ours.
bool ReadCaptureTime(const uint8_t* luma, int stride, int width, int height, uint32_t& ms);
// Milliseconds since 1970 (UTC), modulo 2^32: the value the blocks carry.
uint32_t CaptureClockMs();

// Encodes RGB rows as a JPEG; "" on failure.
std::string EncodeJpeg(const std::string& rgb, int width, int height, int quality);

}  // namespace camsim
