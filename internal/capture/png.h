// A PNG encoder built for speed on screen captures, in the manner of a pure
// stream writer: given a source of rows, it gives back a complete PNG file.
//
// The image is cut into bands of rows, and each band is filtered (Sub, which
// looks at no other row, so bands are independent) and deflated with ISA-L
// on a thread of its own, as soon as the source hands out its strips. Every
// band but the last ends with a full flush, so that the next band's deflate
// blocks can follow it byte-aligned; the Adler-32 values of the bands are
// joined, and the bands together form one zlib stream in one IDAT chunk.
// The file is built in place in one buffer reserved for the worst case.
// Output is 8-bit truecolour (colour type 2) with only IHDR, IDAT and IEND,
// since captures are always opaque and carry no metadata.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "internal/capture/buffer.h"
#include "internal/capture/rows.h"
#include "internal/common/error.h"

namespace framehold::capture {

struct PNGOptions {
  // ISA-L deflate level, 0 (fastest) to 3 (smallest). Level 2 compresses
  // captures a few percent smaller than level 1 at the same speed.
  int level = 2;
  // Bands compressed at once, each on its own thread; fewer when the image
  // has fewer rows.
  unsigned bands = 2;
  // Every band on a thread of its own in the idle class (the caller only
  // waits), so that encoding takes only what the programs in front leave;
  // what is not done after `idle_for` goes on at background priority, so
  // that a program busy on every core cannot hold it up for long.
  bool background = false;
  std::chrono::milliseconds idle_for{1500};
};

// The code of errors that the encoder itself reports; errors of the row
// source come back as the source gave them.
inline constexpr std::string_view kCodeEncode = "capture.encode";

// An error of the encoder itself: TEXT with the code kCodeEncode.
std::unexpected<common::Error> EncodeFail(std::string text);

// Encodes the rows as a complete PNG file in memory.
common::Result<Bytes> EncodePNG(RowSource& rows, PNGOptions options = {});

// The same for pixels in memory.
common::Result<Bytes> EncodePNG(const Pixels& pixels, PNGOptions options = {});

}  // namespace framehold::capture
