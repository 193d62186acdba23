#include "internal/capture/capture.h"

#include <string>

namespace framehold::capture {

common::Result<Shot> Screen(Displays& displays, std::int64_t x, std::int64_t y) {
  const int n = displays.Count();
  if (n <= 0) return common::Fail("no active display");
  int chosen = 0;
  for (int i = 0; i < n; ++i) {
    if (displays.BoundsOf(i).Contains(x, y)) {
      chosen = i;
      break;
    }
  }
  auto image = displays.Capture(chosen);
  if (!image) {
    return common::Wrapped("capture display " + std::to_string(chosen) + ": ", image.error());
  }
  auto png = EncodePNG(image->pixels);
  if (!png) return common::Wrapped("encode capture: ", png.error());
  return Shot{.PNG = std::move(*png), .Width = image->pixels.width, .Height = image->pixels.height};
}

common::Result<Shot> Screen(std::int64_t x, std::int64_t y) {
  auto displays = OpenDisplays();
  return Screen(*displays, x, y);
}

}  // namespace framehold::capture
