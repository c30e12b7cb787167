// Drawing the simulated camera's picture with cairo, encoding it with libjpeg.
#include "tools/zevra-camsim/Snapshot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <jpeglib.h>

#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace camsim {
namespace {

// Turns a camera's pan, tilt and zoom into a picture. RenderSnapshot looks up the last JPEG for
// that camera and, if the position has changed, has RenderSnapshotPixels draw scene and overlay
// through DrawPicture and EncodeJpeg compress the result. Separately, DrawCaptureTime writes a
// millisecond count into a picture as black and white blocks, which ReadCaptureTime recovers from
// brightness values. Failures come back as an empty string or false. The only state kept here is
// RenderSnapshot's cache, guarded by its own mutex.
constexpr double kPixelsPerUnit = 360;  // scene units to pixels at zoom 0

struct View {
  double pan, tilt, scale;
};

// Scene coordinates: x grows to the right (pan), y upwards (tilt).
void ToScreen(const View& v, double x, double y, double& px, double& py) {
  // The point at (pan, tilt) lands in the middle of the picture. At scale 1 and pan 0.5, x = 0.6
  // falls 0.1 * 360 = 36 pixels right of centre.
  px = kSnapshotWidth / 2.0 + (x - v.pan) * kPixelsPerUnit * v.scale;
  // Subtracted because cairo's y grows downwards while the scene's grows upwards.
  py = kSnapshotHeight / 2.0 - (y - v.tilt) * kPixelsPerUnit * v.scale;
}

void DrawScene(cairo_t* cr, const CameraView& cam) {
  // Zoom 0 gives scale 1 and zoom 1 gives scale 4.
  View v{cam.pan, cam.tilt, 1 + 3 * cam.zoom};
  double hx, hy;
  ToScreen(v, 0, 0, hx, hy);
  // sky above the horizon, ground below
  cairo_set_source_rgb(cr, 0.55, 0.72, 0.90);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.36, 0.50, 0.30);
  cairo_rectangle(cr, 0, hy, kSnapshotWidth, kSnapshotHeight);
  cairo_fill(cr);
  // a grid every 0.1 units, stronger every 0.5
  for (int i = -20; i <= 20; ++i) {
    // The same value places a vertical line at x and, further down, a horizontal one at y, so the
    // grid spans -2 to 2 both ways.
    double x = i * 0.1, px, py;
    ToScreen(v, x, 0, px, py);
    cairo_set_source_rgba(cr, 1, 1, 1, i % 5 == 0 ? 0.55 : 0.2);
    cairo_set_line_width(cr, i % 5 == 0 ? 2 : 1);
    cairo_move_to(cr, px, 0);
    cairo_line_to(cr, px, kSnapshotHeight);
    cairo_stroke(cr);
    ToScreen(v, 0, x, px, py);
    cairo_move_to(cr, 0, py);
    cairo_line_to(cr, kSnapshotWidth, py);
    cairo_stroke(cr);
  }
  // numbered buildings along the pan range, each of its own colour and height
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  for (int i = 0; i < 13; ++i) {
    // Centres run from -1.2 to 1.2, so building 7 stands at pan 0. Heights cycle through 0.12,
    // 0.17, 0.22 and 0.27.
    double x = -1.2 + i * 0.2, height = 0.12 + 0.05 * (i % 4), width = 0.1;
    double x0, y0, x1, y1;
    ToScreen(v, x - width / 2, height, x0, y0);
    ToScreen(v, x + width / 2, 0, x1, y1);
    cairo_set_source_rgb(cr, 0.3 + 0.05 * (i % 5), 0.25 + 0.1 * (i % 3), 0.35 + 0.08 * (i % 4));
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cr);
    char label[16];
    std::snprintf(label, sizeof label, "%d", i + 1);
    cairo_set_source_rgb(cr, 1, 1, 0.8);
    cairo_set_font_size(cr, 14 * v.scale);
    cairo_move_to(cr, x0 + 4, y0 + 18 * v.scale);
    cairo_show_text(cr, label);
  }
  // a sun high on the left, a tower low on the right: tilt shows them
  double sx, sy;
  ToScreen(v, -0.6, 0.32, sx, sy);
  cairo_set_source_rgb(cr, 1, 0.85, 0.3);
  cairo_arc(cr, sx, sy, 0.08 * kPixelsPerUnit * v.scale, 0, 6.2832);
  cairo_fill(cr);
  double tx, ty, bx, by;
  ToScreen(v, 0.7, -0.05, tx, ty);
  ToScreen(v, 0.74, -0.6, bx, by);
  cairo_set_source_rgb(cr, 0.8, 0.2, 0.15);
  cairo_rectangle(cr, tx, ty, bx - tx, by - ty);
  cairo_fill(cr);
}

