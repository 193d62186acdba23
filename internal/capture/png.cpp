#include "internal/capture/png.h"

#include "internal/capture/buffer.h"

#include <libdeflate.h>

#include <array>
#include <limits>
#include <memory>
#include <new>
#include <span>

namespace framehold::capture {
namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Largest chunk payload the format allows (2^31 - 1).
constexpr std::size_t kMaxChunk = 0x7FFFFFFF;

void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Appends length, type, data and CRC of one chunk.
void PutChunk(std::vector<std::uint8_t>& out, const char (&type)[5],
              std::span<const std::uint8_t> data) {
  std::uint8_t head[8];
  PutU32(head, static_cast<std::uint32_t>(data.size()));
  std::copy(type, type + 4, head + 4);
  out.insert(out.end(), head, head + 8);
  out.insert(out.end(), data.begin(), data.end());
  std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  // Not with an empty span: libdeflate_crc32 answers a null buffer with the
  // initial value 0, as zlib's crc32 does, instead of the CRC so far.
  if (!data.empty()) crc = libdeflate_crc32(crc, data.data(), data.size());
  std::uint8_t tail[4];
  PutU32(tail, crc);
  out.insert(out.end(), tail, tail + 4);
}

// Reads pixel x of a row as (red, green, blue).
template <PixelFormat F>
inline void Load(const std::uint8_t* row, std::size_t x, std::uint8_t& r, std::uint8_t& g,
                 std::uint8_t& b) {
  if constexpr (F == PixelFormat::RGB) {
    r = row[3 * x], g = row[3 * x + 1], b = row[3 * x + 2];
  } else if constexpr (F == PixelFormat::RGBX) {
    r = row[4 * x], g = row[4 * x + 1], b = row[4 * x + 2];
  } else {
    r = row[4 * x + 2], g = row[4 * x + 1], b = row[4 * x];
  }
}

// Writes the filtered RGB samples of one row, converted and filtered in a
// single pass over the source. `prev` is the previous source row, or nullptr
// for the first row, whose predecessor the format defines as all zero.
template <PixelFormat F, Filter K>
void FilterRow(const std::uint8_t* cur, const std::uint8_t* prev, std::uint32_t width,
               std::uint8_t* out) {
  std::uint8_t r, g, b, pr = 0, pg = 0, pb = 0;
  for (std::size_t x = 0; x < width; ++x, out += 3) {
    Load<F>(cur, x, r, g, b);
    if constexpr (K == Filter::Sub) {
      if (x > 0) Load<F>(cur, x - 1, pr, pg, pb);
    } else if constexpr (K == Filter::Up) {
      if (prev != nullptr) Load<F>(prev, x, pr, pg, pb);
    }
    out[0] = static_cast<std::uint8_t>(r - pr);
    out[1] = static_cast<std::uint8_t>(g - pg);
    out[2] = static_cast<std::uint8_t>(b - pb);
  }
}

// Writes every row as the format wants it: the filter type byte, then the row.
template <PixelFormat F, Filter K>
void FilterRows(const Pixels& p, std::uint8_t* out) {
  const std::size_t row_bytes = std::size_t{p.width} * 3 + 1;
  for (std::uint32_t y = 0; y < p.height; ++y, out += row_bytes) {
    const std::uint8_t* cur = p.data + y * p.stride;
    out[0] = static_cast<std::uint8_t>(K);
    FilterRow<F, K>(cur, y > 0 ? cur - p.stride : nullptr, p.width, out + 1);
  }
}

template <PixelFormat F>
void FilterRows(const Pixels& p, Filter filter, std::uint8_t* out) {
  switch (filter) {
    case Filter::None:
      return FilterRows<F, Filter::None>(p, out);
    case Filter::Sub:
      return FilterRows<F, Filter::Sub>(p, out);
    case Filter::Up:
      return FilterRows<F, Filter::Up>(p, out);
  }
}

}  // namespace

common::Result<std::vector<std::uint8_t>> EncodePNG(const Pixels& pixels, PNGOptions options) {
  if (pixels.width == 0 || pixels.height == 0) return common::Fail("width or height should be > 0");
  if (pixels.width > 0x7FFFFFFF || pixels.height > 0x7FFFFFFF) {
    return common::Fail("image too large for PNG");
  }
  if (pixels.data == nullptr) return common::Fail("no pixel data");
  if (options.level < 0 || options.level > 12)
    return common::Fail("compression level out of range");
  const std::size_t bpp = pixels.format == PixelFormat::RGB ? 3 : 4;
  const std::size_t row_bytes = std::size_t{pixels.width} * 3;
  if (pixels.stride < std::size_t{pixels.width} * bpp) return common::Fail("row stride too small");

  try {
    // Filtered rows: one filter type byte, then the row.
    const std::size_t raw_size = (row_bytes + 1) * pixels.height;
    Buffer raw = AllocBuffer(raw_size);
    switch (pixels.format) {
      case PixelFormat::RGB:
        FilterRows<PixelFormat::RGB>(pixels, options.filter, raw.get());
        break;
      case PixelFormat::RGBX:
        FilterRows<PixelFormat::RGBX>(pixels, options.filter, raw.get());
        break;
      case PixelFormat::BGRX:
        FilterRows<PixelFormat::BGRX>(pixels, options.filter, raw.get());
        break;
    }

    Compressor compressor(libdeflate_alloc_compressor(options.level));
    if (!compressor) throw std::bad_alloc();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), raw_size);

    // Compress first: the file's size is known only afterwards, and the
    // result is copied once into an exactly sized vector.
    Buffer z = AllocBuffer(bound);
    const std::size_t zsize =
        libdeflate_zlib_compress(compressor.get(), raw.get(), raw_size, z.get(), bound);
    if (zsize == 0) return common::Fail("deflate failed");
    if (zsize > kMaxChunk) return common::Fail("image data too large for one PNG chunk");

    std::array<std::uint8_t, 13> ihdr{};
    PutU32(&ihdr[0], pixels.width);
    PutU32(&ihdr[4], pixels.height);
    ihdr[8] = 8;   // bits per sample
    ihdr[9] = 2;   // colour type: truecolour
    ihdr[10] = 0;  // deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // no interlace

    // Signature, IHDR, one IDAT, IEND; each chunk adds 12 bytes.
    std::vector<std::uint8_t> out;
    out.reserve(kSignature.size() + (12 + ihdr.size()) + (12 + zsize) + 12);
    Prefault(out.data(), out.capacity());
    out.insert(out.end(), kSignature.begin(), kSignature.end());
    PutChunk(out, "IHDR", ihdr);
    PutChunk(out, "IDAT", {z.get(), zsize});
    PutChunk(out, "IEND", {});
    return out;
  } catch (const std::bad_alloc&) {
    return common::Fail("out of memory for the PNG");
  }
}

}  // namespace framehold::capture
