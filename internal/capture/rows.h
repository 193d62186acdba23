// Where the PNG encoder takes its rows from. An image is handed out in bands
// of rows, each read top to bottom in strips, so that the encoder can work
// on several bands at once and start on a strip as soon as it has arrived,
// without the whole image ever being copied into one buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "internal/common/error.h"

namespace framehold::capture {

// How the pixels of one row are laid out in memory.
enum class PixelFormat {
  RGB,   // 3 bytes: red, green, blue
  RGBX,  // 4 bytes: red, green, blue, ignored (e.g. an opaque alpha)
  BGRX,  // 4 bytes: blue, green, red, ignored (X11 32-bit TrueColor, little-endian)
};

// Bytes per pixel of a layout.
constexpr std::size_t BytesPerPixel(PixelFormat f) { return f == PixelFormat::RGB ? 3 : 4; }

// Borrowed pixels: `height` rows of `width` pixels, rows `stride` bytes apart.
struct Pixels {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  PixelFormat format = PixelFormat::RGB;
};

// The rows of one band, top to bottom.
class StripReader {
 public:
  virtual ~StripReader() = default;
  // The next strip: one or more whole rows of the band's width, valid until
  // the next call or until the reader goes. A strip of height 0 once the
  // band is done.
  virtual common::Result<Pixels> Next() = 0;
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::uint32_t Width() const = 0;
  virtual std::uint32_t Height() const = 0;
  // A reader of rows [first, last), first < last <= Height(). Called from
  // one thread; the readers it gives, of disjoint bands, may then be used on
  // different threads at once, and may all be open at the same time.
  virtual common::Result<std::unique_ptr<StripReader>> Band(std::uint32_t first,
                                                            std::uint32_t last) = 0;
};

// Rows already in memory, handed out `strip_rows` at a time (0: a band as
// one strip). `owner` keeps the memory alive for as long as the source and
// its readers live; it may be empty when the caller does that.
std::unique_ptr<RowSource> MemoryRows(const Pixels& pixels, std::shared_ptr<const void> owner = {},
                                      std::uint32_t strip_rows = 0);

class PictureMemory;

// Every row of a source read into memory of its own at once, top to
// bottom: the picture as it was, whatever happens to the source later. The
// memory comes from `memory` when given, else fresh from the kernel.
common::Result<std::unique_ptr<RowSource>> ReadAll(RowSource& source,
                                                   PictureMemory* memory = nullptr);

}  // namespace framehold::capture
