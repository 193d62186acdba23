/*
 * Finds one monitor's rectangle in a PNG of the desktop and yields its rows at the size the
 * monitor is to be delivered at. MonitorInPicture reads the PNG header first, has Place work out
 * the rectangle from the picture's size and the layout, and decodes the pixels once that succeeds.
 * Place relies on OutputOf to swap the X server's geometry for the compositor's where an output
 * matches. The rows then come from the decoded picture itself or, when area and delivered size
 * differ, from a resampled one.
 */
#include "internal/capture/desktop_picture.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "internal/capture/buffer.h"
#include "internal/capture/resample.h"

namespace framehold::capture {
namespace {

std::string Size(std::uint64_t w, std::uint64_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// png_image keeps libpng's state until it is freed.
struct PngImage {
  png_image image{};
  PngImage() { image.version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(&image); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// Xwayland gives a monitor a size its modes can have (a width rounded to 8),
// never far from the output's.
constexpr std::int64_t kRounding = 16;

// Edges in logical units, x1 and y1 exclusive; 64 bits keep x + width from overflowing.
struct Rect {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

}  // namespace

int OutputOf(const std::vector<OutputGeometry>& outputs, const x11::Monitor& m) {
  int best = -1;
  std::int64_t best_score = 0;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const OutputGeometry& o = outputs[i];
    const std::int64_t dx = std::llabs(std::int64_t{o.x} - m.x),
                       dy = std::llabs(std::int64_t{o.y} - m.y),
                       dw = std::llabs(std::int64_t{o.width} - m.width),
                       dh = std::llabs(std::int64_t{o.height} - m.height);
    if (dx > kRounding || dy > kRounding || dw > kRounding || dh > kRounding) continue;
    const std::int64_t score = dx + dy + dw + dh;
    // Strictly less, so of two outputs with equal scores, such as mirrored ones, the first wins.
    if (best < 0 || score < best_score) best = static_cast<int>(i), best_score = score;
  }
  return best;
}

common::Result<Placement> Place(std::uint32_t pic_w, std::uint32_t pic_h,
                                const DesktopLayout& layout, const x11::Monitor& m) {
  // The monitor and the desktop in logical units, from the compositor where
  // it said, else from the X server; the monitor's size in pixels where the
  // compositor said.
  Rect mon{m.x, m.y, std::int64_t{m.x} + m.width, std::int64_t{m.y} + m.height};
  Rect desk{0, 0, layout.root_w, layout.root_h};
  std::uint32_t px_w = 0, px_h = 0;
  if (const int i = OutputOf(layout.outputs, m); i >= 0) {
    const OutputGeometry& o = layout.outputs[static_cast<std::size_t>(i)];
    mon = {o.x, o.y, std::int64_t{o.x} + o.width, std::int64_t{o.y} + o.height};
    px_w = o.pixel_width, px_h = o.pixel_height;
    // Grown from the monitor to the union of the outputs, whose corner need not be 0,0: an output
    // at x = -1920 moves the origin there.
    desk = mon;
    for (const OutputGeometry& other : layout.outputs) {
      desk.x0 = std::min<std::int64_t>(desk.x0, other.x);
      desk.y0 = std::min<std::int64_t>(desk.y0, other.y);
      desk.x1 = std::max<std::int64_t>(desk.x1, std::int64_t{other.x} + other.width);
      desk.y1 = std::max<std::int64_t>(desk.y1, std::int64_t{other.y} + other.height);
    }
  }
  // The monitor alone, at its pixel size (where the compositor said) or its
  // size.
  if (px_w != 0 ? pic_w == px_w && pic_h == px_h : pic_w == m.width && pic_h == m.height) {
    // Tested before the desktop's scale: a 1920x1080 picture of one monitor in a 2x2 wall of such
    // monitors would also fit the whole desktop at 0.5 and be cut to a quarter.
    return Placement{{0, 0, pic_w, pic_h}, pic_w, pic_h};
  }
  // The whole desktop at one scale: the same on both axes but for rounding.
  const double desk_w = double(desk.x1 - desk.x0), desk_h = double(desk.y1 - desk.y0);
  const bool inside = desk.x0 <= mon.x0 && desk.y0 <= mon.y0 && mon.x1 <= desk.x1 &&
                      mon.y1 <= desk.y1 && mon.x0 < mon.x1 && mon.y0 < mon.y1;
  if (inside && desk_w > 0 && desk_h > 0 && pic_w > 0 && pic_h > 0) {
    const double sx = pic_w / desk_w, sy = pic_h / desk_h;
    // Rounding sets the axes slightly apart: 2731x1536 units shown as 4096x2304 give 1.4998 and
    // 1.5, well within the 1%.
    if (std::abs(sx - sy) <= 0.01 * std::max(sx, sy)) {
      // Rounds edges, not sizes, so that neighbours meet without a gap or overlap. At 1.5, units
      // 1281 to 2988 become 1922 to 4482, 2560 wide; the width 1707 rounded by itself would give
      // 2561 and run past a picture 4482 wide.
      auto at = [](std::int64_t v, std::int64_t origin, double s, std::uint32_t max) {
        return static_cast<std::uint32_t>(
            std::clamp<double>(std::round(double(v - origin) * s), 0, max));
      };
      const std::uint32_t x0 = at(mon.x0, desk.x0, sx, pic_w), x1 = at(mon.x1, desk.x0, sx, pic_w),
                          y0 = at(mon.y0, desk.y0, sy, pic_h), y1 = at(mon.y1, desk.y0, sy, pic_h);
      if (x0 < x1 && y0 < y1) {
        const PictureArea area{x0, y0, x1 - x0, y1 - y0};
        if (px_w == 0 || px_h == 0) return Placement{area, area.width, area.height};
        // With outputs of mixed scale the two sizes differ: a 1920 wide output at scale 1 covers
        // 3840 pixels of a picture drawn at 2, and is delivered at 1920.
        return Placement{area, px_w, px_h};
      }
    }
  }
  std::string display =
      Size(m.width, m.height) + " at " + std::to_string(m.x) + "," + std::to_string(m.y);
  if (px_w != 0) display += ", " + Size(px_w, px_h) + " pixels";
  return common::Fail("the desktop's picture is " + Size(pic_w, pic_h) +
                      ", which no layout of the screen (" + Size(layout.root_w, layout.root_h) +
                      ") explains for the display (" + display + ")");
}

common::Result<std::unique_ptr<RowSource>> MonitorInPicture(std::span<const std::uint8_t> png,
                                                            const DesktopLayout& layout,
                                                            const x11::Monitor& m) {
  PngImage img;
  if (png_image_begin_read_from_memory(&img.image, png.data(), png.size()) == 0) {
    return common::Fail(std::string("the desktop's picture is not a PNG file: ") +
                        img.image.message);
  }
  auto place = Place(img.image.width, img.image.height, layout, m);
  if (!place) return std::unexpected(place.error());
  img.image.format = PNG_FORMAT_RGB;
  const std::size_t stride = std::size_t{img.image.width} * 3;
  std::shared_ptr<Mapping> pixels;
  try {
    pixels = std::make_shared<Mapping>(stride * img.image.height);
  } catch (const std::bad_alloc&) {
    return common::Fail("cannot allocate image memory");
  }
  // Any alpha is composed onto black; a desktop's picture is opaque anyway.
  if (png_image_finish_read(&img.image, nullptr, pixels->data(), static_cast<png_int_32>(stride),
                            nullptr) == 0) {
    return common::Fail(std::string("cannot decode the desktop's picture: ") + img.image.message);
  }
  const PictureArea& a = place->area;
  // The stride stays that of the whole picture, so stepping a row skips the other monitors; x =
  // 1920 starts 5760 bytes into each row.
  const Pixels cut{pixels->data() + a.y * stride + std::size_t{a.x} * 3, a.width, a.height, stride,
                   PixelFormat::RGB};
  if (a.width == place->width && a.height == place->height) {
    return MemoryRows(cut, std::move(pixels));
  }
  // Gets the view without a share in `pixels`, which is released on return: the rows given back
  // must not point into it.
  return Resampled(cut, place->width, place->height);
}

}  // namespace framehold::capture
