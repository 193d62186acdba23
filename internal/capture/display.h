// The display facility that Screen captures through: the active displays,
// their bounds in the global display space, and the pixels of one display.
// The X11 backend (display_x11.cpp) implements it; tests use fakes.
#pragma once

#include <cstdint>
#include <memory>

#include "internal/capture/rows.h"
#include "internal/common/error.h"

namespace framehold::capture {

// A rectangle of the global display space; max edges are exclusive.
struct Bounds {
  std::int64_t MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;

  bool Contains(std::int64_t x, std::int64_t y) const {
    return MinX <= x && x < MaxX && MinY <= y && y < MaxY;
  }
  bool operator==(const Bounds&) const = default;
};

class Displays {
 public:
  virtual ~Displays() = default;

  // The number of active displays; 0 when they cannot be listed.
  virtual int Count() = 0;
  // Bounds of display i, 0 <= i < Count(). Display 0 is the main display,
  // whose min corner is (0, 0).
  virtual Bounds BoundsOf(int i) = 0;
  // The whole display i at one pixel per unit, every pixel opaque, no
  // pointer drawn. The rows may be read from the display while they are
  // encoded, so a failure can also come from the source's readers.
  virtual common::Result<std::unique_ptr<RowSource>> Capture(int i) = 0;
};

// The build's display facility, looking at the displays as they are now.
// Each object has its own connection to the window system, so objects on
// different threads never share one.
std::unique_ptr<Displays> OpenDisplays();

}  // namespace framehold::capture
