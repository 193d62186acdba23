// Captures the whole display that contains a point and encodes it as PNG in
// memory.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/common/error.h"

namespace framehold::capture {

struct Shot {
  std::vector<std::uint8_t> PNG;  // a complete PNG file
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

// Captures, through the build's display backend, the first active display
// whose bounds contain (x, y) in the global display space, else display 0.
// Safe to call from several threads at once.
common::Result<Shot> Screen(std::int64_t x, std::int64_t y);

}  // namespace framehold::capture