// Drawn in fixed pixel sizes that ignore zoom, and after the scene so that it stays on top. The
// crosshair marks exactly the scene point (pan, tilt).
void DrawOverlay(cairo_t* cr, const CameraView& cam) {
  // crosshair at the centre of the picture
  cairo_set_source_rgba(cr, 1, 0.1, 0.1, 0.9);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, kSnapshotWidth / 2.0 - 14, kSnapshotHeight / 2.0);
  cairo_line_to(cr, kSnapshotWidth / 2.0 + 14, kSnapshotHeight / 2.0);
  cairo_move_to(cr, kSnapshotWidth / 2.0, kSnapshotHeight / 2.0 - 14);
  cairo_line_to(cr, kSnapshotWidth / 2.0, kSnapshotHeight / 2.0 + 14);
  cairo_stroke(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  cairo_rectangle(cr, 0, 0, kSnapshotWidth, 34);
  cairo_rectangle(cr, 0, kSnapshotHeight - 34, kSnapshotWidth, 34);
  cairo_fill(cr);
  cairo_select_font_face(cr, "DejaVu Sans Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 14);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, 10, 30);  // below the capture-time blocks of a video frame
  std::string title = cam.code + "  camera " + std::to_string(cam.index);
  cairo_show_text(cr, title.c_str());
  cairo_set_font_size(cr, 20);
  char line[1024];
  std::snprintf(line, sizeof line, "PAN %+.3f  TILT %+.3f  ZOOM %.3f", cam.pan, cam.tilt, cam.zoom);
  cairo_move_to(cr, 10, kSnapshotHeight - 11);
  cairo_show_text(cr, line);
}

// mgr must stay the first member: libjpeg only hands back a pointer to it, which OnJpegError casts
// to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default one ends the process. Jumping back to
// EncodeJpeg turns the error into an empty result instead.
void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Positions equal to four decimals share a picture. A pan step of 0.0001 moves the scene by at
// most 0.144 pixel at scale 4.
std::string PositionKey(const CameraView& v) {
  char key[1024];
  std::snprintf(key, sizeof key, "%+.4f %+.4f %.4f", v.pan, v.tilt, v.zoom);
  return key;
}

}  // namespace

void DrawPicture(cairo_t* cr, const CameraView& view) {
  DrawScene(cr, view);
  DrawOverlay(cr, view);
}

// A white start block, the low kCaptureBits bits of ms with the highest first, then a black end
// block. For ms = 5 the last bits are white, black, white. Draw it after DrawPicture, whose dark
// top bar would dim white to about 102, below the 128 that ReadCaptureTime asks for.
void DrawCaptureTime(cairo_t* cr, uint32_t ms) {
  auto block = [&](int index, bool white) {
    cairo_set_source_rgb(cr, white ? 1 : 0, white ? 1 : 0, white ? 1 : 0);
    cairo_rectangle(cr, kCaptureStartX + index * kCaptureBlock, 0, kCaptureBlock, kCaptureBlock);
    cairo_fill(cr);
  };
  block(0, true);
  for (int k = 0; k < kCaptureBits; ++k) block(1 + k, (ms >> (kCaptureBits - 1 - k)) & 1u);
  block(1 + kCaptureBits, false);
}

