// One band of the PNG encoder: rows filtered into the PNG's scanline form
// and compressed with ISA-L as raw deflate blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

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
//
// The work can stop between two pieces of about 128 KiB of scanlines and go
// on later, on another thread: one thread at a time, the next one after the
// first has returned (a join orders them).
class BandDeflater {
 public:
  BandDeflater(StripReader& reader, std::uint32_t width, std::uint32_t rows, int level, bool last,
               std::uint8_t* out, std::size_t capacity);
  ~BandDeflater();
  BandDeflater(const BandDeflater&) = delete;
  BandDeflater& operator=(const BandDeflater&) = delete;

  // Deflates until the band is done (true) or, checked before each piece,
  // `pause` is set or `pieces` pieces are done (false: call again to go on).
  // An error ends the band.
  common::Result<bool> Run(const std::atomic<bool>* pause = nullptr,
                           std::size_t pieces = std::numeric_limits<std::size_t>::max());
  // What the band wrote, once Run has returned true.
  const BandOutput& Output() const { return output_; }

 private:
  common::Status Feed(std::size_t n, bool end);

  struct State;
  StripReader& reader_;
  const std::uint32_t width_, rows_;
  const int level_;
  const bool last_;
  std::uint8_t* const out_;
  const std::size_t capacity_;
  std::unique_ptr<State> state_;  // made at the first Run
  BandOutput output_;
};

}  // namespace framehold::capture
