// One monitor cut out of a picture of the whole desktop, as a desktop's
// screenshot service hands it over (a PNG file of every output).
//
// The picture is in the compositor's pixels, the X server's monitors in
// logical units: on a scaled output (HiDPI, 2 or a fraction such as 1.5) an
// output has more pixels than units. A monitor is delivered at its output's
// own pixel size, which is what the screen shows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "internal/capture/rows.h"
#include "internal/common/error.h"
#include "internal/x11/monitors.h"

namespace framehold::capture {

// An output as the compositor describes it: where it lies in the desktop's
// layout, in logical units (as Xwayland lays out its monitors), and how many
// pixels it shows.
struct OutputGeometry {
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
  std::uint32_t pixel_width = 0, pixel_height = 0;
};

// What is known of the desktop: the X screen's size, and the compositor's
// outputs where it described them (empty otherwise: the scale is then read
// from the picture's size against the screen's).
struct DesktopLayout {
  std::uint32_t root_w = 0, root_h = 0;
  std::vector<OutputGeometry> outputs;
};

// The output that X monitor m stands for, or -1. Xwayland places monitors
// where the compositor has its outputs, though it may round their sizes.
int OutputOf(const std::vector<OutputGeometry>& outputs, const x11::Monitor& m);

// Where a monitor lies in a picture: its top-left corner there, and its size.
struct PictureArea {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureArea&) const = default;
};

// A monitor's area in the picture and the size it is delivered at; when
// they differ, the area is resampled.
struct Placement {
  PictureArea area;
  std::uint32_t width = 0, height = 0;
  bool operator==(const Placement&) const = default;
};

// Places monitor m in a picture of pic_w x pic_h. A picture of the monitor's
// own size (a desktop that shows only the current output) is the monitor. A
// picture of the whole desktop at one scale shows the monitor where the
// layout has it, at that scale. Any other picture is an error that names the
// sizes.
common::Result<Placement> Place(std::uint32_t pic_w, std::uint32_t pic_h,
                                const DesktopLayout& layout, const x11::Monitor& m);

// Decodes the PNG file and gives the rows of monitor m in it, opaque RGB.
common::Result<std::unique_ptr<RowSource>> MonitorInPicture(std::span<const std::uint8_t> png,
                                                            const DesktopLayout& layout,
                                                            const x11::Monitor& m);

}  // namespace framehold::capture
