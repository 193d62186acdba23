// One band of the PNG encoder: rows filtered into the PNG's scanline form
// and compressed with ISA-L as raw deflate blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/capture/rows.h"
#include "internal/common/error.h"

namespace framehold::capture {

struct BandOutput {
  std::size_t size = 0;     // compressed bytes written
  std::uint32_t adler = 1;  // Adler-32 of the band's scanlines
  std::uint32_t crc = 0;    // CRC-32 of the compressed bytes
};

// Bytes that deflating `raw` bytes may take at worst, at any level.
std::size_t DeflateBound(std::size_t raw);

// Reads `rows` rows of `width` pixels, writes each as the filter type byte
// (Sub) and the filtered RGB samples, and deflates them into
// [out, out + capacity). The last band ends the deflate stream; any other
// ends with a full flush, byte-aligned, so that the next band's blocks can
// follow. Errors of the reader are returned unchanged, the encoder's own
// with the code kCodeEncode.
common::Result<BandOutput> DeflateBand(StripReader& reader, std::uint32_t width, std::uint32_t rows,
                                       int level, bool last, std::uint8_t* out,
                                       std::size_t capacity);

}  // namespace framehold::capture
