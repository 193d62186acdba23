#include "internal/capture/capture.h"

#include <algorithm>
#include <string>

#include "internal/capture/png.h"
#include "internal/common/priority.h"

namespace framehold::capture {

common::Result<Shot> Screen(Displays& displays, std::int64_t x, std::int64_t y,
                            PictureMemory* pictures) {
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
  auto display = displays.Capture(chosen);
  if (!display) return common::Wrapped(failed, display.error());
  // The pixels are read at once, at the caller's priority: the picture is
  // the moment of the press. Encoding may then wait for the game, on the
  // cores it leaves free.
  auto rows = ReadAll(**display, pictures);
  if (!rows) return common::Wrapped(failed, rows.error());
  const PNGOptions options{.bands = std::clamp(common::FreeCores(), 1u, 4u), .background = true};
  auto png = EncodePNG(**rows, options);
  if (!png) return common::Wrapped("encode capture: ", png.error());
  return Shot{.PNG = std::move(*png), .Width = (*rows)->Width(), .Height = (*rows)->Height()};
}

common::Result<Shot> Screen(std::int64_t x, std::int64_t y, PictureMemory* pictures) {
  auto displays = OpenDisplays();
  return Screen(*displays, x, y, pictures);
}

}  // namespace framehold::capture
