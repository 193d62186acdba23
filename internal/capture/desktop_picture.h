// One monitor cut out of a picture of the whole desktop, as a desktop's
// screenshot service hands it over (a PNG file of every output).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "internal/capture/rows.h"
#include "internal/common/error.h"
#include "internal/x11/monitors.h"

namespace framehold::capture {

// Where a monitor lies in a picture: its top-left corner there, and its size.
struct PictureArea {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureArea&) const = default;
};

// Places monitor m (in root coordinates of an X screen of root_w x root_h)
// in a picture of pic_w x pic_h. A picture of the whole screen shows the
// monitor where the root has it; a picture of the monitor's own size (a
// desktop that shows only the current output) is the monitor. Any other size
// (the desktop scales its outputs, or has changed them meanwhile) cannot be
// matched to the monitor and is an error.
common::Result<PictureArea> AreaOf(std::uint32_t pic_w, std::uint32_t pic_h, std::uint32_t root_w,
                                   std::uint32_t root_h, const x11::Monitor& m);

// Decodes the PNG file and gives the rows of monitor m in it, opaque RGB.
common::Result<std::unique_ptr<RowSource>> MonitorInPicture(std::span<const std::uint8_t> png,
                                                            std::uint32_t root_w,
                                                            std::uint32_t root_h,
                                                            const x11::Monitor& m);

}  // namespace framehold::capture
