#include "internal/capture/capture.h"

#include <string>

#include "internal/capture/png.h"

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
  const std::string failed = "capture display " + std::to_string(chosen) + ": ";
  auto rows = displays.Capture(chosen);
  if (!rows) return common::Wrapped(failed, rows.error());
  // The display is read while it is encoded: a failure is the encoder's
  // own or the display's.
  auto png = EncodePNG(**rows);
  if (!png) {
    const bool encoder = png.error().Code() == kCodeEncode;
    return common::Wrapped(encoder ? "encode capture: " : failed, png.error());
  }
  return Shot{.PNG = std::move(*png), .Width = (*rows)->Width(), .Height = (*rows)->Height()};
}

common::Result<Shot> Screen(std::int64_t x, std::int64_t y) {
  auto displays = OpenDisplays();
  return Screen(*displays, x, y);
}

}  // namespace framehold::capture
