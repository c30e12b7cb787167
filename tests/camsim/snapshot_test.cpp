// The simulated camera's picture: a JPEG, and one that follows the camera
// (a pan shifts the scene sideways, a zoom enlarges it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/zevra-camsim/Snapshot.h"

namespace camsim {
namespace {

CameraView At(double pan, double tilt, double zoom) {
  CameraView v;
  v.index = 1;
  v.code = "CAM0101001";
  v.pan = pan;
  v.tilt = tilt;
  v.zoom = zoom;
  return v;
}

// Share of pixels in the scene rows (between the text bars, away from the
// crosshair) where `a` at x differs from `b` at x + dx.
double Mismatch(const std::string& a, const std::string& b, int dx, int dy) {
  int differ = 0, total = 0;
  for (int y = 40; y < kSnapshotHeight - 40; ++y) {
    for (int x = 0; x < kSnapshotWidth; ++x) {
      int bx = x + dx, by = y + dy;
      if (bx < 0 || bx >= kSnapshotWidth || by < 40 || by >= kSnapshotHeight - 40) continue;
      if (std::abs(x - kSnapshotWidth / 2) < 20 && std::abs(y - kSnapshotHeight / 2) < 20) continue;
      if (std::abs(bx - kSnapshotWidth / 2) < 20 && std::abs(by - kSnapshotHeight / 2) < 20) continue;
      size_t ia = (static_cast<size_t>(y) * kSnapshotWidth + x) * 3, ib = (static_cast<size_t>(by) * kSnapshotWidth + bx) * 3;
      ++total;
      if (a.compare(ia, 3, b, ib, 3) != 0) ++differ;
    }
  }
  return total ? static_cast<double>(differ) / total : 1;
}

// the font caches are handed back once all tests ran, as the program does at exit
class PictureCaches : public ::testing::Environment {
 public:
  void TearDown() override { ReleasePictureCaches(); }
};
const auto* const kPictureCaches = ::testing::AddGlobalTestEnvironment(new PictureCaches);

TEST(CamsimSnapshot, IsAJpegOfBoundedSize) {
  std::string jpeg = RenderSnapshot(At(0, 0, 0));
  ASSERT_GT(jpeg.size(), 1000u);
  EXPECT_LE(jpeg.size(), kMaxSnapshotBytes);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[jpeg.size() - 2]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[jpeg.size() - 1]), 0xD9);
  EXPECT_EQ(RenderSnapshot(At(0, 0, 0)), jpeg);
  EXPECT_NE(RenderSnapshot(At(0.01, 0, 0)), jpeg);
}

TEST(CamsimSnapshot, APanOrTiltShiftsTheSceneByItsAmount) {
  // at zoom 0 one unit of pan or tilt is 360 pixels: 0.1 is 36
  struct Case { const char* name; double pan, tilt; int dx, dy; } cases[] = {
      {"pan right", 0.1, 0, -36, 0},
      {"pan left", -0.1, 0, 36, 0},
      {"tilt up", 0, 0.05, 0, 18},
  };
  std::string base = RenderSnapshotPixels(At(0, 0, 0));
  for (const Case& c : cases) {
    std::string moved = RenderSnapshotPixels(At(c.pan, c.tilt, 0));
    EXPECT_GT(Mismatch(base, moved, 0, 0), 0.05) << c.name << ": the picture did not change";
    EXPECT_LT(Mismatch(base, moved, c.dx, c.dy), 0.02) << c.name << ": the scene did not shift by the movement";
  }
}

TEST(CamsimSnapshot, AZoomChangesThePicture) {
  EXPECT_GT(Mismatch(RenderSnapshotPixels(At(0, 0, 0)), RenderSnapshotPixels(At(0, 0, 0.5)), 0, 0), 0.2);
}

TEST(CamsimSnapshot, EncodingRefusesAWrongBufferSize) {
  EXPECT_EQ(EncodeJpeg("abc", 2, 2, 80), "");
  EXPECT_EQ(EncodeJpeg("", 0, 0, 80), "");
  EXPECT_FALSE(EncodeJpeg(std::string(12, '\x40'), 2, 2, 80).empty());
}

}  // namespace
}  // namespace camsim
