// A PNG encoder built for speed on screen captures: one pass turns the
// capture's pixel layout into filtered RGB rows, one libdeflate call
// compresses them. Output is 8-bit truecolour (colour type 2) with only IHDR,
// IDAT and IEND, since captures are always opaque and carry no metadata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "internal/common/error.h"

namespace framehold::capture {

// How the pixels of one row are laid out in memory.
enum class PixelFormat {
  RGB,   // 3 bytes: red, green, blue
  RGBX,  // 4 bytes: red, green, blue, ignored (e.g. an opaque alpha)
  BGRX,  // 4 bytes: blue, green, red, ignored (X11 32-bit TrueColor, little-endian)
};

// Borrowed pixels: `height` rows of `width` pixels, rows `stride` bytes apart.
struct Pixels {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  PixelFormat format = PixelFormat::RGB;
};

// PNG row filters (numbers as in the PNG format).
enum class Filter : std::uint8_t { None = 0, Sub = 1, Up = 2 };

struct PNGOptions {
  Filter filter = Filter::Sub;
  int level = 1;  // libdeflate level, 0 (store) to 12
};

// Encodes the pixels as a complete PNG file in memory.
common::Result<std::vector<std::uint8_t>> EncodePNG(const Pixels& pixels, PNGOptions options = {});

}  // namespace framehold::capture
