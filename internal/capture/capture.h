// Captures the whole display that contains a point and encodes it as PNG in
// memory.
#pragma once

#include <cstdint>

#include "internal/capture/buffer.h"
#include "internal/capture/display.h"
#include "internal/capture/picture_memory.h"
#include "internal/common/error.h"

namespace framehold::capture {

struct Shot {
  Bytes PNG;  // a complete PNG file
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

// Captures, through the build's display backend, the first active display
// whose bounds contain (x, y) in the global display space, else display 0.
// The pixels are read into memory from `pictures` when given (a program
// that captures again and again keeps one), else into fresh memory. Safe to
// call from several threads at once.
common::Result<Shot> Screen(std::int64_t x, std::int64_t y, PictureMemory* pictures = nullptr);

// The same through a given facility: displays are asked for their bounds in
// index order until one contains the point (min edges inclusive, max edges
// exclusive); display 0 when none does.
common::Result<Shot> Screen(Displays& displays, std::int64_t x, std::int64_t y,
                            PictureMemory* pictures = nullptr);

}  // namespace framehold::capture