bool ReadCaptureTime(const uint8_t* luma, int stride, int width, int height, uint32_t& ms) {
  // The 2 counts the start and end blocks; a frame narrower than this cannot hold the whole row.
  const int lastX = kCaptureStartX + (kCaptureBits + 2) * kCaptureBlock;
  if (!luma || width < lastX || height < kCaptureBlock || stride < width) return false;
  auto light = [&](int index) {
    // Samples the middle pixel of each block, farthest from edges that video compression blurs.
    return luma[static_cast<size_t>(kCaptureBlock / 2) * stride + kCaptureStartX + index * kCaptureBlock +
                kCaptureBlock / 2] > 128;
  };
  // The two markers must differ, so an evenly bright or dark frame is refused. ms is left
  // untouched on every false return.
  if (!light(0) || light(1 + kCaptureBits)) return false;
  ms = 0;
  for (int k = 0; k < kCaptureBits; ++k) ms = (ms << 1) | (light(1 + k) ? 1u : 0u);
  return true;
}

// Wraps about every 49.7 days; unsigned subtraction of two readings still gives the right interval
// across one wrap.
uint32_t CaptureClockMs() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms) & 0xFFFFFFFFu);
}

std::string RenderSnapshotPixels(const CameraView& view) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSnapshotWidth, kSnapshotHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // cairo returns an error surface rather than null, so it is still destroyed here.
    cairo_surface_destroy(surface);
    return {};
  }
  cairo_t* cr = cairo_create(surface);
  DrawPicture(cr, view);
  cairo_destroy(cr);
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  std::string rgb(static_cast<size_t>(kSnapshotWidth) * kSnapshotHeight * 3, '\0');
  for (int y = 0; y < kSnapshotHeight; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < kSnapshotWidth; ++x) {
      // Each pixel is a native-endian 32-bit word with red in bits 16 to 23, so shifts work on
      // either byte order.
      uint32_t p = row[x];
      size_t at = (static_cast<size_t>(y) * kSnapshotWidth + x) * 3;
      rgb[at] = static_cast<char>((p >> 16) & 0xFF);
      rgb[at + 1] = static_cast<char>((p >> 8) & 0xFF);
      rgb[at + 2] = static_cast<char>(p & 0xFF);
    }
  }
  cairo_surface_destroy(surface);
  return rgb;
}

std::string EncodeJpeg(const std::string& rgb, int width, int height, int quality) {
  // The exact size check keeps each row pointer below inside rgb; 640 by 480 needs 921600 bytes.
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height * 3) return {};
  jpeg_compress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnJpegError;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // Set before the first libjpeg call that can fail. Create no object with a destructor between
  // here and the last libjpeg call, since the jump would skip it.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(rgb.data()) +
                                              static_cast<size_t>(info.next_scanline) * width * 3);
    // Advances next_scanline, which ends the loop.
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // out and outSize are final only after jpeg_finish_compress; the buffer is malloc'd by libjpeg,
  // hence the copy and free.
  std::string jpeg(reinterpret_cast<char*>(out), outSize);
  std::free(out);
  return jpeg;
}

// Call only when no cairo object is left and nothing is drawing. cairo goes first, as its cached
// fonts hold fontconfig data.
void ReleasePictureCaches() {
  cairo_debug_reset_static_data();
  FcFini();
}

std::string RenderSnapshot(const CameraView& view) {
  static std::mutex mutex;
  static std::map<int, std::pair<std::string, std::string>> last;  // camera -> (position, picture)
  std::string key = PositionKey(view);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = last.find(view.index);
    if (it != last.end() && it->second.first == key) return it->second.second;
  }
  // Rendered without the lock so that cameras do not wait for each other; two threads may draw the
  // same picture, and the later one replaces the entry.
  std::string jpeg = EncodeJpeg(RenderSnapshotPixels(view), kSnapshotWidth, kSnapshotHeight, 80);
  if (jpeg.size() > kMaxSnapshotBytes) return {};
  std::lock_guard<std::mutex> lock(mutex);
  last[view.index] = {key, jpeg};
  return jpeg;
}

}  // namespace camsim
