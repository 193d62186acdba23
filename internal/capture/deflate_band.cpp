#include "internal/capture/deflate_band.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "internal/capture/buffer.h"
#include "internal/capture/png.h"

namespace framehold::capture {
namespace {

// Rows are filtered and handed to the compressor in pieces of about this
// size, small enough to stay in the cache between the two.
constexpr std::size_t kPieceBytes = 128u << 10;

std::size_t LevelBufSize(int level) {
  switch (level) {
    case 1:
      return ISAL_DEF_LVL1_DEFAULT;
    case 2:
      return ISAL_DEF_LVL2_DEFAULT;
    case 3:
      return ISAL_DEF_LVL3_DEFAULT;
    default:
      return 0;
  }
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

// Writes `n` rows as the format wants them: the filter type byte (Sub), then
// each sample minus the same sample of the pixel to its left, converting the
// layout to RGB in the same pass.
template <PixelFormat F>
void SubRows(const std::uint8_t* src, std::size_t stride, std::uint32_t width, std::uint32_t n,
             std::uint8_t* out) {
  for (std::uint32_t y = 0; y < n; ++y, src += stride) {
    *out++ = 1;
    std::uint8_t r, g, b, pr = 0, pg = 0, pb = 0;
    for (std::size_t x = 0; x < width; ++x, out += 3) {
      Load<F>(src, x, r, g, b);
      out[0] = static_cast<std::uint8_t>(r - pr);
      out[1] = static_cast<std::uint8_t>(g - pg);
      out[2] = static_cast<std::uint8_t>(b - pb);
      pr = r, pg = g, pb = b;
    }
  }
}

void SubRows(const Pixels& p, std::uint32_t first, std::uint32_t n, std::uint8_t* out) {
  const std::uint8_t* src = p.data + std::size_t{first} * p.stride;
  switch (p.format) {
    case PixelFormat::RGB:
      return SubRows<PixelFormat::RGB>(src, p.stride, p.width, n, out);
    case PixelFormat::RGBX:
      return SubRows<PixelFormat::RGBX>(src, p.stride, p.width, n, out);
    case PixelFormat::BGRX:
      return SubRows<PixelFormat::BGRX>(src, p.stride, p.width, n, out);
  }
}

}  // namespace

// The compressor's state and its scratch memory, in one mapping of their own.
class Compressor {
 public:
  Compressor(int level, std::size_t piece_bytes)
      : level_buf_(LevelBufSize(level)), memory_(sizeof(isal_zstream) + level_buf_ + piece_bytes) {
    // A plain C struct: the mapping is page-aligned and zero-filled.
    stream_ = new (memory_.data()) isal_zstream;
    isal_deflate_init(stream_);
    stream_->level = static_cast<std::uint32_t>(level);
    stream_->level_buf = memory_.data() + sizeof(isal_zstream);
    stream_->level_buf_size = static_cast<std::uint32_t>(level_buf_);
    stream_->gzip_flag = IGZIP_DEFLATE;
  }
  isal_zstream* stream() const { return stream_; }
  std::uint8_t* piece() const { return memory_.data() + sizeof(isal_zstream) + level_buf_; }

 private:
  std::size_t level_buf_;
  Mapping memory_;
  isal_zstream* stream_ = nullptr;
};

std::size_t DeflateBound(std::size_t raw) {
  // Levels 1-3 fall back to stored blocks (5 bytes per 64 KiB); level 0's
  // fixed code takes at most 9/8 of the input plus its header; a quarter
  // more and a fixed allowance cover both with room to spare.
  return raw + raw / 4 + 1024;
}

struct BandDeflater::State {
  State(int level, std::size_t piece_bytes) : compressor(level, piece_bytes) {}
  Compressor compressor;
  Pixels strip;                // the strip being deflated
  std::uint32_t strip_at = 0;  // its rows done
  std::uint32_t done = 0;      // the band's rows done
  std::size_t written = 0;
  std::uint32_t adler = 1;
};

BandDeflater::BandDeflater(StripReader& reader, std::uint32_t width, std::uint32_t rows, int level,
                           bool last, std::uint8_t* out, std::size_t capacity)
    : reader_(reader),
      width_(width),
      rows_(rows),
      level_(level),
      last_(last),
      out_(out),
      capacity_(capacity) {}

BandDeflater::~BandDeflater() = default;

common::Status BandDeflater::Feed(std::size_t n, bool end) {
  isal_zstream* s = state_->compressor.stream();
  std::size_t& written = state_->written;
  s->next_in = state_->compressor.piece();
  s->avail_in = static_cast<std::uint32_t>(n);
  if (end && last_) s->end_of_stream = 1;
  if (end && !last_) s->flush = FULL_FLUSH;
  for (int idle = 0;;) {
    s->next_out = out_ + written;
    s->avail_out = static_cast<std::uint32_t>(
        std::min<std::size_t>(capacity_ - written, std::numeric_limits<std::uint32_t>::max()));
    const std::uint32_t room = s->avail_out, input = s->avail_in;
    if (isal_deflate(s) != COMP_OK) return EncodeFail("deflate failed");
    written += room - s->avail_out;
    // Done when the input is taken and, at the end, the stream is closed
    // (last band) or flushed, which a call that left room shows.
    const bool flushed = last_ ? s->internal_state.state == ZSTATE_END : s->avail_out > 0;
    if (s->avail_in == 0 && (!end || flushed)) return {};
    if (written == capacity_) return EncodeFail("deflate output larger than its bound");
    idle = room == s->avail_out && input == s->avail_in ? idle + 1 : 0;
    if (idle > 2) return EncodeFail("deflate made no progress");
  }
}

common::Result<bool> BandDeflater::Run(const std::atomic<bool>* pause, std::size_t pieces) {
  const std::size_t row_bytes = std::size_t{width_} * 3 + 1;
  const auto piece_rows =
      static_cast<std::uint32_t>(std::clamp<std::size_t>(kPieceBytes / row_bytes, 1, rows_));
  try {
    if (!state_) state_ = std::make_unique<State>(level_, piece_rows * row_bytes);
    State& st = *state_;
    std::uint8_t* piece = st.compressor.piece();
    for (std::size_t piece_count = 0; st.done < rows_; ++piece_count) {
      if (piece_count == pieces) return false;
      if (pause != nullptr && pause->load(std::memory_order_relaxed)) return false;
      if (st.strip_at == st.strip.height) {
        auto strip = reader_.Next();
        if (!strip) return std::unexpected(strip.error());
        const Pixels& p = *strip;
        if (p.height == 0) return EncodeFail("row source ended early");
        if (p.data == nullptr || p.width != width_ || p.height > rows_ - st.done ||
            p.stride < std::size_t{width_} * BytesPerPixel(p.format)) {
          return EncodeFail("row source gave a malformed strip");
        }
        st.strip = p;
        st.strip_at = 0;
      }
      const std::uint32_t n = std::min(piece_rows, st.strip.height - st.strip_at);
      SubRows(st.strip, st.strip_at, n, piece);
      st.adler = isal_adler32(st.adler, piece, n * row_bytes);
      st.strip_at += n;
      st.done += n;
      if (auto ok = Feed(n * row_bytes, st.done == rows_); !ok) return std::unexpected(ok.error());
    }
    output_ = {.size = st.written, .adler = st.adler, .crc = crc32_gzip_refl(0, out_, st.written)};
    return true;
  } catch (const std::bad_alloc&) {
    return EncodeFail("out of memory for the PNG");
  }
}

}  // namespace framehold::capture
