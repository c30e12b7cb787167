// The simulated camera's picture: a JPEG of a scene seen from the camera's
// pan, tilt and zoom, with its code and position written on it.
#pragma once

#include <string>

#include "tools/zevra-camsim/Camera.h"

namespace camsim {

constexpr int kSnapshotWidth = 640;
constexpr int kSnapshotHeight = 360;
constexpr size_t kMaxSnapshotBytes = 1024 * 1024;

// The JPEG for that view, or "" when it cannot be drawn. The last picture
// of each camera is kept and sent again while its position is the same.
std::string RenderSnapshot(const CameraView& view);

// The same drawing as RGB bytes, 3 per pixel, row by row (for the tests).
std::string RenderSnapshotPixels(const CameraView& view);
// Hands back the font caches cairo and fontconfig keep for the pictures;
// call once at exit, when no picture is being drawn.
void ReleasePictureCaches();

// Encodes RGB rows as a JPEG; "" on failure.
std::string EncodeJpeg(const std::string& rgb, int width, int height, int quality);

}  // namespace camsim
